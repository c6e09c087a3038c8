// Software image frames: the stored layout of run-length rows, checked once at load and walked when drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace software_frame {

// Head flag bits that decide the pixel layout of a span.
constexpr std::uint16_t PixelDepthFlag = 0x0004;
constexpr std::uint16_t PalettedFlag = 0x0008;

// Bytes per pixel of a span: an index, a depth word and an index, a colour word, or a depth word and a colour word.
constexpr int pixelBytes(std::uint16_t imageFlags) {
  const bool depth = (imageFlags & PixelDepthFlag) != 0;
  return (imageFlags & PalettedFlag) != 0 ? (depth ? 3 : 1) : (depth ? 4 : 2);
}

inline std::uint16_t readU16(const std::uint8_t *p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::int16_t readI16(const std::uint8_t *p) {
  std::int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The frame header: where the first row starts and which rows of the frame box it covers.
struct Header {
  int top = 0;
  int rows = 0;
  std::size_t firstRow = 0; // byte offset of the first row's first span header
};

// Reads the header of a frame of `size` bytes; false when it does not fit.
bool readHeader(const std::uint8_t *frame, std::size_t size, Header &out);

// True when every row and span lies inside the frame box and inside the frame's bytes.
bool isValid(const std::uint8_t *frame, std::size_t size, int boxWidth, int boxHeight, std::uint16_t imageFlags);

// The record count at the start of a frame (0 for fewer than two bytes or a negative count).
int recordCount(const std::uint8_t *frame, std::size_t size);

// The largest frame a box of this size can hold; larger stored sizes are refused.
std::size_t maxFrameBytes(int boxWidth, int boxHeight);

// Calls visit(row, x, count, pixels) for every span of a valid frame, row counted from the frame's
// first row, x from the frame box's left edge; pixels points at the span's stored pixels.
template <class Visit>
void forEachSpan(const std::uint8_t *frame, const Header &header, std::uint16_t imageFlags, Visit &&visit) {
  const int bpp = pixelBytes(imageFlags);
  const std::uint8_t *p = frame + header.firstRow;
  for (int row = 0; row < header.rows; ++row) {
    int x = 0;
    for (std::uint16_t word = readU16(p); word != 0; word = readU16(p)) {
      const int count = word >> 8;
      x += word & 0xFF;
      visit(row, x, count, p + 2);
      p += 2 + std::size_t(count) * std::size_t(bpp);
      x += count;
    }
    p += 2;
  }
}

// Stored colour words to their drawn form, in place: unpaletted non-texture images exchange red and blue;
// texture images with alpha and per-pixel depth rotate each word left by four bits.
void fixColourWords(std::uint8_t *frame, std::size_t size, std::uint16_t imageFlags);

} // namespace software_frame
