// Builds sprite-image files: the 'VID ' form with its 'HEAD', 'PAL ' and 'DATA' sections, frames made
// from lists of run-length spans, stored raw or range-coded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "reswriter/res_writer.h"

namespace vidwriter {

using reswriter::Bytes;

// Head flag bits of an image file.
enum HeadFlag : std::uint16_t {
  DepthTested = 0x0001,
  Alpha = 0x0002,
  PixelDepth = 0x0004,
  Paletted = 0x0008,
  FourBytePalette = 0x0010,
  Texture = 0x0020,
  Surface = 0x0040,
  Light = 0x0080,
  Coded = 0x0100,
};

// One run of pixels in a row: a skip from the current column, then count pixels as stored. The
// header holds at most 255 pixels; longer value lists give a count of 255 and a broken frame.
struct Span {
  std::uint8_t skip = 0;
  std::uint8_t count = 0;
  Bytes pixels;

  // Palette indexes (paletted images).
  static Span indexes(std::uint8_t skip, const std::vector<std::uint8_t> &values);
  // A depth value per pixel, then the palette indexes.
  static Span depthIndexes(std::uint8_t skip, const std::vector<std::int16_t> &depths,
                           const std::vector<std::uint8_t> &values);
  // 16-bit colour words written as given (see storedRGB565 for the file's channel order).
  static Span words(std::uint8_t skip, const std::vector<std::uint16_t> &values);
  // A depth value per pixel, then the colour words.
  static Span depthWords(std::uint8_t skip, const std::vector<std::int16_t> &depths,
                         const std::vector<std::uint16_t> &values);
};

// Unpaletted non-texture images store RGB565 words with red and blue exchanged (its own inverse).
constexpr std::uint16_t storedRGB565(std::uint16_t p) { return std::uint16_t((p << 11) | (p & 0x7E0) | (p >> 11)); }

// One frame: the leading records, the first row (relative to the frame box) and the rows of spans.
struct Frame {
  std::vector<std::array<std::int16_t, 3>> records;
  std::int16_t top = 0;
  std::vector<std::vector<Span>> rows;

  // The frame as the image keeps it in memory (and stores it when uncoded).
  Bytes bytes() const;
};

// Turns the blocks of one image into their stored form; one instance per image file, since the
// coder's models carry over from frame to frame.
class BlockEncoder {
public:
  virtual ~BlockEncoder() = default;
  virtual Bytes encode(const Bytes &block) = 0;
};

// One item of a 'DATA' chunk.
struct FrameItem {
  Bytes frame;                       // the frame's bytes, or
  std::optional<std::int16_t> alias; // the number of an earlier frame whose data it reuses
  std::optional<std::array<float, 3>> linkPoint;
  std::optional<std::int32_t> declaredSize; // replaces the stored frame size (broken files)

  static FrameItem of(const Frame &f) { return FrameItem{f.bytes(), {}, {}, {}}; }
  static FrameItem aliasOf(std::int16_t earlier) { return FrameItem{{}, earlier, {}, {}}; }
  FrameItem &withLinkPoint(float x, float y, float z) {
    linkPoint = std::array<float, 3>{x, y, z};
    return *this;
  }
};

// The item bytes of the frames in order: int32 frame size, the frame (through the encoder when
// one is given), then the link point when there is one.
std::vector<Bytes> frameItems(const std::vector<FrameItem> &frames, BlockEncoder *encoder);

// The 'HEAD' item: the flags word, then animation time, frame count and frame box.
Bytes headItem(std::uint16_t flags, std::int16_t defaultAnimTime, std::int16_t frameCount, std::int16_t width,
               std::int16_t height);
// The 'PAL ' item from 256 ARGB entries: blue, green, red per entry, or red, green, blue, alpha
// with FourBytePalette.
Bytes paletteItem(const std::vector<std::uint32_t> &argb, bool fourBytes);
// The light image's 'DATA' item: one ARGB colour per frame.
Bytes lightItem(const std::vector<std::uint32_t> &colours);

// A whole light-image file: 'HEAD' with the Light flag and one frame per colour, then the 'DATA' item.
Bytes lightFile(const std::vector<std::uint32_t> &colours, std::int16_t width, std::int16_t height);

// A whole sprite-image file.
struct VidFile {
  std::uint16_t flags = DepthTested | Paletted;
  std::int16_t defaultAnimTime = 71;
  std::int16_t width = 8;
  std::int16_t height = 8;
  std::vector<std::uint32_t> palette; // written when not empty
  std::vector<FrameItem> frames;
  // Frames per 'DATA' chunk; 0 puts all in one chunk.
  std::size_t framesPerChunk = 0;

  // With the Coded flag the encoder codes every frame; without an encoder the flag is refused.
  std::optional<reswriter::ResWriter> writer(BlockEncoder *encoder = nullptr) const;
  std::optional<Bytes> bytes(BlockEncoder *encoder = nullptr) const;
};

} // namespace vidwriter
