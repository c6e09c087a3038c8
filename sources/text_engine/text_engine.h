// The text engine component: font files to typefaces, text to laid-out glyph bitmaps.
#pragma once

#include <cstdint>
#include <memory>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "text_engine/glyph_string.h"

namespace text_engine {

namespace detail {
class TextEngineImpl;
}

class TextEngine : public core::AutoSingleton<TextEngine>, public core::AbstractComponent {
public:
  enum Alignment : std::uint8_t { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2 };

  struct RenderOptions {
    // An id returned by typeface().
    std::uint32_t typeface = 0;
    // Pixel size.
    float size = 0.0f;
    // Factor applied to the font's ascender to get the distance between line tops.
    float lineSpacing = 1.0f;
    // ALIGN_CENTER, ALIGN_RIGHT; anything else aligns left.
    std::uint8_t alignment = ALIGN_LEFT;
  };

  // Sets FreeType and its caches up; initialize() reports whether that worked.
  TextEngine();
  ~TextEngine() override;

  bool initialize(const core::EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }

  // Registers a face of a font file (read once per file name); 0 on failure.
  std::uint32_t typeface(const STRING &file, std::uint16_t faceNumber = 0, std::uint16_t instanceNumber = 0);

  // Lays the UTF-8 text out, one line per paragraph; empty on failure. The result holds
  // references into the engine's caches and must be released before the engine.
  std::shared_ptr<GlyphString> render(const STRING &text, const RenderOptions &options);

private:
  std::shared_ptr<detail::TextEngineImpl> d_;
};

} // namespace text_engine
