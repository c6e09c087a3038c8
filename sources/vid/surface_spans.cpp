// Span blitters and the run-length walker of frame-set frames.
#include "vid/surface_spans.h"

#include <algorithm>
#include <cstring>

// The channel is first scaled down by n, then raised by p, so a pair of zeros leaves it unchanged.
// With c = 200, n = 128 and p = 20, (200 × 128) >> 8 gives 100 and the result is 120.
std::uint8_t offsetChannel(std::uint8_t c, std::uint32_t negative, std::uint32_t positive, int channel) {
  const unsigned n = (negative >> (8 * channel)) & 0xFF;
  const unsigned p = (positive >> (8 * channel)) & 0xFF;
  return static_cast<std::uint8_t>(std::min(((c * (256 - n)) >> 8) + p, 255u));
}

namespace {

// The template flags fix the pixel rule at compile time, so the loop tests only depth and
// transparency. Every pixel moves source and destination on, drawn or not, which keeps them in
// step for the next run.
template <SpanSource S, bool PerPixel, bool WriteDepth, bool Variant>
void span(SpanCursor &cur, const SpanContext &ctx, int count) {
  std::uint8_t *colour = cur.colour;
  std::uint16_t *depth = cur.depth;
  const std::uint16_t *srcDepth = cur.srcDepth;
  const std::uint8_t *src = cur.src;
  for (int i = 0; i < count; ++i, colour += 4, ++depth, src += ctx.stride) {
    const std::int32_t z = PerPixel ? std::int32_t(srcDepth[i]) : ctx.flatDepth;
    // Equal depth passes, so of two frames at the same depth the one drawn later wins.
    if (z < std::int32_t(*depth))
      continue;
    if constexpr (S == SpanSource::A1R5G5B5) {
      const unsigned v = unsigned(src[0]) | (unsigned(src[1]) << 8);
      // Bit 15 clear means transparent: neither colour nor depth changes.
      if (!(v & 0x8000))
        continue;
      // Five bits become eight by × 8, so the brightest channel value is 248, not 255.
      std::uint8_t rgb[3] = {std::uint8_t(((v >> 10) & 0x1F) * 8), std::uint8_t(((v >> 5) & 0x1F) * 8),
                             std::uint8_t((v & 0x1F) * 8)};
      for (int c = 0; c < 3; ++c)
        colour[c] = Variant ? offsetChannel(rgb[c], ctx.offsetNegative, ctx.offsetPositive, c) : rgb[c];
      colour[3] = 255;
    } else {
      std::uint8_t entry[4];
      std::memcpy(entry, &ctx.palette[src[0]], 4);
      if constexpr (Variant) {
        // The weights add up to 256 so the shift can divide. Over 200, an entry of 100 with alpha
        // 255 gives (200 × 1 + 100 × 255) >> 8 = 100.
        const unsigned a = entry[3];
        for (int c = 0; c < 3; ++c)
          colour[c] = std::uint8_t((colour[c] * (256 - a) + entry[c] * a) >> 8);
        colour[3] = 255;
      } else {
        std::memcpy(colour, entry, 4);
      }
    }
    if constexpr (WriteDepth)
      *depth = std::uint16_t(z);
  }
  cur.colour = colour;
  cur.depth = depth;
  // Flat spans leave srcDepth alone because it may be null for them.
  if (PerPixel)
    cur.srcDepth = srcDepth + count;
  cur.src = src;
}

// The indices are per-pixel depth, depth writing and variant, in the order chooseSpan uses; change
// both together.
template <SpanSource S>
constexpr SpanFn kSpans[2][2][2] = {
    {{span<S, false, false, false>, span<S, false, false, true>},
     {span<S, false, true, false>, span<S, false, true, true>}},
    {{span<S, true, false, false>, span<S, true, false, true>},
     {span<S, true, true, false>, span<S, true, true, true>}},
};

// The walk shared by drawing and skipping; MoveDest says whether skipped runs move the destination.
template <bool MoveDest>
void walk(SpanFn draw, SpanCursor &cur, const SpanContext &ctx, RunState &st, int count) {
  // With no pixels remaining, `drawing` tells which byte comes next: true means the skip byte of a
  // new pair, false the count byte. For the pair {3, 2} and count 4, three positions are skipped
  // and one drawn; the remaining one is drawn by the next call.
  while (count > 0) {
    if (st.remaining == 0) {
      if (st.ended)
        return;
      const std::ptrdiff_t left = ctx.end - cur.src;
      if (st.drawing) {
        // A pair starts here; a 16-bit zero ends the stream.
        if (left < 2 || (cur.src[0] == 0 && cur.src[1] == 0)) {
          st.ended = true;
          return;
        }
        st.remaining = *cur.src++;
        st.drawing = false;
      } else {
        // The count byte is sure to exist: two bytes were checked at the start of the pair, and
        // skipped positions take no bytes from the stream.
        st.remaining = *cur.src++;
        st.drawing = true;
        // The count byte itself is taken off before dividing into whole pixels: 8 bytes left at
        // stride 3 hold 2 pixels.
        const std::ptrdiff_t available = (left - 1) / ctx.stride;
        if (st.remaining > available) {
          st.remaining = int(available);
          // The shortened run is still drawn, since `ended` is looked at only once nothing
          // remains.
          st.ended = true;
        }
      }
      // The new run may have length zero, so its length is tested again before anything is drawn.
      continue;
    }
    const int n = std::min(count, st.remaining);
    if (st.drawing) {
      draw(cur, ctx, n);
    } else if constexpr (MoveDest) {
      cur.colour += 4 * n;
      cur.depth += n;
      if (cur.srcDepth)
        cur.srcDepth += n;
    }
    st.remaining -= n;
    count -= n;
  }
}

} // namespace

void spanOffsetPair(const Gamma &sprite, const Gamma &image, SpanContext &context) {
  Gamma sum;
  for (int shift = 0; shift < 24; shift += 8)
    sum.setChannel(shift, sprite.channel(shift) + image.channel(shift));
  // The loop below ORs bytes in, so values from an earlier draw must be cleared first.
  context.offsetNegative = context.offsetPositive = 0;
  // Gamma keeps red at bit 16 and blue at bit 0; the spans take red first.
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    context.offsetNegative |= ((sum.negative >> shift) & 0xFF) << (8 * c);
    context.offsetPositive |= ((sum.positive >> shift) & 0xFF) << (8 * c);
  }
}

SpanFn chooseSpan(const SpanKind &kind) {
  const int p = kind.perPixelDepth, w = kind.writeDepth, v = kind.variant;
  return kind.source == SpanSource::A1R5G5B5 ? kSpans<SpanSource::A1R5G5B5>[p][w][v]
                                             : kSpans<SpanSource::Palette>[p][w][v];
}

void spanAdvance(SpanCursor &cursor, const SpanContext &context, int count) {
  cursor.src += std::ptrdiff_t(count) * context.stride;
}

void spanWalk(SpanFn span, SpanCursor &cursor, const SpanContext &context, RunState &state, int count) {
  walk<true>(span, cursor, context, state, count);
}

void spanSkip(SpanCursor &cursor, const SpanContext &context, RunState &state, int count) {
  walk<false>(spanAdvance, cursor, context, state, count);
}

// Skips count stream positions, not bytes. A frame 10 wide at (-3, -2) in a tile 8 wide skips 2 ×
// 10 + 3 = 23 positions, then takes 7 and skips 3 per row, which lands on column 3 of the next
// row.
FrameClip clipFrame(int x0, int y0, int sizeX, int sizeY, int width, int height) {
  FrameClip c;
  if (sizeX <= 0 || sizeY <= 0 || x0 + sizeX < 1 || x0 > width || y0 + sizeY < 0 || y0 >= height)
    return c;
  c.firstRow = std::max(y0, 0);
  c.endRow = std::min(y0 + sizeY, height);
  c.firstColumn = std::max(x0, 0);
  c.leadingSkip = (y0 < 0 ? -y0 * sizeX : 0) + (x0 < 0 ? -x0 : 0);
  c.maxPointsInLine = std::min(x0 + sizeX, width) - c.firstColumn;
  c.maxPointsToSkip = sizeX - c.maxPointsInLine;
  // The early test lets frames that just touch an edge through, such as x0 equal to width; they
  // end up with no columns or rows here.
  c.visible = c.maxPointsInLine > 0 && c.endRow > c.firstRow;
  return c;
}

void composeFrame(SpanFn span, const SpanContext &context, const std::uint8_t *stream, const FrameClip &clip,
                  const TileTarget &tile) {
  if (!clip.visible)
    return;
  // One state and one source pointer serve all rows, because a run may cross a row end.
  RunState state;
  SpanCursor cursor;
  cursor.src = stream;
  spanSkip(cursor, context, state, clip.leadingSkip);
  for (int row = clip.firstRow; row < clip.endRow; ++row) {
    // Destination pointers are set afresh for each row, as the walk leaves them wherever the last
    // row stopped.
    cursor.colour = tile.colour + (std::ptrdiff_t(row) * tile.colourPitch + clip.firstColumn) * 4;
    cursor.depth = tile.depth + std::ptrdiff_t(row) * tile.depthPitch + clip.firstColumn;
    cursor.srcDepth =
        tile.scratch ? tile.scratch + std::ptrdiff_t(row) * tile.scratchPitch + clip.firstColumn : nullptr;
    spanWalk(span, cursor, context, state, clip.maxPointsInLine);
    spanSkip(cursor, context, state, clip.maxPointsToSkip);
  }
}
