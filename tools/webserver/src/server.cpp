/*
 * Runs a small HTTP/1.1 server on a loopback port. One acceptor thread polls the listener and
 * gives each connection a thread of its own, which reads a single request, records it, picks a
 * canned reply by path and closes. Test threads and connection threads share their state under one
 * mutex, and one condition variable announces new requests, released stalls and shutdown. Replies
 * should be set before the requests that need them, because a reply is chosen as soon as its
 * request has been read.
 */
#include "webserver/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testca/test_ca.h"

namespace webserver {

struct Server::Impl {
  bool tls = false;
  int listener = -1;
  int port = 0;
  SSL_CTX *ctx = nullptr;
  testing_ca::TempDir dir;
  std::string caFile, otherCaFile;
  std::thread acceptor;
  // Atomic because acceptLoop reads it without taking the mutex.
  std::atomic<bool> stopping{false};

  // Guards the members from `routes` to `stalled` once the acceptor thread runs.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Reply> routes;
  Reply fallback;
  std::vector<Recorded> requests;
  std::vector<std::thread> connections;
  std::vector<int> sockets;
  bool released = false;
  int stalled = 0;

  // Borrows the socket and the TLS session; serve() frees both. A null `ssl` means plain HTTP.
  struct Channel {
    int fd;
    SSL *ssl = nullptr;
    int read(char *buf, int n) { return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::recv(fd, buf, n, 0)); }
    bool write(const std::string &data) {
      std::size_t done = 0;
      // A send may accept only part of the data, so the rest is offered again. MSG_NOSIGNAL turns
      // a write to a closed plain socket into an error instead of a SIGPIPE that would end the
      // process.
      while (done < data.size()) {
        const int n = ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                          : static_cast<int>(::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL));
        if (n <= 0)
          return false;
        done += static_cast<std::size_t>(n);
      }
      return true;
    }
  };

  void serve(int fd) {
    Channel ch{fd};
    if (ctx) {
      ch.ssl = SSL_new(ctx);
      SSL_set_fd(ch.ssl, fd);
      // The handshake runs on the connection's thread, so a slow client does not hold up the
      // acceptor.
      if (SSL_accept(ch.ssl) <= 0) {
        SSL_free(ch.ssl);
        ::close(fd);
        return;
      }
    }
    std::string data;
    char buf[4096];
    // Repeats only until the blank line that ends the headers has arrived; once a request is
    // parsed, every path leaves the loop.
    for (;;) {
      const std::size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos) {
        const int n = ch.read(buf, sizeof buf);
        if (n <= 0)
          break;
        data.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      Recorded r;
      const std::string head = data.substr(0, end);
      std::size_t lineEnd = head.find("\r\n");
      const std::string first = head.substr(0, lineEnd);
      // The target lies between the first and last space: in "GET /a?b HTTP/1.1" these are at 3
      // and 8, giving the four characters "/a?b".
      const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
      r.method = first.substr(0, sp1);
      r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (at < head.size()) {
        std::size_t next = head.find("\r\n", at);
        if (next == std::string::npos)
          next = head.size();
        const std::string line = head.substr(at, next - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          // Skips the spaces after the colon; a blank value becomes an empty string. A repeated
          // header keeps its last value.
          r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                            ? line.size()
                                            : line.find_first_not_of(' ', colon + 1));
        }
        at = next + 2;
      }
      std::size_t length = 0;
      if (auto it = r.headers.find("content-length"); it != r.headers.end())
        length = std::stoul(it->second);
      // What remains after the headers is the start of the body. With a length of 10 and 4 bytes
      // already here, the loop reads until 10 are held; if the client closes early, the shorter
      // body is still recorded.
      data.erase(0, end + 4);
      while (data.size() < length) {
        const int n = ch.read(buf, sizeof buf);
        if (n <= 0)
          break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      r.body = data.substr(0, std::min(length, data.size()));
      data.erase(0, r.body.size());
      const std::string path = r.target.substr(0, r.target.find('?'));
      Reply reply;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Recorded before the reply is sent, so a client that has its answer can already find its
        // request in requests().
        requests.push_back(r);
        const auto route = routes.find(path);
        // Copied under the lock, so a later route() call cannot change a reply while it is being
        // sent.
        reply = route == routes.end() ? fallback : route->second;
        changed.notify_all();
        if (reply.stall) {
          // Still under the lock that covered the recording, so a thread woken by
          // waitForRequests() already sees this stall counted.
          ++stalled;
          // Waiting gives up the mutex, which lets other requests proceed. Once woken, the
          // connection closes without sending a reply.
          changed.wait(lock, [this] { return released || stopping.load(); });
          --stalled;
          break;
        }
      }
      std::string out = reply.raw;
      if (out.empty()) {
        out = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
        for (const auto &[name, value] : reply.headers)
          out += name + ": " + value + "\r\n";
        if (reply.status != 204 && reply.status != 304)
          out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        // HEAD drops the body but keeps the Content-Length computed from it.
        out += r.method == "HEAD" ? "" : reply.body;
      }
      ch.write(out);
      break;
    }
    if (ch.ssl) {
      SSL_shutdown(ch.ssl);
      SSL_free(ch.ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  void acceptLoop() {
    for (;;) {
      pollfd p{listener, POLLIN, 0};
      // The 100 ms timeout lets the loop notice `stopping` even when no client connects.
      if (::poll(&p, 1, 100) <= 0) {
        if (stopping.load())
          return;
        continue;
      }
      if (stopping.load())
        return;
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0)
        continue;
      const std::lock_guard<std::mutex> lock(mutex);
      sockets.push_back(fd);
      connections.emplace_back([this, fd] { serve(fd); });
    }
  }
};

Server::Server(bool tls) : impl_(std::make_unique<Impl>()) {
  Impl &d = *impl_;
  d.tls = tls;
  d.fallback.status = 404;
  d.fallback.body = "not found";
  testing_ca::Authority authority("Korvane test web authority");
  testing_ca::Authority other("Korvane other authority");
  d.caFile = d.dir.write("cacert.pem", authority.certPem());
  d.otherCaFile = d.dir.write("othercert.pem", other.certPem());
  if (tls) {
    const testing_ca::Issued issued = authority.issue({{"localhost"}, {"127.0.0.1"}});
    d.ctx = SSL_CTX_new(TLS_server_method());
    BIO *certBio = BIO_new_mem_buf(issued.certPem.data(), static_cast<int>(issued.certPem.size()));
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO *keyBio = BIO_new_mem_buf(issued.keyPem.data(), static_cast<int>(issued.keyPem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    if (!cert || !key || SSL_CTX_use_certificate(d.ctx, cert) != 1 || SSL_CTX_use_PrivateKey(d.ctx, key) != 1)
      throw std::runtime_error("webserver: certificate set-up failed");
    // The context holds its own references to certificate and key, so the local ones are released
    // here.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
  }
  d.listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(d.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The port stays zero, so the system picks a free one, which getsockname reads back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(d.listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(d.listener, 64) != 0)
    throw std::runtime_error("webserver: cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(d.listener, reinterpret_cast<sockaddr *>(&addr), &len);
  d.port = ntohs(addr.sin_port);
  // Started last, because the thread uses the listener and the TLS context at once.
  d.acceptor = std::thread([&d] { d.acceptLoop(); });
}

Server::~Server() {
  Impl &d = *impl_;
  {
    // Setting the flag under the mutex keeps a stalling thread from testing it, missing the
    // notification and then sleeping on.
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.stopping.store(true);
    d.changed.notify_all();
  }
  // The acceptor must end first; after that no thread can be added to `connections`.
  d.acceptor.join();
  std::vector<std::thread> threads;
  {
    const std::lock_guard<std::mutex> lock(d.mutex);
    // The threads are joined outside the lock, since serve() needs the mutex to finish.
    threads.swap(d.connections);
  }
  for (std::thread &t : threads)
    t.join();
  ::close(d.listener);
  // Freed only after the joins, as connection threads create their sessions from it.
  if (d.ctx)
    SSL_CTX_free(d.ctx);
}

int Server::port() const { return impl_->port; }
std::string Server::url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + "/";
}
std::string Server::caFile() const { return impl_->caFile; }
std::string Server::otherCaFile() const { return impl_->otherCaFile; }

// Replaces an earlier reply for the same path. Lookups drop the query, so a path given with '?'
// would not match.
void Server::route(const std::string &path, Reply reply) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = std::move(reply);
}
void Server::setFallback(Reply reply) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->fallback = std::move(reply);
}
void Server::releaseStalls() {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  // Stays set, so stall replies requested later end at once too.
  impl_->released = true;
  impl_->changed.notify_all();
}
int Server::stalled() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->stalled;
}
std::vector<Recorded> Server::requests() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}
bool Server::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Counts requests since the server started, not since the call; returns false if the limit
  // passes first.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->requests.size() >= count; });
}

} // namespace webserver
