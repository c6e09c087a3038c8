// Parsing of ws:// and wss:// URLs and checks of handshake header fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ix::detail {

struct Url {
  bool tls = false;
  std::string host;       // without the brackets of an IPv6 literal
  bool hostIsIp = false;  // an IPv4 or IPv6 literal
  std::string port;       // always set, the scheme's default when the URL names none
  std::string target;     // path and query, at least "/"
  std::string hostHeader; // value of the Host field
};

// The URL, or nothing with a reason in error.
std::optional<Url> parseUrl(std::string_view text, std::string &error);

bool isHeaderName(std::string_view name);
bool isHeaderValue(std::string_view value);
bool isUtf8(std::string_view text);

} // namespace ix::detail
