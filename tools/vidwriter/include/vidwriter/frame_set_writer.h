// Builds the run-length pixel streams of frame-set frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "reswriter/res_writer.h"

namespace vidwriter {

// Encodes width × height pixels, taken row after row as one line, into {skip, count} pairs each
// followed by its pixels (`stride` bytes apiece), ended by a 16-bit zero. Runs continue across row
// ends; a missing pixel is transparent. Runs longer than 255 are split.
reswriter::Bytes runStream(const std::vector<std::optional<reswriter::Bytes>> &pixels, int stride);

// One A1R5G5B5 pixel (alpha bit set) from 5-bit channels.
reswriter::Bytes argb1555(unsigned r5, unsigned g5, unsigned b5, bool alpha = true);

// A mesh point: x, y in image-area pixels (0-1023), height h10 / 2^shift - 32.
constexpr std::uint32_t meshPoint(unsigned x, unsigned y, unsigned h10, unsigned shift = 0) {
  return (x & 0x3FF) | ((y & 0x3FF) << 10) | ((h10 & 0x3FF) << 20) | ((shift & 3) << 30);
}

// One frame item of a frame set's 'CADR' chunk.
struct FrameSetFrame {
  std::optional<std::array<float, 2>> linkPoint; // written first when present
  std::vector<std::uint16_t> indices;
  std::vector<std::uint32_t> shadows; // their count is written only for shadow images
  std::vector<std::uint32_t> points;
  std::int16_t sizeX = 0, sizeY = 0, begX = 0, begY = 0;
  reswriter::Bytes pixels; // run stream (or compressed blocks)
  // When set the item holds only this number of another frame.
  std::optional<std::uint32_t> alias;
};
// A frame of w × h pixels at (begX, begY) from row-major pixels (nullopt: transparent), `stride` bytes apiece.
FrameSetFrame flatFrame(std::int16_t w, std::int16_t h, const std::vector<std::optional<reswriter::Bytes>> &pixels,
                        int stride, std::int16_t begX = 0, std::int16_t begY = 0);

// The item's bytes: [link point] index count, [shadow count], point count, size, position, then
// the indices, points, shadows and pixels.
reswriter::Bytes frameSetItem(const FrameSetFrame &frame, bool shadowCount);
// The bytes of the frame data alone (tables and pixels), as they follow the item's header.
reswriter::Bytes frameSetData(const FrameSetFrame &frame);

// A palette of 256 0xAARRGGBB entries as a frame set stores it: blue, green, red, alpha each.
reswriter::Bytes frameSetPalette(const std::vector<std::uint32_t> &argb);
// 256 entries, entry i opaque grey i.
std::vector<std::uint32_t> greyPalette();

// A whole frame-set file: 'HEAD' (flags, frame header, then format, mesh type and the optional
// fields), 'PAL ' when a palette is given, and 'CADR' with one item per frame.
struct FrameSetFile {
  std::uint16_t flags = 0x0040; // the frame-set kind bit
  std::int16_t defaultAnimTime = 71;
  std::optional<std::int16_t> frameCount; // the frames given, unless set
  std::int16_t width = 8;                 // frame box
  std::int16_t height = 8;
  std::int32_t format = 25;
  std::int32_t meshType = 1;
  std::optional<std::int32_t> fxType;
  // Written after fxType: the extension words, then with `directions` the direction block.
  bool extension = false;
  std::optional<std::int32_t> directions;
  std::vector<std::uint32_t> palette; // 'PAL ' written when not empty
  std::vector<FrameSetFrame> frames;
  bool writeFrames = true;

  reswriter::Bytes bytes() const;
};

} // namespace vidwriter
