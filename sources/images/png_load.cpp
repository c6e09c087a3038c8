// PNG decoding through libpng into 8-bit RGBA.
#include "images/image_files.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"

namespace {

constexpr std::size_t SignatureBytes = 8;
// deflate gives at most 1032 bytes for each byte it reads.
constexpr std::uint64_t MaxInflateRatio = 1032;

std::uint32_t bigEndian32(const std::uint8_t *bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

bool readAll(std::FILE *file, std::vector<std::uint8_t> &bytes) {
  std::uint8_t block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + n);
  return !std::ferror(file);
}

// libpng takes room for a chunk's stated length before it reads the chunk, so a few bytes stating
// a gigabyte would cost a gigabyte; a chunk running past the end of the file is refused first.
bool chunksFit(const std::vector<std::uint8_t> &bytes) {
  std::size_t at = SignatureBytes;
  // Length and type are enough for libpng to take the room.
  while (bytes.size() - at >= 8) {
    const std::uint32_t length = bigEndian32(&bytes[at]);
    if (bytes.size() - at < 12 || length > bytes.size() - at - 12)
      return false;
    const bool end = std::memcmp(&bytes[at + 4], "IEND", 4) == 0;
    at += 12 + std::size_t(length);
    if (end)
      break;
  }
  return true;
}

} // namespace

bool PNGLoad(const char *path, char **pixels, unsigned int *width, unsigned int *height) {
  *pixels = nullptr;
  std::FILE *file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) {
    KLOG_ERROR << "Can't open png file: " << (path ? path : "");
    return false;
  }
  std::vector<std::uint8_t> data;
  const bool read = readAll(file, data);
  std::fclose(file);
  const bool isPng = read && data.size() >= SignatureBytes && png_sig_cmp(data.data(), 0, SignatureBytes) == 0;
  if (!isPng) {
    KLOG_ERROR << "Not a png file: " << path;
    return false;
  }
  if (!chunksFit(data)) {
    KLOG_ERROR << "Can't decode png file: " << path << " (a chunk runs past the end of the file)";
    return false;
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    KLOG_ERROR << "Can't decode png file: " << path << " (" << image.message << ")";
    return false;
  }
  // Rows of at least one bit a pixel and a filter byte: more than the file could inflate to means
  // the picture is cut short, and its buffer is not worth taking.
  const std::uint64_t leastRows = (std::uint64_t(image.width) + 7) / 8 * image.height + image.height;
  if (leastRows > MaxInflateRatio * data.size()) {
    png_image_free(&image);
    KLOG_ERROR << "Can't decode png file: " << path << " (too short for a picture of " << image.width << " x "
               << image.height << ")";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  const std::size_t bytes = std::size_t(image.width) * image.height * 4;
  char *buffer = bytes ? static_cast<char *>(std::malloc(bytes)) : nullptr;
  if (!buffer) {
    png_image_free(&image);
    KLOG_ERROR << "Not enough memory for png file: " << path << " (" << image.width << " x " << image.height << ")";
    return false;
  }
  const bool decoded = png_image_finish_read(&image, nullptr, buffer, 0, nullptr) != 0;
  if (!decoded) {
    std::free(buffer);
    KLOG_ERROR << "Can't decode png file: " << path << " (" << image.message << ")";
    png_image_free(&image);
    return false;
  }
  *pixels = buffer;
  *width = image.width;
  *height = image.height;
  return true;
}
