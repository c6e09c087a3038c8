// A web server on 127.0.0.1 for tests: plain HTTP or HTTPS with a certificate of its own throw-away
// authority. Replies are canned by path; one reply kind stalls until released. Every request is
// recorded.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webserver {

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent exactly as given, instead of the status, headers and body above.
  std::string raw;
  // Sends nothing until releaseStalls() or the server's end.
  bool stall = false;
};

struct Recorded {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
};

class Server {
public:
  explicit Server(bool tls);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  int port() const;
  // "http://127.0.0.1:<port>/" or "https://127.0.0.1:<port>/".
  std::string url() const;
  // The authority that signed the server's certificate, and one that signed nothing, as PEM files.
  std::string caFile() const;
  std::string otherCaFile() const;

  // The reply for a path (the target without its query); others get `fallback`, 404 by default.
  void route(const std::string &path, Reply reply);
  void setFallback(Reply reply);
  void releaseStalls();
  // How many requests are waiting in a stall now.
  int stalled() const;

  std::vector<Recorded> requests() const;
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace webserver
