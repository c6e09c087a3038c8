// The transport of the test lobby server: Boost.Beast WebSocket over TLS, every operation
// asynchronous on one network thread, so that the lobby face needs no locks; what tests read is
// kept under a mutex.
#include "lobbyserver/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "lobby.h"
#include "testca/test_ca.h"

namespace lobbyserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
// Frames above this size are refused (the connection closes with "message too big").
constexpr std::size_t maxFrameBytes = 1 << 20;
// Covers the TLS handshake and the reading of the upgrade request together; onRequest lifts it
// before the upgrade is accepted.
constexpr auto handshakeLimit = std::chrono::seconds(10);
} // namespace

class Session;

// seen and sessions grow together, one entry per accepted connection, and never shrink, so an
// index means the same connection in both. The mutex guards seen alone.
struct Server::Impl {
  // Reads options, not given, which has been moved from; this needs options to be declared before
  // lobby.
  explicit Impl(Options given) : options(std::move(given)), lobby(options.leaveNotices) {}
  Options options;
  testing_ca::Authority authority{"Korvane Lobby Test Authority"};
  testing_ca::Authority other{"Korvane Unrelated Authority"};
  std::string caFile;
  ssl::context tls{ssl::context::tls_server};
  detail::Lobby lobby;
  asio::io_context io;
  // Keeps io.run() from returning while nothing is pending; the destructor releases it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor{io};
  int port = 0;
  std::thread thread;
  // Zero accepts upgrades. Atomic because callers set it while the network thread reads it.
  std::atomic<int> refuseStatus{0};
  // Weak, because a session is kept alive by the handlers of its pending operations and should go
  // when the last one has run.
  std::vector<std::weak_ptr<Session>> sessions; // network thread only
  bool stopping = false;                        // network thread only

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Connection> seen;

  // Runs the change under the mutex, then notifies after releasing it, so a woken waiter does not
  // block on it at once.
  template <class F>
  void record(std::size_t index, F &&change) {
    {
      std::lock_guard lock(mutex);
      change(seen[index]);
    }
    changed.notify_all();
  }

  void accept();
};

// One connection, led by its handlers from handshake to request to accept, then round the read
// loop until an error calls end(). Each handler holds a shared pointer, so the object outlives the
// operation. open_ is set once upgraded, ended_ once finished; frames are sent only between the
// two.
class Session : public std::enable_shared_from_this<Session>, public detail::Link {
public:
  Session(Server::Impl &server, std::size_t index, tcp::socket socket)
      : server_(server), index_(index), ws_(beast::tcp_stream(std::move(socket)), server.tls) {}

  void start() {
    beast::get_lowest_layer(ws_).expires_after(handshakeLimit);
    ws_.next_layer().async_handshake(ssl::stream_base::server,
                                     [self = shared_from_this()](beast::error_code ec) { self->onHandshake(ec); });
  }

  void sendFrame(std::string frame) override {
    if (!open_ || ended_)
      return;
    outbox_.push_back(std::move(frame));
    flush();
  }

  void setUid(const std::string &uid) override {
    server_.record(index_, [&](Connection &c) { c.uid = uid; });
  }

  // Only notes the code; flush starts the close once the queue is empty, or the handler of a
  // running write gets there later.
  void close(websocket::close_code code) {
    if (!open_ || ended_)
      return;
    closeCode_ = code;
    flush();
  }

  // Drops the TCP connection without a WebSocket close, losing queued frames. Operations still
  // pending then fail and call end() again, which returns at once.
  void abort() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
    end();
  }

private:
  void onHandshake(beast::error_code ec) {
    if (ec)
      return end();
    // The request is read here rather than by the WebSocket accept, so that it can be recorded and
    // refused first.
    http::async_read(ws_.next_layer(), buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRequest(ec); });
  }

  void onRequest(beast::error_code ec) {
    if (ec)
      return end();
    // Read once, so the recorded status and the answer agree even if the setting changes in
    // between.
    const int refuse = server_.refuseStatus.load();
    server_.record(index_, [&](Connection &c) {
      c.target = std::string(request_.target());
      for (const auto &field : request_) {
        std::string name(field.name_string());
        // HTTP header names ignore case, so they are stored in lower case for lookup. A repeated
        // header keeps its last value.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        c.headers[name] = std::string(field.value());
      }
      c.refusedWith = refuse;
    });
    if (refuse != 0) {
      refusal_.version(request_.version());
      refusal_.result(static_cast<unsigned>(refuse));
      refusal_.set(http::field::content_type, "text/plain");
      refusal_.body() = "refused";
      refusal_.keep_alive(false);
      refusal_.prepare_payload();
      // The response is a member because the write reads it until it completes; the connection is
      // dropped afterwards.
      http::async_write(ws_.next_layer(), refusal_,
                        [self = shared_from_this()](beast::error_code, std::size_t) { self->abort(); });
      return;
    }
    // The WebSocket stream has timeouts of its own, and the timer of the TCP stream below must not
    // run beside them.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(maxFrameBytes);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

  void onAccept(beast::error_code ec) {
    if (ec)
      return end();
    // Must be set before the lobby hears of the connection: opened() sends a frame at once, and
    // sendFrame drops frames while this is false.
    open_ = true;
    server_.record(index_, [](Connection &c) { c.open = true; });
    if (server_.options.face == Face::Lobby) {
      // A missing header gives an empty uid, which the lobby takes as a new player.
      auto uid = request_.find("X-PLAYER-UID");
      server_.lobby.opened(*this, uid == request_.end() ? std::string() : std::string(uid->value()));
    }
    read();
  }

  void read() {
    // A read appends to the buffer, so without this each frame would carry the ones before it.
    buffer_.clear();
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec)
      return end();
    std::string frame = beast::buffers_to_string(buffer_.data());
    // Recorded before the lobby handles it, so a frame that gets the connection closed is seen as
    // well.
    server_.record(index_, [&](Connection &c) { c.frames.push_back(frame); });
    if (server_.options.face == Face::Lobby && !server_.lobby.received(*this, frame))
      close(websocket::close_code::policy_error);
    read();
  }

  // Writes one frame at a time; a close asked for goes out after the frames queued before it.
  void flush() {
    // The stream allows one write at a time; the running write's handler calls flush again.
    if (writing_ || ended_)
      return;
    if (outbox_.empty()) {
      if (closeCode_ && !closing_) {
        closing_ = true;
        // The handler does nothing because the pending read then fails and calls end().
        ws_.async_close(*closeCode_, [self = shared_from_this()](beast::error_code) {});
      }
      return;
    }
    writing_ = true;
    // Lobby frames are serialized protobuf, and a text message would have to be valid UTF-8.
    ws_.binary(true);
    // The write reads the front string in place. Appending to a deque does not move its elements,
    // so frames may be queued meanwhile.
    ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->outbox_.pop_front();
      if (ec)
        return self->end();
      self->flush();
    });
  }

  void end() {
    if (ended_)
      return;
    ended_ = true;
    // A frame being written stays until its write completes: the write reads it, and its handler takes it off.
    outbox_.erase(writing_ ? std::next(outbox_.begin()) : outbox_.begin(), outbox_.end());
    // Only a connection the lobby was told of is reported closed.
    if (open_ && server_.options.face == Face::Lobby)
      server_.lobby.closed(*this);
    // Recorded last, so whoever sees the end knows the lobby has already handled it.
    server_.record(index_, [](Connection &c) { c.ended = true; });
  }

  Server::Impl &server_;
  std::size_t index_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> refusal_;
  std::deque<std::string> outbox_;
  std::optional<websocket::close_code> closeCode_;
  bool writing_ = false;
  bool closing_ = false;
  bool open_ = false;
  bool ended_ = false;
};

// Keeps one accept pending and starts the next after each connection; an error or a stop ends the
// chain.
void Server::Impl::accept() {
  acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
    if (ec || stopping)
      return;
    std::size_t index;
    {
      std::lock_guard lock(mutex);
      index = seen.size();
      seen.emplace_back();
    }
    changed.notify_all();
    // The session must be owned by a shared pointer before start(), which calls
    // shared_from_this(). The local pointer then goes, and the handshake handler keeps the session
    // alive.
    auto session = std::make_shared<Session>(*this, index, std::move(socket));
    sessions.push_back(session);
    session->start();
    accept();
  });
}

// Everything up to listening happens on the caller's thread, so errors are thrown from here and
// the port is known when the constructor returns. The network thread starts last and from then on
// owns io and the sessions.
Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl &d = *impl_;
  // Only the names a local client uses.
  testing_ca::Issued issued = d.authority.issue({{"localhost"}, {"127.0.0.1"}});
  d.tls.use_certificate_chain(asio::buffer(issued.certPem));
  d.tls.use_private_key(asio::buffer(issued.keyPem), ssl::context::pem);
  // Without a folder no file is written and caFile() is empty.
  if (!d.options.folder.empty()) {
    std::filesystem::create_directories(std::filesystem::path(d.options.folder) / "ssl");
    d.caFile = (std::filesystem::path(d.options.folder) / "ssl" / "cacert.pem").string();
    std::ofstream out(d.caFile, std::ios::binary | std::ios::trunc);
    out << d.authority.certPem();
    if (!out)
      throw std::runtime_error("cannot write " + d.caFile);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), d.options.port);
  d.acceptor.open(endpoint.protocol());
  d.acceptor.set_option(tcp::acceptor::reuse_address(true));
  d.acceptor.bind(endpoint);
  d.acceptor.listen();
  // Asked back from the socket, because with port 0 the system picks one.
  d.port = d.acceptor.local_endpoint().port();
  d.work.emplace(d.io.get_executor());
  d.accept();
  d.thread = std::thread([&d] { d.io.run(); });
}

// The shutdown is posted because the acceptor and sessions belong to the network thread. Closing
// them and releasing the work guard lets run() return, and the join keeps Impl alive until it has.
Server::~Server() {
  Impl &d = *impl_;
  asio::post(d.io, [&d] {
    // Stops an accept that had already succeeded before the close and whose handler has yet to
    // run.
    d.stopping = true;
    beast::error_code ec;
    d.acceptor.close(ec);
    for (auto &weak : d.sessions)
      if (auto session = weak.lock())
        session->abort();
    d.work.reset();
  });
  d.thread.join();
}

int Server::port() const { return impl_->port; }

std::string Server::url() const { return "wss://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

std::string Server::caFile() const { return impl_->caFile; }

std::string Server::otherAuthorityPem() const { return impl_->other.certPem(); }

// Applies to requests read from now on; open connections stay, and 0 accepts again.
void Server::refuseUpgrades(int status) { impl_->refuseStatus = status; }

std::vector<Connection> Server::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

// The condition is tested at once and after each change, and its last result is returned when time
// runs out. It runs with the mutex held, so it must not call connections(), which would deadlock.
bool Server::waitFor(const std::function<bool(const std::vector<Connection> &)> &done,
                     std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->seen); });
}

// Returns before the frame is queued. An unknown index or a finished session is ignored.
void Server::send(std::size_t connection, std::string frame) {
  asio::post(impl_->io, [d = impl_.get(), connection, frame = std::move(frame)]() mutable {
    if (connection < d->sessions.size())
      if (auto session = d->sessions[connection].lock())
        session->sendFrame(std::move(frame));
  });
}

// An abrupt close drops the connection and its queued frames; otherwise those go out first,
// followed by a normal close.
void Server::close(std::size_t connection, bool abrupt) {
  asio::post(impl_->io, [d = impl_.get(), connection, abrupt] {
    if (connection < d->sessions.size())
      if (auto session = d->sessions[connection].lock()) {
        if (abrupt)
          session->abort();
        else
          session->close(websocket::close_code::normal);
      }
  });
}

} // namespace lobbyserver
