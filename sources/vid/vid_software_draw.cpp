// Software frame drawing: palette choice, the frame blitter with its pixel modes, drawing into ground
// tiles, and the depth-faded texture drawing of VID_HARDWARE_Z.
#include <algorithm>
#include <cstring>

#include "core/angle.h"
#include "core/log.h"
#include "core/saturated.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "graph/render_world.h"
#include "images/spans.h"
#include "opengles/opengles.h"
#include "opengles/texture.h"
#include "vid/software_frame.h"
#include "vid/sprite_info.h"
#include "vid/vid_software.h"

namespace {

// Stored words may sit at odd offsets: aligned ones are used in place, others copied to scratch.
template <class T>
const T *wordsAt(const std::uint8_t *p, int n, T *scratch) {
  // n must fit in scratch. The result may point into scratch, so it is good only until scratch is
  // filled again.
  if (reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0)
    return reinterpret_cast<const T *>(p);
  std::memcpy(scratch, p, std::size_t(n) * sizeof(T));
  return scratch;
}

std::uint32_t currentGameTime() {
  RenderWorld *world = GRAPH::world();
  // With no world the time is 0, which leaves a bobbing image at the start of its cycle.
  return world ? world->gameTime() : 0;
}

// The renderer's software screen and clip window, the clip cut to both buffers; false when unusable.
bool screenTarget(GRAPH &graph, SoftwareTarget &target) {
  int pitch = 0;
  std::uint32_t *screen = GRAPH::LockSoftwareScreen(&pitch);
  // The depth buffer is as necessary as the screen: the spans drawn through this target take a
  // pointer into both.
  if (!screen || !graph.softwareZBuffer || pitch <= 0)
    return false;
  const opengles::ClipWindow &clip = opengles::softwareClipWindow();
  target.pixels = screen;
  target.pitch = pitch;
  target.depth = graph.softwareZBuffer;
  target.depthPitch = graph.softwareZBufferWidth;
  target.left = std::max(clip.left, 0);
  target.top = std::max(clip.top, 0);
  // The right edge is also held to the pitch and to the depth buffer's width, because blitRows
  // checks spans against this rectangle and against nothing else. A window cut down to nothing
  // makes the function return false.
  target.right = std::min({clip.right, int(graph.screenWidth), pitch, graph.softwareZBufferWidth});
  target.bottom = std::min({clip.bottom, int(graph.screenHeight), graph.softwareZBufferHeight});
  return target.left < target.right && target.top < target.bottom;
}

enum class PixelMode { None, AlphaPalette, PixelDepthPalette, Palette, Colour };

// The order of the tests matters. 0x09 (depth tested, paletted) is contained in both 0x0B and
// 0x0D, so the plain palette mode has to come after them, and flags holding all four low bits end
// up as AlphaPalette. Without the depth-tested bit the result is None and blitRows draws nothing.
PixelMode pixelMode(std::uint16_t flags) {
  if ((flags & 0x0B) == 0x0B)
    return PixelMode::AlphaPalette;
  if ((flags & 0x0D) == 0x0D)
    return PixelMode::PixelDepthPalette;
  if ((flags & 0x09) == 0x09)
    return PixelMode::Palette;
  if ((flags & 0x01) != 0 && (flags & 0x08) == 0)
    return PixelMode::Colour;
  return PixelMode::None;
}

} // namespace

bool softwareScreenTarget(GRAPH &graph, SoftwareTarget &target) { return screenTarget(graph, target); }

// Returns either a pointer into the shared palettes, when no colour offset applies, or scratch
// with a recoloured copy. The shared palettes are never written here. Scratch must hold
// paletteBytes() bytes and be aligned for 32-bit words, since recolorBlock works on it as such.
const std::uint8_t *VID_SOFTWARE::choosePalette(std::uint8_t *scratch, const SpriteFacts *sprite, int army,
                                                const Gamma &screenGamma) {
  const std::shared_ptr<SoftwareImageData> d = data;
  if (!paletted() || !d)
    return nullptr;
  const std::size_t n = std::size_t(paletteBytes());
  const std::uint8_t *base = recolorPalettes.size() >= 5 * n ? recolorPalettes.data() : d->frameData.data();
  const bool armies = (imageFlags & ArmyPalettes) != 0;
  // The palette block precedes the frames in frameData, so too little data for the block means no
  // palette can be taken from it.
  if (d->frameData.size() < (armies ? 5 : 2) * n)
    return nullptr;
  // A sprite without a colour offset of its own, or no sprite at all, uses its army's block. With
  // 1024-byte palettes army 2 starts at byte 2048, and army 6 falls back to the master at byte
  // 4096. Without army palettes the first block serves everyone.
  if (!sprite || (sprite->ownGamma.isZero() && !stateBit(ImageState::IntKeys))) {
    // Armies 4-7 have no palette of their own: they draw with the master palette.
    const std::uint8_t *palette = base + (armies ? std::size_t(army >= 0 && army < 4 ? army : 4) * n : 0);
    if (optionBit(ImageOption::NoScreenGamma) || screenGamma.isZero())
      return palette;
    std::memcpy(scratch, palette, n);
    // The offset has its red and blue bytes swapped to match the palette words: 0x00112233 is
    // applied as 0x00332211.
    recolorBlock(scratch, exchangeRedBlue(screenGamma));
    return scratch;
  }
  Gamma g = sprite->gamma;
  if (!optionBit(ImageOption::NoScreenGamma))
    g = g + screenGamma;
  // From here the army plays no part: the sprite's offset, plus the screen's unless the image opts
  // out, is applied to the master palette.
  const std::uint8_t *palette = base + (armies ? 4 * n : 0);
  if (g.isZero())
    return palette;
  std::memcpy(scratch, palette, n);
  recolorBlock(scratch, exchangeRedBlue(g));
  return scratch;
}

// Changes both arguments in place, so it must run before the rows are placed. An always-on-top
// image below 0x3FFF is raised, for example from 100 to 16483, and does not bob. One that is
// already at 0x3FFF or higher goes on to the bob test.
void VID_SOFTWARE::adjustDepth(int &depth, int &y, std::uint32_t gameTime) const {
  if (optionBit(ImageOption::AlwaysTop) && depth < 0x3FFF) {
    depth += 0x3FFF;
  } else if (optionBit(ImageOption::Bobs)) {
    // The angle advances one of 256 steps every 8 units of game time, so the bob repeats after
    // 2048 units. Depth counts 8 to a pixel of height: amplitude 4 at a sine of 1 gives b = 32,
    // which is 32 more depth and 4 rows up.
    const int b = core::saturatedInt(ANGLE(static_cast<unsigned char>((gameTime >> 3) & 255)).sin() * bobAmplitude * 8.0f);
    depth = core::saturatedInt(double(depth) + b);
    y -= b / 8;
  }
}

void VID_SOFTWARE::blitFrame(int frame, int x, int y, int depth, const SoftwareTarget &target,
                             const std::uint8_t *palette, std::uint32_t gameTime) {
  // This reference keeps the frame bytes alive until the blit is done.
  const std::shared_ptr<SoftwareImageData> d = data;
  if (!d)
    return;
  adjustDepth(depth, y, gameTime);
  std::size_t size = 0;
  const std::uint8_t *bytes = frameBytes(*d, frame, size);
  if (bytes)
    blitRows(bytes, size, x, y, depth, target, palette);
}

// Walks the run-length rows from the top, clips each span to the target and hands it to the span
// routine of the pixel mode. The spans cannot be indexed, so hidden ones still have to be stepped
// through.
void VID_SOFTWARE::blitRows(const std::uint8_t *frame, std::size_t size, int x, int y, int depth,
                            const SoftwareTarget &target, const std::uint8_t *palette) {
  const PixelMode mode = pixelMode(imageFlags);
  if (mode == PixelMode::None || !target.pixels || !target.depth)
    return;
  const bool palette16 = paletteBytes() == 512;
  // Colour images carry their pixels directly and are the one mode that can do without a palette.
  if (mode != PixelMode::Colour && !palette)
    return;
  software_frame::Header header;
  if (!software_frame::readHeader(frame, size, header) || header.rows <= 0)
    return;
  const int firstRow = y + header.top;
  const int lastRow = firstRow + header.rows - 1;
  if (firstRow >= target.bottom || lastRow < target.top)
    return;

  const auto *pal32 = reinterpret_cast<const std::uint32_t *>(palette);
  const auto *pal16 = reinterpret_cast<const std::uint16_t *>(palette);
  const int bpp = software_frame::pixelBytes(imageFlags);
  const bool colourAfterDepth = (imageFlags & PixelDepth) != 0;
  // A tall image gets a depth ramp over its rows; the others use one depth for the whole frame.
  const bool tall = VID::size.z > VID::size.y;
  const std::uint16_t rowDepth0 = std::uint16_t(std::min(depth + 0x400, 0x7FFF));
  // When the whole frame box lies between the left and right edges, the clipping of single spans
  // is skipped. This counts on spans staying within the box's width.
  const bool whole = x >= target.left && x + frameBox[0] <= target.right;
  // A span's count is one byte, so 255 entries are enough for any span.
  std::int16_t depthScratch[255];
  std::uint16_t wordScratch[255];

  const std::uint8_t *p = frame + header.firstRow;
  for (int row = 0; row < header.rows; ++row) {
    const int sy = firstRow + row;
    // Nothing below the clip can become visible again, so the remaining rows need no decoding.
    if (sy >= target.bottom)
      break;
    const bool visible = sy >= target.top;
    // With 10 rows a tall image adds 80 to the depth of its top row and 8 to that of its last.
    const auto rowDepth = std::uint16_t(rowDepth0 + (tall ? 8 * (header.rows - row) : 0));
    std::uint32_t *dstRow = target.pixels + std::ptrdiff_t(sy) * target.pitch;
    std::uint16_t *depthRow = target.depth + std::ptrdiff_t(sy) * target.depthPitch;
    int column = 0;
    // Each word holds a pixel count in the high byte and a gap in the low byte, and a zero word
    // ends the row. 0x0503 skips 3 columns and then draws 5 pixels. A word with count 0 just
    // widens the gap.
    for (std::uint16_t word = software_frame::readU16(p); word != 0; word = software_frame::readU16(p)) {
      const int count = word >> 8;
      column += word & 0xFF;
      const std::uint8_t *pixels = p + 2;
      // The read position and the column move on before any test can skip the span; otherwise the
      // next word would be read from the middle of the pixels.
      p += 2 + std::size_t(count) * std::size_t(bpp);
      const int start = x + column;
      column += count;
      if (!visible || count == 0)
        continue;
      int from = start;
      int to = start + count;
      if (!whole) {
        from = std::max(from, target.left);
        to = std::min(to, target.right);
        if (from >= to)
          continue;
      }
      // A span of 10 pixels starting 3 columns left of the clip gives skip 3 and n 7.
      const int skip = from - start;
      const int n = to - from;
      std::uint32_t *dst = dstRow + from;
      std::uint16_t *zb = depthRow + from;
      switch (mode) {
      case PixelMode::AlphaPalette: alphaPaletteSpan(dst, zb, pixels + skip, n, rowDepth, pal32); break;
      // The span stores all its 16-bit depths first and then its index bytes, so the indexes start
      // after the full count, not after n. With count 10 and skip 3 the depths are read from byte
      // 6 and the indexes from byte 23. The base depth goes in without the 0x400 and the row ramp
      // used by the other modes.
      case PixelMode::PixelDepthPalette: {
        const std::int16_t *depths = wordsAt(pixels + 2 * skip, n, depthScratch);
        const std::uint8_t *indexes = pixels + 2 * count + skip;
        if (palette16)
          palette16PixelDepthSpan(dst, zb, depths, indexes, n, depth, pal16);
        else
          palettePixelDepthSpan(dst, zb, depths, indexes, n, depth, pal32);
        break;
      }
      case PixelMode::Palette:
        if (palette16)
          palette16Span(dst, zb, pixels + skip, n, rowDepth, pal16);
        else
          paletteSpan(dst, zb, pixels + skip, n, rowDepth, pal32);
        break;
      case PixelMode::Colour: {
        // Where depths are stored ahead of the colours they are stepped over: this mode gives the
        // whole span the row's depth.
        const std::uint8_t *colours = pixels + (colourAfterDepth ? 2 * count : 0) + 2 * skip;
        rgb565Span(dst, zb, wordsAt(colours, n, wordScratch), n, rowDepth);
        break;
      }
      case PixelMode::None: break;
      }
    }
    // Steps over the zero word that ended the row.
    p += 2;
  }
}

void VID_SOFTWARE::drawSprite(const SpriteFacts &sprite, const VECTOR2 &camera, const Gamma &screenGamma,
                              const SoftwareTarget &target, std::uint32_t gameTime) {
  if (stateBit(ImageState::Empty))
    return;
  // The box is centred on the position, and height moves it up the screen. The parts are saturated
  // first and subtracted in 64 bits, so far-off positions cannot overflow. Position 500, camera
  // 100 and a box 64 wide give 368.
  const std::int64_t sx =
      std::int64_t(core::saturatedInt(sprite.position.x)) - core::saturatedInt(camera.x) - frameBox[0] / 2;
  const std::int64_t sy = std::int64_t(core::saturatedInt(sprite.position.y - sprite.position.z)) -
                          core::saturatedInt(camera.y) - frameBox[1] / 2;
  // Sprites outside the target leave here, before they count as used or cause data to be loaded.
  if (sx + frameBox[0] < target.left || sx >= target.right || sy + frameBox[1] < target.top || sy >= target.bottom)
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  if (!data)
    return;
  // The palette may point into this buffer, so it has to live until blitFrame returns.
  alignas(4) std::uint8_t scratch[1024];
  const std::uint8_t *palette = choosePalette(scratch, &sprite, sprite.army, screenGamma);
  blitFrame(sprite.frame, int(sx), int(sy), core::saturatedInt(sprite.position.z * 8.0f), target, palette, gameTime);
}

void VID_SOFTWARE::Draw(SPRITE *sprite) {
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  if (!sprite || !graph || !world || stateBit(ImageState::Empty))
    return;
  SoftwareTarget target;
  if (!screenTarget(*graph, target))
    return;
  RenderWorld *renderWorld = GRAPH::world();
  const VECTOR2 camera = renderWorld ? renderWorld->camera() : VECTOR2{};
  drawSprite(world->describe(sprite), camera, graph->GetCurrentGamma(), target, currentGameTime());
}

void VID_SOFTWARE::drawToTarget(const VECTOR &position, int frame, int army, const Gamma & /*spriteGamma*/,
                                float offsetX, float offsetY, const SoftwareTarget &target) {
  const std::int64_t sx = core::saturatedInt(position.x - float(frameBox[0] / 2) - offsetX);
  const std::int64_t sy = core::saturatedInt(position.y - position.z - float(frameBox[1] / 2) - offsetY);
  if (sx + frameBox[0] < target.left || sx >= target.right || sy + frameBox[1] < target.top || sy >= target.bottom)
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  if (!data)
    return;
  alignas(4) std::uint8_t scratch[1024];
  // Ground drawing passes no sprite and a zero screen gamma, so the stored army palette is used
  // unchanged.
  const std::uint8_t *palette = choosePalette(scratch, nullptr, army, Gamma());
  blitFrame(frame, int(sx), int(sy), core::saturatedInt(position.z * 8.0f), target, palette, currentGameTime());
}

void VID_SOFTWARE::DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *colour, TEXTURE *depth) {
  if (!record || !colour || !depth)
    return;
  // The pixels are written below as 32-bit and 16-bit words, so other formats are refused.
  if (GetFormatBits(colour->format) != 32 || GetFormatBits(depth->format) != 16) {
    KLOG_ERROR << "[VID] DrawToVid needs a 32-bit colour and a 16-bit depth target for vid " << nVid;
    return;
  }
  const int left = record->values[2];
  const int top = record->values[3];
  // Only the tile's rectangle of both textures is written, whatever the renderer's clip window.
  const int width = std::min(record->width(), std::min(colour->width, depth->width) - left);
  const int height = std::min(record->height(), std::min(colour->height, depth->height) - top);
  if (left < 0 || top < 0 || width <= 0 || height <= 0)
    return;
  int colourPitch = 0;
  int depthPitch = 0;
  // Both textures are locked at the record's corner. That point becomes (0, 0) of the target,
  // which is why its left and top stay 0.
  const PixelPoint at{left, top};
  auto *pixels = reinterpret_cast<std::uint32_t *>(colour->LockPixels(&colourPitch, &at));
  auto *depths = reinterpret_cast<std::uint16_t *>(depth->LockPixels(&depthPitch, &at));
  if (!pixels || !depths)
    return;
  SoftwareTarget target;
  target.pixels = pixels;
  // Locking gives pitches in bytes, while the target counts in elements.
  target.pitch = colourPitch / (GetFormatBits(colour->format) / 8);
  target.depth = depths;
  target.depthPitch = depthPitch / (GetFormatBits(depth->format) / 8);
  target.right = width;
  target.bottom = height;
  // Built terrain keeps army palettes; other images draw the record with the first palette.
  const int army = getType() == TYPE_SOFTWARE16 ? info.army : 0;
  drawToTarget(info.position, info.frame, army, info.ext ? info.ext->gamma : Gamma(), float(record->values[6]),
               float(record->values[7]), target);
}

std::uint16_t depthFadedTexel(int z, int b, std::uint16_t c, bool alphaImage) {
  if (z < b)
    return 0;
  if (z > b + 127)
    return alphaImage ? c : std::uint16_t(c | 0xF000);
  if (alphaImage) {
    const std::uint32_t product = std::uint32_t(z - b) * c;
    const std::uint32_t alpha = product >= 0x10000 ? 15 : (product >> 7);
    return std::uint16_t((alpha & 15) + (c & 0xFFF));
  }
  // The distance in front of the buffer becomes the top four bits: 64 units give 8 and 127 give
  // 15. At equal depth the alpha is 0 and the colour bits remain.
  return std::uint16_t((c & 0x0FFF) | ((((z - b) / 8) & 15) << 12));
}

bool VID_HARDWARE_Z::fillDepthFaded(int frame, int x, int y, int depth, const std::uint16_t *depthBuffer,
                                    int depthPitch, int depthWidth, int depthHeight, std::uint16_t *texels, int pitch) {
  const std::shared_ptr<SoftwareImageData> d = data;
  if (!d || !texels || frameBox[0] <= 0 || frameBox[1] <= 0)
    return false;
  // Spans cover just part of the box, so the gaps between them must be cleared first or they would
  // show what the texture held before.
  for (int row = 0; row < frameBox[1]; ++row)
    std::memset(texels + std::ptrdiff_t(row) * pitch, 0, std::size_t(frameBox[0]) * 2);
  std::size_t size = 0;
  const std::uint8_t *bytes = frameBytes(*d, frame, size);
  software_frame::Header header;
  if (!bytes || !software_frame::readHeader(bytes, size, header))
    return false;
  const bool alphaImage = (imageFlags & (DepthTested | AlphaPixels)) == (DepthTested | AlphaPixels);
  software_frame::forEachSpan(bytes, header, imageFlags, [&](int row, int x0, int count, const std::uint8_t *px) {
    const int ty = header.top + row;
    const int sy = y + ty;
    // With no depth buffer every texel stays clear, and the function still returns true.
    if (!depthBuffer || sy < 0 || sy >= depthHeight)
      return;
    for (int i = 0; i < count; ++i) {
      const int tx = x0 + i;
      const int sx = x + tx;
      if (sx < 0 || sx >= depthWidth)
        continue;
      // The stored depth is signed and relative to the base depth. The buffer is read at the
      // screen position, while the texel is written at the position within the frame box.
      const int z = depth + software_frame::readI16(px + 2 * i);
      const int b = depthBuffer[std::ptrdiff_t(sy) * depthPitch + sx];
      texels[std::ptrdiff_t(ty) * pitch + tx] =
          depthFadedTexel(z, b, software_frame::readU16(px + 2 * count + 2 * i), alphaImage);
    }
  });
  return true;
}

void VID_HARDWARE_Z::Draw(SPRITE *sprite) {
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  if (!sprite || !graph || !world || stateBit(ImageState::Empty))
    return;
  const SpriteFacts facts = world->describe(sprite);
  RenderWorld *renderWorld = GRAPH::world();
  const VECTOR2 camera = renderWorld ? renderWorld->camera() : VECTOR2{};
  const opengles::ClipWindow &clip = opengles::softwareClipWindow();
  const std::int64_t left =
      std::int64_t(core::saturatedInt(facts.position.x)) - core::saturatedInt(camera.x) - frameBox[0] / 2;
  const std::int64_t top = std::int64_t(core::saturatedInt(facts.position.y - facts.position.z)) -
                           core::saturatedInt(camera.y) - frameBox[1] / 2;
  if (left + frameBox[0] < clip.left || left >= clip.right || top + frameBox[1] < clip.top || top >= clip.bottom)
    return;
  // Within the clip window both fit an int.
  const int sx = int(left);
  int sy = int(top);
  lastUse = utils::timeFromStartup();
  ensureData();
  if (!data)
    return;
  int depth = core::saturatedInt(facts.position.z * 8.0f);
  // This may also move sy, so it comes before the fill: the depth buffer is then sampled under the
  // place where the box will be drawn.
  adjustDepth(depth, sy, currentGameTime());
  TEXTURE *texture = graph->scratchTexture16(frameBox[0], frameBox[1]);
  if (!texture)
    return;
  int pitchBytes = 0;
  auto *texels = reinterpret_cast<std::uint16_t *>(texture->LockPixels(&pitchBytes, nullptr));
  if (!texels)
    return;
  if (!fillDepthFaded(facts.frame, sx, sy, depth, graph->softwareZBuffer, graph->softwareZBufferWidth,
                      graph->softwareZBufferWidth, graph->softwareZBufferHeight, texels, pitchBytes / 2))
    return;
  const bool alphaImage = (imageFlags & (DepthTested | AlphaPixels)) == (DepthTested | AlphaPixels);
  graph->setScratchMode(4, alphaImage ? 5 : 2);
  // There is no palette to recolour here, so the offsets of sprite, image and screen are summed
  // and given to the draw call.
  Gamma colour = facts.gamma + gamma;
  if (!optionBit(ImageOption::NoScreenGamma))
    colour = colour + graph->GetCurrentGamma();
  const FLOAT_RECT screen{float(sx), float(sy), float(sx + frameBox[0]), float(sy + frameBox[1])};
  graph->drawScratchTexture16(screen, float(depth), colour);
}
