// The software pixel spans: four pixels a step, SSE2 blocks for the colour scaling.
#include "images/spans.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Calls step(i) for i in [0, n), four at a time, then the remainder.
template <class Step>
inline void byFour(int n, Step &&step) {
  // Steps run in ascending order, once for each index: n = 10 takes two rounds for 0 to 7, then 8
  // and 9 singly. With n at 0 or below neither loop runs.
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    step(i);
    step(i + 1);
    step(i + 2);
    step(i + 3);
  }
  for (; i < n; ++i)
    step(i);
}

// Vector blocks read a block before writing it, which matches the pixel order only when the
// destination does not lie inside the source ahead of it.
inline bool blocksAllowed(const std::uint32_t *dst, const std::uint32_t *src, int n) {
  // With dst = src + 1 the pixel loop reads back what it has just written, while a block would
  // read four old pixels, so the results would differ. With dst at or before src, a write reaches
  // only pixels already read.
  const auto d = reinterpret_cast<std::uintptr_t>(dst);
  const auto s = reinterpret_cast<std::uintptr_t>(src);
  return d <= s || d >= s + std::uintptr_t(n) * 4;
}

// The clamp comes before the caller shifts the channel into place, so no carry reaches the
// neighbouring byte. Even 255 × 65535 fits in 32 bits.
inline std::uint32_t modulateAddChannel(std::uint32_t c, std::uint32_t factor, std::uint32_t add) {
  return std::min<std::uint32_t>(255, ((c * factor) >> 8) + add);
}

#if defined(__SSE2__)
// Applies op to four pixels at a time while at least four are left; returns how many it did.
template <class Op>
inline int vectorBlocks(std::uint32_t *dst, const std::uint32_t *src, int n, Op &&op) {
  // The count returned is a multiple of four and is where the caller's scalar loop goes on: for n
  // = 7 it is 4, leaving pixels 4 to 6. Unaligned loads and stores let a run start at any pixel.
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), op(v));
  }
  return i;
}
#endif

} // namespace

void paletteSpan(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint8_t *indexes, int n, std::uint16_t z,
                 const std::uint32_t *palette) {
  byFour(n, [&](int i) {
    // Equal depth passes, so of two runs at the same z the later one drawn wins.
    if (zbuf[i] <= z) {
      zbuf[i] = z;
      dst[i] = palette[indexes[i]];
    }
  });
}

void palettePixelDepthSpan(std::uint32_t *dst, std::uint16_t *zbuf, const std::int16_t *depths,
                           const std::uint8_t *indexes, int n, int base, const std::uint32_t *palette) {
  byFour(n, [&](int i) {
    // The sum wraps to 16 bits: a depth of -1 with base 0 becomes 65535, the nearest value. The
    // strict test below keeps the older pixel at equal depth, unlike the spans with a single z.
    const auto d = std::uint16_t(depths[i] + base);
    if (zbuf[i] < d) {
      zbuf[i] = d;
      dst[i] = palette[indexes[i]];
    }
  });
}

void alphaPaletteSpan(std::uint32_t *dst, const std::uint16_t *zbuf, const std::uint8_t *indexes, int n,
                      std::uint16_t z, const std::uint32_t *palette) {
  byFour(n, [&](int i) {
    // The blend reads the pixel already there, so what lies behind must be drawn first. As zbuf is
    // not written, further blended runs at the same depth still pass and add up.
    if (zbuf[i] <= z)
      dst[i] = alphaBlendPixel(palette[indexes[i]], dst[i]);
  });
}

void alphaBlendSpan(std::uint32_t *dst, const std::uint16_t *zbuf, const std::uint32_t *src, int n, std::uint16_t z) {
  byFour(n, [&](int i) {
    if (zbuf[i] <= z)
      dst[i] = alphaBlendPixel(src[i], dst[i]);
  });
}

void copySpanDepthTest(std::uint32_t *dst, const std::uint16_t *zbuf, const std::uint32_t *src, int n,
                       std::uint16_t z) {
  byFour(n, [&](int i) {
    if (zbuf[i] <= z)
      dst[i] = src[i];
  });
}

void palette16Span(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint8_t *indexes, int n, std::uint16_t z,
                   const std::uint16_t *palette) {
  byFour(n, [&](int i) {
    if (zbuf[i] <= z) {
      zbuf[i] = z;
      dst[i] = widenRGB565(palette[indexes[i]]);
    }
  });
}

void rgb565Span(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint16_t *src, int n, std::uint16_t z) {
  byFour(n, [&](int i) {
    if (zbuf[i] <= z) {
      zbuf[i] = z;
      dst[i] = widenRGB565(src[i]);
    }
  });
}

void palette16PixelDepthSpan(std::uint32_t *dst, std::uint16_t *zbuf, const std::int16_t *depths,
                             const std::uint8_t *indexes, int n, int base, const std::uint16_t *palette) {
  byFour(n, [&](int i) {
    // Taken as signed, a sum of 0x8000 is -32768 and loses to a stored 0, whereas
    // palettePixelDepthSpan would let it win. The buffer keeps the same 16 bits either way; only
    // the comparison differs.
    const auto d = std::int16_t(std::uint16_t(depths[i] + base));
    if (std::int16_t(zbuf[i]) < d) {
      zbuf[i] = std::uint16_t(d);
      dst[i] = widenRGB565(palette[indexes[i]]);
    }
  });
}

void copySpan(const std::uint32_t *src, std::uint32_t *dst, int n) {
  // The count is tested before the cast, since a negative n would turn into a huge size. The
  // source comes first here, unlike in the other spans.
  if (n > 0 && dst != src)
    std::memmove(dst, src, std::size_t(n) * 4);
}

namespace {

// Every colour channel shifted down by Shift bits, alpha opaque.
template <int Shift>
void darkenColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n) {
  // The mask removes bits that the whole-word shift carries in from the channel above: for Shift
  // 1, green's lowest bit (0x100) would arrive as 0x80 in blue, and 0x7F7F7F drops it.
  constexpr std::uint32_t channels = (0xFFu >> Shift) * 0x010101u;
  int i = 0;
#if defined(__SSE2__)
  // When blocks are not allowed, i stays 0 and the scalar loop does the whole run; otherwise it
  // does only the remainder.
  if (blocksAllowed(dst, src, n)) {
    const __m128i keep = _mm_set1_epi32(int(channels));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    i = vectorBlocks(dst, src, n,
                     [&](__m128i v) { return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, Shift), keep), opaque); });
  }
#endif
  for (; i < n; ++i)
    dst[i] = 0xFF000000u | ((src[i] >> Shift) & channels);
}

} // namespace

void halveColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n) { darkenColorSpan<1>(dst, src, n); }

void quarterColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n) { darkenColorSpan<2>(dst, src, n); }

void shiftColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n, int blueShift, int greenShift, int redShift) {
  // Shifting a 32-bit value by a negative count or by 32 and more is undefined in C++, so the
  // counts are limited for the scalar loop and the vector shifts alike.
  const int bs = std::clamp(blueShift, 0, 31);
  const int gs = std::clamp(greenShift, 0, 31);
  const int rs = std::clamp(redShift, 0, 31);
  int i = 0;
#if defined(__SSE2__)
  if (blocksAllowed(dst, src, n)) {
    // Channels are masked before the shift, not after. A shift of up to 2 therefore stays within
    // its byte, while a larger one moves bits into the byte below: 0xFC0000 >> 3 is 0x1F8000.
    const __m128i blue = _mm_set1_epi32(0xFC), green = _mm_set1_epi32(0xFC00), red = _mm_set1_epi32(0xFC0000);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m128i b = _mm_cvtsi32_si128(bs), g = _mm_cvtsi32_si128(gs), r = _mm_cvtsi32_si128(rs);
    i = vectorBlocks(dst, src, n, [&](__m128i v) {
      const __m128i out =
          _mm_or_si128(_mm_srl_epi32(_mm_and_si128(v, blue), b), _mm_or_si128(_mm_srl_epi32(_mm_and_si128(v, green), g),
                                                                              _mm_srl_epi32(_mm_and_si128(v, red), r)));
      return _mm_or_si128(out, opaque);
    });
  }
#endif
  for (; i < n; ++i) {
    const std::uint32_t s = src[i];
    dst[i] = 0xFF000000u | ((s & 0xFC) >> bs) | ((s & 0xFC00) >> gs) | ((s & 0xFC0000) >> rs);
  }
}

void modulateColorSpan(std::uint32_t *dst, const std::uint32_t *src, int n, int blueFactor, int greenFactor,
                       int redFactor) {
  int i = 0;
#if defined(__SSE2__)
  if (blocksAllowed(dst, src, n)) {
    // Bytes widened to 16 bits; the low half of each product holds the bits kept.
    const __m128i zero = _mm_setzero_si128();
    // Lanes follow the bytes of a pixel, blue first, two pixels to a register. The alpha lane is
    // multiplied by 0 and then set opaque.
    const __m128i factors = _mm_setr_epi16(short(blueFactor), short(greenFactor), short(redFactor), 0,
                                           short(blueFactor), short(greenFactor), short(redFactor), 0);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    i = vectorBlocks(dst, src, n, [&](__m128i v) {
      // 255 × 256 = 65280 still fits in 16 bits. Beyond that the product wraps just as the scalar
      // mask does: 255 × 300 = 76500 gives 42 on both paths.
      const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), factors), 8);
      const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), factors), 8);
      return _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
    });
  }
#endif
  const auto fb = std::uint32_t(blueFactor), fg = std::uint32_t(greenFactor), fr = std::uint32_t(redFactor);
  for (; i < n; ++i) {
    const std::uint32_t s = src[i];
    dst[i] = 0xFF000000u | ((((s & 0xFF) * fb) >> 8) & 0xFF) | (((((s >> 8) & 0xFF) * fg) >> 8) & 0xFF) << 8 |
             (((((s >> 16) & 0xFF) * fr) >> 8) & 0xFF) << 16;
  }
}

void modulateAddSpan(std::uint32_t *dst, const std::uint32_t *src, int n, std::uint8_t redAdd, std::uint8_t greenAdd,
                     std::uint8_t blueAdd, std::uint16_t redFactor, std::uint16_t greenFactor,
                     std::uint16_t blueFactor) {
  int i = 0;
#if defined(__SSE2__)
  if (blocksAllowed(dst, src, n)) {
    // (c × f) >> 8 from the high and low halves of the 32-bit product; it stays below 2^16.
    const __m128i zero = _mm_setzero_si128();
    // The cast to short only carries the bits; the unsigned high multiply below reads factors of
    // 32768 and above correctly.
    const __m128i factors = _mm_setr_epi16(short(blueFactor), short(greenFactor), short(redFactor), 0,
                                           short(blueFactor), short(greenFactor), short(redFactor), 0);
    const __m128i adds = _mm_setr_epi16(blueAdd, greenAdd, redAdd, 0, blueAdd, greenAdd, redAdd, 0);
    const __m128i max = _mm_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    auto half = [&](__m128i c) {
      // For c = 200 and f = 512 the product 102400 has high half 1 and low half 36864, so the
      // result is 256 | 144 = 400.
      const __m128i scaled =
          _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(c, factors), 8), _mm_srli_epi16(_mm_mullo_epi16(c, factors), 8));
      const __m128i sum = _mm_adds_epu16(scaled, adds);
      // SSE2 has no unsigned 16-bit minimum, so the excess over 255 is subtracted: 400 - 145 =
      // 255, and 100 - 0 = 100. The clamp must precede the pack, which reads its input as signed
      // and would turn 0x8000 and above into 0.
      return _mm_sub_epi16(sum, _mm_subs_epu16(sum, max)); // min(sum, 255)
    };
    i = vectorBlocks(dst, src, n, [&](__m128i v) {
      return _mm_or_si128(_mm_packus_epi16(half(_mm_unpacklo_epi8(v, zero)), half(_mm_unpackhi_epi8(v, zero))), opaque);
    });
  }
#endif
  for (; i < n; ++i) {
    const std::uint32_t s = src[i];
    // The parameters run red to blue but the bytes blue to red, so each factor and addition is
    // paired with its channel by name. This must give the same values as the lanes above, since
    // one run can use both paths.
    dst[i] = 0xFF000000u | modulateAddChannel(s & 0xFF, blueFactor, blueAdd) |
             modulateAddChannel((s >> 8) & 0xFF, greenFactor, greenAdd) << 8 |
             modulateAddChannel((s >> 16) & 0xFF, redFactor, redAdd) << 16;
  }
}
