// Face and size lookup for a glyph string, and glyph loading through the engine's image cache.
#include "text_engine/detail/glyph_string_impl.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "text_engine/detail/text_engine_impl.h"

namespace text_engine::detail {

namespace {

// FreeType's own limit for a pixel size.
constexpr float kLargestSize = 65535.0f;
// ASCII kerning is kept for sizes up to this, for this many sizes of a typeface.
constexpr FT_UInt kKerningKeptUpTo = 512;
// A table takes 128 * 128 * 2 bytes, or 32 KiB, so 16 sizes limit a typeface to 512 KiB of
// kerning.
constexpr std::size_t kKerningSizesKept = 16;
// Marks a pair not measured yet. It has to differ from 0, which is a valid result.
constexpr std::int16_t kUnknownKerning = INT16_MIN;

// Failures are rare: their records stay out of the glyph loop's way.
[[gnu::noinline, gnu::cold]] void logLoadError(FT_Error error) { KLOG_ERROR << "FT: can't load glyph: " << error; }
[[gnu::noinline, gnu::cold]] void logNotBitmap() { KLOG_ERROR << "FT: no bitmap glyph"; }

} // namespace

bool GlyphStringImpl::init(float pixelSize, Typeface *typeface, const std::shared_ptr<TextEngineImpl> &owner) {
  // The truncation to an unsigned size is only defined for sizes FreeType can take.
  if (!(pixelSize >= 1.0f && pixelSize <= kLargestSize)) {
    // NaN ends up here as well, since it fails both comparisons of the negated range.
    KLOG_ERROR << "Invalid text size " << pixelSize;
    return false;
  }
  if (!owner || !owner->ready || typeface == nullptr)
    return false;
  // Must be set before lookUp runs, which locks this pointer and gives up when it is empty.
  engine = owner;
  manager = owner->manager;
  imageCache = owner->imageCache;

  // The cache manager recognises a face by this address, so the Typeface must neither move nor be
  // freed while the manager may still ask for it.
  scaler.face_id = typeface;
  this->typeface = typeface;
  // The fraction is dropped: 12.9 gives 12, and both sizes share the same cached glyphs and
  // kerning table.
  scaler.width = static_cast<FT_UInt>(pixelSize);
  scaler.height = scaler.width;
  // Width and height are whole pixels with this flag set; the resolutions below matter only for
  // sizes in points.
  scaler.pixel = 1;
  scaler.x_res = 72;
  scaler.y_res = 72;
  asciiKerning = nullptr;
  if (scaler.width <= kKerningKeptUpTo) {
    auto &kept = typeface->asciiKerning;
    auto found = kept.find(scaler.width);
    if (found == kept.end() && kept.size() < kKerningSizesKept)
      found = kept.emplace(scaler.width, std::vector<std::int16_t>(128 * 128, kUnknownKerning)).first;
    // With 16 other sizes stored already the pointer stays null and kerning measures each pair
    // anew. Otherwise it stays valid as the map grows, because unordered_map does not move its
    // elements.
    if (found != kept.end())
      asciiKerning = &found->second;
  }
  lookedUp = lookUp();
  return lookedUp;
}

bool GlyphStringImpl::lookUp() {
  // Holding the engine for the whole call keeps its manager from being destroyed during the
  // lookups.
  const auto owner = engine.lock();
  if (!owner || scaler.face_id == nullptr)
    return false;
  // The face and the size belong to the manager, so this class never frees them.
  if (const FT_Error error = FTC_Manager_LookupFace(manager, scaler.face_id, &face); error != 0) {
    KLOG_ERROR << "FTC_Manager_LookupFace error " << error;
    face = nullptr;
    return false;
  }
  if (const FT_Error error = FTC_Manager_LookupSize(manager, &scaler, &size); error != 0) {
    KLOG_ERROR << "FTC_Manager_LookupSize error " << error;
    size = nullptr;
    return false;
  }
  hasKerning = FT_HAS_KERNING(face);

  if (face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_UNICODE)
    return true;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    const FT_CharMap charmap = face->charmaps[i];
    // Platform 0 with encoding 3 and platform 3 with encoding 1 are the Unicode maps for the Basic
    // Multilingual Plane.
    if ((charmap->platform_id == 0 && charmap->encoding_id == 3) ||
        (charmap->platform_id == 3 && charmap->encoding_id == 1)) {
      if (const FT_Error error = FT_Set_Charmap(face, charmap); error != 0) {
        KLOG_ERROR << "FT_Set_Charmap error " << error;
        return false;
      }
      return true;
    }
  }
  // Without a Unicode map the face is still accepted if another map is active, and characters are
  // then looked up in that one.
  return face->charmap != nullptr;
}

FT_UInt GlyphStringImpl::glyphIndexOf(std::uint32_t codePoint) {
  if (face->charmap == nullptr)
    return codePoint;
  if (codePoint < 128 && typeface != nullptr) {
    std::uint32_t &known = typeface->asciiIndex[codePoint];
    // Indices do not depend on size, so every size of the typeface shares this table. A missing
    // character is remembered too, as 0, which differs from the unknown mark.
    if (known == Typeface::kUnknownIndex)
      known = FT_Get_Char_Index(face, codePoint);
    return known;
  }
  return FT_Get_Char_Index(face, codePoint);
}

std::int32_t GlyphStringImpl::kerning(std::uint32_t first, FT_UInt firstIndex, std::uint32_t second,
                                      FT_UInt secondIndex) {
  const auto measure = [&] {
    FT_Vector delta{};
    // A failed query counts as no kerning, so layout goes on with the plain advance.
    if (FT_Get_Kerning(face, firstIndex, secondIndex, FT_KERNING_DEFAULT, &delta) != 0)
      return std::int32_t{0};
    return static_cast<std::int32_t>(delta.x >> 6);
  };
  if (asciiKerning == nullptr || first >= 128 || second >= 128)
    return measure();
  // For 'A' and 'V' the slot is 65 * 128 + 86 = 8406; the largest is 127 * 128 + 127 = 16383, the
  // last one in the table.
  std::int16_t &known = (*asciiKerning)[first * 128 + second];
  if (known == kUnknownKerning)
    known = static_cast<std::int16_t>(measure());
  return known;
}

FT_BitmapGlyph GlyphStringImpl::lookupBitmapGlyph(FT_UInt index, FTC_Node *node) const {
  FT_Glyph glyph = nullptr;
  // The scaler is copied: the cache may keep no pointer into this object.
  FTC_ScalerRec request = scaler;
  // Without a node the glyph is not pinned and a later cache lookup may evict it, so such a caller
  // has to read what it needs at once.
  if (const FT_Error error = FTC_ImageCache_LookupScaler(imageCache, &request, FT_LOAD_RENDER, index, &glyph, node);
      error != 0) {
    logLoadError(error);
    if (node != nullptr)
      *node = nullptr;
    return nullptr;
  }
  if (glyph->format != FT_GLYPH_FORMAT_BITMAP) {
    logNotBitmap();
    // The reference would otherwise pin the glyph in the cache for good.
    if (node != nullptr && *node != nullptr) {
      FTC_Node_Unref(*node, manager);
      *node = nullptr;
    }
    return nullptr;
  }
  return reinterpret_cast<FT_BitmapGlyph>(glyph);
}

bool GlyphStringImpl::loadGlyph(GlyphInfo &glyph) {
  if (face == nullptr || glyph.codePoint <= 0x20)
    return false;
  const FT_UInt index = glyphIndexOf(glyph.codePoint);
  // Index 0 is the font's missing-glyph shape, which is left out rather than drawn.
  if (index == 0)
    return false;
  glyph.glyphIndex = index;

  FTC_Node node = nullptr;
  const FT_BitmapGlyph bitmapGlyph = lookupBitmapGlyph(index, &node);
  if (bitmapGlyph == nullptr)
    return false;
  glyph.left = bitmapGlyph->left;
  glyph.top = bitmapGlyph->top;
  glyph.bitmapWidth = bitmapGlyph->bitmap.width;
  glyph.bitmapRows = bitmapGlyph->bitmap.rows;
  // 16.16 fixed point.
  glyph.advance = static_cast<std::int32_t>(bitmapGlyph->root.advance.x >> 16);
  // Points into the cached glyph, not to a copy. It stays valid only while the node reference
  // stored next is held, and GlyphString::releaseGlyphs gives that reference back.
  glyph.bitmap = &bitmapGlyph->bitmap;
  glyph.cacheNode = node;
  glyph.cacheManager = manager;
  return true;
}

} // namespace text_engine::detail
