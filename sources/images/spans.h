// Software pixel spans: the inner loops that draw one run of pixels into the 32-bit ARGB software
// screen (with its 16-bit depth buffer) and that scale runs of colours.
#pragma once

#include <cstdint>

// Callers pass runs already cut to their clip rectangle; a count of 0 or less draws nothing.
// Depth-tested spans: z is the run's depth, zbuf the run's depth-buffer entries (larger is nearer).

// RGB565 word to an opaque ARGB pixel; the high byte of the word becomes red.
constexpr std::uint32_t widenRGB565(std::uint32_t p) {
  return 0xFF000000u | ((p & 0xFF00u) << 8) | ((p & 0x7F8u) << 5) | ((p & 0x1Fu) << 3);
}

// Source s over destination d with alpha a = s >> 24: each colour channel
// (d × (255 − a) + s × a) >> 8; alpha d.a + (((255 − d.a) × a) >> 8).
constexpr std::uint32_t alphaBlendPixel(std::uint32_t s, std::uint32_t d) {
  const std::uint32_t a = s >> 24;
  const std::uint32_t da = d >> 24;
  std::uint32_t out = (da + (((255 - da) * a) >> 8)) << 24;
  for (int shift = 0; shift < 24; shift += 8)
    out |= ((((d >> shift) & 0xFF) * (255 - a) + ((s >> shift) & 0xFF) * a) >> 8) << shift;
  return out;
}

// Where zbuf ≤ z: zbuf = z, pixel = palette[index].
void paletteSpan(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint8_t *indexes, int n, std::uint16_t z,
                 const std::uint32_t *palette);
// Per-pixel depth d = (depths[i] + base) in 16 bits, compared unsigned: where zbuf < d, zbuf = d and
// pixel = palette[index].
void palettePixelDepthSpan(std::uint32_t *dst, std::uint16_t *zbuf, const std::int16_t *depths,
                           const std::uint8_t *indexes, int n, int base, const std::uint32_t *palette);
// Where zbuf ≤ z: palette[index] blended over the pixel; the depth buffer is kept.
void alphaPaletteSpan(std::uint32_t *dst, const std::uint16_t *zbuf, const std::uint8_t *indexes, int n,
                      std::uint16_t z, const std::uint32_t *palette);
// Where zbuf ≤ z: the source pixel blended over the pixel; the depth buffer is kept.
void alphaBlendSpan(std::uint32_t *dst, const std::uint16_t *zbuf, const std::uint32_t *src, int n, std::uint16_t z);
// Where zbuf ≤ z: pixel = source; the depth buffer is kept.
void copySpanDepthTest(std::uint32_t *dst, const std::uint16_t *zbuf, const std::uint32_t *src, int n, std::uint16_t z);
// Where zbuf ≤ z: zbuf = z, pixel = widened palette[index].
void palette16Span(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint8_t *indexes, int n, std::uint16_t z,
                   const std::uint16_t *palette);
// Where zbuf ≤ z: zbuf = z, pixel = widened source word.
void rgb565Span(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint16_t *src, int n, std::uint16_t z);
// As palettePixelDepthSpan, but both depths compared as signed 16-bit values (0x8000 and above are
// negative), over an RGB565 palette.
void palette16PixelDepthSpan(std::uint32_t *dst, std::uint16_t *zbuf, const std::int16_t *depths,
                             const std::uint8_t *indexes, int n, int base, const std::uint16_t *palette);

// Colour-scaling spans: destination and source may be the same run. Apart from copySpan every
// result is opaque. Channels are named by their byte: blue is byte 0, green byte 1, red byte 2.

// The source pixels unchanged (overlapping runs allowed).
void copySpan(const std::uint32_t *src, std::uint32_t *dst, int n);
// (s >> 1) & 0x7F7F7F.
void halveColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n);
// (s >> 2) & 0x3F3F3F.
void quarterColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n);
// Each channel's top six bits shifted right by the channel's own amount (0-31).
void shiftColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n, int blueShift, int greenShift, int redShift);
// Each channel (channel × factor) >> 8, factors 0-256; bits beyond the channel are dropped.
void modulateColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n, int blueFactor, int greenFactor,
                       int redFactor);
// Each channel min(255, ((channel × factor) >> 8) + addition).
void modulateAddSpan(std::uint32_t *dst, const std::uint32_t *src, int n, std::uint8_t redAdd, std::uint8_t greenAdd,
                     std::uint8_t blueAdd, std::uint16_t redFactor, std::uint16_t greenFactor,
                     std::uint16_t blueFactor);

// Classifies a channel factor (256 = unchanged): 240-272 → 0, 112-144 → 1 (halve), 48-80 → 2
// (quarter), anything else −1 (no shift fits).
constexpr int colorScaleToShift(std::uint16_t factor) {
  if (factor >= 240 && factor <= 272)
    return 0;
  if (factor >= 112 && factor <= 144)
    return 1;
  if (factor >= 48 && factor <= 80)
    return 2;
  return -1;
}
