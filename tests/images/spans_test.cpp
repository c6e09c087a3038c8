// Tests of the software pixel spans: each span against its per-pixel rule, depth tests at the edges,
// and the colour-scale classification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "images/spans.h"

namespace {

using Pixels = std::vector<std::uint32_t>;

// One run and everything a span may read or write, with a guard pixel after the run.
struct SpanRun {
  Pixels dst, src;
  std::vector<std::uint16_t> zbuf, words;
  std::vector<std::int16_t> depths;
  std::vector<std::uint8_t> indexes;
  Pixels palette;
  std::vector<std::uint16_t> palette16;

  // Each buffer gets n + 1 elements, and the guard at index n is random like the rest. A span that
  // runs one pixel too far therefore changes a value that the expected copy still holds.
  SpanRun(int n, std::mt19937 &rng) {
    auto r32 = [&] { return std::uint32_t(rng()); };
    const std::size_t m = std::size_t(n) + 1;
    dst.resize(m);
    src.resize(m);
    zbuf.resize(m);
    words.resize(m);
    depths.resize(m);
    indexes.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
      dst[i] = r32();
      src[i] = r32();
      // The range is 0x7F00 to 0x80FF, so about half the entries lie on each side of Z and both
      // outcomes of the depth test occur.
      zbuf[i] = std::uint16_t(0x7F00 + r32() % 0x200); // around the depths used below
      words[i] = std::uint16_t(r32());
      // The unsigned subtraction wraps and the cast brings it back to -0x100 to 0xFF: a remainder
      // of 0 becomes 0xFFFFFF00, then -256. Added to Base, this covers the same 0x7F00 to 0x80FF
      // as zbuf.
      depths[i] = std::int16_t(r32() % 0x200 - 0x100);
      indexes[i] = std::uint8_t(r32());
    }
    // With 256 entries, every 8-bit index is in range, so the random indexes need no masking.
    palette.resize(256);
    palette16.resize(256);
    for (int i = 0; i < 256; ++i) {
      palette[std::size_t(i)] = r32();
      palette16[std::size_t(i)] = std::uint16_t(r32());
    }
  }
};

constexpr std::uint16_t Z = 0x8000;
// This is an int because it is added to signed stored depths before the sum is cut to 16 bits.
constexpr int Base = 0x8000;

// Both functions take the whole SpanRun, so one test body can drive spans with different parameter
// lists. The name becomes part of the gtest name and may hold only letters, digits and
// underscores.
struct DepthSpanCase {
  const char *name;
  std::function<void(SpanRun &, int)> span;
  std::function<void(SpanRun &, int)> pixel; // the rule for pixel i
};

std::vector<DepthSpanCase> depthSpanCases() {
  return {
      {"paletteSpan",
       [](SpanRun &r, int n) { paletteSpan(r.dst.data(), r.zbuf.data(), r.indexes.data(), n, Z, r.palette.data()); },
       [](SpanRun &r, int i) {
         // With one depth for the run, an equal depth passes: an entry of 0x8000 is drawn over,
         // 0x8001 is not.
         if (r.zbuf[i] <= Z) {
           r.zbuf[i] = Z;
           r.dst[i] = r.palette[r.indexes[i]];
         }
       }},
      {"palettePixelDepthSpan",
       [](SpanRun &r, int n) {
         palettePixelDepthSpan(r.dst.data(), r.zbuf.data(), r.depths.data(), r.indexes.data(), n, Base,
                               r.palette.data());
       },
       [](SpanRun &r, int i) {
         // The sum is cut to 16 bits and compared unsigned: a stored -0x100 gives 0x7F00, a stored
         // 0xFF gives 0x80FF.
         const auto d = std::uint16_t(r.depths[i] + Base);
         // Unlike the run-depth rule, this test is strict, so a pixel at exactly the buffered
         // depth is left alone.
         if (r.zbuf[i] < d) {
           r.zbuf[i] = d;
           r.dst[i] = r.palette[r.indexes[i]];
         }
       }},
      {"alphaPaletteSpan",
       [](SpanRun &r, int n) {
         alphaPaletteSpan(r.dst.data(), r.zbuf.data(), r.indexes.data(), n, Z, r.palette.data());
       },
       [](SpanRun &r, int i) {
         // Only the colour changes here. The test also compares zbuf, so a blending span that
         // wrote its depth would fail.
         if (r.zbuf[i] <= Z)
           r.dst[i] = alphaBlendPixel(r.palette[r.indexes[i]], r.dst[i]);
       }},
      {"alphaBlendSpan", [](SpanRun &r, int n) { alphaBlendSpan(r.dst.data(), r.zbuf.data(), r.src.data(), n, Z); },
       [](SpanRun &r, int i) {
         if (r.zbuf[i] <= Z)
           r.dst[i] = alphaBlendPixel(r.src[i], r.dst[i]);
       }},
      {"copySpanDepthTest",
       [](SpanRun &r, int n) { copySpanDepthTest(r.dst.data(), r.zbuf.data(), r.src.data(), n, Z); },
       [](SpanRun &r, int i) {
         // The copy is depth-tested but leaves zbuf as it was, like the two blending rules.
         if (r.zbuf[i] <= Z)
           r.dst[i] = r.src[i];
       }},
      {"palette16Span",
       [](SpanRun &r, int n) {
         palette16Span(r.dst.data(), r.zbuf.data(), r.indexes.data(), n, Z, r.palette16.data());
       },
       [](SpanRun &r, int i) {
         if (r.zbuf[i] <= Z) {
           r.zbuf[i] = Z;
           r.dst[i] = widenRGB565(r.palette16[r.indexes[i]]);
         }
       }},
      {"rgb565Span", [](SpanRun &r, int n) { rgb565Span(r.dst.data(), r.zbuf.data(), r.words.data(), n, Z); },
       [](SpanRun &r, int i) {
         if (r.zbuf[i] <= Z) {
           r.zbuf[i] = Z;
           r.dst[i] = widenRGB565(r.words[i]);
         }
       }},
      {"palette16PixelDepthSpan",
       [](SpanRun &r, int n) {
         palette16PixelDepthSpan(r.dst.data(), r.zbuf.data(), r.depths.data(), r.indexes.data(), n, Base,
                                 r.palette16.data());
       },
       [](SpanRun &r, int i) {
         // This variant compares as signed 16-bit. A stored -1 gives 0x7FFF, or 32767, while a
         // stored 0 gives 0x8000, or -32768, so around Base the order is the reverse of the
         // unsigned one.
         const auto d = std::int16_t(std::uint16_t(r.depths[i] + Base));
         if (std::int16_t(r.zbuf[i]) < d) {
           r.zbuf[i] = std::uint16_t(d);
           r.dst[i] = widenRGB565(r.palette16[r.indexes[i]]);
         }
       }},
  };
}

class DepthSpans : public testing::TestWithParam<DepthSpanCase> {};

// Lengths 0 to 4n + 3: the four-pixel steps and every remainder, the guard pixel untouched.
TEST_P(DepthSpans, EveryLengthFollowsThePixelRule) {
  std::mt19937 rng(1);
  for (int n = 0; n <= 19; ++n) {
    SpanRun run(n, rng);
    // The copy must be taken before the span runs, so that the rule and the span start from the
    // same pixels, depths and indexes.
    SpanRun expected = run;
    for (int i = 0; i < n; ++i)
      GetParam().pixel(expected, i);
    GetParam().span(run, n);
    // Whole vectors are compared, guard included. The rule loop stops at n - 1, so the expected
    // guard keeps its first value.
    EXPECT_EQ(run.dst, expected.dst) << "n " << n;
    EXPECT_EQ(run.zbuf, expected.zbuf) << "n " << n;
  }
}

// Unlike the n = 0 round above, which has only the guard, this run holds four live pixels that a
// span ignoring its length could alter.
TEST_P(DepthSpans, LengthZeroChangesNothing) {
  std::mt19937 rng(2);
  SpanRun run(4, rng);
  const SpanRun before = run;
  GetParam().span(run, 0);
  EXPECT_EQ(run.dst, before.dst);
  EXPECT_EQ(run.zbuf, before.zbuf);
}

INSTANTIATE_TEST_SUITE_P(All, DepthSpans, testing::ValuesIn(depthSpanCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DepthSpanEdges, EqualDepthDrawsForTheRunDepthButNotForPixelDepths) {
  const std::uint32_t palette[256] = {0x11111111u, 0x22222222u};
  const std::uint8_t index[1] = {1};
  std::uint32_t pixel = 0;
  std::uint16_t depth = 500;
  paletteSpan(&pixel, &depth, index, 1, 500, palette);
  EXPECT_EQ(pixel, 0x22222222u);

  pixel = 0;
  // The buffer still holds 500 from the first call. 100 + 400 equals it and is refused; 100 + 401
  // = 501 is nearer, draws, and is written back.
  const std::int16_t stored[1] = {100};
  palettePixelDepthSpan(&pixel, &depth, stored, index, 1, 400, palette);
  EXPECT_EQ(pixel, 0u);
  palettePixelDepthSpan(&pixel, &depth, stored, index, 1, 401, palette);
  EXPECT_EQ(pixel, 0x22222222u);
  EXPECT_EQ(depth, 501);
}

TEST(DepthSpanEdges, SixteenBitPixelDepthsFromHalfwayUpAreNegative) {
  const std::uint16_t palette[256] = {0, 0xFFFF};
  const std::uint8_t index[1] = {1};
  const std::int16_t stored[1] = {0};
  struct Row {
    const char *name;
    std::uint16_t buffer;
    int depth;
    bool drawn;
  };
  // The stored depth is 0, so each row's depth is the whole sum. Read as signed, 0x8000 is -32768,
  // 0x8001 is -32767, 0x9000 is -28672 and 0xFFFF is -1, which explains each expected result.
  for (const Row &row : {Row{"0x8000 is below 0", 0, 0x8000, false}, Row{"0xFFFF is below 0", 0, 0xFFFF, false},
                         Row{"0x7FFF is above 0", 0, 0x7FFF, true}, Row{"0 is above a negative entry", 0x9000, 0, true},
                         Row{"0x8001 is above 0x8000", 0x8000, 0x8001, true}}) {
    std::uint32_t pixel = 0;
    std::uint16_t depth = row.buffer;
    palette16PixelDepthSpan(&pixel, &depth, stored, index, 1, row.depth, palette);
    // The pixel starts at 0 and the palette entry 0xFFFF widens to a non-zero colour, so a
    // non-zero pixel means that the depth test passed.
    EXPECT_EQ(pixel != 0, row.drawn) << row.name;
  }
  // The 32-bit palette variant compares unsigned: 0x8000 is above 0.
  const std::uint32_t palette32[256] = {0, 7};
  std::uint32_t pixel = 0;
  std::uint16_t depth = 0;
  palettePixelDepthSpan(&pixel, &depth, stored, index, 1, 0x8000, palette32);
  EXPECT_EQ(pixel, 7u);
}

TEST(PixelRules, OpaqueAlphaLeavesEachChannelOneBelowTheSource) {
  // Scaling by 255 and shifting right by 8 takes one off each non-zero channel: 0x80 * 255 >> 8 is
  // 0x7F, 0x40 gives 0x3F and 0x01 gives 0x00. The three destinations must not show through in the
  // colour.
  const std::uint32_t source = 0xFF804001u;
  for (std::uint32_t destination : {0x00000000u, 0xFFFFFFFFu, 0x7F123456u}) {
    const std::uint32_t out = alphaBlendPixel(source, destination);
    EXPECT_EQ(out & 0xFFFFFF, 0x7F3F00u) << std::hex << destination;
    // The destination alpha grows by the source's share of what is left: 0 becomes 254, 0x7F
    // becomes 127 + 127 = 254, and 0xFF stays 255.
    EXPECT_EQ(out >> 24, (destination >> 24) + (((255 - (destination >> 24)) * 255) >> 8));
  }
}

TEST(PixelRules, RGB565WideningTakesTheHighByteAsRed) {
  EXPECT_EQ(widenRGB565(0x0000), 0xFF000000u);
  EXPECT_EQ(widenRGB565(0xFFFF), 0xFFFFFFF8u);
  EXPECT_EQ(widenRGB565(0xF800), 0xFFF80000u);
  // The high byte 0x07 goes to red unmasked, so a pure green word comes out with a little red.
  EXPECT_EQ(widenRGB565(0x07E0), 0xFF07FC00u);
  EXPECT_EQ(widenRGB565(0x001F), 0xFF0003F8u); // the green mask reaches into blue
}

TEST(ColorScaleToShift, ClassifiesChannelFactors) {
  struct Row {
    std::uint16_t factor;
    int shift;
  };
  // The rows sit on and just past the edges of three bands, each 16 either side of 256, 128 and
  // 64: 240 to 272 gives 0, 112 to 144 gives 1, 48 to 80 gives 2. The other factors tested give
  // -1.
  for (const Row &row :
       {Row{256, 0}, Row{272, 0}, Row{273, -1}, Row{240, 0}, Row{239, -1}, Row{128, 1}, Row{112, 1}, Row{144, 1},
        Row{145, -1}, Row{48, 2}, Row{80, 2}, Row{81, -1}, Row{47, -1}, Row{0, -1}, Row{0xFFFF, -1}})
    EXPECT_EQ(colorScaleToShift(row.factor), row.shift) << row.factor;
}

struct ScaleSpanCase {
  const char *name;
  std::function<void(std::uint32_t *, const std::uint32_t *, int)> span;
  // The rule sees only the source pixel: these spans ignore what the destination held and set its
  // alpha to 0xFF.
  std::function<std::uint32_t(std::uint32_t)> pixel;
};

// f receives each channel with its byte number, 0 for the lowest byte. Its result is not masked
// here, so a rule that can exceed 255 must clamp or mask it, or the excess would spill into the
// next channel.
std::uint32_t channels(std::uint32_t s, const std::function<std::uint32_t(std::uint32_t, int)> &f) {
  return 0xFF000000u | f(s & 0xFF, 0) | f((s >> 8) & 0xFF, 1) << 8 | f((s >> 16) & 0xFF, 2) << 16;
}

std::vector<ScaleSpanCase> scaleSpanCases() {
  return {
      {"halve", halveColorSpan, [](std::uint32_t s) { return 0xFF000000u | ((s >> 1) & 0x7F7F7F); }},
      {"quarter", quarterColorSpan, [](std::uint32_t s) { return 0xFF000000u | ((s >> 2) & 0x3F3F3F); }},
      {"shift 2 0 1", [](std::uint32_t *d, const std::uint32_t *s, int n) { shiftColorSpan(d, s, n, 2, 0, 1); },
       [](std::uint32_t s) {
         const int shifts[3] = {2, 0, 1};
         // The low two bits are cleared whatever the shift, so even shift 0 changes a channel:
         // 0xFF becomes 0xFC, with shift 1 0x7E and with shift 2 0x3F.
         return channels(s, [&](std::uint32_t c, int k) { return (c & 0xFC) >> shifts[k]; });
       }},
      {"modulate", [](std::uint32_t *d, const std::uint32_t *s, int n) { modulateColorSpan(d, s, n, 256, 128, 7); },
       [](std::uint32_t s) {
         const std::uint32_t f[3] = {256, 128, 7};
         return channels(s, [&](std::uint32_t c, int k) { return (c * f[k]) >> 8; });
       }},
      {"modulate beyond 256 drops the carry",
       [](std::uint32_t *d, const std::uint32_t *s, int n) { modulateColorSpan(d, s, n, 300, 511, 1000); },
       [](std::uint32_t s) {
         const std::uint32_t f[3] = {300, 511, 1000};
         // A channel of 255 with factor 300 gives 76500 >> 8 = 298, and the mask leaves 42 instead
         // of clamping to 255.
         return channels(s, [&](std::uint32_t c, int k) { return ((c * f[k]) >> 8) & 0xFF; });
       }},
      {"modulate add",
       [](std::uint32_t *d, const std::uint32_t *s, int n) { modulateAddSpan(d, s, n, 10, 0, 255, 200, 511, 256); },
       [](std::uint32_t s) {
         // The span's arguments run red, green, blue, additions before factors, so both lists are
         // reversed here to match the byte number k.
         const std::uint32_t f[3] = {256, 511, 200}, a[3] = {255, 0, 10}; // byte order: blue, green, red
         return channels(
             s, [&](std::uint32_t c, int k) { return std::min<std::uint32_t>(255, ((c * f[k]) >> 8) + a[k]); });
       }},
      {"modulate add large factors",
       [](std::uint32_t *d, const std::uint32_t *s, int n) { modulateAddSpan(d, s, n, 0, 3, 0, 65535, 1, 300); },
       [](std::uint32_t s) {
         // Factor 65535 turns any non-zero red into 255 and leaves 0 at 0. Factor 1 always shifts
         // down to 0, so green is the added 3 for every source.
         const std::uint32_t f[3] = {300, 1, 65535}, a[3] = {0, 3, 0};
         return channels(
             s, [&](std::uint32_t c, int k) { return std::min<std::uint32_t>(255, ((c * f[k]) >> 8) + a[k]); });
       }},
  };
}

class ScaleSpans : public testing::TestWithParam<ScaleSpanCase> {};

// Blocks of four (and whatever the vector path takes) must give exactly the pixel rule, at every
// length and alignment, into another run and in place.
TEST_P(ScaleSpans, EveryLengthAndAlignmentFollowsThePixelRule) {
  std::mt19937 rng(5);
  // Pixels are four bytes, so the four offsets cover every position a pixel can take within a
  // 16-byte block.
  for (int offset = 0; offset < 4; ++offset) {
    for (int n = 0; n <= 37; ++n) {
      // There are offset pixels before the run and one after it. The filler has alpha 0xDE while
      // every rule gives 0xFF, so a stray write into dst always shows.
      Pixels src(std::size_t(n + offset + 1)), dst(src.size(), 0xDEADBEEFu);
      for (auto &p : src)
        p = std::uint32_t(rng());
      Pixels expected = dst;
      for (int i = 0; i < n; ++i)
        expected[std::size_t(i + offset)] = GetParam().pixel(src[std::size_t(i + offset)]);
      GetParam().span(dst.data() + offset, src.data() + offset, n);
      ASSERT_EQ(dst, expected) << "n " << n << " offset " << offset;

      // The expected run pixels were computed from src before either call, so they still hold when
      // source and destination are the same.
      GetParam().span(src.data() + offset, src.data() + offset, n);
      for (int i = 0; i < offset; ++i)
        expected[std::size_t(i)] = src[std::size_t(i)];
      expected.back() = src.back();
      ASSERT_EQ(src, expected) << "in place, n " << n << " offset " << offset;
    }
  }
}

// A destination one pixel ahead inside the source sees each result as the next pixel's source.
TEST_P(ScaleSpans, OverlappingRunsGoPixelByPixel) {
  std::mt19937 rng(6);
  Pixels run(40);
  for (auto &p : run)
    p = std::uint32_t(rng());
  Pixels expected = run;
  // Results chain: halving a channel of 0x80 gives 0x40, then 0x20, and so on. A span that loaded
  // four sources before storing would miss this. Pixels 33 to 39 must stay unchanged.
  for (int i = 0; i < 32; ++i)
    expected[std::size_t(i + 1)] = GetParam().pixel(expected[std::size_t(i)]);
  GetParam().span(run.data() + 1, run.data(), 32);
  EXPECT_EQ(run, expected);
}

INSTANTIATE_TEST_SUITE_P(All, ScaleSpans, testing::ValuesIn(scaleSpanCases()), [](const auto &info) {
  std::string name = info.param.name;
  // gtest refuses spaces in parameter names, so "shift 2 0 1" is registered as shift_2_0_1.
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
});

TEST(CopySpan, CopiesPixelsAlphaIncludedAndAllowsOverlap) {
  Pixels run = {1, 2, 3, 4, 5, 0x80FFFFFFu};
  Pixels out(6, 0);
  // The source comes first here, the opposite of the scaling spans above.
  copySpan(run.data(), out.data(), 6);
  EXPECT_EQ(out, run);
  // The overlapping copy acts as if the source were read in full first. Going pixel by pixel, as
  // the scaling spans do, would spread the leading 1 over the whole run.
  copySpan(run.data(), run.data() + 1, 5);
  EXPECT_EQ(run, (Pixels{1, 1, 2, 3, 4, 5}));
  copySpan(run.data(), out.data(), 0);
  EXPECT_EQ(out.back(), 0x80FFFFFFu);
}

} // namespace
