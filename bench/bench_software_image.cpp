// Software drawing throughput: paletted sprites and screen colour scaling through the pixel spans,
// each beside a pixel-by-pixel reference in the same run (Arg 0 = reference, Arg 1 = spans).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "images/spans.h"

namespace {

constexpr int Screen = 1024;
constexpr int Sprites = 1000;
constexpr int SpriteW = 64;
constexpr int SpriteH = 48;

struct Scene {
  std::vector<std::uint32_t> screen = std::vector<std::uint32_t>(std::size_t(Screen) * Screen, 0xFF202020u);
  std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(std::size_t(Screen) * Screen, 0);
  std::vector<std::uint8_t> indexes = std::vector<std::uint8_t>(std::size_t(SpriteW) * SpriteH);
  std::vector<std::uint32_t> palette = std::vector<std::uint32_t>(256);
  std::vector<std::array<int, 3>> placements; // x, y, depth

  Scene() {
    std::mt19937 rng(11);
    for (auto &i : indexes)
      i = std::uint8_t(rng());
    for (auto &p : palette)
      p = std::uint32_t(rng()) | 0xFF000000u;
    for (int s = 0; s < Sprites; ++s)
      placements.push_back({int(rng() % (Screen - SpriteW)), int(rng() % (Screen - SpriteH)), int(rng() % 4096)});
  }
};

// The rule written pixel by pixel, as a plain loop would draw it.
__attribute__((noinline)) void paletteSpanReference(std::uint32_t *dst, std::uint16_t *zbuf, const std::uint8_t *idx,
                                                    int n, std::uint16_t z, const std::uint32_t *palette) {
  for (int i = 0; i < n; ++i)
    if (zbuf[i] <= z) {
      zbuf[i] = z;
      dst[i] = palette[idx[i]];
    }
}

__attribute__((noinline)) void modulateReference(std::uint32_t *dst, const std::uint32_t *src, int n,
                                                 const int factors[3]) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c)
      out |= std::min<std::uint32_t>(255, (((src[i] >> (8 * c)) & 0xFF) * std::uint32_t(factors[c])) >> 8) << (8 * c);
    dst[i] = out;
  }
}

__attribute__((noinline)) void shiftReference(std::uint32_t *dst, const std::uint32_t *src, int n,
                                              const int shifts[3]) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c)
      out |= (((src[i] >> (8 * c)) & 0xFC) >> shifts[c]) << (8 * c);
    dst[i] = out;
  }
}

void setPixelRate(benchmark::State &state, std::int64_t pixelsPerIteration) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(pixelsPerIteration) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// 1,000 paletted 64 × 48 sprites per frame into a 1024 × 1024 screen, two spans a row.
void BM_PalettedSprites(benchmark::State &state) {
  Scene scene;
  const bool spans = state.range(0) != 0;
  for (auto _ : state) {
    std::fill(scene.depth.begin(), scene.depth.end(), std::uint16_t(0));
    for (const auto &[x, y, z] : scene.placements) {
      for (int row = 0; row < SpriteH; ++row) {
        const std::size_t at = std::size_t(y + row) * Screen + std::size_t(x);
        const std::uint8_t *idx = scene.indexes.data() + std::size_t(row) * SpriteW;
        for (int part = 0; part < 2; ++part) {
          const int from = part * SpriteW / 2 + (row % 5), n = SpriteW / 2 - (row % 5);
          if (spans)
            paletteSpan(scene.screen.data() + at + from, scene.depth.data() + at + from, idx + from, n,
                        std::uint16_t(z), scene.palette.data());
          else
            paletteSpanReference(scene.screen.data() + at + from, scene.depth.data() + at + from, idx + from, n,
                                 std::uint16_t(z), scene.palette.data());
        }
      }
    }
    benchmark::DoNotOptimize(scene.screen.data());
  }
  std::int64_t pixels = 0;
  for (int row = 0; row < SpriteH; ++row)
    pixels += 2 * (SpriteW / 2 - row % 5);
  setPixelRate(state, pixels * Sprites);
}
BENCHMARK(BM_PalettedSprites)->ArgName("spans")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The screen colour scaling of a whole 1024 × 1024 screen, row by row.
void BM_ScreenModulate(benchmark::State &state) {
  Scene scene;
  std::vector<std::uint32_t> out(scene.screen.size());
  const int factors[3] = {200, 256, 300};
  const bool spans = state.range(0) != 0;
  for (auto _ : state) {
    for (int y = 0; y < Screen; ++y) {
      const std::size_t at = std::size_t(y) * Screen;
      if (spans)
        modulateAddSpan(out.data() + at, scene.screen.data() + at, Screen, 0, 0, 0, std::uint16_t(factors[2]),
                        std::uint16_t(factors[1]), std::uint16_t(factors[0]));
      else
        modulateReference(out.data() + at, scene.screen.data() + at, Screen, factors);
    }
    benchmark::DoNotOptimize(out.data());
  }
  setPixelRate(state, std::int64_t(Screen) * Screen);
}
BENCHMARK(BM_ScreenModulate)->ArgName("spans")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScreenShift(benchmark::State &state) {
  Scene scene;
  std::vector<std::uint32_t> out(scene.screen.size());
  const int shifts[3] = {1, 0, 2};
  const bool spans = state.range(0) != 0;
  for (auto _ : state) {
    for (int y = 0; y < Screen; ++y) {
      const std::size_t at = std::size_t(y) * Screen;
      if (spans)
        shiftColorSpan(out.data() + at, scene.screen.data() + at, Screen, shifts[0], shifts[1], shifts[2]);
      else
        shiftReference(out.data() + at, scene.screen.data() + at, Screen, shifts);
    }
    benchmark::DoNotOptimize(out.data());
  }
  setPixelRate(state, std::int64_t(Screen) * Screen);
}
BENCHMARK(BM_ScreenShift)->ArgName("spans")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
