// TEXTURE: creation, pending pixel memory, whole and rectangle uploads, and quad drawing.
#include "opengles/texture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/application_events.h"
#include "core/auto_singleton.h"
#include "core/log.h"
#include "images/dxt.h"
#include "opengles/render_state.h"
#include "opengles/sprite_batch.h"

namespace opengles {
namespace {

// Keeps a texture's pixels in plain memory (MemoryOnly), in a pending block or in a GL texture,
// and turns draw calls into immediate draws or batched quads. LockPixels hands out the pending
// block for the caller to fill, update or CreateFromPendingData uploads it, and releasePending
// frees it or returns it. A pending block can be a loan of the one process-wide scratch buffer,
// whose borrowers are counted here without a lock. Uploading, deleting and immediate drawing need
// the GL context current.
struct LoaderScratch {
  unsigned char *data = nullptr;
  std::size_t size = 0;
  int borrowers = 0;
};

LoaderScratch &scratchState() {
  static LoaderScratch state;
  return state;
}

void (*&exitRequest())() {
  static void (*request)() = nullptr;
  return request;
}

struct UploadFormat {
  GLenum format;
  GLenum type;
  int bytesPerPixel;
};

// The GL layout of the formats a texture can hold; false for the others.
bool uploadFormat(AS_FORMAT format, UploadFormat &out) {
  switch (format) {
  case AS_RGB: out = {GL_RGB, GL_UNSIGNED_BYTE, 3}; return true;
  case AS_RGBA: out = {GL_RGBA, GL_UNSIGNED_BYTE, 4}; return true;
  case AS_R5G6B5: out = {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}; return true;
  case AS_A4R4G4B4: out = {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2}; return true;
  case AS_ARGB1555: out = {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2}; return true;
  case AS_A8: out = {GL_ALPHA, GL_UNSIGNED_BYTE, 1}; return true;
  default: return false;
  }
}

// The pixels as GL reads them: A1R5G5B5 words carry alpha in the top bit, GL's 5-5-5-1 in the bottom
// one, so those are rotated by one bit into `scratch`; every other format goes up unchanged.
const void *glPixels(AS_FORMAT format, const unsigned char *pixels, int width, int height,
                     std::vector<std::uint16_t> &scratch) {
  // Null passes through, and glTexImage2D then allocates storage with undefined contents.
  if (format != AS_ARGB1555 || !pixels)
    return pixels;
  scratch.resize(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)));
  // Opaque red 0xFC00 becomes 0xF801: the five red bits move to the top and the alpha bit wraps
  // round to bit 0.
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    std::uint16_t v;
    std::memcpy(&v, pixels + i * 2, 2);
    scratch[i] = std::uint16_t((v << 1) | (v >> 15));
  }
  return scratch.data();
}

} // namespace

void setLoaderScratch(unsigned char *data, std::size_t size) {
  LoaderScratch &state = scratchState();
  // Null withdraws the buffer, which requires that no texture still holds a loan, as its
  // pendingData would go on pointing there.
  if (!data)
    KORVANE_ASSERT(state.borrowers == 0);
  state.data = data;
  state.size = data ? size : 0;
}

unsigned char *loaderScratch() { return scratchState().data; }

std::size_t loaderScratchSize() { return scratchState().size; }

void setTextureExitRequest(void (*request)()) { exitRequest() = request; }

namespace {
bool &dxtForcedOnCpu() {
  static bool forced = false;
  return forced;
}
} // namespace

void setDxtOnCpu(bool force) { dxtForcedOnCpu() = force; }

bool dxtUploadsCompressed() {
  if (dxtForcedOnCpu())
    return false;
  // Without a current context glGetString returns null, which counts as no support and leads to
  // decoding on the CPU.
  const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  return extensions && hasExtension(extensions, "GL_EXT_texture_compression_s3tc");
}

} // namespace opengles

using opengles::renderState;

STRING GetFormatName(AS_FORMAT format) {
  switch (format) {
  case AS_RGB: return "AS_RGB";
  case AS_RGBA: return "AS_RGBA";
  case AS_R5G6B5: return "R5G6B5";
  case AS_ARGB1555: return "AS_ARGB1555";
  case AS_A4R4G4B4: return "A4R4G4B4";
  case AS_P8: return "P8";
  case AS_D16: return "D16";
  case AS_DXT1: return "DXT1";
  case AS_DXT3: return "DXT3";
  case AS_DXT5: return "DXT5";
  default: return "Unknown";
  }
}

TEXTURE::TEXTURE(int w, int h, AS_FORMAT f, unsigned long textureFlags)
    : format(f), width(w), height(h), flags(std::uint32_t(textureFlags)) {
  if (flags & MemoryOnly)
    memoryCopy.assign(byteSize(), 0);
}

void TEXTURE::deleteGlTexture() {
  if (glName != -1 && glName != 0) {
    const GLuint name = GLuint(glName);
    glDeleteTextures(1, &name);
    // GL may hand out the same name again, so the render state, which does the binding, has to
    // learn that this texture is gone.
    renderState().textureDeleted(glName);
    glName = 0;
  }
}

TEXTURE::~TEXTURE() {
  deleteGlTexture();
  releasePending();
}

std::size_t TEXTURE::byteSize() const {
  if (isDxt())
    return images::dxtBytes(width, height, format == AS_DXT3);
  // Negative sizes count as zero; cast directly to size_t they would become huge.
  return std::size_t(bytesPerPixel()) * std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
}

int TEXTURE::bytesPerPixel() const {
  // A format GL uploads is never given less memory than the upload reads.
  opengles::UploadFormat upload{};
  // The division drops the remainder, so a depth of 15 bits would come out as one byte. For an
  // uploadable format the table's size then wins.
  const int bits = GetFormatBits(format) / 8;
  return opengles::uploadFormat(format, upload) ? std::max(bits, upload.bytesPerPixel) : bits;
}

bool TEXTURE::hasAlpha() const { return format == AS_RGBA || format == AS_ARGB1555 || format == AS_A4R4G4B4; }

void TEXTURE::releasePending() {
  if (!pendingData)
    return;
  // A loan is just counted back, since the scratch buffer belongs to whoever set it; an own block
  // came from calloc.
  if (pendingBorrowed)
    --opengles::scratchState().borrowers;
  else
    std::free(pendingData);
  pendingData = nullptr;
  pendingBorrowed = false;
}

void TEXTURE::Create(int w, int h, AS_FORMAT f, unsigned long, unsigned char *data) {
  // Missing pixels ask the program to exit, through the installed handler if there is one, else
  // through the running application. The call itself does not stop: an uncompressed texture still
  // gets its storage, with undefined contents.
  if (!data) {
    KLOG_ERROR << "tex_buffer doesn't exist";
    if (auto request = opengles::exitRequest())
      request();
    else if (core::ApplicationEventsAnnouncer *application = core::ApplicationEventsAnnouncer::running())
      application->exit();
  }
  width = w;
  height = h;
  format = f;
  if (flags & MemoryOnly) {
    memoryCopy.assign(byteSize(), 0);
    return;
  }
  deleteGlTexture();
  // Also turns a name of -1, which deleteGlTexture leaves alone, into 0.
  glName = 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  glName = int(name);
  renderState().bindTexture(glName);
  created = true;

  opengles::UploadFormat upload{};
  // Rows are packed without padding. At GL's default alignment of 4, a row of three RGB pixels
  // would be read as 12 bytes instead of 9.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (isDxt()) {
    if (opengles::dxtUploadsCompressed()) {
      const GLenum internal = format == AS_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT : GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, GLsizei(byteSize()), data);
    } else {
      std::vector<unsigned char> rgba(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4);
      if (data)
        images::decodeDxt(data, width, height, format == AS_DXT3, rgba.data());
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
  } else if (!opengles::uploadFormat(format, upload)) {
    KLOG_ERROR << "unsupported texture format: " << GetFormatName(format).c_str();
    return;
  } else {
    // Has to live until glTexImage2D returns, since the converted pixels lie in it; GL has its own
    // copy after that.
    std::vector<std::uint16_t> words;
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(upload.format), width, height, 0, upload.format, upload.type,
                 opengles::glPixels(format, data, width, height, words));
  }
  // OpenGL ES 2.0 needs edge clamping for sizes that are not powers of two. Just level 0 is
  // uploaded, so the render state's minFilter must be one that uses no mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, renderState().magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, renderState().minFilter);
}

// With freeData false the pending block survives the upload, so a later update can send parts of
// it again.
void TEXTURE::CreateFromPendingData(bool freeData) {
  if ((flags & MemoryOnly) || !pendingData)
    return;
  deleteGlTexture();
  Create(width, height, format, flags, pendingData);
  if (freeData)
    releasePending();
}

void TEXTURE::update(bool freeData, unsigned char *data, RectangleCoverage *rects, unsigned char *scratch,
                     std::size_t scratchSize) {
  if (glName == 0 || !created) {
    if (!data) {
      CreateFromPendingData(freeData);
      return;
    }
    // The supplied pixels stand in for the pending ones during the creation.
    unsigned char *const previous = pendingData;
    const bool previousBorrowed = pendingBorrowed;
    // If freeData is set, the creation ends with std::free on `data`, so in this branch it must
    // come from the C heap and the caller must not use it afterwards. The earlier pending block is
    // put back untouched.
    pendingData = data;
    pendingBorrowed = false;
    CreateFromPendingData(freeData);
    pendingData = previous;
    pendingBorrowed = previousBorrowed;
    return;
  }
  if (flags & MemoryOnly)
    return;
  const unsigned char *pixels = data ? data : pendingData;
  if (!pixels)
    return;

  renderState().bindTexture(glName);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  opengles::UploadFormat upload{};
  if (format == AS_RGBA && rects && rects->count() > 0 && rects->partialWorthwhile) {
    const std::size_t stride = std::size_t(width) * 4;
    for (const CoverageRect &r : rects->rects) {
      // Right and bottom are exclusive. In a texture 256 wide, a rectangle from -5 to 300 is cut
      // to 0 to 256, and one wholly outside is skipped.
      const int left = std::max(r.left, 0);
      const int top = std::max(r.top, 0);
      const int right = std::min(r.right, width);
      const int bottom = std::min(r.bottom, height);
      if (left >= right || top >= bottom)
        continue;
      const std::size_t rowBytes = std::size_t(right - left) * 4;
      const int rows = bottom - top;
      // OpenGL ES 2.0 has no row length setting for uploads, so the rectangle's rows are first
      // packed together. A 10 × 4 rectangle takes 160 bytes of scratch, which must not overlap the
      // source pixels.
      if (scratch && rowBytes * std::size_t(rows) <= scratchSize) {
        for (int y = 0; y < rows; ++y)
          std::memcpy(scratch + std::size_t(y) * rowBytes,
                      pixels + std::size_t(top + y) * stride + std::size_t(left) * 4, rowBytes);
        glTexSubImage2D(GL_TEXTURE_2D, 0, left, top, right - left, rows, GL_RGBA, GL_UNSIGNED_BYTE, scratch);
      } else {
        // Too big for the scratch buffer: each row is contiguous in the source and goes up as it is.
        for (int y = top; y < bottom; ++y)
          glTexSubImage2D(GL_TEXTURE_2D, 0, left, y, right - left, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                          pixels + std::size_t(y) * stride + std::size_t(left) * 4);
      }
    }
  } else if (format != AS_A8 && opengles::uploadFormat(format, upload)) {
    std::vector<std::uint16_t> words;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, upload.format, upload.type,
                    opengles::glPixels(format, pixels, width, height, words));
  } else {
    KLOG_ERROR << "unsupported texture format: " << GetFormatName(format).c_str();
  }
  // Releases the pending block even when `data` supplied the pixels; `data` itself stays with the
  // caller here.
  if (pendingData && freeData)
    releasePending();
}

// Repeated calls return the same block with its contents until it is released. The result is null
// if the allocation fails.
unsigned char *TEXTURE::LockPixels(int *pitch, const PixelPoint *at) {
  const int bpp = bytesPerPixel();
  unsigned char *memory;
  if (flags & MemoryOnly) {
    memory = memoryCopy.data();
  } else {
    if (!pendingData) {
      const std::size_t bytes = byteSize();
      opengles::LoaderScratch &scratch = opengles::scratchState();
      // A loan is not zeroed, unlike an own block, so the caller has to write each pixel.
      // Borrowers all get the same address, so one texture must be uploaded and released before
      // the next is filled.
      if ((flags & BorrowScratch) && scratch.data && bytes <= scratch.size) {
        pendingData = scratch.data;
        pendingBorrowed = true;
        ++scratch.borrowers;
      } else {
        pendingData = static_cast<unsigned char *>(std::calloc(bytes ? bytes : 1, 1));
        pendingBorrowed = false;
      }
    }
    memory = pendingData;
  }
  // For DXT the pitch covers one row of 4 × 4 blocks: at width 64, DXT1 has 16 blocks of 8 bytes,
  // so 128.
  if (pitch)
    *pitch = isDxt() ? int(images::dxtBytes(width, 4, format == AS_DXT3)) : width * bpp;
  // The point must lie inside the texture, as nothing checks it. At width 100 and 4 bytes a pixel,
  // (3, 2) gives (2 × 100 + 3) × 4 = 812. Compressed pixels have no address of their own, so the
  // point is ignored there.
  if (at && memory && !isDxt())
    memory += (std::size_t(at->y) * std::size_t(width) + std::size_t(at->x)) * std::size_t(bpp);
  return memory;
}

void TEXTURE::quadFor(float quad[20], const opengles::Point3 points[4], const FLOAT_RECT &source) const {
  opengles::quadVertices(quad, width, height, points, source);
}

namespace {

// The corners go round the rectangle, as the batch's strip order 0, 1, 3, 2 expects. z1 belongs to
// the y1 edge and z2 to the y2 edge, so the rectangle can lean in depth.
void rectCorners(opengles::Point3 points[4], float z1, float z2, const FLOAT_RECT &rect) {
  points[0] = {rect.x1, rect.y1, z1};
  points[1] = {rect.x1, rect.y2, z2};
  points[2] = {rect.x2, rect.y2, z2};
  points[3] = {rect.x2, rect.y1, z1};
}

const opengles::ColorKey zeroKey{};

} // namespace

void TEXTURE::Draw(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source, int blendMode) {
  if (drawImmediately) {
    opengles::drawTexturedRect(unsigned(glName), width, height, z1, z2, *rect, *source, zeroKey, false, false, false);
    return;
  }
  opengles::Point3 points[4];
  rectCorners(points, z1, z2, *rect);
  float quad[20];
  quadFor(quad, points, *source);
  // The batch stores the GL name and not this object, so the texture has to exist until the flush.
  opengles::spriteBatch().addQuad(quad, unsigned(glName), blendMode);
}

void TEXTURE::DrawColored(float z1, float z2, const FLOAT_RECT *rect, const FLOAT_RECT *source,
                          const opengles::ColorKey *colour, int blendMode, bool specular) {
  const opengles::ColorKey &key = colour ? *colour : zeroKey;
  if (drawImmediately) {
    if (key.isZero())
      opengles::drawTexturedRect(unsigned(glName), width, height, z1, z2, *rect, *source, zeroKey, false, false, false);
    else
      opengles::drawTexturedRect(unsigned(glName), width, height, z1, z2, *rect, *source, key, hasAlpha(), true,
                                 specular);
    return;
  }
  // A plain colour travels in the vertices, so quads of one texture in many colours share a draw.
  // Specular quads are grouped by their whole key instead, and a zero key means uncoloured.
  if (!key.isZero() && !specular) {
    opengles::batchVertexColoredRect(unsigned(glName), width, height, z1, z2, *rect, *source, key.diffuse, blendMode);
    return;
  }
  opengles::Point3 points[4];
  rectCorners(points, z1, z2, *rect);
  float quad[20];
  quadFor(quad, points, *source);
  if (key.isZero())
    opengles::spriteBatch().addQuad(quad, unsigned(glName), blendMode);
  else
    opengles::spriteBatch().addColoredQuad(quad, unsigned(glName), blendMode, key);
}

void TEXTURE::DrawColoredFlat(const FLOAT_RECT *rect, const FLOAT_RECT *source, const opengles::ColorKey *colour,
                              int blendMode, bool specular) {
  DrawColored(0.000001f, 0.000001f, rect, source, colour, blendMode, specular);
}

// Chooses its path as DrawColored does, but for four free corners, which must also go round the
// shape. The blend mode matters just for batched quads; immediate draws ignore it.
void TEXTURE::DrawQuad(const opengles::Point3 points[4], const FLOAT_RECT *source, const opengles::ColorKey *colour,
                       int blendMode, bool specular) {
  const opengles::ColorKey &key = colour ? *colour : zeroKey;
  if (drawImmediately) {
    if (key.isZero())
      opengles::drawTexturedMesh(unsigned(glName), width, height, points, *source, zeroKey, false, false);
    else if (specular)
      opengles::drawTexturedMeshSpecular(unsigned(glName), width, height, points, *source, key);
    else
      opengles::drawTexturedMesh(unsigned(glName), width, height, points, *source, key, hasAlpha(), true);
    return;
  }
  if (!key.isZero() && !specular) {
    opengles::batchVertexColoredQuad(unsigned(glName), width, height, points, *source, key.diffuse, blendMode);
    return;
  }
  float quad[20];
  quadFor(quad, points, *source);
  if (key.isZero())
    opengles::spriteBatch().addQuad(quad, unsigned(glName), blendMode);
  else
    opengles::spriteBatch().addColoredQuad(quad, unsigned(glName), blendMode, key);
}
