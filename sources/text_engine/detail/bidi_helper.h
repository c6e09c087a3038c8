// Splits UTF-8 text into paragraphs and brings right-to-left ones into display order, shaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include "core/bytestring.h"

namespace text_engine::detail {

class BidiHelper {
public:
  // level: UBIDI_DEFAULT_RTL or UBIDI_DEFAULT_LTR, the direction of paragraphs without strong
  // characters. No lines means failure.
  BidiHelper(const STRING &text, std::uint8_t level);

  // Appends the reordered, mirrored and Arabic-shaped form of one line.
  bool writeReordered(UBiDi *line);

  // For text the bidirectional step would leave as it is (well-formed UTF-8, no right-to-left or
  // explicit directional character, every paragraph left-to-right at `level`): the byte ranges of
  // its paragraphs, separators included, as the lines would hold them. False when the text needs
  // the full step.
  static bool leftToRightParagraphs(const STRING &text, std::uint8_t level,
                                    std::vector<std::pair<std::size_t, std::size_t>> &paragraphs);

  // One per non-empty paragraph, in paragraph order, each in display order.
  std::vector<icu::UnicodeString> lines;
};

} // namespace text_engine::detail
