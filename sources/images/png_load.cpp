// PNG decoding through libpng into 8-bit RGBA.
#include "images/image_files.h"

#include <png.h>

#include <csetjmp>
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

// The file's bytes as libpng reads them, and what went wrong; plain data, so that the long jump of
// a decoding error skips no destructor.
struct Decoding {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at;
  char message[160];
  unsigned width;
  unsigned height;
  bool tooLarge;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto *d = static_cast<Decoding *>(png_get_io_ptr(png));
  if (n > d->size - d->at)
    png_error(png, "file ends inside a chunk");
  std::memcpy(out, d->data + d->at, n);
  d->at += n;
}

void onError(png_structp png, png_const_charp message) {
  auto *d = static_cast<Decoding *>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

enum class Failure { None, Struct, Info, EndInfo, Decode };

// Decodes into 8-bit RGBA rows from malloc; nothing but plain data lives here across setjmp.
Failure decode(Decoding *d, char **pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, onError, onWarning);
  if (!png)
    return Failure::Struct;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Failure::Info;
  }
  png_infop endInfo = png_create_info_struct(png);
  if (!endInfo) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Failure::EndInfo;
  }
  char *volatile buffer = nullptr;
  png_bytep *volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    std::free(buffer);
    std::free(rows);
    png_destroy_read_struct(&png, &info, &endInfo);
    return Failure::Decode;
  }
  png_set_read_fn(png, d, readBytes);
  d->at = SignatureBytes;
  png_set_sig_bytes(png, int(SignatureBytes));
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colourType, nullptr, nullptr, nullptr);
  d->width = w;
  d->height = h;
  if (w > MaxPictureSide || h > MaxPictureSide) {
    d->tooLarge = true;
    png_error(png, "picture too large");
  }
  // Rows of at least one bit a pixel and a filter byte: more than the file could inflate to means
  // the picture is cut short, and its buffer is not worth taking.
  const std::uint64_t leastRows = (std::uint64_t(w) + 7) / 8 * h + h;
  if (leastRows > MaxInflateRatio * d->size)
    png_error(png, "too short for the picture it states");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != std::size_t(w) * 4)
    png_error(png, "unexpected row layout");
  buffer = static_cast<char *>(std::malloc(rowBytes * h));
  rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * h));
  if (!buffer || !rows)
    png_error(png, "no memory for the picture");
  for (png_uint_32 y = 0; y < h; ++y)
    rows[y] = reinterpret_cast<png_bytep>(buffer) + std::size_t(y) * rowBytes;
  png_read_image(png, rows);
  png_destroy_read_struct(&png, &info, &endInfo);
  std::free(rows);
  *pixels = buffer;
  return Failure::None;
}

} // namespace

bool PNGLoad(const char *path, char **pixels, unsigned int *width, unsigned int *height) {
  if (!path || !pixels || !width || !height) {
    KLOG_ERROR << "Not a png file: " << (path ? path : "");
    return false;
  }
  *pixels = nullptr;
  std::vector<std::uint8_t> data;
  const bool read = image_files::readFile(path, data);
  if (!read || data.size() < SignatureBytes || png_sig_cmp(data.data(), 0, SignatureBytes) != 0) {
    KLOG_ERROR << "Not a png file: " << path;
    return false;
  }
  if (!chunksFit(data)) {
    KLOG_ERROR << "Error during setjmp: " << path << " (a chunk runs past the end of the file)";
    return false;
  }
  Decoding d{data.data(), data.size(), 0, {}, 0, 0, false};
  char *buffer = nullptr;
  switch (decode(&d, &buffer)) {
  case Failure::None: break;
  case Failure::Struct: KLOG_ERROR << "Unable to create png struct: " << path; return false;
  case Failure::Info: KLOG_ERROR << "Unable to create png info: " << path; return false;
  case Failure::EndInfo: KLOG_ERROR << "Unable to create png end info: " << path; return false;
  case Failure::Decode:
    if (d.tooLarge)
      KLOG_ERROR << "Error during setjmp: " << path << " (a picture of " << d.width << " x " << d.height
                 << " is larger than " << MaxPictureSide << " on a side)";
    else
      KLOG_ERROR << "Error during setjmp: " << path << " (" << d.message << ")";
    return false;
  }
  *pixels = buffer;
  *width = d.width;
  *height = d.height;
  return true;
}
