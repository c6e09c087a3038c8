// One connection of the WebSocket client over Boost.Beast and Boost.Asio, with OpenSSL for wss://.
#include "connection.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <type_traits>

#include "url.h"

namespace ix::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using beast::error_code;

// Connects to a WebSocket server, performs the upgrade, then serves reads, writes and the closing
// handshake, all on the thread that calls run(). Connecting is a chain of completion handlers:
// resolve, TCP connect, TLS handshake if needed, upgrade, then a loop of reads. send() and close()
// may come from other threads; they change the queue and the close flags under one mutex and post
// work to the io_context instead of touching the socket. Whatever ends the connection passes
// through markFinished(), which lets just the first end be reported. Unusable settings yield an
// object whose run() reports the failure.
constexpr auto kConnectTimeout = std::chrono::seconds(10);   // TCP connect, then TLS handshake
constexpr auto kHandshakeTimeout = std::chrono::seconds(10); // HTTP upgrade
constexpr auto kCloseTimeout = std::chrono::seconds(5);      // the server's answer to our close
// A control frame carries at most 125 payload bytes, and a close frame spends two of them on the
// status code, which leaves 123 for the reason.
constexpr size_t kMaxCloseReason = 123;                      // what fits in a control frame
constexpr size_t kReadPiece = 64 * 1024;                     // the most one read takes in

WebSocketMessagePtr makeError(std::string reason, int httpStatus) {
  auto m = std::make_unique<WebSocketMessage>();
  m->type = WebSocketMessageType::Error;
  m->errorInfo.reason = std::move(reason);
  m->errorInfo.http_status = httpStatus;
  return m;
}

WebSocketMessagePtr makeClose(uint16_t code, std::string reason, bool remote) {
  auto m = std::make_unique<WebSocketMessage>();
  m->type = WebSocketMessageType::Close;
  m->closeInfo.code = code;
  m->closeInfo.reason = std::move(reason);
  m->closeInfo.remote = remote;
  return m;
}

// Cut at a character boundary so the reason stays UTF-8.
std::string closeReasonText(const std::string &reason) {
  if (reason.size() <= kMaxCloseReason)
    return reason;
  size_t n = kMaxCloseReason;
  // reason[n] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut would
  // fall inside a character, so it moves back: with a two-byte character at 122 and 123, n goes
  // from 123 to 122 and the whole character is left out.
  while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xc0) == 0x80)
    --n;
  return reason.substr(0, n);
}

// Reports a connection that cannot even be attempted (bad URL, header or TLS setting).
class RefusedConnection final : public Connection {
public:
  RefusedConnection(std::string reason, ConnectionOwner owner) : reason_(std::move(reason)), owner_(std::move(owner)) {}

  void run() override {
    owner_.readyState->store(ReadyState::Closed);
    owner_.deliver(makeError(reason_, 0));
  }
  WebSocketSendInfo send(std::string_view data, bool) override { return WebSocketSendInfo(false, data.size(), 0); }
  void close(uint16_t, const std::string &) override {}

private:
  std::string reason_;
  ConnectionOwner owner_;
};

struct Outgoing {
  std::string data;
  bool binary;
};

// The two instantiations differ in the layer below the WebSocket stream: plain TCP, or TLS over
// TCP. Handlers capture a bare this, so the object has to stay alive until run() returns.
template <bool Tls>
class BeastConnection final : public Connection {
  using Layer = std::conditional_t<Tls, ssl::stream<beast::tcp_stream>, beast::tcp_stream>;
  using Stream = websocket::stream<Layer>;

public:
  BeastConnection(Url url, std::string uri, WebSocketHttpHeaders headers, size_t maxMessageSize,
                  ConnectionOwner owner, std::unique_ptr<ssl::context> tlsContext)
      : url_(std::move(url)), uri_(std::move(uri)), headers_(std::move(headers)), maxMessageSize_(maxMessageSize),
        owner_(std::move(owner)), tlsContext_(std::move(tlsContext)), resolver_(io_), closeTimer_(io_) {
    if constexpr (Tls) {
      ws_.emplace(io_, *tlsContext_);
    } else {
      ws_.emplace(io_);
    }
  }

  void run() override {
    {
      std::lock_guard lock(mutex_);
      // A close() made before run() is honoured here, so that not even the name lookup starts.
      if (closeRequested_) {
        cancelled_ = true;
      }
    }
    if (cancelled_) {
      finishClosed(closeCode_, closeReason_, false);
      return;
    }
    if constexpr (Tls) {
      if (!prepareTls())
        return;
    }
    resolver_.async_resolve(
        url_.host, url_.port,
        [this](const error_code &ec, const tcp::resolver::results_type &results) { onResolved(ec, results); });
    while (!finished_ && io_.run_one() > 0) {
    }
    // Every path ends in finish*(); should the work ever run out first, the owner still gets
    // its one end event.
    if (!finished_) {
      finishClosed(WebSocketCloseConstants::kAbnormalCloseCode, WebSocketCloseConstants::kAbnormalCloseMessage, true);
    }
    // Let the operations cut short by the end complete. Timers still pending (Beast's own
    // handshake timer after a refused upgrade) are dropped with the context, not waited for.
    io_.poll();
  }

  // Success means the bytes were copied and queued, not that they reached the server; the copy
  // lets the caller reuse its buffer at once. On success both sizes are the payload size, with no
  // frame header counted.
  WebSocketSendInfo send(std::string_view data, bool binary) override {
    Outgoing item{std::string(data), binary};
    std::lock_guard lock(mutex_);
    if (finished_ || closeRequested_ || owner_.readyState->load() != ReadyState::Open) {
      return WebSocketSendInfo(false, data.size(), 0);
    }
    queue_.push_back(std::move(item));
    scheduleWriterLocked();
    return WebSocketSendInfo(true, data.size(), data.size());
  }

  // The first call fixes the code and reason, and later ones are ignored. From then on send()
  // refuses new data, but messages queued earlier still go out ahead of the close frame.
  void close(uint16_t code, const std::string &reason) override {
    std::lock_guard lock(mutex_);
    if (finished_ || closeRequested_)
      return;
    closeRequested_ = true;
    closeCode_ = code;
    closeReason_ = closeReasonText(reason);
    if (owner_.readyState->load() == ReadyState::Open) {
      owner_.readyState->store(ReadyState::Closing);
      scheduleWriterLocked();
    } else {
      // The resolver and the socket belong to the thread in run(), so the cancelling is posted
      // there instead of being done here.
      asio::post(io_, [this] { cancelConnect(); });
    }
  }

private:
  // --- connecting -------------------------------------------------------------------------

  bool prepareTls() {
    SSL *ssl = ws_->next_layer().native_handle();
    // SNI carries names only; an address is checked against the certificate's IP entries.
    if (!url_.hostIsIp && SSL_set_tlsext_host_name(ssl, url_.host.c_str()) != 1) {
      finishError("Cannot set the TLS server name '" + url_.host + "'", 0);
      return false;
    }
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    // Wildcards that cover only part of a label, such as "w*", do not match; a whole-label "*"
    // still does. The host or IP set next ties the certificate to this server: checking the chain
    // alone would accept a valid certificate issued for another name.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = url_.hostIsIp ? X509_VERIFY_PARAM_set1_ip_asc(param, url_.host.c_str())
                           : X509_VERIFY_PARAM_set1_host(param, url_.host.c_str(), url_.host.size());
    if (ok != 1) {
      finishError("Cannot verify the TLS host '" + url_.host + "'", 0);
      return false;
    }
    return true;
  }

  // Checked by every step of the connection attempt; true when close() abandoned it.
  bool abandoned() {
    // Tested ahead of the error code in each step: cancelling makes the pending operation fail,
    // and in the other order the owner would get an Error event instead of the Close it asked for.
    if (cancelled_) {
      finishClosed(closeCode_, closeReason_, false);
      return true;
    }
    return false;
  }

  void cancelConnect() {
    // Once upgraded, the writer sends the close frame instead.
    if (finished_ || cancelled_ || upgraded_)
      return;
    cancelled_ = true;
    resolver_.cancel();
    beast::get_lowest_layer(*ws_).close();
  }

  void onResolved(const error_code &ec, const tcp::resolver::results_type &results) {
    if (abandoned())
      return;
    if (ec) {
      finishError("Cannot resolve host '" + url_.host + "': " + ec.message(), 0);
      return;
    }
    auto &socket = beast::get_lowest_layer(*ws_);
    socket.expires_after(kConnectTimeout);
    socket.async_connect(results, [this](const error_code &ec2, const tcp::endpoint &) { onConnected(ec2); });
  }

  void onConnected(const error_code &ec) {
    if (abandoned())
      return;
    if (ec) {
      finishError("Cannot connect to " + url_.hostHeader + ": " + ec.message(), 0);
      return;
    }
    if constexpr (Tls) {
      beast::get_lowest_layer(*ws_).expires_after(kConnectTimeout);
      ws_->next_layer().async_handshake(ssl::stream_base::client,
                                        [this](const error_code &ec2) { onTlsHandshake(ec2); });
    } else {
      startUpgrade();
    }
  }

  void onTlsHandshake(const error_code &ec) {
    if (abandoned())
      return;
    if (ec) {
      std::string reason = "TLS handshake with " + url_.hostHeader + " failed: " + ec.message();
      long verify = SSL_get_verify_result(ws_->next_layer().native_handle());
      if (verify != X509_V_OK)
        reason += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
      finishError(reason, 0);
      return;
    }
    startUpgrade();
  }

  void startUpgrade() {
    // The TCP stream would keep applying the deadline set for connecting, so it is lifted and the
    // WebSocket layer's own timeouts take over.
    beast::get_lowest_layer(*ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_->set_option(timeouts);
    // Messages are read piece by piece and bounded in onRead, which can still close the connection
    // with its code; Beast's own check would fail the stream without saying why.
    ws_->read_message_max(0);
    ws_->set_option(websocket::stream_base::decorator([this](websocket::request_type &request) {
      // set() replaces a field of the same name already in the request, so a configured header
      // wins over it.
      for (const auto &[name, value] : headers_)
        request.set(name, value);
    }));
    ws_->control_callback(
        [this](websocket::frame_type kind, beast::string_view payload) { onControlFrame(kind, payload); });
    ws_->async_handshake(response_, url_.hostHeader, url_.target, [this](const error_code &ec) { onUpgraded(ec); });
  }

  void onUpgraded(const error_code &ec) {
    if (abandoned())
      return;
    if (ec) {
      int status = static_cast<int>(response_.result_int());
      if (ec == websocket::error::upgrade_declined) {
        finishError("The server refused the WebSocket upgrade with HTTP status " + std::to_string(status) + " " +
                        std::string(response_.reason()),
                    status);
      } else {
        finishError("WebSocket handshake with " + url_.hostHeader + " failed: " + ec.message(), status);
      }
      return;
    }
    upgraded_ = true;
    bool closing;
    {
      std::lock_guard lock(mutex_);
      // A close() that came while the upgrade was finishing closes the new connection at once.
      closing = closeRequested_;
      // Reading the flag and storing the state under one lock leaves no gap: a close() before this
      // is seen here, and one after it finds the state Open and schedules the writer itself.
      owner_.readyState->store(closing ? ReadyState::Closing : ReadyState::Open);
      if (closing)
        scheduleWriterLocked();
    }
    if (!closing) {
      auto open = std::make_unique<WebSocketMessage>();
      open->type = WebSocketMessageType::Open;
      open->openInfo.uri = uri_;
      for (const auto &field : response_) {
        open->openInfo.headers[std::string(field.name_string())] = std::string(field.value());
      }
      auto protocol = response_.find(http::field::sec_websocket_protocol);
      if (protocol != response_.end())
        open->openInfo.protocol = std::string(protocol->value());
      owner_.deliver(open);
    }
    // Reading starts only after the Open event has been delivered, so no message or ping can come
    // ahead of it. A connection that is already closing reads too, because the end of the closing
    // handshake is noticed through a failing read.
    readNext();
  }

  // --- open connection --------------------------------------------------------------------

  void onControlFrame(websocket::frame_type kind, beast::string_view payload) {
    // Beast calls this from within a read and answers pings itself, so the event is only passed
    // on. Close frames are skipped because the read then fails with error::closed, which
    // onReadFailed() turns into the Close event.
    if (kind == websocket::frame_type::close || finished_)
      return;
    auto m = std::make_unique<WebSocketMessage>();
    m->type = kind == websocket::frame_type::ping ? WebSocketMessageType::Ping : WebSocketMessageType::Pong;
    m->str = std::string(payload);
    m->wireSize = payload.size();
    owner_.deliver(m);
  }

  void readNext() {
    ws_->async_read_some(readBuffer_, kReadPiece, [this](const error_code &ec, size_t size) { onRead(ec, size); });
  }

  void onRead(const error_code &ec, size_t size) {
    if (finished_)
      return;
    if (ec) {
      onReadFailed(ec);
      return;
    }
    messageSize_ += size;
    // What the frame being read still states (at least 1 between the frames of a message).
    const size_t stated = ws_->is_message_done() ? 0 : ws_->read_size_hint(1);
    // Refuses as soon as the limit is certain to be passed, without waiting for the bytes: with a
    // limit of 100, 60 buffered and 50 still stated, 50 > 40. The first test also keeps the
    // subtraction from wrapping below zero. A message of exactly the limit passes.
    if (readBuffer_.size() > maxMessageSize_ || stated > maxMessageSize_ - readBuffer_.size()) {
      refuseMessage();
      return;
    }
    if (!ws_->is_message_done()) {
      readNext();
      return;
    }
    auto m = std::make_unique<WebSocketMessage>();
    m->type = WebSocketMessageType::Message;
    m->str = beast::buffers_to_string(readBuffer_.data());
    m->binary = ws_->got_binary();
    m->wireSize = messageSize_;
    messageSize_ = 0;
    readBuffer_.consume(readBuffer_.size());
    owner_.deliver(m);
    if (!finished_)
      readNext();
  }

  // A message beyond the limit: close with its code, and drop what still comes until the server
  // answers the close (or the close times out).
  void refuseMessage() {
    readBuffer_.consume(readBuffer_.size());
    messageSize_ = 0;
    close(WebSocketCloseConstants::kMessageTooBigCode, WebSocketCloseConstants::kMessageTooBigMessage);
    drainNext();
  }

  void drainNext() {
    // Each read overwrites the same fixed array, so memory stays bounded however long the refused
    // message is.
    ws_->async_read_some(asio::buffer(drain_), [this](const error_code &ec, size_t) {
      if (finished_)
        return;
      if (ec)
        onReadFailed(ec);
      else
        drainNext();
    });
  }

  void onReadFailed(const error_code &ec) {
    bool sent, requested;
    {
      std::lock_guard lock(mutex_);
      sent = closeSent_;
      requested = closeRequested_;
    }
    // The order decides what is reported. Once our close frame is under way, its code and reason
    // count, whatever error ended the read. Next comes a close by the server, where a frame
    // without a status gives 1005. A close requested but not yet sent still reports our code, and
    // anything else is a lost connection, 1006.
    if (sent) {
      // Our close was answered, or the server let the close time out.
      finishClosed(closeCode_, closeReason_, false);
    } else if (ec == websocket::error::closed) {
      const websocket::close_reason &cr = ws_->reason();
      uint16_t code = cr.code == websocket::close_code::none ? WebSocketCloseConstants::kNoStatusCodeErrorCode
                                                             : static_cast<uint16_t>(cr.code);
      finishClosed(code, std::string(cr.reason.data(), cr.reason.size()), true);
    } else if (requested) {
      finishClosed(closeCode_, closeReason_, false);
    } else {
      finishClosed(WebSocketCloseConstants::kAbnormalCloseCode, WebSocketCloseConstants::kAbnormalCloseMessage, true);
    }
  }

  // Called with mutex_ held, on any thread: makes sure the writer runs on the socket's thread.
  void scheduleWriterLocked() {
    // The flag stays true from the post until the writer runs out of work or fails, so two chains
    // of writes never overlap; Beast allows only one write at a time.
    if (writerScheduled_)
      return;
    writerScheduled_ = true;
    // post() never runs the handler inline, which matters because writeNext() takes the mutex that
    // is held here.
    asio::post(io_, [this] { writeNext(); });
  }

  // The writer sends queued messages one at a time, then the close frame once close() was called.
  void writeNext() {
    const Outgoing *item = nullptr;
    bool sendClose = false;
    {
      std::lock_guard lock(mutex_);
      if (finished_ || (cancelled_ && !closeSent_)) {
        writerScheduled_ = false;
        return;
      }
      if (!queue_.empty()) {
        // The pointer stays good after the lock is released: push_back() on a deque does not move
        // existing elements, and only onWritten() removes this one, once async_write no longer
        // needs its bytes.
        item = &queue_.front();
      } else if (closeRequested_ && !closeSent_) {
        closeSent_ = true;
        sendClose = true;
      } else {
        writerScheduled_ = false;
        return;
      }
    }
    if (item) {
      ws_->binary(item->binary);
      ws_->async_write(asio::buffer(item->data), [this](const error_code &ec, size_t) { onWritten(ec); });
    } else if (sendClose) {
      // If the server does not answer, the timer closes the socket after 5 seconds; the pending
      // read then fails and, with closeSent_ set, reports the Close with our own code. A cancelled
      // timer completes with an error and does nothing.
      closeTimer_.expires_after(kCloseTimeout);
      closeTimer_.async_wait([this](const error_code &ec) {
        if (!ec && !finished_)
          beast::get_lowest_layer(*ws_).close();
      });
      websocket::close_reason reason(static_cast<websocket::close_code>(closeCode_),
                                     beast::string_view(closeReason_.data(), closeReason_.size()));
      ws_->async_close(reason, [this](const error_code &ec) {
        {
          std::lock_guard lock(mutex_);
          writerScheduled_ = false;
        }
        if (ec && !finished_)
          beast::get_lowest_layer(*ws_).close();
      });
    }
  }

  void onWritten(const error_code &ec) {
    {
      std::lock_guard lock(mutex_);
      queue_.pop_front();
    }
    if (ec) {
      // The read side sees the broken connection and reports it.
      {
        std::lock_guard lock(mutex_);
        writerScheduled_ = false;
      }
      if (!finished_)
        beast::get_lowest_layer(*ws_).close();
      return;
    }
    writeNext();
  }

  // --- the end ----------------------------------------------------------------------------

  void finishError(std::string reason, int httpStatus) {
    if (!markFinished())
      return;
    owner_.deliver(makeError(std::move(reason), httpStatus));
  }

  void finishClosed(uint16_t code, std::string reason, bool remote) {
    if (!markFinished())
      return;
    owner_.deliver(makeClose(code, std::move(reason), remote));
  }

  // Ends the connection on the socket's thread; pending operations complete with errors and
  // io_.run() returns once they have.
  bool markFinished() {
    {
      // Only the first caller gets true, so the owner receives one end event even when several
      // failures arrive together. Flag and state change under the lock, so send() and close() on
      // other threads refuse from here on. The lock is released before the owner's callback runs,
      // which may therefore call either of them.
      std::lock_guard lock(mutex_);
      if (finished_)
        return false;
      finished_ = true;
      owner_.readyState->store(ReadyState::Closed);
    }
    closeTimer_.cancel();
    resolver_.cancel();
    beast::get_lowest_layer(*ws_).close();
    return true;
  }

  Url url_;
  std::string uri_;
  WebSocketHttpHeaders headers_;
  size_t maxMessageSize_;
  ConnectionOwner owner_;

  // Declared ahead of the resolver, stream and timer that are built on it: members are destroyed
  // in reverse order, so those go first. The TLS context likewise comes before the stream that
  // uses it.
  asio::io_context io_;
  std::unique_ptr<ssl::context> tlsContext_;
  tcp::resolver resolver_;
  std::optional<Stream> ws_;
  asio::steady_timer closeTimer_;
  beast::flat_buffer readBuffer_;
  std::array<char, 4096> drain_;
  size_t messageSize_ = 0; // bytes of the message being read, so far
  // A member because the asynchronous handshake fills it in after startUpgrade() has returned.
  http::response<http::string_body> response_;

  // Touched on the socket's thread only.
  bool finished_ = false; // also read under mutex_ by other threads
  bool cancelled_ = false;
  bool upgraded_ = false;

  // Shared with the sending and closing threads.
  std::mutex mutex_;
  std::deque<Outgoing> queue_;
  bool writerScheduled_ = false;
  bool closeRequested_ = false;
  bool closeSent_ = false;
  uint16_t closeCode_ = WebSocketCloseConstants::kNormalClosureCode;
  std::string closeReason_ = WebSocketCloseConstants::kNormalClosureMessage;
};

// Returns null with error filled in when a setting cannot be applied; on success error is left
// alone.
std::unique_ptr<ssl::context> makeTlsContext(const SocketTLSOptions &options, std::string &error) {
  std::unique_ptr<ssl::context> ctx;
  try {
    ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  } catch (const std::exception &e) {
    error = std::string("Cannot create a TLS context: ") + e.what();
    return nullptr;
  }
  SSL_CTX *raw = ctx->native_handle();
  SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
  error_code ec;
  // Without verify_peer a client handshake would go on despite a certificate that fails
  // verification, since OpenSSL does not enforce the result by default.
  ctx->set_verify_mode(ssl::verify_peer, ec);
  if (options.caFile.empty() || options.caFile == "SYSTEM") {
    ctx->set_default_verify_paths(ec);
    if (ec) {
      error = "Cannot load the system's certificate authorities: " + ec.message();
      return nullptr;
    }
  } else {
    ctx->load_verify_file(options.caFile, ec);
    if (ec) {
      error = "Cannot load the certificate authority file '" + options.caFile + "': " + ec.message();
      return nullptr;
    }
  }
  // This list governs TLS 1.2 and below; OpenSSL sets the TLS 1.3 suites through a separate call.
  // An empty option keeps the library's default.
  if (!options.ciphers.empty() && SSL_CTX_set_cipher_list(raw, options.ciphers.c_str()) != 1) {
    error = "Invalid TLS cipher list '" + options.ciphers + "'";
    return nullptr;
  }
  if (!options.certFile.empty() || !options.keyFile.empty()) {
    if (options.certFile.empty() || options.keyFile.empty()) {
      error = "A TLS client certificate needs both a certificate file and a key file";
      return nullptr;
    }
    ctx->use_certificate_chain_file(options.certFile, ec);
    if (ec) {
      error = "Cannot load the certificate file '" + options.certFile + "': " + ec.message();
      return nullptr;
    }
    ctx->use_private_key_file(options.keyFile, ssl::context::pem, ec);
    if (ec || SSL_CTX_check_private_key(raw) != 1) {
      error = "Cannot load the key file '" + options.keyFile + "' or it does not match the certificate";
      return nullptr;
    }
  }
  return ctx;
}

} // namespace

// Never returns null: an unusable URL, header or TLS setting gives a connection whose run()
// delivers the Error event, so callers learn of these failures the same way as of network ones.
// The URL text is passed along unparsed to be reported in openInfo.uri.
std::shared_ptr<Connection> Connection::create(const ConnectionSettings &settings, ConnectionOwner owner) {
  std::string error;
  std::optional<Url> url = parseUrl(settings.url, error);
  if (!url)
    return std::make_shared<RefusedConnection>(error, std::move(owner));
  for (const auto &[name, value] : settings.headers) {
    // A line break in a name or value would end the field early and change the rest of the
    // request, so both are checked before anything is sent.
    if (!isHeaderName(name) || !isHeaderValue(value)) {
      return std::make_shared<RefusedConnection>("Invalid extra header '" + name + "'", std::move(owner));
    }
  }
  if (!url->tls) {
    return std::make_shared<BeastConnection<false>>(std::move(*url), settings.url, settings.headers,
                                                    settings.maxMessageSize, std::move(owner), nullptr);
  }
  auto ctx = makeTlsContext(settings.tls, error);
  if (!ctx)
    return std::make_shared<RefusedConnection>(error, std::move(owner));
  return std::make_shared<BeastConnection<true>>(std::move(*url), settings.url, settings.headers,
                                                 settings.maxMessageSize, std::move(owner), std::move(ctx));
}

} // namespace ix::detail
