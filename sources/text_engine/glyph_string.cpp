// Glyph string layout: paragraphs to lines, code points to positioned glyph bitmaps.
#include "text_engine/glyph_string.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <unicode/ubidi.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "core/log.h"
#include "text_engine/detail/bidi_helper.h"
#include "text_engine/detail/glyph_string_impl.h"
#include "text_engine/detail/text_engine_impl.h"

namespace text_engine {

namespace {

constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kTab = 0x09;
constexpr std::uint32_t kSpaceWidthSample = 0x61; // 'a'

[[gnu::noinline, gnu::cold]] void logSkipped(std::uint32_t cp) { KLOG_DEBUG << "Skip glyph load (" << cp << ")"; }

} // namespace

GlyphString::GlyphString() : impl(std::make_unique<detail::GlyphStringImpl>()) {}

GlyphString::~GlyphString() { releaseGlyphs(); }

void GlyphString::releaseGlyphs() {
  // Without the engine its caches, and with them these references, are gone already.
  if (impl && !impl->engine.expired()) {
    for (const GlyphInfo &glyph : glyphs) {
      if (glyph.cacheNode != nullptr)
        FTC_Node_Unref(glyph.cacheNode, glyph.cacheManager);
    }
  }
  glyphs.clear();
  lines.clear();
}

namespace {

// Places the glyphs of one line after another, as the pen moves.
class LinePlacer {
public:
  LinePlacer(GlyphString &string, detail::GlyphStringImpl &d, std::int32_t ascender, std::uint32_t cellWidth)
      : string_(string), d_(d), ascender_(ascender), cellWidth_(cellWidth) {}

  void begin(LineInfo &line) {
    line_ = &line;
    pen_ = 0;
    previous_ = 0;
    hasLast_ = false;
  }

  void add(std::uint32_t cp) {
    if (cp == kSpace || cp == kTab) {
      if (spaceWidth_ < 0) {
        spaceWidth_ = static_cast<std::int32_t>(cellWidth_ / 2);
        if (const FT_UInt index = d_.glyphIndexOf(kSpaceWidthSample); index != 0) {
          if (const FT_BitmapGlyph sample = d_.lookupBitmapGlyph(index, nullptr))
            spaceWidth_ = static_cast<std::int32_t>(sample->root.advance.x >> 16);
        }
      }
      pen_ += cp == kTab ? 4 * spaceWidth_ : spaceWidth_;
      previous_ = 0;
      return;
    }
    if (cp < 0x21) {
      previous_ = 0;
      return;
    }

    std::vector<GlyphInfo> &glyphs = string_.glyphs;
    GlyphInfo &glyph = glyphs.emplace_back();
    glyph.codePoint = cp;
    glyph.line = line_;
    if (!d_.loadGlyph(glyph)) {
      // A missing glyph takes no place; its record goes to the next code point.
      glyphs.pop_back();
      logSkipped(cp);
      return;
    }
    // A pair's kerning moves the second glyph of the pair, not the one after it.
    if (d_.hasKerning && previous_ != 0 && glyph.glyphIndex != 0)
      pen_ += d_.kerning(previousCodePoint_, previous_, cp, glyph.glyphIndex);
    if (glyph.left < 0 && pen_ == 0)
      pen_ = -glyph.left;
    glyph.x = pen_ + glyph.left;
    glyph.y = ascender_ - glyph.top;
    line_->height = std::max(line_->height, glyph.y + static_cast<std::int32_t>(glyph.bitmapRows));
    pen_ += glyph.advance;
    previous_ = glyph.glyphIndex;
    previousCodePoint_ = cp;
    // Index of the line's last placed glyph; the list may grow in between.
    last_ = glyphs.size() - 1;
    hasLast_ = true;
  }

  void end() {
    if (hasLast_) {
      const GlyphInfo &lastGlyph = string_.glyphs[last_];
      line_->width = std::max(line_->width, lastGlyph.x + static_cast<std::int32_t>(lastGlyph.bitmapWidth));
    }
  }

private:
  GlyphString &string_;
  detail::GlyphStringImpl &d_;
  const std::int32_t ascender_;
  const std::uint32_t cellWidth_;
  std::int32_t spaceWidth_ = -1;
  LineInfo *line_ = nullptr;
  std::int32_t pen_ = 0;
  FT_UInt previous_ = 0;
  std::uint32_t previousCodePoint_ = 0;
  std::size_t last_ = 0;
  bool hasLast_ = false;
};

} // namespace

bool GlyphString::layout(const STRING &text, bool rightToLeft, std::uint8_t alignment) {
  detail::GlyphStringImpl &d = *impl;
  if (!std::exchange(d.lookedUp, false) && !d.lookUp())
    return false;

  // Text without right-to-left characters is laid out from its bytes; ICU orders the rest.
  const std::uint8_t level = rightToLeft ? UBIDI_DEFAULT_RTL : UBIDI_DEFAULT_LTR;
  // Kept between layouts for its storage.
  thread_local std::vector<std::pair<std::size_t, std::size_t>> paragraphs;
  std::optional<detail::BidiHelper> bidi;
  if (!detail::BidiHelper::leftToRightParagraphs(text, level, paragraphs)) {
    paragraphs.clear();
    bidi.emplace(text, level);
    if (bidi->lines.empty())
      return false;
  }
  const std::size_t lineCount = bidi ? bidi->lines.size() : paragraphs.size();

  // A second layout starts afresh.
  releaseGlyphs();
  width = 0;
  height = 0;
  const FT_Face face = d.face;
  const auto unitsPerEm = static_cast<std::uint32_t>(face->units_per_EM);
  std::uint32_t rowHeight = 0;
  std::uint32_t cellWidth = 0;
  if (unitsPerEm != 0) {
    rowHeight = static_cast<std::uint32_t>(face->bbox.yMax - face->bbox.yMin) * d.scaler.width / unitsPerEm;
    cellWidth = static_cast<std::uint32_t>(face->bbox.xMax - face->bbox.xMin) * d.scaler.height / unitsPerEm;
  } else {
    // Bitmap-only faces have no design units; their size metrics say the same in pixels.
    rowHeight = static_cast<std::uint32_t>(d.size->metrics.height >> 6);
    cellWidth = static_cast<std::uint32_t>(d.size->metrics.max_advance >> 6);
  }
  const auto ascender = static_cast<std::int32_t>(d.size->metrics.ascender >> 6);
  const auto lineStep = static_cast<std::int32_t>(static_cast<float>(ascender) * lineSpacing);

  // Glyphs point at their line: the lines never move once placed. No line has more glyphs than
  // the text has bytes.
  lines.reserve(lineCount);
  glyphs.reserve(text.length());
  LinePlacer placer(*this, d, ascender, cellWidth);
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.c_str());
  std::int32_t y = 0;
  for (std::size_t n = 0; n < lineCount; ++n) {
    lines.push_back(LineInfo{0, y, 0, static_cast<std::int32_t>(rowHeight)});
    LineInfo &line = lines.back();
    placer.begin(line);
    if (bidi) {
      const icu::UnicodeString &text16 = bidi->lines[n];
      const UChar *units = text16.getBuffer();
      const std::int32_t length = text16.length();
      for (std::int32_t i = 0; i < length;) {
        UChar32 codePoint = 0;
        U16_NEXT(units, i, length, codePoint);
        placer.add(static_cast<std::uint32_t>(codePoint));
      }
    } else {
      // Checked well-formed when the paragraphs were found.
      auto i = static_cast<std::int32_t>(paragraphs[n].first);
      const auto limit = static_cast<std::int32_t>(paragraphs[n].second);
      while (i < limit) {
        UChar32 codePoint = 0;
        U8_NEXT_UNSAFE(bytes, i, codePoint);
        placer.add(static_cast<std::uint32_t>(codePoint));
      }
    }
    placer.end();
    width = std::max(width, line.width);
    y += lineStep;
  }

  height = lines.back().y + lines.back().height;
  multiline = lines.size() > 1;
  if (multiline) {
    for (LineInfo &line : lines) {
      if (line.width >= width)
        continue;
      if (alignment == 1)
        line.x = (width - line.width) / 2;
      else if (alignment == 2)
        line.x = width - line.width;
    }
  }
  return true;
}

} // namespace text_engine
