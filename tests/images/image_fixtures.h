// Small PNG and TGA files for the image tests, written by the picture writer.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include "picturewriter/picture_writer.h"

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
  const picturewriter::Bytes bytes = picturewriter::png(width, height, PNG_IMAGE_SAMPLE_CHANNELS(format), pixels);
  return !bytes.empty() && picturewriter::save(path, bytes);
}

// An uncompressed true-colour TGA; pixels given as R, G, B (, A), top row first.
inline void writeTga(const std::string &path, unsigned width, unsigned height, unsigned depth,
                     const std::vector<std::uint8_t> &pixels, bool topLeftOrigin, std::uint8_t imageType = 2,
                     std::size_t truncateTo = 0) {
  picturewriter::Bytes bytes = picturewriter::tga(width, height, depth, pixels, topLeftOrigin, imageType);
  if (truncateTo)
    bytes.resize(truncateTo);
  picturewriter::save(path, bytes);
}

inline void writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace image_fixtures
