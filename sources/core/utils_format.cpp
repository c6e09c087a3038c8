// Checked formatting of one value by an outside format text, and the CRC-32 of level scripts.
#include <array>
#include <cstdio>
#include <cstring>

#include "core/utils.h"

namespace utils {
namespace {

// Formats one number or text by a format that is not known in advance, and computes a checksum
// over bytes. formatValue first walks the whole format, using readField for width and precision,
// and hands it to snprintf only when it holds at most one conversion that fits the value. MaxField
// ties both steps together, as it caps the two fields and sizes the output buffer. crc32 shares
// nothing with the formatting.
constexpr int MaxField = 4095;

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits; false when its value passes MaxField.
bool readField(const char *text, std::size_t length, std::size_t &at) {
  int value = 0;
  while (at < length && isDigit(text[at])) {
    // The limit is tested after each digit, so value never passes 4095 * 10 + 9 and cannot
    // overflow. An empty run of digits passes as well.
    value = value * 10 + (text[at] - '0');
    if (value > MaxField)
      return false;
    ++at;
  }
  return true;
}

} // namespace

// out is emptied first, so a refused format leaves no old text behind; error is written only when
// the result is false.
bool formatValue(const STRING &format, int number, const STRING *text, STRING &out, STRING &error) {
  out.clear();
  const char *f = format.c_str();
  // An embedded NUL would hide the rest of the text from the check but not from the reader.
  const std::size_t length = std::strlen(f);
  if (length != format.length()) {
    error = "the format holds a NUL byte";
    return false;
  }
  char conversion = 0;
  for (std::size_t at = 0; at < length; ++at) {
    if (f[at] != '%')
      continue;
    ++at;
    if (at < length && f[at] == '%')
      continue;
    if (conversion != 0) {
      error = "more than one conversion";
      return false;
    }
    while (at < length && isFlag(f[at]))
      ++at;
    if (!readField(f, length, at)) {
      error = "width out of range";
      return false;
    }
    if (at < length && f[at] == '.') {
      ++at;
      if (!readField(f, length, at)) {
        error = "precision out of range";
        return false;
      }
    }
    if (at >= length) {
      error = "the format ends inside a conversion";
      return false;
    }
    const char c = f[at];
    // strchr would also find the terminating NUL, but c lies before the end of the text. Length
    // modifiers such as "l" are refused here too, since the argument passed below is a plain int.
    const bool numeric = std::strchr("diuxXoc", c) != nullptr;
    if (!numeric && c != 's') {
      error = STRING("conversion not allowed: %") + STRING(&c, 1);
      return false;
    }
    // Both sides true means a number conversion for a text, both false means %s without one;
    // either would make snprintf read the wrong kind of argument.
    if (numeric == (text != nullptr)) {
      error = STRING("conversion %") + STRING(&c, 1) + " does not fit the value";
      return false;
    }
    conversion = c;
  }

  std::array<char, MaxField + 1> buffer{};
  int written = 0;
  // The text was checked above: one conversion of the value's own kind, or none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  if (conversion == 0)
    written = std::snprintf(buffer.data(), buffer.size(), f);
  else if (conversion == 's')
    written = std::snprintf(buffer.data(), buffer.size(), f, text->c_str());
  else if (conversion == 'd' || conversion == 'i' || conversion == 'c')
    written = std::snprintf(buffer.data(), buffer.size(), f, number);
  else
    written = std::snprintf(buffer.data(), buffer.size(), f, static_cast<unsigned>(number));
#pragma GCC diagnostic pop
  if (written < 0) {
    error = "the text could not be formatted";
    return false;
  }
  out = STRING(buffer.data());
  return true;
}

std::uint32_t crc32(const void *bytes, std::size_t length) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      // Eight shifts turn a byte value into its table entry: 128 has become 1 after seven, and the
      // eighth gives 0xEDB88320.
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // With a zero start, leading zero bytes leave the register at 0.
  std::uint32_t crc = 0;
  if (!bytes)
    return crc;
  const auto *p = static_cast<const std::uint8_t *>(bytes);
  for (std::size_t i = 0; i < length; ++i)
    crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

} // namespace utils
