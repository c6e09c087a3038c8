// Writes the seed files of the WebSocket URL fuzz target into the folder given as argument: URLs made
// of the parts the lobby's addresses have, and header fields.
#include <fstream>
#include <string>
#include "fuzz/fuzz_seed_main.h"

namespace {

bool save(const std::string &folder, const std::string &name, const std::string &text) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

std::string url(const std::string &scheme, const std::string &host, const std::string &port,
                const std::string &target) {
  return scheme + "://" + host + (port.empty() ? "" : ":" + port) + target;
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= save(folder, "plain", url("ws", "lobby.example.org", "", "/play?room=7"));
  ok &= save(folder, "tls_port", url("wss", "127.0.0.1", "9443", "/"));
  ok &= save(folder, "ipv6", url("ws", "[::1]", "8080", ""));
  ok &= save(folder, "userinfo", url("wss", "user@host.example", "443", "/a#frag"));
  ok &= save(folder, "header", "Sec-WebSocket-Protocol: korvane.v1");
  ok &= save(folder, "header_utf8", "X-Name: \xc3\xa9\xe2\x82\xac");
  return ok;
}
