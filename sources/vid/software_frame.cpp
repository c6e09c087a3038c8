// Software image frames: header reading, the load-time check and the colour-word fix-ups.
#include "vid/software_frame.h"

#include <algorithm>

namespace software_frame {

namespace {
// Walks frames stored as a 16-bit record count, six bytes per record, the top row and row count,
// then rows of run-length spans. readHeader finds the first row, and both the load check and the
// colour fix-up start there. fixColourWords walks the spans without bounds checks, so a frame has
// to pass isValid with the same imageFlags first. It must run once per frame, since a second pass
// changes the words again.
constexpr std::size_t FrameLimit = std::size_t(64) << 20;
} // namespace

bool readHeader(const std::uint8_t *frame, std::size_t size, Header &out) {
  if (!frame || size < 2)
    return false;
  const int k = readI16(frame);
  if (k < 0)
    return false;
  // With k = 2 the top row is read at byte 14 and the first row starts at byte 18.
  const std::size_t at = 2 + std::size_t(k) * 6;
  if (at + 4 > size)
    return false;
  out.top = readI16(frame + at);
  out.rows = readI16(frame + at + 2);
  out.firstRow = at + 4;
  return out.rows >= 0;
}

bool isValid(const std::uint8_t *frame, std::size_t size, int boxWidth, int boxHeight, std::uint16_t imageFlags) {
  Header header;
  if (!readHeader(frame, size, header))
    return false;
  if (header.rows > 0 && (header.top < 0 || header.top + header.rows > boxHeight))
    return false;
  const std::size_t bpp = std::size_t(pixelBytes(imageFlags));
  std::size_t at = header.firstRow;
  for (int row = 0; row < header.rows; ++row) {
    int x = 0;
    for (;;) {
      if (at + 2 > size)
        return false;
      const std::uint16_t word = readU16(frame + at);
      at += 2;
      if (word == 0)
        break;
      const int count = word >> 8;
      // The low byte is the gap and the high byte the pixel count: 0x0305 skips 5 columns and
      // covers 3, leaving x at 8.
      x += word & 0xFF;
      if (x + count > boxWidth)
        return false;
      at += std::size_t(count) * bpp;
      if (at > size)
        return false;
      x += count;
    }
  }
  return true;
}

int recordCount(const std::uint8_t *frame, std::size_t size) {
  if (!frame || size < 2)
    return 0;
  return std::max<int>(0, readI16(frame));
}

std::size_t maxFrameBytes(int boxWidth, int boxHeight) {
  const std::size_t w = std::size_t(std::max(boxWidth, 0));
  const std::size_t h = std::size_t(std::max(boxHeight, 0));
  // Every span but the row's end advances the column, so a row holds at most w spans.
  const std::size_t row = 2 * (w + 1) + 4 * w;
  const std::size_t records = 2 + 6 * 32767 + 4;
  // Dividing the remaining room by h tests the limit without first forming h * row, which could
  // overflow.
  if (h != 0 && row > (FrameLimit - records) / h)
    return FrameLimit;
  return std::min(FrameLimit, records + h * row);
}

void fixColourWords(std::uint8_t *frame, std::size_t size, std::uint16_t imageFlags) {
  if ((imageFlags & PalettedFlag) != 0)
    return;
  const bool texture = (imageFlags & 0x20) != 0;
  const bool rotate = texture && (imageFlags & 0x06) == 0x06;
  if (texture && !rotate)
    return;
  Header header;
  if (!readHeader(frame, size, header))
    return;
  const bool depth = (imageFlags & PixelDepthFlag) != 0;
  forEachSpan(frame, header, imageFlags, [&](int, int, int count, const std::uint8_t *pixels) {
    // A span stores all its depth words before its colour words, so the colours start 2 * count
    // bytes in.
    auto *words = const_cast<std::uint8_t *>(pixels) + (depth ? 2 * count : 0);
    for (int i = 0; i < count; ++i) {
      const std::uint16_t p = readU16(words + 2 * i);
      // Rotating turns 0xABCD into 0xBCDA; the exchange turns 0xF800 into 0x001F and keeps the
      // middle six bits.
      const auto fixed =
          rotate ? std::uint16_t((p << 4) | (p >> 12)) : std::uint16_t((p << 11) | (p & 0x7E0) | (p >> 11));
      std::memcpy(words + 2 * i, &fixed, 2);
    }
  });
}

} // namespace software_frame
