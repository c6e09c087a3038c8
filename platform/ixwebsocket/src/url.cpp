// Parsing of ws:// and wss:// URLs and checks of handshake header fields.
#include "url.h"

#include <arpa/inet.h>

#include <cstdint>

namespace ix::detail {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

} // namespace

std::optional<Url> parseUrl(std::string_view text, std::string &error) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) {
      error = "Invalid URL: it holds a space or a control character";
      return std::nullopt;
    }
  }
  Url url;
  size_t sep = text.find("://");
  std::string scheme;
  if (sep != std::string_view::npos) {
    for (char c : text.substr(0, sep))
      scheme += lower(c);
  }
  if (scheme == "ws") {
    url.tls = false;
  } else if (scheme == "wss") {
    url.tls = true;
  } else {
    error = "Invalid URL '" + std::string(text) + "': the scheme must be ws:// or wss://";
    return std::nullopt;
  }
  // sep is a real position here: without "://" the scheme stays empty and has been refused above.
  std::string_view rest = text.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (tail.find('#') != std::string_view::npos) {
    error = "Invalid URL '" + std::string(text) + "': a WebSocket URL has no fragment";
    return std::nullopt;
  }
  if (authority.find('@') != std::string_view::npos) {
    error = "Invalid URL '" + std::string(text) + "': user information is not supported";
    return std::nullopt;
  }

  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      error = "Invalid URL '" + std::string(text) + "': unterminated IPv6 address";
      return std::nullopt;
    }
    // For "[::1]:8443" close is 4, so the host becomes "::1" without its brackets and ":8443" is
    // left for the port.
    url.host = std::string(authority.substr(1, close - 1));
    in6_addr addr;
    if (inet_pton(AF_INET6, url.host.c_str(), &addr) != 1) {
      error = "Invalid URL '" + std::string(text) + "': bad IPv6 address";
      return std::nullopt;
    }
    url.hostIsIp = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        error = "Invalid URL '" + std::string(text) + "': bad host";
        return std::nullopt;
      }
      portText = after.substr(1);
      if (portText.empty()) {
        error = "Invalid URL '" + std::string(text) + "': empty port";
        return std::nullopt;
      }
    }
  } else {
    size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) {
        error = "Invalid URL '" + std::string(text) + "': empty port";
        return std::nullopt;
      }
    }
    for (char c : url.host) {
      if (!isHostChar(c)) {
        error = "Invalid URL '" + std::string(text) + "': bad host name";
        return std::nullopt;
      }
    }
    in_addr addr;
    // Only a full dotted IPv4 form counts as an address; a short one such as "127.1" is treated as
    // a name.
    url.hostIsIp = inet_pton(AF_INET, url.host.c_str(), &addr) == 1;
  }
  if (url.host.empty()) {
    error = "Invalid URL '" + std::string(text) + "': no host";
    return std::nullopt;
  }

  if (!portText.empty()) {
    uint32_t port = 0;
    for (char c : portText) {
      // Testing the value before multiplying keeps it at 655359 or less, so it cannot overflow
      // however many digits follow. 70000 merely lies out of range, which sends a bad character to
      // the same error as a number that is too large.
      if (c < '0' || c > '9' || port > 65535) {
        port = 70000;
        break;
      }
      port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port == 0 || port > 65535) {
      error = "Invalid URL '" + std::string(text) + "': bad port";
      return std::nullopt;
    }
    // Writing the number back drops leading zeros: "0443" becomes "443" and so equals the wss
    // default below.
    url.port = std::to_string(port);
  }
  const std::string defaultPort = url.tls ? "443" : "80";
  if (url.port.empty())
    url.port = defaultPort;

  // Only an IPv6 host can hold a colon here, and it needs its brackets back. The port is added
  // only when it differs from the scheme's default: 8443 with wss is shown, 443 is not.
  url.hostHeader = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  if (url.port != defaultPort)
    url.hostHeader += ":" + url.port;

  if (tail.empty()) {
    url.target = "/";
  } else if (tail.front() == '?') {
    // A request target has to begin with a slash, so "?x=1" becomes "/?x=1".
    url.target = "/" + std::string(tail);
  } else {
    url.target = std::string(tail);
  }
  return url;
}

bool isHeaderName(std::string_view name) {
  if (name.empty())
    return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) {
      switch (c) {
      case '!':
      case '#':
      case '$':
      case '%':
      case '&':
      case '\'':
      case '*':
      case '+':
      case '-':
      case '.':
      case '^':
      case '_':
      case '`':
      case '|':
      case '~': ok = true; break;
      default: break;
      }
    }
    if (!ok)
      return false;
  }
  return true;
}

// An empty value passes, as do tabs and bytes from 0x80 up; line breaks and other control
// characters do not.
bool isHeaderValue(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f)
      return false;
  }
  return true;
}

// Empty text is valid. The lead byte gives the length and the top bits, and each continuation byte
// adds six more: E2 82 AC goes from 0x2 through 0x82 to 0x20AC. C0 80 yields 0 from two bytes and
// is refused as overlong.
bool isUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read.
    if (n - i < len)
      return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xc0) != 0x80)
        return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
}

} // namespace ix::detail
