// Decoders of PNG and TGA picture files into pixel buffers from the C heap.
#pragma once

// 8-bit RGBA rows, top row first; an opaque alpha is added when the file has none.
// On failure an error is logged, *pixels is null and the result is false.
bool PNGLoad(const char *path, char **pixels, unsigned int *width, unsigned int *height);
// Uncompressed 24-bit (R, G, B) or 32-bit (R, G, B, A) files, top row first.
bool TGALoad(const char *path, char **pixels, unsigned int *width, unsigned int *height);
// The same, also telling the bytes per pixel (3 or 4).
bool TGALoad(const char *path, char **pixels, unsigned int *width, unsigned int *height, unsigned int *bytesPerPixel);
