// libFuzzer target: any format text with any number or text through the checked one-value formatter.
// Input: one byte (bit 0: the value is a text), a little-endian int, then the format, a 0x01 byte and
// the text value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bytestring.h"
#include "core/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 5 || size > 1 << 16)
    return 0;
  const bool isText = (data[0] & 1) != 0;
  const int number = int(std::uint32_t(data[1]) | std::uint32_t(data[2]) << 8 | std::uint32_t(data[3]) << 16 |
                         std::uint32_t(data[4]) << 24);
  const std::string rest(reinterpret_cast<const char *>(data + 5), size - 5);
  const std::size_t split = rest.find('\x01');
  const std::string formatText = rest.substr(0, split);
  const std::string valueText = split == std::string::npos ? std::string() : rest.substr(split + 1);

  const STRING format(formatText.data(), unsigned(formatText.size()));
  const STRING text(valueText.c_str());
  STRING out("stale");
  STRING error;
  const bool accepted = utils::formatValue(format, number, isText ? &text : nullptr, out, error);
  if (accepted) {
    // Nothing that reads another argument or writes memory may pass: every conversion is plain and
    // there is at most one, of the value's kind.
    if (formatText.find('\0') != std::string::npos || out.length() > 4095)
      std::abort();
    int conversions = 0;
    for (std::size_t at = 0; at < formatText.size(); ++at) {
      if (formatText[at] != '%')
        continue;
      if (++at < formatText.size() && formatText[at] == '%')
        continue;
      while (at < formatText.size() && std::strchr("-+ #0123456789.", formatText[at]))
        ++at;
      if (at >= formatText.size())
        std::abort();
      const char c = formatText[at];
      if (!std::strchr(isText ? "s" : "diuxXoc", c))
        std::abort();
      ++conversions;
    }
    if (conversions > 1)
      std::abort();
  } else if (out.length() != 0 || error.length() == 0) {
    std::abort();
  }
  return 0;
}
