// A small TLS WebSocket server for the client tests, on Boost.Beast's synchronous calls: one
// thread accepts, one thread serves each connection.
#include "test_server.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace testing_ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Accepts TCP connections on one thread and hands each to a worker that does the TLS handshake,
// reads the upgrade request itself, records it, and then refuses it or runs the echo and command
// loop. The counters and the list of seen connections are shared with the test's thread under one
// mutex, and the condition variable wakes the two wait functions. A worker records what it learned
// before it calls finished(), so a test that waits for the end of a connection can then read its
// close code.
struct Server::Impl {
  ServerOptions options;
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  int port = 0;
  std::thread acceptThread;
  std::atomic<bool> stopping{false};

  // Guards the containers and counters below. The port needs no lock because it is set before the
  // accepting thread starts.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::thread> workers;
  std::vector<int> openSockets; // native handles, cut at shutdown so that no worker blocks
  std::vector<SeenConnection> seen;
  int tlsAccepted = 0;
  int upgradeRequests = 0;
  int ended = 0;
  int accepted = 0;

  void acceptLoop() {
    for (;;) {
      tcp::socket socket(io);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      // Tested before anything is recorded, so the destructor's wake-up connection is neither
      // counted nor given a worker.
      if (stopping || ec)
        break;
      std::lock_guard lock(mutex);
      openSockets.push_back(socket.native_handle());
      ++accepted;
      changed.notify_all();
      workers.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  // serve calls this once on each way out, so failed handshakes and refused upgrades count as
  // ended too.
  void finished(int handle) {
    std::lock_guard lock(mutex);
    openSockets.erase(std::remove(openSockets.begin(), openSockets.end(), handle), openSockets.end());
    ++ended;
    changed.notify_all();
  }

  void serve(tcp::socket socket) {
    int handle = socket.native_handle();
    if (options.silentTls) {
      char byte;
      beast::error_code ec;
      // The client's handshake bytes are read and dropped. An error, such as the client closing or
      // the destructor's shutdown, is what ends the loop.
      socket.read_some(asio::buffer(&byte, 1), ec); // until the client gives up
      while (!ec)
        socket.read_some(asio::buffer(&byte, 1), ec);
      finished(handle);
      return;
    }
    websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), tls);
    beast::error_code ec;
    ws.next_layer().handshake(ssl::stream_base::server, ec);
    if (ec) {
      finished(handle);
      return;
    }
    {
      // No notification is needed here, since the wait functions look only at accepted and ended.
      std::lock_guard lock(mutex);
      ++tlsAccepted;
    }
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // Read as plain HTTP rather than by the WebSocket stream, so that the target and headers can
    // be recorded before the choice to refuse. The same request is passed to ws.accept later.
    http::read(ws.next_layer(), buffer, request, ec);
    if (ec) {
      finished(handle);
      return;
    }
    size_t index;
    {
      std::lock_guard lock(mutex);
      ++upgradeRequests;
      SeenConnection c;
      c.target = std::string(request.target());
      for (const auto &field : request) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        c.headers[name] = std::string(field.value());
      }
      // An index rather than a reference, because another worker's push_back may move the
      // elements.
      index = seen.size();
      seen.push_back(std::move(c));
    }
    if (options.refuseStatus != 0) {
      http::response<http::string_body> response{static_cast<http::status>(options.refuseStatus), request.version()};
      response.set(http::field::content_type, "text/plain");
      response.body() = "refused";
      response.keep_alive(false);
      response.prepare_payload();
      http::write(ws.next_layer(), response, ec);
      ws.next_layer().shutdown(ec);
      finished(handle);
      return;
    }
    ws.accept(request, ec);
    while (!ec) {
      // ws.read appends to the buffer, so without this the next echo would carry the previous
      // message as well.
      buffer.clear();
      ws.read(buffer, ec);
      if (ec)
        break;
      std::string text = beast::buffers_to_string(buffer.data());
      if (ws.got_text() && text.rfind("close ", 0) == 0) {
        // For "close 4001 bye" the space is at 10, so the code is the 4 characters from 6 and the
        // reason starts at 11. Without a second space the code runs to the end and the reason is
        // empty.
        size_t space = text.find(' ', 6);
        auto code = static_cast<uint16_t>(std::stoi(text.substr(6, space - 6)));
        std::string reason = space == std::string::npos ? "" : text.substr(space + 1);
        ws.close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), ec);
        // Read until the client's answer ends the connection.
        while (!ec)
          ws.read(buffer, ec);
        break;
      }
      if (ws.got_text() && text == "drop") {
        // Closes the TCP socket with no close frame and no TLS shutdown, so the client sees the
        // connection vanish.
        beast::get_lowest_layer(ws).close(ec);
        break;
      }
      if (ws.got_text() && text.rfind("big ", 0) == 0) {
        size_t space = text.find(' ', 4);
        const auto stated = static_cast<uint64_t>(std::stoull(text.substr(4, space - 4)));
        const auto sent = static_cast<size_t>(std::stoull(text.substr(space + 1)));
        // An unmasked final binary frame with a 64-bit length, written past the stream's framing.
        std::string head{'\x82', '\x7f'};
        // Highest byte first, as the protocol orders it. For a stated size of 2097152 (0x200000)
        // the eight bytes are 00 00 00 00 00 20 00 00.
        for (int shift = 56; shift >= 0; shift -= 8)
          head.push_back(static_cast<char>(stated >> shift));
        asio::write(ws.next_layer(), asio::buffer(head + std::string(sent, 'b')), ec);
        continue;
      }
      if (ws.got_text() && text.rfind("ping ", 0) == 0) {
        ws.ping(websocket::ping_data(text.substr(5)), ec);
        continue;
      }
      ws.text(ws.got_text());
      ws.write(buffer.data(), ec);
    }
    {
      // Must come before finished(), because a test reads the close code as soon as waitEnded
      // returns.
      std::lock_guard lock(mutex);
      const websocket::close_reason &cr = ws.reason();
      // Also when the connection then ended without a clean close (after "big" the client can no
      // longer find the server's answer inside the frame it refused).
      if (cr.code != websocket::close_code::none) {
        seen[index].closeCode = cr.code;
        seen[index].closeReason = std::string(cr.reason.data(), cr.reason.size());
      }
    }
    finished(handle);
  }
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl &d = *impl_;
  d.options = std::move(options);
  if (!d.options.certPem.empty()) {
    d.tls.use_certificate_chain(asio::buffer(d.options.certPem));
    d.tls.use_private_key(asio::buffer(d.options.keyPem), ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, which is read back after bind. Since listen runs
  // before the constructor returns, a client may connect at once, even if the accepting thread has
  // not yet reached accept.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  d.acceptor.open(endpoint.protocol());
  d.acceptor.set_option(tcp::acceptor::reuse_address(true));
  d.acceptor.bind(endpoint);
  d.acceptor.listen();
  d.port = d.acceptor.local_endpoint().port();
  d.acceptThread = std::thread([&d] { d.acceptLoop(); });
}

Server::~Server() {
  Impl &d = *impl_;
  // Set before the wake-up connection, or the loop could take that connection for a client and
  // block in accept again. Once the accepting thread is joined, no new workers or sockets can be
  // added.
  d.stopping = true;
  {
    // Wake the accepting thread with one last connection.
    asio::io_context io;
    tcp::socket wake(io);
    beast::error_code ec;
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(d.port)), ec);
    d.acceptThread.join();
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(d.mutex);
    // shutdown makes blocked reads fail but leaves the descriptors open, since the workers'
    // sockets still own them.
    for (int handle : d.openSockets)
      ::shutdown(handle, SHUT_RDWR);
    workers.swap(d.workers);
  }
  // Joined without the lock, because each worker takes it in finished() before it can end.
  for (auto &w : workers)
    w.join();
}

int Server::port() const { return impl_->port; }

int Server::tlsAccepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tlsAccepted;
}

int Server::upgradeRequests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->upgradeRequests;
}

std::vector<SeenConnection> Server::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

// The count runs from the server's start, not from this call. The result is false if 20 seconds
// pass first.
bool Server::waitAccepted(int count) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return impl_->accepted >= count; });
}

bool Server::waitEnded(int count) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return impl_->ended >= count; });
}

} // namespace testing_ws
