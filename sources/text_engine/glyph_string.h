// Laid-out text: lines and glyphs with their positions and FreeType coverage bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include "core/bytestring.h"
#include "core/component.h"

namespace text_engine {

namespace detail {
class GlyphStringImpl;
}

struct LineInfo {
  // Offset of the line for alignment.
  std::int32_t x = 0;
  // Top of the line within the glyph string.
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct GlyphInfo {
  std::uint32_t codePoint = 0;
  // Index in the face.
  std::uint32_t glyphIndex = 0;
  // Bearings of the bitmap: left from the pen, top from the baseline up to its top row.
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t bitmapWidth = 0;
  std::uint32_t bitmapRows = 0;
  // Whole pixels.
  std::int32_t advance = 0;
  // Top-left corner of the bitmap: x from the line's left edge, y from the line's top.
  std::int32_t x = 0;
  std::int32_t y = 0;
  // FreeType's 8-bit coverage bitmap, valid while the glyph string lives.
  const FT_Bitmap *bitmap = nullptr;
  // The glyph's reference in the engine's image cache, released with the glyph string.
  FTC_Node cacheNode = nullptr;
  FTC_Manager cacheManager = nullptr;
  const LineInfo *line = nullptr;
};

// Owns references into the text engine's glyph cache: copies are not allowed.
class GlyphString : private core::NonCopyable {
public:
  GlyphString();
  ~GlyphString();

  // Splits, orders and places the text; needs the implementation set up by the engine first.
  bool layout(const STRING &text, bool rightToLeft, std::uint8_t alignment);

  std::unique_ptr<detail::GlyphStringImpl> impl;
  // Top to bottom.
  std::vector<LineInfo> lines;
  // Line by line, each line in display order.
  std::vector<GlyphInfo> glyphs;
  // The widest line.
  std::int32_t width = 0;
  // From the top of the first line to the bottom of the last.
  std::int32_t height = 0;
  bool multiline = false;
  float lineSpacing = 1.0f;

private:
  // Gives the glyphs' cache references back and empties the lists.
  void releaseGlyphs();
};

} // namespace text_engine
