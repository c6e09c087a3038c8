// Paragraph split, bidirectional reordering, mirroring and Arabic shaping over ICU.
#include "text_engine/detail/bidi_helper.h"

#include <memory>

#include <unicode/uchar.h>
#include <unicode/ushape.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include "core/log.h"

namespace text_engine::detail {

namespace {

// Turns UTF-8 text into lines ready for display, one per paragraph, with ICU doing the ordering.
// leftToRightParagraphs is a quick scan that yields byte ranges when the text needs no reordering;
// when it returns false, the caller constructs a BidiHelper instead. The constructor converts the
// text to UTF-16, analyses it as a whole and cuts it into paragraphs. Purely left-to-right ones
// are copied, and the others go through writeReordered, which reorders and mirrors first and
// shapes Arabic letters afterwards.
struct BidiCloser {
  void operator()(UBiDi *bidi) const { ubidi_close(bidi); }
};
using BidiHolder = std::unique_ptr<UBiDi, BidiCloser>;

// Shaping runs on text that is already in visual order, so ICU has to be told that, or it would
// join letters with the wrong neighbours.
constexpr std::uint32_t kShapeOptions = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_VISUAL_LTR;

// Bidirectional classes that can make any level odd or open an embedding.
bool needsFullStep(UCharDirection direction) {
  // European digits are absent on purpose of the result: without right-to-left characters they
  // keep the base level of a left-to-right paragraph.
  switch (direction) {
  case U_RIGHT_TO_LEFT:
  case U_RIGHT_TO_LEFT_ARABIC:
  case U_ARABIC_NUMBER:
  case U_LEFT_TO_RIGHT_EMBEDDING:
  case U_LEFT_TO_RIGHT_OVERRIDE:
  case U_RIGHT_TO_LEFT_EMBEDDING:
  case U_RIGHT_TO_LEFT_OVERRIDE:
  case U_POP_DIRECTIONAL_FORMAT:
  case U_LEFT_TO_RIGHT_ISOLATE:
  case U_RIGHT_TO_LEFT_ISOLATE:
  case U_FIRST_STRONG_ISOLATE:
  case U_POP_DIRECTIONAL_ISOLATE: return true;
  default: return false;
  }
}

inline UCharDirection directionOf(UChar32 c) {
  if (c < 0x80) {
    // ASCII: letters are strong left-to-right, five controls separate paragraphs, nothing else matters here.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      return U_LEFT_TO_RIGHT;
    if (c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E))
      return U_BLOCK_SEPARATOR;
    return U_OTHER_NEUTRAL;
  }
  // This also finds the separators beyond ASCII, such as U+0085 and U+2029.
  return u_charDirection(c);
}

} // namespace

bool BidiHelper::leftToRightParagraphs(const STRING &text, std::uint8_t level,
                                       std::vector<std::pair<std::size_t, std::size_t>> &paragraphs) {
  // After a false return the list may still hold the paragraphs found before the scan gave up, so
  // callers must not use it then.
  paragraphs.clear();
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.c_str());
  const auto length = static_cast<std::int32_t>(text.length());
  if (length <= 0)
    return false;
  // Under a right-to-left default a paragraph is left-to-right only through a strong character.
  const bool needStrong = level == UBIDI_DEFAULT_RTL;
  bool strong = false;
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = bytes[i];
    if (c < 0x80) {
      ++i;
    } else {
      U8_NEXT(bytes, i, length, c);
      if (c < 0)
        return false; // ill-formed: the conversion's replacement characters decide
    }
    const UCharDirection direction = directionOf(c);
    if (direction == U_LEFT_TO_RIGHT) {
      strong = true;
      continue;
    }
    if (needsFullStep(direction))
      return false;
    // A separator ends its paragraph unless it is the last character; CR LF counts as one.
    if (direction != U_BLOCK_SEPARATOR || i >= length || (c == 0x0D && bytes[i] == 0x0A))
      continue;
    // With a right-to-left default, "abc\n123" fails although its first paragraph is fine: the
    // range 0 to 4 is stored, strong is reset, and the digits never set it again, so the check
    // after the loop returns false.
    if (needStrong && !strong)
      return false;
    // For "ab\r\ncd" the CR is passed over because an LF follows, the LF closes the range 0 to 4,
    // and the rest becomes 4 to 6. The text "ab\n" stays a single range, 0 to 3.
    paragraphs.emplace_back(start, i);
    start = i;
    strong = false;
  }
  if (needStrong && !strong)
    return false;
  paragraphs.emplace_back(start, length);
  if (paragraphs.size() > 1) {
    KLOG_DEBUG << "Multiline";
  }
  return true;
}

BidiHelper::BidiHelper(const STRING &text, std::uint8_t level) {
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.c_str(), static_cast<std::int32_t>(text.length())));
  const std::int32_t n = source.length();

  UErrorCode error = U_ZERO_ERROR;
  BidiHolder paragraph(ubidi_openSized(n, n, &error));
  if (U_FAILURE(error) || !paragraph) {
    KLOG_DEBUG << "ICU: ubidi_openSized error: " << u_errorName(error);
    return;
  }
  // ICU keeps a pointer to these characters rather than a copy, so source must stay unchanged and
  // outlive the paragraph object.
  ubidi_setPara(paragraph.get(), source.getBuffer(), n, level, nullptr, &error);
  if (U_FAILURE(error)) {
    KLOG_ERROR << "ICU: ubidi_setPara error: " << u_errorName(error);
    return;
  }

  const std::int32_t count = ubidi_countParagraphs(paragraph.get());
  if (count > 1) {
    KLOG_DEBUG << "Multiline";
  }

  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t start = 0;
    std::int32_t limit = 0;
    // These offsets count UTF-16 units, unlike the byte ranges of leftToRightParagraphs.
    ubidi_getParagraphByIndex(paragraph.get(), i, &start, &limit, nullptr, &error);
    if (U_FAILURE(error)) {
      KLOG_ERROR << "ICU: ubidi_getParagraphByIndex error: " << u_errorName(error);
      return;
    }
    if (limit == 0)
      continue;

    BidiHolder line(ubidi_openSized(limit - start, 0, &error));
    if (U_FAILURE(error) || !line) {
      lines.clear();
      return;
    }
    if (level == UBIDI_DEFAULT_RTL)
      ubidi_setReorderingMode(line.get(), UBIDI_REORDER_INVERSE_NUMBERS_AS_L);
    // The line object refers to data of the paragraph object, which must stay open and unaltered
    // while the line is in use.
    ubidi_setLine(paragraph.get(), start, limit, line.get(), &error);
    if (U_FAILURE(error)) {
      KLOG_ERROR << "ICU: ubidi_setLine error: " << u_errorName(error);
      // Lines made so far are dropped, because an empty list is what signals failure and a shorter
      // one would pass for the whole text.
      lines.clear();
      return;
    }

    const UBiDiDirection direction = ubidi_getDirection(line.get());
    if (direction == UBIDI_RTL || direction == UBIDI_MIXED) {
      if (!writeReordered(line.get())) {
        KLOG_ERROR << "ICU: writeReordered error";
        lines.clear();
        return;
      }
    } else {
      // The separator at the paragraph's end stays with it.
      lines.emplace_back(source, start, limit - start);
    }
  }
}

bool BidiHelper::writeReordered(UBiDi *line) {
  const std::int32_t m = ubidi_getLength(line);
  // Mirroring swaps characters one for one and neither option inserts any, so m units are enough.
  // At least one is allocated so that the pointer is not null.
  std::vector<UChar> buffer(static_cast<std::size_t>(m > 0 ? m : 1));
  UErrorCode error = U_ZERO_ERROR;
  const std::int32_t written =
      ubidi_writeReordered(line, buffer.data(), m, UBIDI_DO_MIRRORING | UBIDI_KEEP_BASE_COMBINING, &error);
  // A result that fills the buffer leaves no room for a terminator, which ICU reports as a
  // warning; U_FAILURE lets warnings pass.
  if (U_FAILURE(error)) {
    KLOG_ERROR << "ICU: ubidi_writeReordered error: " << u_errorName(error);
    return false;
  }

  // Shaping may join letters (lam with alef), so the length is measured first.
  const std::int32_t shapedLength = u_shapeArabic(buffer.data(), written, nullptr, 0, kShapeOptions, &error);
  // Measuring into a buffer of size 0 is expected to overflow, so here that error is the good
  // outcome and anything else ends the call.
  if (error != U_BUFFER_OVERFLOW_ERROR) {
    KLOG_ERROR << "ICU: u_shapeArabic 0 error: " << u_errorName(error);
    return false;
  }
  // ICU functions return at once when handed a failure code, so the second call would do nothing
  // without this reset.
  error = U_ZERO_ERROR;

  icu::UnicodeString shaped;
  // The string is open for direct writing from here and must not be used until releaseBuffer
  // closes it, which is why the failure path below also calls it, with length 0.
  UChar *target = shaped.getBuffer(shapedLength);
  if (target == nullptr) {
    KLOG_ERROR << "ICU: memory error";
    return false;
  }
  u_shapeArabic(buffer.data(), written, target, shapedLength, kShapeOptions, &error);
  if (U_FAILURE(error)) {
    shaped.releaseBuffer(0);
    KLOG_ERROR << "ICU: u_shapeArabic 1 error: " << u_errorName(error);
    return false;
  }
  shaped.releaseBuffer(shapedLength);
  lines.push_back(std::move(shaped));
  return true;
}

} // namespace text_engine::detail
