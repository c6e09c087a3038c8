// Fuzzes one frame-set frame item (palette stream, no link point, no shadow count) followed by the
// tile position to draw it at: checked as at load, then drawn into a tile and its mesh depths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vid/surface_frames.h"
#include "vid/surface_spans.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  // Two placement bytes, then the item: counts, size, position, data.
  if (size < 2 + 12)
    return 0;
  const int x0 = std::int8_t(bytes[0]);
  const int y0 = std::int8_t(bytes[1]);
  const std::uint8_t *item = bytes + 2;
  CADR_DATA frame;
  frame.indexCount = readU16(item);
  frame.vertexCount = readU16(item + 2);
  frame.sizeX = std::int16_t(readU16(item + 4));
  frame.sizeY = std::int16_t(readU16(item + 6));
  frame.begX = std::int16_t(readU16(item + 8));
  frame.begY = std::int16_t(readU16(item + 10));
  frame.dataOffset = 12;
  const std::size_t dataSize = size - 2;
  if (frameFault(frame, item, dataSize, 1, 0) || frame.sizeY == 0)
    return 0;
  if (frame.sizeX > 256 || frame.sizeY > 256)
    return 0; // keeps each run short; the walk's cost grows with the frame's area
  constexpr int Side = 32;
  std::vector<std::uint8_t> colour(Side * Side * 4, 0);
  std::vector<std::uint16_t> depth(Side * Side, 0);
  std::vector<std::uint16_t> scratch(Side * Side, 0);
  std::vector<std::uint32_t> palette(256, 0x80402010u);
  meshDepthToScratch(frame, item, scratch.data(), Side, Side, Side, x0, y0, 500);
  SpanContext ctx;
  ctx.palette = palette.data();
  ctx.flatDepth = 600;
  ctx.end = item + dataSize;
  const TileTarget tile{colour.data(), Side, depth.data(), Side, scratch.data(), Side, Side, Side};
  const FrameClip clip = clipFrame(x0 + frame.begX, y0 + frame.begY, frame.sizeX, frame.sizeY, Side, Side);
  const std::uint8_t *stream = item + frame.dataOffset + frame.tableBytes();
  composeFrame(chooseSpan({SpanSource::Palette, true, true, true}), ctx, stream, clip, tile);
  // The same stream read as two-byte pixels: the walk itself must stop at the end of the data.
  ctx.stride = 2;
  composeFrame(chooseSpan({SpanSource::A1R5G5B5, false, false, true}), ctx, stream, clip, tile);
  return 0;
}
