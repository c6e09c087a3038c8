// A small TLS WebSocket server for the client tests (loopback only).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_ws {

struct ServerOptions {
  std::string certPem;
  std::string keyPem;
  int refuseStatus = 0;   // answer the upgrade with this HTTP status instead of accepting it
  bool silentTls = false; // accept TCP but never answer the TLS handshake
};

// What the server saw of one connection.
struct SeenConnection {
  std::string target;
  std::map<std::string, std::string> headers; // names in lower case
  int closeCode = -1;                         // close code the client sent, -1 for none
  std::string closeReason;
};

// Accepts on 127.0.0.1. Echoes each message with its type, except the text commands
// "close <code> <reason>" (the server closes), "drop" (the server cuts the TCP connection),
// "ping <payload>" (the server sends a ping) and "big <stated> <sent>" (the server sends the head
// of a binary frame stating <stated> bytes, then only <sent> of them, and reads on).
class Server {
public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  int port() const;
  int tlsAccepted() const; // completed TLS handshakes
  int upgradeRequests() const;
  std::vector<SeenConnection> connections() const; // upgrades accepted or refused, finished or not
  // Waits until `count` TCP connections have been accepted (up to a few seconds).
  bool waitAccepted(int count) const;
  // Waits until `count` connections have ended (up to a few seconds).
  bool waitEnded(int count) const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace testing_ws
