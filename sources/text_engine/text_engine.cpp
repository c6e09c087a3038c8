// The text engine component: typeface registration and text rendering.
#include "text_engine/text_engine.h"

#include <new>

#include "core/fstream.h"
#include "core/locale.h"
#include "core/log.h"
#include "text_engine/detail/glyph_string_impl.h"
#include "text_engine/detail/text_engine_impl.h"

namespace text_engine {

// Registers faces of font files under numeric ids and turns text into laid-out glyph strings.
// typeface() loads a file's bytes once and stores a record that shares them; render() finds that
// record by id, so a face must be registered before text can use it. Both work on one shared
// implementation object, which is also handed to each glyph string's init().
TextEngine::TextEngine() : d_(std::make_shared<detail::TextEngineImpl>()) {}

TextEngine::~TextEngine() = default;

bool TextEngine::initialize(const core::EngineDelegate &) { return d_->ready; }

std::uint32_t TextEngine::typeface(const STRING &file, std::uint16_t faceNumber, std::uint16_t instanceNumber) {
  // Two fonts never answer for each other, even when their hashes meet.
  bool registered = false;
  // An id comes back for a new face too; its record is stored under that id only at the end, so a
  // failed load registers nothing.
  const std::uint32_t id = d_->findTypefaceId(detail::typefaceHash(file, faceNumber, instanceNumber), file, faceNumber,
                                              instanceNumber, registered);
  if (registered)
    return id;

  std::shared_ptr<detail::FontData> fontData;
  // Faces of one file share its bytes: asking for face 0 and then face 1 reads the file once.
  if (const auto known = d_->fonts.find(file); known != d_->fonts.end()) {
    fontData = known->second;
  } else {
    FSTREAM stream(file, "rb");
    if (!stream.isOpen()) {
      KLOG_ERROR << "Can't open font file: " << file;
      return 0;
    }
    auto data = std::make_shared<detail::FontData>();
    data->size = stream.size();
    // An empty file skips the read and is still registered, while a failed allocation or a short
    // read returns 0 before anything is stored.
    if (data->size > 0) {
      data->bytes.reset(new (std::nothrow) FT_Byte[data->size]);
      if (!data->bytes || stream.read(data->bytes.get(), data->size) != data->size) {
        KLOG_ERROR << "Failed to read font file '" << file << "'";
        return 0;
      }
    }
    stream.close();
    d_->fonts.emplace(file, data);
    fontData = std::move(data);
  }

  auto record = std::make_shared<detail::Typeface>();
  record->file = file;
  record->faceNumber = faceNumber;
  record->instanceNumber = instanceNumber;
  record->fontData = std::move(fontData);
  d_->typefaces.emplace(id, std::move(record));
  return id;
}

std::shared_ptr<GlyphString> TextEngine::render(const STRING &text, const RenderOptions &options) {
  const auto found = d_->typefaces.find(options.typeface);
  if (found == d_->typefaces.end()) {
    KLOG_ERROR << "No typeface found for id == " << options.typeface;
    return {};
  }

  // Without a locale instance the text is laid out left to right.
  const core::Locale *locale = core::Locale::instancePtr();
  const bool rightToLeft = locale != nullptr && locale->rightToLeft();

  auto glyphs = std::make_shared<GlyphString>();
  glyphs->lineSpacing = options.lineSpacing;
  if (!glyphs->impl->init(options.size, found->second.get(), d_)) {
    KLOG_ERROR << "Failed to render string";
    return {};
  }
  if (!glyphs->layout(text, rightToLeft, options.alignment)) {
    KLOG_ERROR << "Failed to render string";
    return {};
  }
  return glyphs;
}

} // namespace text_engine
