// The text engine's FreeType library, caches, font files in memory and registered typefaces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include "core/bytestring.h"

namespace text_engine::detail {

// A whole font file in memory.
struct FontData {
  std::uint32_t size = 0;
  // Absent when the size is 0.
  std::unique_ptr<FT_Byte[]> bytes;
};

// Its address is the face identifier the cache manager knows it by.
struct Typeface {
  static constexpr std::uint32_t kUnknownIndex = 0xFFFFFFFFu;

  STRING file;
  std::uint16_t faceNumber = 0;
  std::uint16_t instanceNumber = 0;
  std::shared_ptr<FontData> fontData;
  // Glyph indices of the ASCII characters, found once: the face's character map never changes,
  // even when the cache manager closes and reopens the face.
  std::array<std::uint32_t, 128> asciiIndex = makeUnknown();
  // Kerning in whole pixels between ASCII characters, by pixel size: [first * 128 + second], filled
  // as pairs come up.
  std::unordered_map<std::uint32_t, std::vector<std::int16_t>> asciiKerning;

  bool sameFace(const STRING &otherFile, std::uint16_t face, std::uint16_t instance) const {
    return faceNumber == face && instanceNumber == instance && file == otherFile;
  }

private:
  static std::array<std::uint32_t, 128> makeUnknown() {
    std::array<std::uint32_t, 128> indices;
    indices.fill(kUnknownIndex);
    return indices;
  }
};

// FNV-1a over the four bytes of a typeface id.
struct TypefaceIdHash {
  std::size_t operator()(std::uint32_t id) const noexcept;
};

// The id a (file, face, instance) triple starts from; collisions are resolved by the engine.
std::uint32_t typefaceHash(const STRING &file, std::uint16_t faceNumber, std::uint16_t instanceNumber);

class TextEngineImpl {
public:
  TextEngineImpl();
  ~TextEngineImpl();
  TextEngineImpl(const TextEngineImpl &) = delete;
  TextEngineImpl &operator=(const TextEngineImpl &) = delete;

  // The id for a face, probing from `start` past 0 and past ids other faces hold; `registered`
  // tells whether the face holds the returned id already.
  std::uint32_t findTypefaceId(std::uint32_t start, const STRING &file, std::uint16_t faceNumber,
                               std::uint16_t instanceNumber, bool &registered) const;

  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  FTC_ImageCache imageCache = nullptr;
  // Created with the others; characters are looked up through the face instead.
  FTC_CMapCache charmapCache = nullptr;
  std::unordered_map<STRING, std::shared_ptr<FontData>> fonts;
  std::unordered_map<std::uint32_t, std::shared_ptr<Typeface>, TypefaceIdHash> typefaces;
  bool ready = false;
};

} // namespace text_engine::detail
