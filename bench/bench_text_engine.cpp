// Text engine throughput: a paragraph laid out again and again, in glyphs per second.
#include <benchmark/benchmark.h>

#include "core/log.h"
#include "text_engine/text_engine.h"

namespace {

constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

constexpr const char *kLatin =
    "The quick brown fox jumps over the lazy dog.\n"
    "Pack my box with five dozen liquor jugs;\tthen\tcount them.\n"
    "Sphinx of black quartz, judge my vow! AV To WA Ty 0123456789";

constexpr const char *kMixed =
    "Score: \u05E9\u05DC\u05D5\u05DD (42) and \u0628\u064A\u062A \u0633\u0644\u0627\u0645 again\n"
    "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0627\u0644\u0644\u0639\u0628\u0629 [1/2]\n"
    "Plain left-to-right closing line.";

struct Delegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

void renderParagraph(benchmark::State &state, const char *text, float size) {
  core::Logger::setDefaultLevel(core::LOG_ERROR);
  text_engine::TextEngine engine;
  text_engine::TextEngine::RenderOptions options;
  options.typeface = engine.typeface(kFont);
  options.size = size;
  options.alignment = text_engine::TextEngine::ALIGN_CENTER;
  if (!engine.initialize(Delegate()) || options.typeface == 0) {
    state.SkipWithError("font not available");
    return;
  }
  std::int64_t glyphs = 0;
  for (auto _ : state) {
    auto result = engine.render(text, options);
    if (!result) {
      state.SkipWithError("render failed");
      return;
    }
    glyphs += static_cast<std::int64_t>(result->glyphs.size());
    benchmark::DoNotOptimize(result->width);
  }
  state.counters["glyphs"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

// Glyph bitmaps come from the cache after the first round.
void BM_RenderLatin(benchmark::State &state) { renderParagraph(state, kLatin, 24.0f); }
void BM_RenderMixedDirections(benchmark::State &state) { renderParagraph(state, kMixed, 24.0f); }
// Sizes that take turns: bitmaps are made again when the cache lets them go.
void BM_RenderManySizes(benchmark::State &state) {
  core::Logger::setDefaultLevel(core::LOG_ERROR);
  text_engine::TextEngine engine;
  text_engine::TextEngine::RenderOptions options;
  options.typeface = engine.typeface(kFont);
  if (options.typeface == 0) {
    state.SkipWithError("font not available");
    return;
  }
  std::int64_t glyphs = 0;
  float size = 10.0f;
  for (auto _ : state) {
    options.size = size;
    size = size >= 60.0f ? 10.0f : size + 5.0f;
    auto result = engine.render(kLatin, options);
    if (!result) {
      state.SkipWithError("render failed");
      return;
    }
    glyphs += static_cast<std::int64_t>(result->glyphs.size());
  }
  state.counters["glyphs"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RenderLatin);
BENCHMARK(BM_RenderMixedDirections);
BENCHMARK(BM_RenderManySizes);

} // namespace
