// Text engine throughput in glyphs per second, side by side with plain FreeType and its cache manager.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include "bench_compare.h"
#include "core/log.h"
#include "text_engine/text_engine.h"

namespace {

// Measures how many glyphs per second the text engine lays out, and pairs the Latin paragraph with
// a hand-written FreeType layout of the same text. renderParagraph() and plainParagraph() each
// build their engine once before the loop, so only repeated layout is timed, and both report a
// glyph rate. Mixed directions and changing sizes are measured for the engine alone.
// sameGlyphCount() checks that the pair places equally many glyphs, but a difference only prints a
// warning.
constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kSize = 24.0f;

// Plain ASCII on purpose of the pairing: PlainFreeType::layout() takes one byte as one character.
// The newlines, tabs and pairs such as AV exercise its line, tab and kerning branches.
constexpr const char *kLatin = "The quick brown fox jumps over the lazy dog.\n"
                               "Pack my box with five dozen liquor jugs;\tthen\tcount them.\n"
                               "Sphinx of black quartz, judge my vow! AV To WA Ty 0123456789";

// Hebrew and Arabic runs inside left-to-right text. These letters take more than one byte each, so
// this text goes only to the engine and not to layout().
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
  const STRING source(text);
  std::int64_t glyphs = 0;
  for (auto _ : state) {
    auto result = engine.render(source, options);
    if (!result) {
      state.SkipWithError("render failed");
      return;
    }
    glyphs += static_cast<std::int64_t>(result->glyphs.size());
    benchmark::DoNotOptimize(result->width);
  }
  state.SetItemsProcessed(glyphs);
  // The total over all iterations becomes glyphs per second, because kIsRate divides it by the
  // measured time.
  state.counters["glyphs"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

// What a program using FreeType's cache manager directly would write for the same paragraph: one
// line per '\n', kerning, bitmaps from the image cache, positions into a reused list.
class PlainFreeType {
public:
  struct Placed {
    FT_UInt index;
    int x, y;
    // Borrowed from the image cache, not owned. No cache node is held for it, so a later lookup
    // may release the bitmap; take a node reference before reading pixels through a stored entry.
    const FT_Bitmap *bitmap;
  };

  PlainFreeType() {
    // The chain stops at the first failure and leaves the later handles null, which the destructor
    // relies on. The three zeros select FreeType's default limits for faces, sizes and bytes.
    ok_ = FT_Init_FreeType(&library_) == 0 &&
          FTC_Manager_New(library_, 0, 0, 0, &PlainFreeType::requestFace, nullptr, &manager_) == 0 &&
          FTC_ImageCache_New(manager_, &cache_) == 0;
  }
  ~PlainFreeType() {
    // The manager goes first, since it releases its cache and the faces it opened, and those still
    // need the library.
    if (manager_)
      FTC_Manager_Done(manager_);
    if (library_)
      FT_Done_FreeType(library_);
  }
  bool ok() const { return ok_; }

  // The number of glyphs placed, or -1.
  int layout(const char *text, float size) {
    FTC_ScalerRec scaler{};
    // The cache identifies a face by this pointer value, not by the characters behind it, and
    // requestFace() casts it back to a path. Passing the same pointer each time lets the face be
    // reused.
    scaler.face_id = const_cast<char *>(kFont);
    // A fractional size is cut to whole pixels, and pixel = 1 below makes FreeType read these
    // fields as pixels instead of points.
    scaler.width = scaler.height = static_cast<FT_UInt>(size);
    scaler.pixel = 1;
    FT_Face face = nullptr;
    FT_Size ftSize = nullptr;
    if (FTC_Manager_LookupFace(manager_, scaler.face_id, &face) != 0 ||
        FTC_Manager_LookupSize(manager_, &scaler, &ftSize) != 0)
      return -1;
    // Size metrics are in 1/64 pixel: 1500 >> 6 gives 23, dropping the fraction.
    const int ascender = static_cast<int>(ftSize->metrics.ascender >> 6);
    const bool kerning = FT_HAS_KERNING(face);
    placed_.clear();
    // Negative means not looked up yet. A failed lookup stores 0, so it is not tried again during
    // this call.
    int spaceWidth = -1;
    int pen = 0, y = 0;
    // Glyph 0 stands for a missing character, so 0 can mean that there is no left neighbour to
    // kern with. Line breaks and blanks reset it.
    FT_UInt previous = 0;
    for (const char *p = text; *p; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '\n') {
        pen = 0;
        previous = 0;
        y += ascender;
        continue;
      }
      if (c == ' ' || c == '\t') {
        if (spaceWidth < 0) {
          FT_Glyph glyph = nullptr;
          spaceWidth = FTC_ImageCache_LookupScaler(cache_, &scaler, FT_LOAD_RENDER, FT_Get_Char_Index(face, ' '),
                                                   &glyph, nullptr) == 0
                           ? static_cast<int>(glyph->advance.x >> 16)
                           : 0;
        }
        // A tab is a fixed four spaces, not a jump to a tab stop: with a space of 8 pixels it adds
        // 32 wherever it occurs.
        pen += c == '\t' ? 4 * spaceWidth : spaceWidth;
        previous = 0;
        continue;
      }
      const FT_UInt index = FT_Get_Char_Index(face, c);
      FT_Glyph glyph = nullptr;
      // A skipped character leaves pen and previous alone, so the next glyph closes up and kerns
      // against the last one placed.
      if (index == 0 || FTC_ImageCache_LookupScaler(cache_, &scaler, FT_LOAD_RENDER, index, &glyph, nullptr) != 0 ||
          glyph->format != FT_GLYPH_FORMAT_BITMAP)
        continue;
      // Kerning has to move the pen before the glyph is placed. The delta is in 1/64 pixel, so -64
      // pulls the glyph one pixel left.
      if (kerning && previous != 0) {
        FT_Vector delta{};
        if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0)
          pen += static_cast<int>(delta.x >> 6);
      }
      const auto *bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
      // The baseline lies at y + ascender and top counts upwards from it: with y 0, ascender 23
      // and top 18 the bitmap starts at row 5.
      placed_.push_back({index, pen + bitmap->left, y + ascender - bitmap->top, &bitmap->bitmap});
      // A cached glyph's advance is 16.16 fixed point, hence a shift of 16 here and not the 6 used
      // for metrics and kerning.
      pen += static_cast<int>(glyph->advance.x >> 16);
      previous = index;
    }
    return static_cast<int>(placed_.size());
  }

private:
  // The manager calls this when it needs a face it does not hold, and closes the face itself
  // later.
  static FT_Error requestFace(FTC_FaceID id, FT_Library library, FT_Pointer, FT_Face *face) {
    return FT_New_Face(library, static_cast<const char *>(id), 0, face);
  }

  FT_Library library_ = nullptr;
  FTC_Manager manager_ = nullptr;
  FTC_ImageCache cache_ = nullptr;
  std::vector<Placed> placed_;
  bool ok_ = false;
};

void plainParagraph(benchmark::State &state, const char *text, float size) {
  // Lives across all iterations, so later passes can take their bitmaps from the cache filled by
  // the first.
  PlainFreeType plain;
  if (!plain.ok()) {
    state.SkipWithError("FreeType not available");
    return;
  }
  std::int64_t glyphs = 0;
  for (auto _ : state) {
    const int placed = plain.layout(text, size);
    if (placed < 0) {
      state.SkipWithError("font not available");
      return;
    }
    glyphs += placed;
  }
  state.SetItemsProcessed(glyphs);
  state.counters["glyphs"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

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
    // Runs through 10, 15 and so on up to 60, eleven sizes, then starts again at 10.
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

// Both sides place the same glyphs; a layout that differs is not a fair pair.
bool sameGlyphCount() {
  text_engine::TextEngine engine;
  text_engine::TextEngine::RenderOptions options;
  options.typeface = engine.typeface(kFont);
  options.size = kSize;
  PlainFreeType plain;
  auto ours = engine.render(kLatin, options);
  // A side that fails counts as -1. The test below checks the engine's result separately, so two
  // failures do not pass as a match.
  const int theirs = plain.ok() ? plain.layout(kLatin, kSize) : -1;
  if (!ours || static_cast<int>(ours->glyphs.size()) != theirs) {
    std::printf("glyph counts differ: ours %d, plain FreeType %d\n", ours ? static_cast<int>(ours->glyphs.size()) : -1,
                theirs);
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_ERROR);
  // Short runs in many pairs: load from other programs falls on both sides of a pair alike.
  auto configure = [](benchmark::internal::Benchmark *b) { b->MinTime(0.1); };
  bench_compare::compare("TextLatin", {{"ours", [](benchmark::State &s) { renderParagraph(s, kLatin, kSize); }}},
                         {"freetype", [](benchmark::State &s) { plainParagraph(s, kLatin, kSize); }}, 9, configure);
  // Registered outside compare() because it has no FreeType counterpart to form a ratio with.
  benchmark::RegisterBenchmark("BM_RenderMixedDirections",
                               [](benchmark::State &s) { renderParagraph(s, kMixed, kSize); });
  benchmark::RegisterBenchmark("BM_RenderManySizes", BM_RenderManySizes);
  return bench_compare::run(argc, argv, [] {
    if (!sameGlyphCount())
      std::printf("warning: the pair does not lay out the same glyphs\n");
  });
}
