// Sprite-image file writer: frames from spans, 'DATA' items, head, palette and the 'VID ' form.
#include "vidwriter/vid_writer.h"

#include <algorithm>

namespace vidwriter {

using reswriter::ByteBuilder;
using reswriter::ResWriter;

namespace {

void putWords(ByteBuilder &out, const std::vector<std::int16_t> &values) {
  for (std::int16_t v : values)
    out.u16(std::uint16_t(v));
}

// Saturates instead of wrapping: 300 gives 255, where a plain cast would give 44. Count and pixels
// agree only up to 255 values.
std::uint8_t countOf(std::size_t n) { return std::uint8_t(std::min<std::size_t>(n, 255)); }

} // namespace

Span Span::indexes(std::uint8_t skip, const std::vector<std::uint8_t> &values) {
  return Span{skip, countOf(values.size()), Bytes(values.begin(), values.end())};
}

// All depths come before all indexes, and the count is taken from `values` alone, so both lists
// need the same length. Three pixels make 3 * 2 + 3 = 9 bytes.
Span Span::depthIndexes(std::uint8_t skip, const std::vector<std::int16_t> &depths,
                        const std::vector<std::uint8_t> &values) {
  ByteBuilder out;
  putWords(out, depths);
  out.bytes(Bytes(values.begin(), values.end()));
  return Span{skip, countOf(values.size()), out.take()};
}

Span Span::words(std::uint8_t skip, const std::vector<std::uint16_t> &values) {
  ByteBuilder out;
  for (std::uint16_t v : values)
    out.u16(v);
  return Span{skip, countOf(values.size()), out.take()};
}

// Same order as depthIndexes, but with two-byte values: three pixels make 12 bytes.
Span Span::depthWords(std::uint8_t skip, const std::vector<std::int16_t> &depths,
                      const std::vector<std::uint16_t> &values) {
  ByteBuilder out;
  putWords(out, depths);
  for (std::uint16_t v : values)
    out.u16(v);
  return Span{skip, countOf(values.size()), out.take()};
}

// The record count and the row count each precede what they count; the rows themselves carry no
// length and are delimited by a zero word.
Bytes Frame::bytes() const {
  ByteBuilder out;
  out.u16(std::uint16_t(records.size()));
  for (const auto &record : records)
    for (std::int16_t v : record)
      out.u16(std::uint16_t(v));
  out.u16(std::uint16_t(top));
  out.u16(std::uint16_t(rows.size()));
  for (const auto &row : rows) {
    for (const Span &span : row) {
      // Skip fills the low byte and count the high one: skip 5 with count 3 gives 0x0305.
      out.u16(std::uint16_t(span.skip | span.count << 8));
      out.bytes(span.pixels);
    }
    // Ends the row, and is all that an empty row writes. A span with skip 0 and count 0 would
    // produce the same word, so it would read as a row end.
    out.u16(0);
  }
  return out.take();
}

std::vector<Bytes> frameItems(const std::vector<FrameItem> &frames, BlockEncoder *encoder) {
  std::vector<Bytes> items;
  for (const FrameItem &item : frames) {
    Bytes block;
    // An alias takes the place of the frame: the block is then just one 16-bit number, with a
    // natural size of 2.
    if (item.alias)
      block = ByteBuilder().u16(std::uint16_t(*item.alias)).take();
    else
      block = item.frame;
    ByteBuilder out;
    // Measured before encoding, so a reader learns the decoded length.
    out.i32(item.declaredSize ? *item.declaredSize : std::int32_t(block.size()));
    out.bytes(encoder ? encoder->encode(block) : block);
    // The link point follows the block unencoded and is not included in the size above.
    if (item.linkPoint)
      for (float v : *item.linkPoint)
        out.f32(v);
    items.push_back(out.take());
  }
  return items;
}

Bytes headItem(std::uint16_t flags, std::int16_t defaultAnimTime, std::int16_t frameCount, std::int16_t width,
               std::int16_t height) {
  return ByteBuilder()
      .u16(flags)
      .u16(std::uint16_t(defaultAnimTime))
      .u16(std::uint16_t(frameCount))
      .u16(std::uint16_t(width))
      .u16(std::uint16_t(height))
      .take();
}

// Writes 256 entries whatever the input length: missing ones become zero and extra ones are
// dropped. 0xFF102030 is stored as 10 20 30 FF in the four-byte form and as 30 20 10 in the other,
// which loses alpha and reverses the colour order. The item is thus 1024 or 768 bytes.
Bytes paletteItem(const std::vector<std::uint32_t> &argb, bool fourBytes) {
  ByteBuilder out;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t c = i < argb.size() ? argb[i] : 0;
    const auto a = std::uint8_t(c >> 24), r = std::uint8_t(c >> 16), g = std::uint8_t(c >> 8), b = std::uint8_t(c);
    if (fourBytes)
      out.u8(r).u8(g).u8(b).u8(a);
    else
      out.u8(b).u8(g).u8(r);
  }
  return out.take();
}

Bytes lightItem(const std::vector<std::uint32_t> &colours) {
  ByteBuilder out;
  for (std::uint32_t c : colours)
    out.u32(c);
  return out.take();
}

// The head's frame count field carries the number of colours here, narrowed to 16 bits.
Bytes lightFile(const std::vector<std::uint32_t> &colours, std::int16_t width, std::int16_t height) {
  ResWriter file = ResWriter::res("VID ");
  file.items("HEAD", {headItem(Light, 71, std::int16_t(colours.size()), width, height)});
  file.items("DATA", {lightItem(colours)});
  return file.bytes();
}

// Fails only when Coded is set and no encoder is given. Without that flag a supplied encoder is
// ignored and the frames are stored as they are.
std::optional<ResWriter> VidFile::writer(BlockEncoder *encoder) const {
  const bool coded = (flags & Coded) != 0;
  if (coded && !encoder)
    return std::nullopt;
  ResWriter file = ResWriter::res("VID ");
  file.items("HEAD", {headItem(flags, defaultAnimTime, std::int16_t(frames.size()), width, height)});
  if (!palette.empty())
    file.items("PAL ", {paletteItem(palette, (flags & FourBytePalette) != 0)});
  const std::vector<Bytes> items = frameItems(frames, coded ? encoder : nullptr);
  // Zero framesPerChunk puts all frames in one chunk. The minimum of 1 keeps the step from being
  // zero when there are no frames.
  const std::size_t step = framesPerChunk ? framesPerChunk : std::max<std::size_t>(items.size(), 1);
  // The loop below does not run without frames, so the empty 'DATA' section is written here.
  if (items.empty())
    file.items("DATA", {});
  for (std::size_t first = 0; first < items.size(); first += step) {
    // The last chunk may be shorter: 5 frames at 2 per chunk give chunks of 2, 2 and 1.
    const std::size_t last = std::min(items.size(), first + step);
    file.items("DATA", std::vector<Bytes>(items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(last)));
  }
  return file;
}

std::optional<Bytes> VidFile::bytes(BlockEncoder *encoder) const {
  auto file = writer(encoder);
  if (!file)
    return std::nullopt;
  return file->bytes();
}

} // namespace vidwriter
