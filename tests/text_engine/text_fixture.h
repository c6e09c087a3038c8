// Helpers for the text engine tests: fonts, a log capture, glyph strings drawn into coverage images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/log_capture.h"
#include "text_engine/text_engine.h"

namespace text_test {

// From Debian's fonts-dejavu-core: Latin, Hebrew and Arabic with their presentation forms.
inline const char *const kSansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char *const kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Text engine records are debug lines: the sink takes them all.
struct LogCapture : test::LogCapture {
  LogCapture() : test::LogCapture(core::LOG_DEBUG) {}
};

// An 8-bit coverage image; overlapping glyphs keep the larger coverage.
struct Image {
  Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}
  int width;
  int height;
  std::vector<std::uint8_t> pixels;
  // Inked pixels that fell outside the image.
  int clipped = 0;

  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  void put(int x, int y, std::uint8_t value) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
      clipped += value != 0;
      return;
    }
    std::uint8_t &p = pixels[static_cast<std::size_t>(y * width + x)];
    p = std::max(p, value);
  }
  int inked() const {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p != 0; }));
  }
  bool operator==(const Image &other) const {
    return width == other.width && height == other.height && pixels == other.pixels;
  }
};

// Draws the glyph string's bitmaps at their places, shifted by (dx, dy).
inline void stamp(Image &image, const text_engine::GlyphString &glyphs, int dx = 0, int dy = 0) {
  for (const text_engine::GlyphInfo &glyph : glyphs.glyphs) {
    if (glyph.bitmap == nullptr)
      continue;
    const FT_Bitmap &bitmap = *glyph.bitmap;
    const int left = dx + glyph.line->x + glyph.x;
    const int top = dy + glyph.line->y + glyph.y;
    for (unsigned int row = 0; row < bitmap.rows; ++row) {
      const unsigned char *line =
          bitmap.pitch >= 0 ? bitmap.buffer + row * static_cast<unsigned int>(bitmap.pitch)
                            : bitmap.buffer + (bitmap.rows - 1 - row) * static_cast<unsigned int>(-bitmap.pitch);
      for (unsigned int column = 0; column < bitmap.width; ++column)
        image.put(left + static_cast<int>(column), top + static_cast<int>(row), line[column]);
    }
  }
}

inline std::string describe(const Image &a, const Image &b) {
  std::string out = "images " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
                    std::to_string(b.width) + "x" + std::to_string(b.height);
  if (a.width != b.width || a.height != b.height)
    return out;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y))
        return out + ", first difference at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return out + " equal";
}

// The program the text engine is set up for.
struct Delegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

// A text engine with debug records enabled, as the singleton the engine expects to be.
class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    previousLevel_ = core::Logger::defaultLevel();
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
    engine_ = std::make_unique<text_engine::TextEngine>();
    ASSERT_TRUE(engine_->initialize(delegate_));
  }
  void TearDown() override {
    engine_.reset();
    core::Logger::setDefaultLevel(previousLevel_);
  }

  std::uint32_t sans() {
    const std::uint32_t id = engine_->typeface(kSansFont, 0, 0);
    EXPECT_NE(id, 0u);
    return id;
  }

  std::shared_ptr<text_engine::GlyphString> render(const char *text, float size = 32.0f, std::uint8_t alignment = 0,
                                                   float lineSpacing = 1.0f) {
    text_engine::TextEngine::RenderOptions options;
    options.typeface = sans();
    options.size = size;
    options.alignment = alignment;
    options.lineSpacing = lineSpacing;
    return engine_->render(text, options);
  }

  // The code points of the glyphs in display order.
  static std::vector<std::uint32_t> codePoints(const text_engine::GlyphString &glyphs) {
    std::vector<std::uint32_t> out;
    for (const auto &glyph : glyphs.glyphs)
      out.push_back(glyph.codePoint);
    return out;
  }

  Delegate delegate_;
  LogCapture log_;
  std::unique_ptr<text_engine::TextEngine> engine_;
  std::uint8_t previousLevel_ = core::LOG_DEBUG;
};

} // namespace text_test
