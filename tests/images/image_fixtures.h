// Writers of small PNG and TGA files for the image tests.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace image_fixtures {

// Files handed out by tempPath, removed when the process ends.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string &path : paths)
      std::remove(path.c_str());
  }
};

// A temporary file path of this process (test programs run side by side in shards).
inline std::string tempPath(const std::string &name) {
  static TempFiles files;
  std::string path = ::testing::TempDir() + "korvane_" + std::to_string(getpid()) + "_" + name;
  files.paths.push_back(path);
  return path;
}

// format: PNG_FORMAT_RGBA, PNG_FORMAT_RGB, PNG_FORMAT_GRAY, …; pixels tightly packed, top row first.
inline bool writePng(const std::string &path, unsigned width, unsigned height, std::uint32_t format,
                     const std::vector<std::uint8_t> &pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// An uncompressed true-colour TGA; pixels given as R, G, B (, A), top row first.
inline void writeTga(const std::string &path, unsigned width, unsigned height, unsigned depth,
                     const std::vector<std::uint8_t> &pixels, bool topLeftOrigin, std::uint8_t imageType = 2,
                     std::size_t truncateTo = 0) {
  std::vector<std::uint8_t> bytes(18, 0);
  bytes[2] = imageType;
  bytes[12] = std::uint8_t(width);
  bytes[13] = std::uint8_t(width >> 8);
  bytes[14] = std::uint8_t(height);
  bytes[15] = std::uint8_t(height >> 8);
  bytes[16] = std::uint8_t(depth);
  bytes[17] = std::uint8_t((depth == 32 ? 8 : 0) | (topLeftOrigin ? 0x20 : 0));
  const unsigned channels = depth / 8;
  for (unsigned row = 0; row < height; ++row) {
    const unsigned sourceRow = topLeftOrigin ? row : height - 1 - row;
    for (unsigned x = 0; x < width; ++x) {
      const std::uint8_t *p = pixels.data() + (std::size_t(sourceRow) * width + x) * channels;
      bytes.push_back(p[2]);
      bytes.push_back(p[1]);
      bytes.push_back(p[0]);
      if (channels == 4)
        bytes.push_back(p[3]);
    }
  }
  if (truncateTo)
    bytes.resize(truncateTo);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace image_fixtures
