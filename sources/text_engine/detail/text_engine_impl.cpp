// FreeType set-up and tear-down, and the face requester that opens typefaces from memory.
#include "text_engine/detail/text_engine_impl.h"

#include "core/log.h"

namespace text_engine::detail {

namespace {

constexpr std::uint32_t kGoldenRatio = 0x9E3779B9u;

std::uint32_t fnv1a(const unsigned char *bytes, std::size_t count) {
  std::uint32_t v = 0x811C9DC5u;
  for (std::size_t i = 0; i < count; ++i) {
    v ^= bytes[i];
    v *= 0x01000193u;
  }
  return v;
}

std::uint32_t combine(std::uint32_t id, std::uint16_t number) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(number & 0xFF), static_cast<unsigned char>(number >> 8)};
  const std::uint32_t v = fnv1a(bytes, sizeof bytes);
  return id ^ (v + kGoldenRatio + (id << 6) + (id >> 2));
}

// The cache manager asks for a face it does not hold; the face identifier is the Typeface.
FT_Error requestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer, FT_Face *face) {
  const auto *typeface = static_cast<const Typeface *>(faceId);
  const FontData *data = typeface->fontData.get();
  if (data == nullptr || data->size == 0 || !data->bytes)
    return 1;

  // Face index -1 only checks that the data is a font FreeType understands.
  FT_Face probe = nullptr;
  if (FT_New_Memory_Face(library, data->bytes.get(), static_cast<FT_Long>(data->size), -1, &probe) != 0) {
    if (probe != nullptr)
      FT_Done_Face(probe);
    return 1;
  }
  FT_Done_Face(probe);

  const FT_Long index = static_cast<FT_Long>(typeface->instanceNumber) * 65536 + typeface->faceNumber;
  const FT_Error error = FT_New_Memory_Face(library, data->bytes.get(), static_cast<FT_Long>(data->size), index, face);
  if (error != 0)
    return error;

  const FT_Face f = *face;
  KLOG_DEBUG << "Font: " << typeface->file;
  KLOG_DEBUG << "Faces in font: " << f->num_faces;
  KLOG_DEBUG << "Glyphs in font: " << f->num_glyphs;
  KLOG_DEBUG << "Charmaps in font: " << f->num_charmaps;
  for (FT_Int i = 0; i < f->num_charmaps; ++i) {
    KLOG_DEBUG << "Charmap (" << i << "), encoding == " << f->charmaps[i]->encoding_id
               << ", platform == " << f->charmaps[i]->platform_id;
  }
  return 0;
}

} // namespace

std::size_t TypefaceIdHash::operator()(std::uint32_t id) const noexcept {
  const unsigned char bytes[4] = {static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8),
                                  static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24)};
  return fnv1a(bytes, sizeof bytes);
}

std::uint32_t typefaceHash(const STRING &file, std::uint16_t faceNumber, std::uint16_t instanceNumber) {
  std::uint32_t id = file.hash() + kGoldenRatio;
  id = combine(id, faceNumber);
  return combine(id, instanceNumber);
}

// Records are never removed, so the probe finds the same id for a face every time.
std::uint32_t TextEngineImpl::findTypefaceId(std::uint32_t start, const STRING &file, std::uint16_t faceNumber,
                                             std::uint16_t instanceNumber, bool &registered) const {
  std::uint32_t id = start;
  for (;; ++id) {
    // 0 is the failure value.
    if (id == 0)
      continue;
    const auto found = typefaces.find(id);
    if (found == typefaces.end()) {
      registered = false;
      return id;
    }
    if (found->second->sameFace(file, faceNumber, instanceNumber)) {
      registered = true;
      return id;
    }
  }
}

TextEngineImpl::TextEngineImpl() {
  if (FT_Init_FreeType(&library) != 0) {
    KLOG_ERROR << "FreeType: Can't init FT";
    library = nullptr;
    return;
  }
  if (FTC_Manager_New(library, 0, 0, 0, requestFace, nullptr, &manager) != 0) {
    KLOG_ERROR << "FreeType: Can't init cache manager";
    manager = nullptr;
    return;
  }
  if (FTC_ImageCache_New(manager, &imageCache) != 0) {
    KLOG_ERROR << "FreeType: Can't init glyph cache";
    imageCache = nullptr;
    return;
  }
  if (FTC_CMapCache_New(manager, &charmapCache) != 0) {
    KLOG_ERROR << "FreeType: Can't init charmap cache";
    charmapCache = nullptr;
    return;
  }
  ready = true;
}

// The manager closes the faces that still point into the font data, so it goes first.
TextEngineImpl::~TextEngineImpl() {
  if (manager != nullptr)
    FTC_Manager_Done(manager);
  if (library != nullptr)
    FT_Done_FreeType(library);
  typefaces.clear();
  fonts.clear();
}

} // namespace text_engine::detail
