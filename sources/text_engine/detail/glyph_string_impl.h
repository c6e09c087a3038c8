// The FreeType side of one glyph string: scaler, face, size and glyph loading through the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include "text_engine/glyph_string.h"

namespace text_engine::detail {

class TextEngineImpl;
struct Typeface;

class GlyphStringImpl {
public:
  // Looks up the face and the size, and selects a Unicode character map when the face has one.
  bool init(float size, Typeface *typeface, const std::shared_ptr<TextEngineImpl> &engine);

  // Finds the face and the size in the cache manager again: another face's lookup may have
  // closed them since. Selects a Unicode character map.
  bool lookUp();

  // Fills the glyph's index, metrics, bitmap and cache reference from its code point.
  bool loadGlyph(GlyphInfo &glyph);

  // The face's glyph for a character: 0 when it has none. Without a character map the code
  // point is the index.
  FT_UInt glyphIndexOf(std::uint32_t codePoint);

  // The horizontal kerning in whole pixels between two glyphs, given with their characters.
  std::int32_t kerning(std::uint32_t first, FT_UInt firstIndex, std::uint32_t second, FT_UInt secondIndex);

  // The rendered bitmap glyph of an index from the image cache, or null (logged). With a node
  // the caller owns a reference that keeps the glyph alive.
  FT_BitmapGlyph lookupBitmapGlyph(FT_UInt index, FTC_Node *node) const;

  FTC_ScalerRec scaler{};
  // Weak: a glyph string that outlives the engine must not touch its freed caches.
  std::weak_ptr<TextEngineImpl> engine;
  FT_Face face = nullptr;
  FT_Size size = nullptr;
  Typeface *typeface = nullptr;
  // The typeface's ASCII kerning at this size, when kept.
  std::vector<std::int16_t> *asciiKerning = nullptr;
  bool hasKerning = false;
  // Set up by init for the layout's use; not part of the cached state.
  FTC_ImageCache imageCache = nullptr;
  FTC_Manager manager = nullptr;
  // Set by a successful init: the layout that follows it at once need not look up again.
  bool lookedUp = false;
};

} // namespace text_engine::detail
