// ICE server URLs ("stun:", "turn:", "turns:") parsed into host, port, credentials and transport.
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "rtc/configuration.hpp"

namespace rtc {
namespace {

// Turns an ICE server URL into the fields of IceServer, or throws std::invalid_argument with the
// URL in its message. The constructor takes off the scheme, then the query, then the credentials,
// and what remains is host and port. The order matters, since each step removes its part before
// the next searches for its own separator. Scheme and parameters are compared in lower case, while
// credentials and host keep their case.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Decodes in one pass: "%2541" gives "%41", which is not decoded again. A "%" without two hex
// digits after it, as in "50%", is kept as it is.
std::string percentDecode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
        std::isxdigit((unsigned char)text[i + 2])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

uint16_t parsePort(const std::string &text, const std::string &url) {
  // At most five digits keep the value within what stoul can hold, so the range check below
  // decides the rest: "65535" passes, "65536" and "0" throw.
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
    throw std::invalid_argument("Invalid port in ICE server URL: " + url);
  unsigned long value = std::stoul(text);
  if (value == 0 || value > 65535)
    throw std::invalid_argument("Invalid port in ICE server URL: " + url);
  return static_cast<uint16_t>(value);
}

} // namespace

IceServer::IceServer(const std::string &url) {
  auto colon = url.find(':');
  if (colon == std::string::npos)
    throw std::invalid_argument("Invalid ICE server URL: " + url);
  std::string scheme = lower(url.substr(0, colon));
  std::string rest = url.substr(colon + 1);
  if (rest.rfind("//", 0) == 0)
    rest.erase(0, 2);

  bool tls = false;
  if (scheme == "stun") {
    type = Type::Stun;
  } else if (scheme == "turn") {
    type = Type::Turn;
  } else if (scheme == "turns") {
    type = Type::Turn;
    tls = true;
  } else if (scheme == "stuns") {
    throw std::invalid_argument("STUN over TLS is not supported: " + url);
  } else {
    throw std::invalid_argument("Unknown ICE server protocol in URL: " + url);
  }

  std::string transport;
  if (auto query = rest.find('?'); query != std::string::npos) {
    std::string params = rest.substr(query + 1);
    rest.erase(query);
    size_t start = 0;
    // The condition lets start equal the size, as after "transport=udp&", where both are 14; the
    // last parameter is then empty and skipped.
    while (start <= params.size()) {
      size_t end = params.find('&', start);
      std::string param = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (lower(param.substr(0, 10)) == "transport=")
        transport = lower(param.substr(10));
      else if (!param.empty())
        throw std::invalid_argument("Unknown parameter in ICE server URL: " + url);
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
  }
  if (!transport.empty() && transport != "udp" && transport != "tcp")
    throw std::invalid_argument("Unknown transport in ICE server URL: " + url);
  if (type == Type::Stun && transport == "tcp")
    throw std::invalid_argument("STUN over TCP is not supported: " + url);
  if (tls && transport == "udp")
    throw std::invalid_argument("TURN over TLS needs TCP: " + url);
  relayType = tls ? RelayType::TurnTls : transport == "tcp" ? RelayType::TurnTcp : RelayType::TurnUdp;

  // The last "@" ends the credentials and the first ":" splits them, so "a@b:c:d@host" gives user
  // "a@b" and password "c:d". Splitting before decoding lets "%3A" stand for a colon in the user
  // name.
  if (auto at = rest.rfind('@'); at != std::string::npos) {
    std::string user = rest.substr(0, at);
    rest.erase(0, at + 1);
    auto sep = user.find(':');
    username = percentDecode(user.substr(0, sep));
    if (sep != std::string::npos)
      password = percentDecode(user.substr(sep + 1));
  }

  port = tls ? 5349 : 3478;
  bool bracketed = !rest.empty() && rest[0] == '[';
  if (bracketed) {
    auto close = rest.find(']');
    if (close == std::string::npos)
      throw std::invalid_argument("Invalid IPv6 host in ICE server URL: " + url);
    // For "[::1]:3479" the closing bracket is at 4, giving host "::1" and then port 3479.
    hostname = rest.substr(1, close - 1);
    std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':')
        throw std::invalid_argument("Invalid ICE server URL: " + url);
      port = parsePort(after.substr(1), url);
    }
  } else {
    // With no colon, sep is npos and the whole rest is the host. A bare "::1" splits into host ":"
    // and port 1, and the check below rejects that host.
    auto sep = rest.rfind(':');
    hostname = rest.substr(0, sep);
    if (sep != std::string::npos)
      port = parsePort(rest.substr(sep + 1), url);
  }
  if (hostname.empty() || hostname.find_first_of(bracketed ? " /\\@[]\t\r\n" : " /\\:@[]\t\r\n") != std::string::npos)
    throw std::invalid_argument("Invalid host in ICE server URL: " + url);
}

IceServer::IceServer(std::string hostname_, uint16_t port_)
    : hostname(std::move(hostname_)), port(port_), type(Type::Stun) {}

// Takes the values as given: nothing is percent-decoded or checked here.
IceServer::IceServer(std::string hostname_, uint16_t port_, std::string username_, std::string password_,
                     RelayType relayType_)
    : hostname(std::move(hostname_)), port(port_), type(Type::Turn), username(std::move(username_)),
      password(std::move(password_)), relayType(relayType_) {}

} // namespace rtc
