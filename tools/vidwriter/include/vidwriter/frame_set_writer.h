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
};
// The item's bytes: [link point] index count, [shadow count], point count, size, position, then
// the indices, points, shadows and pixels.
reswriter::Bytes frameSetItem(const FrameSetFrame &frame, bool shadowCount);
// The bytes of the frame data alone (tables and pixels), as they follow the item's header.
reswriter::Bytes frameSetData(const FrameSetFrame &frame);

} // namespace vidwriter
