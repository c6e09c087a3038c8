// A lobby server on 127.0.0.1 for tests and local games. It serves WebSocket over TLS with a
// certificate from its own throw-away authority, which it writes as "ssl/cacert.pem" into a folder.
// The scripted face records what clients send and sends what a test asks; the lobby face also plays
// a small lobby: player ids, rooms, signalling relay, friends and sequences.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lobbyserver {

enum class Face { Scripted, Lobby };

struct Options {
  std::string folder; // receives "ssl/cacert.pem"; the folder "ssl" is created
  Face face = Face::Lobby;
  unsigned short port = 0; // 0: a free port
  // Lobby face: a member whose connection drops is named to the others in a `LeaveRoom`; off, they
  // must find the lost peer through their own connections.
  bool leaveNotices = true;
};

// What the server saw of one connection, in the order of the TCP connections.
struct Connection {
  std::string target;
  std::map<std::string, std::string> headers; // names in lower case
  int refusedWith = 0;                        // HTTP status of a refused upgrade
  bool open = false;                          // the upgrade was accepted
  bool ended = false;
  std::vector<std::string> frames; // data frames received, in order
  std::string uid;                 // lobby face: the player id given to the connection
};

class Server {
public:
  explicit Server(Options options);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  int port() const;
  std::string url() const;    // "wss://127.0.0.1:<port>/"
  std::string caFile() const; // <folder>/ssl/cacert.pem
  // A second authority, which signed nothing this server presents.
  std::string otherAuthorityPem() const;

  // Answers every later upgrade with this HTTP status; 0 accepts again.
  void refuseUpgrades(int status);
  std::vector<Connection> connections() const;
  // Waits until the recorded connections satisfy `done`; false after `limit`.
  bool waitFor(const std::function<bool(const std::vector<Connection> &)> &done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Sends one binary frame on an open connection (index into connections()).
  void send(std::size_t connection, std::string frame);
  // Closes a connection with a close frame (1000), or abruptly by cutting the TCP connection.
  void close(std::size_t connection, bool abrupt);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace lobbyserver
