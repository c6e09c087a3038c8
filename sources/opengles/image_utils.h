// Picture files as pixels or GL textures, and four-channel image resizing.
#pragma once

#include <memory>

#include "core/bytestring.h"

namespace opengles {

struct texture_info {
  unsigned int texture = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  float halfWidth = 0;
  float halfHeight = 0;

  texture_info() = default;
  texture_info(const texture_info &) = delete;
  texture_info &operator=(const texture_info &) = delete;
  // Deletes the texture: release the last reference on the GL thread while the context exists.
  ~texture_info();
};

// Decodes a ".png" or ".tga" file (by name, case-sensitive). RGBA for PNG and 32-bit TGA, RGB for
// 24-bit TGA; free the result with free(). Null (and an error record) on failure.
char *loadImage(const STRING &path, unsigned int *width, unsigned int *height);
// The same, also telling the bytes per pixel (3 or 4).
char *loadImage(const STRING &path, unsigned int *width, unsigned int *height, int *channels);

// An empty pointer for an empty path; texture 0 when the file cannot be read.
std::shared_ptr<texture_info> loadTextureFromFile(const STRING &path);

// Four bytes a pixel, rows of exactly width × 4 bytes; the target holds targetWidth × targetHeight.
void resizeBilinear(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *target,
                    int targetWidth, int targetHeight);
void resizeBicubic(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *target,
                   int targetWidth, int targetHeight);

} // namespace opengles
