// libFuzzer target: any text as a WebSocket URL and as handshake header names and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 16)
    return 0;
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  std::string error;
  const auto url = ix::detail::parseUrl(text, error);
  if (url) {
    if (!error.empty() || url->host.empty() || url->port.empty() || url->target.empty() || url->target[0] != '/' ||
        url->hostHeader.empty())
      std::abort();
    for (char c : url->port)
      if (c < '0' || c > '9')
        std::abort();
    // What goes into the request line and the Host field can't break out of them.
    for (char c : url->target + url->hostHeader)
      if (c == '\r' || c == '\n' || c == ' ' || c == '\0')
        std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  // The text split at its first colon, as a header field.
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (ix::detail::isHeaderName(name) && name.find_first_of(" \t\r\n:") != std::string_view::npos)
    std::abort();
  if (ix::detail::isHeaderValue(value) && value.find_first_of("\r\n") != std::string_view::npos)
    std::abort();
  ix::detail::isUtf8(text);
  return 0;
}
