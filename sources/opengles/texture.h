// TEXTURE: a GL texture of a given size and pixel format, with pixel memory waiting for upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/float_rect.h"
#include "images/rectangle_coverage.h"
#include "opengles/as_format.h"
#include "opengles/helpers.h"

struct PixelPoint {
  int x;
  int y;
};

class BaseTexture {
public:
  virtual ~BaseTexture() = default;
  virtual void update(bool freeData, unsigned char *data, RectangleCoverage *rects, unsigned char *scratch,
                      std::size_t scratchSize) = 0;
  virtual unsigned char *LockPixels(int *pitch, const PixelPoint *at) = 0;
  virtual void Draw(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source, int blendMode) = 0;
  virtual void DrawColored(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source,
                           const opengles::ColorKey *colour, int blendMode, bool specular) = 0;
  virtual void DrawColoredFlat(const FLOAT_RECT *rect, const FLOAT_RECT *source, const opengles::ColorKey *colour,
                               int blendMode, bool specular) = 0;
};

class TEXTURE : public BaseTexture {
public:
  // Never a GL texture: the pixels live in memoryCopy.
  static constexpr unsigned long MemoryOnly = 2;
  // Pixel memory may be borrowed from the map loader's scratch buffer.
  static constexpr unsigned long BorrowScratch = 0x20;

  TEXTURE(int width, int height, AS_FORMAT format, unsigned long flags);
  ~TEXTURE() override;
  TEXTURE(const TEXTURE &) = delete;
  TEXTURE &operator=(const TEXTURE &) = delete;

  // Creates the GL texture (the old one is deleted) and uploads data; the object's flags apply.
  void Create(int width, int height, AS_FORMAT format, unsigned long unusedFlags, unsigned char *data);
  void CreateFromPendingData(bool freeData);
  // Uploads data (or the pending pixels); RGBA textures may upload only the listed rectangles,
  // copied through scratch when a rectangle fits in scratchSize bytes.
  void update(bool freeData, unsigned char *data, RectangleCoverage *rects, unsigned char *scratch,
              std::size_t scratchSize) override;
  unsigned char *LockPixels(int *pitch, const PixelPoint *at) override;
  // Bytes of the texture's pixels (its blocks for DXT formats).
  std::size_t byteSize() const;
  bool isDxt() const { return format == AS_DXT1 || format == AS_DXT3; }
  void Draw(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source, int blendMode) override;
  void DrawColored(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source,
                   const opengles::ColorKey *colour, int blendMode, bool specular) override;
  void DrawColoredFlat(const FLOAT_RECT *rect, const FLOAT_RECT *source, const opengles::ColorKey *colour,
                       int blendMode, bool specular) override;
  void DrawQuad(const opengles::Point3 points[4], const FLOAT_RECT *source, const opengles::ColorKey *colour,
                int blendMode, bool specular);

  std::vector<unsigned char> memoryCopy;
  int glName = -1;
  AS_FORMAT format;
  int width;
  int height;
  std::uint32_t flags;
  unsigned char *pendingData = nullptr;
  bool created = false;
  std::uint16_t lastBlitFactors[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  bool pendingBorrowed = false;
  bool drawImmediately = false;
  bool ownerFlag = false;
  // A prerendered-ground tile's GPU buffer must be set up again before it is drawn.
  bool bufferStale = false;

private:
  int bytesPerPixel() const;
  void releasePending();
  // Deletes the GL texture, if any, and tells the render state; glName is 0 after.
  void deleteGlTexture();
  void quadFor(float quad[20], const opengles::Point3 points[4], const FLOAT_RECT &source) const;
  bool hasAlpha() const;
};

namespace opengles {

// The map loader's scratch buffer while it loads sprite images; null and 0 when it ends. Ending it
// while a texture still borrows it is a broken invariant.
void setLoaderScratch(unsigned char *data, std::size_t size);
unsigned char *loaderScratch();
std::size_t loaderScratchSize();

// Replaces the exit request made when a texture is created without pixels (by default the
// application's exit); null restores the default.
void setTextureExitRequest(void (*request)());

// DXT textures go up compressed when the context offers S3TC; forcing the CPU path decodes them to
// RGBA8 at creation instead.
void setDxtOnCpu(bool force);
bool dxtUploadsCompressed();

} // namespace opengles
