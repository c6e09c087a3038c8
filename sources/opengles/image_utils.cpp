// Loading picture files into pixels and textures; bilinear and cubic B-spline resizing.
#include "opengles/image_utils.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "images/image_files.h"
#include "opengles/render_state.h"

namespace opengles {

// Turns picture files into pixel buffers or GL textures, and resizes four-channel images on the
// CPU. A texture load takes its pixels from loadImage, uploads them to a new texture and returns
// it in a shared texture_info, whose destructor deletes the GL object and reports the name as
// gone. The render state is shared with the rest of the renderer, so both creation and deletion
// have to tell it. The two resizers use neither files nor GL and work on the caller's buffers.
texture_info::~texture_info() {
  if (texture != 0 && glIsTexture(texture)) {
    glDeleteTextures(1, &texture);
    renderState().textureDeleted(int(texture));
  }
  texture = 0;
}

char *loadImage(const STRING &path, unsigned int *width, unsigned int *height, int *channels) {
  char *pixels = nullptr;
  int bytes = 0;
  // The extension is looked for anywhere in the path, PNG first. A name with neither leaves pixels
  // null and takes the same error exit as a failed read.
  if (std::strstr(path.c_str(), ".png")) {
    if (PNGLoad(path.c_str(), &pixels, width, height))
      bytes = 4;
  } else if (std::strstr(path.c_str(), ".tga")) {
    unsigned int tgaBytes = 0;
    if (TGALoad(path.c_str(), &pixels, width, height, &tgaBytes))
      bytes = int(tgaBytes);
  }
  if (!pixels) {
    KLOG_ERROR << "Can't read image: " << path.c_str();
    return nullptr;
  }
  if (channels)
    *channels = bytes;
  return pixels;
}

char *loadImage(const STRING &path, unsigned int *width, unsigned int *height) {
  return loadImage(path, width, height, nullptr);
}

std::shared_ptr<texture_info> loadTextureFromFile(const STRING &path) {
  if (path.isEmpty())
    return {};
  auto info = std::make_shared<texture_info>();
  unsigned int width = 0;
  unsigned int height = 0;
  int channels = 0;
  char *pixels = loadImage(path, &width, &height, &channels);
  if (!pixels) {
    KLOG_WARNING << "Can't load texture from file: " << path.c_str();
    return info;
  }
  glGenTextures(1, &info->texture);
  RenderState &state = renderState();
  // GL may hand out the number of a texture deleted earlier, so the state is told to drop it
  // before the new texture is bound.
  state.textureDeleted(int(info->texture));
  state.bindTexture(int(info->texture));
  // 24-bit TGA pixels stay three bytes each.
  const GLenum format = channels == 3 ? GL_RGB : GL_RGBA;
  // RGB rows are packed: 5 pixels take 15 bytes, while GL's default alignment of 4 would step 16
  // and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(width), GLsizei(height), 0, format, GL_UNSIGNED_BYTE, pixels);
  // OpenGL ES 2 requires edge clamping for textures whose sides are not powers of two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, state.magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, state.minFilter);
  std::free(pixels);
  info->width = width;
  info->height = height;
  info->halfWidth = float(width) * 0.5f;
  info->halfHeight = float(height) * 0.5f;
  return info;
}

namespace {

// The two source samples a bilinear step blends along one axis, and the weight of the second.
struct Taps {
  int first;
  int second;
  double weight;
};

// Enlarging 4 samples to 8 gives scale 0.5 and last 3: index 3 falls at 1.5 and blends samples 1
// and 2 equally, while index 7 falls at 3.5 and uses sample 3 twice, so nothing past the edge is
// read.
Taps taps(int index, double scale, int last) {
  const double f = index * scale;
  const int first = int(f);
  const int second = first == last ? first : first + 1;
  auto clamp = [last](int v) { return v < 0 ? 0 : v > last ? last : v; };
  return {clamp(first), clamp(second), f - first};
}

} // namespace

void resizeBilinear(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *target,
                    int targetWidth, int targetHeight) {
  const double sx = double(sourceWidth) / double(targetWidth);
  const double sy = double(sourceHeight) / double(targetHeight);
  unsigned char *out = target;
  for (int j = 0; j < targetHeight; ++j) {
    const Taps y = taps(j, sy, sourceHeight - 1);
    const double dy = y.weight;
    for (int i = 0; i < targetWidth; ++i) {
      const Taps x = taps(i, sx, sourceWidth - 1);
      const double dx = x.weight;
      const unsigned char *a = source + (std::size_t(y.first) * sourceWidth + x.first) * 4;
      const unsigned char *b = source + (std::size_t(y.first) * sourceWidth + x.second) * 4;
      const unsigned char *c = source + (std::size_t(y.second) * sourceWidth + x.first) * 4;
      const unsigned char *d = source + (std::size_t(y.second) * sourceWidth + x.second) * 4;
      for (int k = 0; k < 4; ++k) {
        // Each pair of weights adds up to 1, so the blend stays within 0..255 without a clamp; the
        // final cast drops the fraction.
        const double top = a[k] * (1 - dx) + b[k] * dx;
        const double bottom = c[k] * (1 - dx) + d[k] * dx;
        *out++ = static_cast<unsigned char>(int(top * (1 - dy) + bottom * dy));
      }
    }
  }
}

namespace {

double cube(double t) { return t > 0 ? t * t * t : 0.0; }

// Cubic B-spline weight of a sample at distance t, zero from 2 outwards. It is 4/6 at 0 and 1/6 at
// -1 or 1, so even a pixel hit exactly is softened by its neighbours.
double bspline(double t) { return (cube(t + 2) - 4 * cube(t + 1) + 6 * cube(t) - 4 * cube(t - 1)) / 6.0; }

} // namespace

void resizeBicubic(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *target,
                   int targetWidth, int targetHeight) {
  const double sx = double(sourceWidth) / double(targetWidth);
  const double sy = double(sourceHeight) / double(targetHeight);
  const double endY = sourceHeight - 0.0000001;
  const double endX = sourceWidth - 0.0000001;
  unsigned char *out = target;
  // The sample positions advance by repeated addition; the target's size bounds both loops so that
  // accumulated rounding can never add a row or column beyond it.
  double fy = 0.0;
  for (int row = 0; row < targetHeight && fy < endY; ++row, fy += sy) {
    const int iy = int(fy);
    const double dy = fy - iy;
    double fx = 0.0;
    for (int column = 0; column < targetWidth && fx < endX; ++column, fx += sx) {
      const int ix = int(fx);
      const double dx = fx - ix;
      double sum[4] = {0, 0, 0, 0};
      for (int m = -1; m <= 2; ++m) {
        // Near the top m + fy can be negative: -0.5 truncates to 0, the row the clamp would give
        // anyway. Taps outside the image repeat its edge row.
        int y = int(m + fy);
        y = y < 0 ? 0 : y >= sourceHeight ? sourceHeight - 1 : y;
        const double wy = bspline(m - dy);
        for (int n = -1; n <= 2; ++n) {
          int x = int(n + fx);
          x = x < 0 ? 0 : x >= sourceWidth ? sourceWidth - 1 : x;
          const double weight = wy * bspline(n - dx);
          const unsigned char *p = source + (std::size_t(y) * sourceWidth + x) * 4;
          for (int k = 0; k < 4; ++k)
            sum[k] += p[k] * weight;
        }
      }
      for (int k = 0; k < 4; ++k) {
        // The weights are not negative and sum to 1, so the clamp only catches rounding error;
        // adding 0.5 rounds to nearest.
        const int value = int(sum[k] + 0.5);
        *out++ = static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  }
}

} // namespace opengles
