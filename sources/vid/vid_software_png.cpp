// VID_SOFTWARE_PNG: RGBA frames from picture files, their scaled copies, drawing into the software
// screen and into ground tiles, and release after a time unused.
#include "vid/vid_software_png.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/data_path.h"
#include "core/log.h"
#include "core/saturated.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "graph/render_world.h"
#include "graph/vid_texcoor.h"
#include "images/image_files.h"
#include "images/spans.h"
#include "opengles/image_utils.h"
#include "opengles/texture.h"
#include "vid/sprite_info.h"

namespace {

// A picture file as RGBA pixels; empty on failure (the loader has logged why).
struct Picture {
  // The buffers come from the C allocator, so they must be released with free.
  std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels{nullptr, &std::free};
  unsigned width = 0;
  unsigned height = 0;
};

Picture loadRgba(const STRING &name) {
  Picture picture;
  int channels = 0;
  char *pixels = opengles::loadImage(name, &picture.width, &picture.height, &channels);
  if (!pixels)
    return picture;
  picture.pixels.reset(reinterpret_cast<std::uint8_t *>(pixels));
  // Three-channel pixels are widened in a new buffer; other results are passed on as they came.
  if (channels == 3) {
    // 24-bit TGA files come as three bytes a pixel: frames are always four.
    const std::size_t count = std::size_t(picture.width) * picture.height;
    auto *rgba = static_cast<std::uint8_t *>(std::malloc(count * 4));
    if (!rgba) {
      // Width and height are already set at this point, so callers have to judge success by the
      // pixels.
      picture.pixels.reset();
      return picture;
    }
    const std::uint8_t *rgb = picture.pixels.get();
    for (std::size_t i = 0; i < count; ++i) {
      // Pixel 2 moves from bytes 6-8 to bytes 8-10, and its alpha goes to byte 11.
      std::memcpy(rgba + 4 * i, rgb + 3 * i, 3);
      rgba[4 * i + 3] = 255;
    }
    // This frees the three-byte buffer, so it has to wait until the copy is complete.
    picture.pixels.reset(rgba);
  }
  return picture;
}

} // namespace

// The base constructor shares the pixel data. Scaled copies are not taken over; this image makes
// its own when it is drawn at another size.
VID_SOFTWARE_PNG::VID_SOFTWARE_PNG(VID_SOFTWARE_PNG *other) : VID_SOFTWARE(other) {
  if (!other)
    return;
  hasAlpha = other->hasAlpha;
  plainCopy = other->plainCopy;
}

VID_SOFTWARE_PNG::~VID_SOFTWARE_PNG() = default;

void VID_SOFTWARE_PNG::reloadFromResource() {
  // Load ignores its argument and reads the picture by file name, so no resource is needed.
  if (!stateBit(ImageState::Broken))
    Load(nullptr);
}

void VID_SOFTWARE_PNG::Load(RESOURCE * /*resource*/) {
  if (stateBit(ImageState::Broken))
    return;
  loadPixels();
  // The answer comes from scanning the loaded pixels, so this must follow loadPixels. It later
  // selects between blending and plain copying in blitPixels.
  hasAlpha = hasTransparency() ? 1 : 0;
  updateLayer();
}

void VID_SOFTWARE_PNG::reload(RESOURCE * /*resource*/) {
  // Nothing is read here. loadPixels replaces this dataSize with 0 and then, on success, with the
  // real byte count.
  positionInRes = 1;
  dataSize = 1;
}

void VID_SOFTWARE_PNG::readFrameHeader(BaseStream & /*stream*/) {
  // The size is unknown until a picture has been loaded; framePixels returns null while the box is
  // not positive.
  frameBox[0] = -1;
  frameBox[1] = -1;
  // A minute, as near as the 16-bit field comes.
  defaultAnimTime = 32767;
  noCadr = 1;
}

bool VID_SOFTWARE_PNG::releaseIfUnused(std::uint32_t time) { return releaseIfUnused(time, utils::timeFromStartup()); }

bool VID_SOFTWARE_PNG::releaseIfUnused(std::uint32_t time, std::uint32_t now) {
  // An image without a file name could not be loaded again, so its pixels are kept.
  if ((options2 & imageBit(ImageOption2::KeepsData)) != 0 || !hasFileName())
    return false;
  const std::uint32_t used = lastUse;
  // The data stays only if both hold: it was used at or after the given time, and within
  // ReleaseAfterMs of now. With a time of 5000, a last use at 4000 releases it however recent that
  // is.
  if (used >= time && used + ReleaseAfterMs >= now)
    return false;
  freeScaledFrames();
  releaseData();
  return true;
}

void VID_SOFTWARE_PNG::freeData() {
  freeScaledFrames();
  VID_SOFTWARE::freeData();
}

bool VID_SOFTWARE_PNG::hasTransparency() const {
  const std::shared_ptr<SoftwareImageData> d = data;
  // With no pixels to look at the image counts as transparent.
  if (!d || d->frameData.empty())
    return true;
  for (std::size_t f = 0; f < d->frameOffsets.size(); ++f) {
    if (d->frameOffsets[f] < 0)
      continue;
    const std::uint8_t *p = d->frameData.data() + d->frameOffsets[f];
    const std::size_t bytes = std::size_t(d->frameSizes[f]);
    // Alpha is the fourth byte of each pixel, so the scan starts at 3 and steps by 4. One value
    // below 255 in any frame settles it.
    for (std::size_t i = 3; i < bytes; i += 4)
      if (p[i] < 255)
        return true;
  }
  return false;
}

// Gives the caller a zeroed RGBA buffer of width × height to fill, which becomes frame 0; further
// frames stay empty. The old data is dropped before the size is checked, so a refused size leaves
// this image without pixels. Other images sharing the old data keep it. hasAlpha is not worked out
// here.
std::uint8_t *VID_SOFTWARE_PNG::AllocateImage(int width, int height) {
  freeScaledFrames();
  data.reset();
  dataSize = 0;
  if (width <= 0 || height <= 0 || unsigned(width) > MaxPictureSide || unsigned(height) > MaxPictureSide) {
    KLOG_ERROR << "Can't allocate image of " << width << " x " << height << " for vid " << nVid;
    return nullptr;
  }
  auto d = std::make_shared<SoftwareImageData>();
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  d->frameData.resize(bytes);
  const std::size_t frames = std::size_t(std::max<int>(noCadr, 1));
  d->frameOffsets.assign(frames, -1);
  d->frameSizes.assign(frames, 0);
  d->frameOffsets[0] = 0;
  d->frameSizes[0] = std::int32_t(bytes);
  dataSize = std::int32_t(bytes);
  frameBox[0] = width;
  frameBox[1] = height;
  data = std::move(d);
  return data->frameData.data();
}

bool VID_SOFTWARE_PNG::resolveFileName() {
  // A filled localizedFileName marks the work as done, so the check and the lookup are not
  // repeated.
  if (!localizedFileName.isEmpty())
    return true;
  if (!isSafeDataPath(fileName)) {
    KLOG_ERROR << "Can't load image: " << fileName << " (the name reaches outside the data folder)";
    flagBroken();
    return false;
  }
  localizedFileName = utils::localizedPath(fileName, true);
  if (localizedFileName != fileName)
    fileName = localizedFileName;
  return true;
}

void VID_SOFTWARE_PNG::loadPixels() {
  dataSize = 0;
  if (!resolveFileName())
    return;
  // A single frame is read from fileName itself, a sequence from the names that frameFileName
  // builds.
  if (noCadr < 2)
    loadSingle();
  else
    loadNextInSequence(0);
  loadFlags &= std::uint8_t(~1u);
  // The size follows the picture's box, but size.z is left alone; blitPixels compares it with
  // size.y to decide on the depth ramp.
  size.x = float(frameBox[0]);
  size.y = float(frameBox[1]);
  halfSize[0] = size.x / 2;
  halfSize[1] = size.y / 2;
}

void VID_SOFTWARE_PNG::loadSingle() {
  Picture picture = loadRgba(fileName);
  if (!picture.pixels) {
    KLOG_ERROR << "Can't load image: " << fileName;
    return;
  }
  const std::size_t bytes = std::size_t(picture.width) * picture.height * 4;
  auto d = std::make_shared<SoftwareImageData>();
  d->frameData.assign(picture.pixels.get(), picture.pixels.get() + bytes);
  const std::size_t frames = std::size_t(std::max<int>(noCadr, 1));
  d->frameOffsets.assign(frames, -1);
  d->frameSizes.assign(frames, 0);
  d->frameOffsets[0] = 0;
  d->frameSizes[0] = std::int32_t(bytes);
  // scaleFrame reuses a copy when its size matches and does not look at the source, so copies of
  // the old picture must go when the pixels change.
  freeScaledFrames();
  data = std::move(d);
  dataSize = std::int32_t(bytes);
  frameBox[0] = int(picture.width);
  frameBox[1] = int(picture.height);
}

// Loads the frames from first onward into one block. Frames before first, and those that fail,
// keep offset −1. If file 2 of 0-3 is missing, frames 0 and 1 have pixels and frames 2 and 3 draw
// nothing.
void VID_SOFTWARE_PNG::loadNextInSequence(int first) {
  const int frames = std::max<int>(noCadr, 0);
  auto d = std::make_shared<SoftwareImageData>();
  d->frameOffsets.assign(std::size_t(frames), -1);
  d->frameSizes.assign(std::size_t(frames), 0);
  int width = -1;
  int height = -1;
  for (int i = std::max(first, 0); i < frames; ++i) {
    const STRING name = frameFileName(i);
    Picture picture = loadRgba(name);
    if (!picture.pixels) {
      // The sequence ends at a missing file; the frames after it stay empty.
      KLOG_ERROR << "Can't load image: " << name;
      break;
    }
    // The first picture that loads fixes the size of the whole sequence.
    if (width < 0) {
      width = int(picture.width);
      height = int(picture.height);
    } else if (int(picture.width) != width || int(picture.height) != height) {
      // Every frame is drawn with the first frame's box.
      KLOG_ERROR << "Can't load image: " << name << " (" << picture.width << " x " << picture.height
                 << " differs from the first frame's " << width << " x " << height << ")";
      // A picture of another size leaves just its own frame empty, and the sequence goes on.
      continue;
    }
    const std::size_t bytes = std::size_t(picture.width) * picture.height * 4;
    // Offsets and sizes are signed 32-bit values, so the block may not grow past their range.
    if (d->frameData.size() + bytes > 0x7FFFFFFF) {
      KLOG_ERROR << "Can't load image: " << name << " (the sequence is too large)";
      break;
    }
    // The offset is the block's size before the pixels are appended. With 64 × 64 pictures of
    // 16384 bytes, the third one starts at 32768.
    d->frameOffsets[std::size_t(i)] = std::int32_t(d->frameData.size());
    d->frameSizes[std::size_t(i)] = std::int32_t(bytes);
    d->frameData.insert(d->frameData.end(), picture.pixels.get(), picture.pixels.get() + bytes);
  }
  freeScaledFrames();
  dataSize = std::int32_t(d->frameData.size());
  data = std::move(d);
  // If no picture loaded, the box stays as it was and each frame is empty.
  if (width >= 0) {
    frameBox[0] = width;
    frameBox[1] = height;
  }
}

int VID_SOFTWARE_PNG::drawnFrame(int frame) const {
  // With 5 frames, frame 9 becomes 4. Negative frames, and an image whose count is 0, give 0.
  if (frame >= noCadr)
    frame = noCadr - 1;
  return std::max(frame, 0);
}

const std::uint8_t *VID_SOFTWARE_PNG::framePixels(const SoftwareImageData &d, int frame) const {
  if (frame < 0 || std::size_t(frame) >= d.frameOffsets.size() || frameBox[0] <= 0 || frameBox[1] <= 0)
    return nullptr;
  const std::int32_t at = d.frameOffsets[std::size_t(frame)];
  // The stored size must match the box exactly, because the blit and the scalers step through the
  // rows by the box's width.
  const std::size_t bytes = std::size_t(frameBox[0]) * std::size_t(frameBox[1]) * 4;
  if (at < 0 || std::size_t(d.frameSizes[std::size_t(frame)]) != bytes || std::size_t(at) + bytes > d.frameData.size())
    return nullptr;
  return d.frameData.data() + at;
}

void VID_SOFTWARE_PNG::scaleFrame(int frame, int width, int height) {
  const std::shared_ptr<SoftwareImageData> d = data;
  if (!d || frame < 0 || frame >= std::max<int>(noCadr, 1) || width <= 0 || height <= 0)
    return;
  if (scaledFrames.size() < std::size_t(std::max<int>(noCadr, 1)))
    scaledFrames.resize(std::size_t(std::max<int>(noCadr, 1)));
  ScaledFrame &copy = scaledFrames[std::size_t(frame)];
  // One scaled copy is kept per frame, so drawing the same frame at two sizes in turn scales it
  // anew each time.
  if (copy.width == width && copy.height == height && !copy.pixels.empty())
    return;
  // Without source pixels the old copy stays as it is. Nothing is returned to say so, and the
  // caller therefore compares the copy's size with the one it asked for.
  const std::uint8_t *source = framePixels(*d, frame);
  if (!source)
    return;
  copy.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
  copy.width = width;
  copy.height = height;
  // The width alone chooses the filter: 100 to 150 is bilinear and 100 to 50 is bicubic, whatever
  // happens to the height.
  if (frameBox[0] <= width)
    opengles::resizeBilinear(source, frameBox[0], frameBox[1], copy.pixels.data(), width, height);
  else
    opengles::resizeBicubic(source, frameBox[0], frameBox[1], copy.pixels.data(), width, height);
}

void VID_SOFTWARE_PNG::blitPixels(const std::uint8_t *pixels, int w, int h, int left, int top, int depth,
                                  const SoftwareTarget &target) const {
  if (!pixels || !target.pixels || (!plainCopy && !target.depth))
    return;
  // Rows and columns are counted within the picture. A picture whose top is 10 rows above the
  // target starts at its row 10.
  const int firstRow = std::max(0, target.top - top);
  const int endRow = std::min(h, target.bottom - top);
  const int firstColumn = std::max(0, target.left - left);
  const int endColumn = std::min(w, target.right - left);
  if (firstRow >= endRow || firstColumn >= endColumn)
    return;
  const int n = endColumn - firstColumn;
  const int base = std::min(depth + 0x400, 0x7FFF);
  // An upright picture gets nearer towards its bottom.
  const bool upright = VID::size.z > VID::size.y;
  for (int row = firstRow; row < endRow; ++row) {
    // An upright picture 100 rows high adds 800 to the depth of its top row and 8 to that of its
    // last. The clamp keeps the sum within the 16 bits of the depth buffer.
    const int z = std::clamp(upright ? base + (h - row) * 8 : base, 0, 0xFFFF);
    const auto *source =
        reinterpret_cast<const std::uint32_t *>(pixels) + std::size_t(row) * std::size_t(w) + std::size_t(firstColumn);
    const std::ptrdiff_t y = top + row;
    const std::ptrdiff_t x = left + firstColumn;
    std::uint32_t *dst = target.pixels + y * target.pitch + x;
    // A plain copy neither tests nor writes depth, which is why the depth buffer may be null for
    // it.
    if (plainCopy) {
      copySpan(source, dst, n);
      continue;
    }
    std::uint16_t *zb = target.depth + y * target.depthPitch + x;
    if (hasAlpha)
      alphaBlendSpan(dst, zb, source, n, std::uint16_t(z));
    else
      copySpanDepthTest(dst, zb, source, n, std::uint16_t(z));
  }
}

void VID_SOFTWARE_PNG::drawPixels(const SpriteFacts &sprite, const VECTOR2 &camera, const SoftwareTarget &target) {
  if (stateBit(ImageState::Empty))
    return;
  lastUse = utils::timeFromStartup();
  // Loading comes before the visibility test, unlike in drawSprite, because the box is not known
  // until the picture has been read.
  ensureData();
  const std::shared_ptr<SoftwareImageData> d = data;
  if (!d)
    return;
  const int frame = drawnFrame(sprite.frame);
  const std::uint8_t *pixels = framePixels(*d, frame);
  if (!pixels)
    return;
  int w = frameBox[0];
  int h = frameBox[1];
  // The image's scale and the sprite's multiply: 2 and 0.5 cancel out, and the original pixels are
  // drawn.
  const float scaleX = scale.x * sprite.scale.x;
  const float scaleY = scale.y * sprite.scale.y;
  if (scaleX != 1.0f || scaleY != 1.0f) {
    const float scaledW = scaleX * float(frameBox[0]);
    const float scaledH = scaleY * float(frameBox[1]);
    // Scaled copies stay within the sizes a picture may have.
    if (!(scaledW >= 1.0f && scaledH >= 1.0f && scaledW <= float(MaxPictureSide) && scaledH <= float(MaxPictureSide)))
      return;
    // The fraction is dropped: a width of 99.9 becomes 99.
    w = int(scaledW);
    h = int(scaledH);
    scaleFrame(frame, w, h);
    if (std::size_t(frame) >= scaledFrames.size() || scaledFrames[std::size_t(frame)].width != w ||
        scaledFrames[std::size_t(frame)].height != h)
      return;
    pixels = scaledFrames[std::size_t(frame)].pixels.data();
  }
  // The scaled size is used for centring, so a sprite keeps its middle in place at any scale.
  const std::int64_t left = std::int64_t(core::saturatedInt(sprite.position.x)) - core::saturatedInt(camera.x) - w / 2;
  const std::int64_t top = std::int64_t(core::saturatedInt(sprite.position.y - sprite.position.z)) -
                           core::saturatedInt(camera.y) - h / 2;
  if (left + w < target.left || left >= target.right || top + h < target.top || top >= target.bottom)
    return;
  int depth = core::saturatedInt(sprite.position.z * 8.0f);
  if (optionBit(ImageOption::AlwaysTop) && depth < 0x3FFF)
    depth += 0x3FFF;
  blitPixels(pixels, w, h, int(left), int(top), depth, target);
}

void VID_SOFTWARE_PNG::Draw(SPRITE *sprite) {
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  if (!sprite || !graph || !world || stateBit(ImageState::Empty))
    return;
  SoftwareTarget target;
  if (!softwareScreenTarget(*graph, target))
    return;
  RenderWorld *renderWorld = GRAPH::world();
  const VECTOR2 camera = renderWorld ? renderWorld->camera() : VECTOR2{};
  drawPixels(world->describe(sprite), camera, target);
}

void VID_SOFTWARE_PNG::DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *colour, TEXTURE *depth) {
  if (!record || !colour || !depth)
    return;
  if (GetFormatBits(colour->format) != 32 || GetFormatBits(depth->format) != 16) {
    KLOG_ERROR << "[VID] DrawToVid needs a 32-bit colour and a 16-bit depth target for vid " << nVid;
    return;
  }
  lastUse = utils::timeFromStartup();
  ensureData();
  const std::shared_ptr<SoftwareImageData> d = data;
  if (!d)
    return;
  // Ground tiles take the frame at its own size; the scale is not applied here.
  const std::uint8_t *pixels = framePixels(*d, drawnFrame(info.frame));
  if (!pixels)
    return;
  const int w = frameBox[0];
  const int h = frameBox[1];
  const int srcX = record->srcX();
  const int srcY = record->srcY();
  const std::int64_t left = core::saturatedInt(info.position.x - float(w / 2) - float(record->x()) - float(srcX));
  const std::int64_t top =
      core::saturatedInt(info.position.y - info.position.z - float(h / 2) - float(record->y()) - float(srcY));
  if (left + w < srcX || left >= std::int64_t(srcX) + record->width() || top + h < srcY ||
      top >= std::int64_t(srcY) + record->height())
    return;
  int colourPitch = 0;
  int depthPitch = 0;
  // The whole textures are locked, so positions and the clip rectangle below are in texture
  // coordinates.
  auto *texels = reinterpret_cast<std::uint32_t *>(colour->LockPixels(&colourPitch, nullptr));
  auto *depths = reinterpret_cast<std::uint16_t *>(depth->LockPixels(&depthPitch, nullptr));
  if (!texels || !depths)
    return;
  SoftwareTarget target;
  target.pixels = texels;
  target.pitch = colourPitch / 4;
  target.depth = depths;
  target.depthPitch = depthPitch / 2;
  // Only the record's rectangle of both textures is written.
  target.left = std::max(srcX, 0);
  target.top = std::max(srcY, 0);
  target.right = std::min({srcX + record->width(), colour->width, depth->width});
  target.bottom = std::min({srcY + record->height(), colour->height, depth->height});
  blitPixels(pixels, w, h, int(left), int(top), core::saturatedInt(info.position.z * 8.0f), target);
}
