// Span blitters and the run-length walker that compose frame-set frames into ground-tile textures.
#pragma once

#include <cstdint>

#include "graph/gamma.h"

// Destination pointers and source pointers one span call advances per pixel. Colour texels are
// 4 bytes red, green, blue, alpha; depths are uint16, larger = nearer.
struct SpanCursor {
  std::uint8_t *colour = nullptr;
  std::uint16_t *depth = nullptr;
  const std::uint16_t *srcDepth = nullptr; // per-pixel spans only
  const std::uint8_t *src = nullptr;       // the next pixel of the frame's stream
};

// What stays fixed for every span of one frame draw.
struct SpanContext {
  int stride = 1;                   // bytes per stream pixel
  std::int32_t flatDepth = 0;       // flat spans: the depth of this call
  std::uint32_t offsetNegative = 0; // colour offset pair, byte 0 red, 1 green, 2 blue
  std::uint32_t offsetPositive = 0;
  const std::uint32_t *palette = nullptr; // 256 entries, bytes red, green, blue, alpha
  const std::uint8_t *end = nullptr;      // end of the bytes the stream may read
};

using SpanFn = void (*)(SpanCursor &cursor, const SpanContext &context, int count);

enum class SpanSource { A1R5G5B5, Palette };

struct SpanKind {
  SpanSource source = SpanSource::A1R5G5B5;
  bool perPixelDepth = false;
  bool writeDepth = true;
  // A1R5G5B5: apply the colour offset; palette: blend by the entry's alpha.
  bool variant = false;
};

// The sprite's and the image's colour offsets summed per channel, as the spans' pair (byte 0 red,
// 1 green, 2 blue).
void spanOffsetPair(const Gamma &sprite, const Gamma &image, SpanContext &context);

// One of the sixteen drawing spans.
SpanFn chooseSpan(const SpanKind &kind);
// Moves only the source, by count × stride.
void spanAdvance(SpanCursor &cursor, const SpanContext &context, int count);

// min(((c × (256 - n)) >> 8) + p, 255) for channel byte `channel` (0 red, 1 green, 2 blue).
std::uint8_t offsetChannel(std::uint8_t c, std::uint32_t negative, std::uint32_t positive, int channel);

// Where the walk stands in a frame's stream of {skip, count} pairs, kept between calls so a run
// may continue from one row into the next.
struct RunState {
  int remaining = 0;   // pixels left in the current run
  bool drawing = true; // the current run draws (a finished drawn run: the next byte starts a pair)
  bool ended = false;  // the end pair was read or the stream ran out of bytes
};

// Walks `count` pixel positions of the stream: drawn runs through `span`, skipped runs move the
// destination pointers. A run cut off by `context.end` ends the stream.
void spanWalk(SpanFn span, SpanCursor &cursor, const SpanContext &context, RunState &state, int count);
// Steps over `count` positions, moving only the source pointer.
void spanSkip(SpanCursor &cursor, const SpanContext &context, RunState &state, int count);

// A ground tile's locked textures and the per-pixel depth scratch laid over it (pitches in elements).
struct TileTarget {
  std::uint8_t *colour = nullptr;
  int colourPitch = 0;
  std::uint16_t *depth = nullptr;
  int depthPitch = 0;
  const std::uint16_t *scratch = nullptr;
  int scratchPitch = 0;
  int width = 0;
  int height = 0;
};

// How a frame's rows and columns fall into a tile of width × height.
struct FrameClip {
  int firstRow = 0, endRow = 0;
  int firstColumn = 0;
  int leadingSkip = 0;     // stream pixels before the first drawn one
  int maxPointsInLine = 0; // pixels of a row inside the tile
  int maxPointsToSkip = 0; // the rest of the row
  bool visible = false;
};
// A frame of sizeX × sizeY whose top-left pixel lands at tile pixel (x0, y0).
FrameClip clipFrame(int x0, int y0, int sizeX, int sizeY, int width, int height);

// Draws the stream at `stream` (ending before context.end) clipped into the tile, row by row.
void composeFrame(SpanFn span, const SpanContext &context, const std::uint8_t *stream, const FrameClip &clip,
                  const TileTarget &tile);
