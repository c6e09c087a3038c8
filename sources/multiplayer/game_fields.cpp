/*
 * Converts game values to the integer fields of network messages and back, and checks shared keys
 * and texts before they travel. Floats pass through saturating conversions, because casting NaN or
 * an out-of-range float to an integer is undefined in C++. Scaled amounts lose what lies below a
 * thousandth on the way out, so a round trip is close but not exact. The functions keep no state
 * and can be called in any order.
 */
#include "multiplayer/game_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace multiplayer::game_fields {

namespace {

// Truncation toward zero with the ends of int32 for what lies beyond it.
std::int32_t fieldTruncateSaturated(float value) {
  // Tested first, because NaN fails both comparisons below and would reach the cast.
  if (std::isnan(value))
    return 0;
  // The largest int32, 2147483647, has no exact float, so the test uses the next power of two,
  // which does.
  if (value >= 2147483648.0f)
    return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f)
    return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(value);
}

} // namespace

std::int32_t position(float value) { return fieldTruncateSaturated(value); }

std::int32_t signedFixed(float value) {
  // The cut comes after scaling: 2.5 gives 2500, and -0.0015 gives -1.
  const float product = value * 1000.0f;
  return fieldTruncateSaturated(product);
}

std::uint32_t unsignedFixed(float value) {
  const float product = value * 1000.0f;
  if (std::isnan(product) || product <= 0.0f)
    return 0;
  if (product >= 4294967296.0f)
    return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(product);
}

// The division runs in double and is rounded to float once at the end: 1500 gives 1.5.
float fromSignedFixed(std::int32_t value) { return float(value / 1000.0); }
float fromUnsignedFixed(std::uint32_t value) { return float(value / 1000.0); }
float impulseFromFixed(std::int32_t value) { return float(value * 0.001); }

// With own 1, extra 2, command 8 and parameter 5 the word is 0x05080201; splitDirection takes the
// same bytes apart again.
std::uint32_t composeDirection(const DirectionWord &word) {
  return std::uint32_t(word.own) | std::uint32_t(word.extra) << 8 | std::uint32_t(word.command) << 16 |
         std::uint32_t(word.parameter) << 24;
}

DirectionWord splitDirection(std::uint32_t direction) {
  return DirectionWord{std::uint8_t(direction), std::uint8_t(direction >> 8), std::uint8_t(direction >> 16),
                       std::uint8_t(direction >> 24)};
}

std::int32_t stunCode(std::int32_t milliseconds) {
  // The upper limit keeps the tenths within one byte, 25500 / 100 being 255. A time of 1250 gives
  // 12 * 256 + 8 = 3080, and the remaining 50 ms are dropped.
  const std::int32_t clamped = std::clamp(milliseconds, 0, 25500);
  return clamped / 100 * 256 + Stun;
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = std::uint8_t(text[i]);
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes C0 and C1 could only begin overlong forms, so they fall to the final else, as do
    // stray continuation bytes and F5 upwards.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      point = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      point = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      point = c & 0x07u;
    } else {
      return false;
    }
    // The lead byte and its continuation bytes must all fit in the rest of the text, which keeps
    // the reads below inside the view.
    if (n - i <= extra)
      return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = std::uint8_t(text[i + k]);
      if ((next & 0xC0u) != 0x80u)
        return false;
      // Each continuation byte adds six bits: E2 82 AC grows from 2 to 0x82 and then to 0x20AC.
      point = point << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and points beyond U+10FFFF.
    if ((extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// The limit counts bytes, not characters, and includes the prefix. The prefix alone passes as a
// key.
bool sharedKeyAllowed(std::string_view key) {
  return key.size() <= SharedKeyLimit && key.starts_with(SharedKeyPrefix) && validUtf8(key);
}

bool sharedTextAllowed(std::string_view value) { return value.size() <= SharedTextLimit && validUtf8(value); }

} // namespace multiplayer::game_fields
