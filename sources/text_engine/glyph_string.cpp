// Glyph string layout: paragraphs to lines, code points to positioned glyph bitmaps.
#include "text_engine/glyph_string.h"

#include <algorithm>

#include <unicode/ubidi.h>
#include <unicode/utf16.h>

#include "core/log.h"
#include "text_engine/detail/bidi_helper.h"
#include "text_engine/detail/glyph_string_impl.h"
#include "text_engine/detail/text_engine_impl.h"

namespace text_engine {

namespace {

constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kTab = 0x09;
constexpr std::uint32_t kSpaceWidthSample = 0x61; // 'a'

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

bool GlyphString::layout(const STRING &text, bool rightToLeft, std::uint8_t alignment) {
  detail::GlyphStringImpl &d = *impl;
  if (!d.lookUp())
    return false;

  const detail::BidiHelper bidi(text, rightToLeft ? UBIDI_DEFAULT_RTL : UBIDI_DEFAULT_LTR);
  if (bidi.lines.empty())
    return false;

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
  std::int32_t spaceWidth = -1;

  // Glyphs point at their line: the lines never move once placed.
  lines.reserve(bidi.lines.size());
  std::int32_t y = 0;
  for (const icu::UnicodeString &text16 : bidi.lines) {
    lines.push_back(LineInfo{0, y, 0, static_cast<std::int32_t>(rowHeight)});
    LineInfo &line = lines.back();
    std::int32_t pen = 0;
    FT_UInt previous = 0;
    // Index of the line's last placed glyph; the list may grow in between.
    std::size_t last = 0;
    bool hasLast = false;

    const UChar *units = text16.getBuffer();
    const std::int32_t length = text16.length();
    for (std::int32_t i = 0; i < length;) {
      UChar32 codePoint = 0;
      U16_NEXT(units, i, length, codePoint);
      const auto cp = static_cast<std::uint32_t>(codePoint);

      if (cp == kSpace || cp == kTab) {
        if (spaceWidth < 0) {
          spaceWidth = static_cast<std::int32_t>(cellWidth / 2);
          if (const FT_UInt index = d.glyphIndexOf(kSpaceWidthSample); index != 0) {
            if (const FT_BitmapGlyph sample = d.lookupBitmapGlyph(index, nullptr))
              spaceWidth = static_cast<std::int32_t>(sample->root.advance.x >> 16);
          }
        }
        pen += cp == kTab ? 4 * spaceWidth : spaceWidth;
        previous = 0;
        continue;
      }
      if (cp < 0x21) {
        previous = 0;
        continue;
      }

      GlyphInfo &glyph = glyphs.emplace_back();
      glyph.codePoint = cp;
      glyph.line = &line;
      if (!d.loadGlyph(glyph)) {
        // A missing glyph takes no place; its record goes to the next code point.
        glyphs.pop_back();
        KLOG_DEBUG << "Skip glyph load (" << cp << ")";
        continue;
      }
      // A pair's kerning moves the second glyph of the pair, not the one after it.
      if (d.hasKerning && previous != 0 && glyph.glyphIndex != 0) {
        FT_Vector kerning{};
        if (FT_Get_Kerning(face, previous, glyph.glyphIndex, FT_KERNING_DEFAULT, &kerning) == 0)
          pen += static_cast<std::int32_t>(kerning.x >> 6);
      }
      if (glyph.left < 0 && pen == 0)
        pen = -glyph.left;
      glyph.x = pen + glyph.left;
      glyph.y = ascender - glyph.top;
      line.height = std::max(line.height, glyph.y + static_cast<std::int32_t>(glyph.bitmapRows));
      pen += glyph.advance;
      previous = glyph.glyphIndex;
      last = glyphs.size() - 1;
      hasLast = true;
    }

    if (hasLast) {
      const GlyphInfo &lastGlyph = glyphs[last];
      line.width = std::max(line.width, lastGlyph.x + static_cast<std::int32_t>(lastGlyph.bitmapWidth));
    }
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
