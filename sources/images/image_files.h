// Decoders of PNG and TGA picture files into pixel buffers from the C heap.
#pragma once

#include <cstdint>
#include <vector>

// Pictures larger than this on a side are refused: their buffers are not worth taking.
constexpr unsigned int MaxPictureSide = 16384;

// 8-bit RGBA rows, top row first; an opaque alpha is added when the file has none. Names are
// Windows-style names resolved on the host file system.
// On failure an error is logged, *pixels is null and the result is false.
bool PNGLoad(const char *path, char **pixels, unsigned int *width, unsigned int *height);
// Uncompressed 24-bit (R, G, B) or 32-bit (R, G, B, A) files, top row first.
bool TGALoad(const char *path, char **pixels, unsigned int *width, unsigned int *height);
// The same, also telling the bytes per pixel (3 or 4).
bool TGALoad(const char *path, char **pixels, unsigned int *width, unsigned int *height, unsigned int *bytesPerPixel);

namespace image_files {
// The whole file through the engine's file stream; false when it cannot be opened or read.
bool readFile(const char *path, std::vector<std::uint8_t> &bytes);
} // namespace image_files
