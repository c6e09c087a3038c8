// The WebSocket client's public object: settings, its thread and the hand-over to a connection.
#include "ixwebsocket/IXWebSocket.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "connection.h"
#include "url.h"

namespace ix {

// Runs a WebSocket client whose connections live one after another on a background thread, while
// other threads change settings, send and close. start() launches that thread, which copies the
// settings, creates a connection, publishes it under connectionMutex and runs it until it ends;
// send and close requests reach it through that shared pointer. start() and stop() called from the
// message callback take separate paths, since the thread cannot join itself. The comparator folds
// only ASCII letters, so "Host" and "host" are equal and a prefix sorts first.
bool CaseInsensitiveLess::operator()(const std::string &a, const std::string &b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z')
      ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z')
      cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb)
      return ca < cb;
  }
  return a.size() < b.size();
}

struct WebSocket::Impl {
  mutable std::mutex settingsMutex;
  detail::ConnectionSettings settings;
  OnMessageCallback callback;

  std::atomic<ReadyState> readyState{ReadyState::Closed};
  // The socket thread's id while it runs, so that calls made from its callback are recognised.
  std::atomic<std::thread::id> threadId{};

  // Serialises start/stop/destruction on threads other than the socket's own.
  std::mutex lifeMutex;
  std::thread thread;

  std::mutex connectionMutex;
  std::shared_ptr<detail::Connection> connection; // null between connections
  bool closeRequested = false;
  uint16_t closeCode = WebSocketCloseConstants::kNormalClosureCode;
  std::string closeReason;
  bool restartRequested = false;

  bool onOwnThread() const { return threadId.load() == std::this_thread::get_id(); }

  // The callback is copied under the lock and called after its release, so it may itself call
  // setUrl() or replace the callback without deadlocking on settingsMutex.
  void deliver(const WebSocketMessagePtr &message) {
    OnMessageCallback cb;
    {
      std::lock_guard lock(settingsMutex);
      cb = callback;
    }
    if (cb)
      cb(message);
  }

  // Only the first request's code and reason are stored, for a connection that is not published
  // yet; a published one gets the caller's own values each time.
  void requestClose(uint16_t code, const std::string &reason) {
    std::lock_guard lock(connectionMutex);
    if (!closeRequested) {
      closeRequested = true;
      closeCode = code;
      closeReason = reason;
    }
    if (connection)
      connection->close(code, reason);
  }

  void runThread() {
    threadId.store(std::this_thread::get_id());
    for (;;) {
      // Each round takes a fresh copy, so settings changed during one connection apply to the next
      // and not to the running one.
      detail::ConnectionSettings snapshot;
      {
        std::lock_guard lock(settingsMutex);
        snapshot = settings;
      }
      auto conn =
          detail::Connection::create(snapshot, {&readyState, [this](const WebSocketMessagePtr &m) { deliver(m); }});
      {
        std::lock_guard lock(connectionMutex);
        connection = conn;
        // A close can arrive before the connection is published. Both sides hold connectionMutex,
        // so the request either finds the pointer or is picked up here.
        if (closeRequested)
          conn->close(closeCode, closeReason);
      }
      conn->run();
      bool again = false;
      {
        std::lock_guard lock(connectionMutex);
        connection.reset();
        // A restart asked for from the callback counts only if no close was requested; the flag is
        // cleared either way, so it cannot start a second round.
        again = restartRequested && !closeRequested;
        restartRequested = false;
        if (!again)
          readyState.store(ReadyState::Closed);
      }
      conn.reset();
      if (!again)
        break;
    }
    threadId.store(std::thread::id());
  }

  WebSocketSendInfo send(std::string_view data, bool binary, const OnProgressCallback &onProgress) {
    std::shared_ptr<detail::Connection> conn;
    {
      std::lock_guard lock(connectionMutex);
      conn = connection;
    }
    if (!conn)
      return WebSocketSendInfo(false, data.size(), 0);
    // Sending runs outside connectionMutex; the local shared_ptr keeps the connection alive even
    // if the socket thread drops its own meanwhile.
    WebSocketSendInfo info = conn->send(data, binary);
    if (info.success && onProgress)
      onProgress(1, 1);
    return info;
  }
};

WebSocket::WebSocket() : impl_(std::make_unique<Impl>()) {}

WebSocket::~WebSocket() { stop(); }

void WebSocket::setUrl(const std::string &url) {
  std::lock_guard lock(impl_->settingsMutex);
  impl_->settings.url = url;
}

const std::string WebSocket::getUrl() const {
  std::lock_guard lock(impl_->settingsMutex);
  return impl_->settings.url;
}

void WebSocket::setExtraHeaders(const WebSocketHttpHeaders &headers) {
  std::lock_guard lock(impl_->settingsMutex);
  impl_->settings.headers = headers;
}

void WebSocket::setTLSOptions(const SocketTLSOptions &options) {
  std::lock_guard lock(impl_->settingsMutex);
  impl_->settings.tls = options;
}

void WebSocket::setMaxMessageSize(size_t bytes) {
  std::lock_guard lock(impl_->settingsMutex);
  // A size of 0 is raised to 1.
  impl_->settings.maxMessageSize = std::max<size_t>(bytes, 1);
}

size_t WebSocket::getMaxMessageSize() const {
  std::lock_guard lock(impl_->settingsMutex);
  return impl_->settings.maxMessageSize;
}

void WebSocket::setOnMessageCallback(const OnMessageCallback &callback) {
  std::lock_guard lock(impl_->settingsMutex);
  impl_->callback = callback;
}

void WebSocket::disableAutomaticReconnection() {}

void WebSocket::start() {
  Impl &d = *impl_;
  if (d.onOwnThread()) {
    // From inside the callback: a finished connection is followed by a new one on this thread.
    std::lock_guard lock(d.connectionMutex);
    // Setting Connecting at once makes a second start() from the same callback do nothing.
    if (d.readyState.load() == ReadyState::Closed && !d.closeRequested) {
      d.restartRequested = true;
      d.readyState.store(ReadyState::Connecting);
    }
    return;
  }
  std::lock_guard life(d.lifeMutex);
  if (d.thread.joinable()) {
    {
      std::lock_guard lock(d.connectionMutex);
      if (d.readyState.load() != ReadyState::Closed)
        return;
      // The last connection is over and its thread is ending; keep its callback from
      // starting another one on it meanwhile.
      d.closeRequested = true;
    }
    // Joined without holding connectionMutex, which the ending thread may still have to take in
    // runThread().
    d.thread.join();
  }
  {
    std::lock_guard lock(d.connectionMutex);
    // Reset only after the join, so the old thread cannot see the cleared flags. A close() made
    // before start() is forgotten here.
    d.closeRequested = false;
    d.restartRequested = false;
    d.readyState.store(ReadyState::Connecting);
  }
  d.thread = std::thread([&d] { d.runThread(); });
}

void WebSocket::stop(uint16_t code, const std::string &reason) {
  Impl &d = *impl_;
  // The socket thread cannot join itself, so the close is only requested here and the thread ends
  // later, after run() has returned.
  if (d.onOwnThread()) {
    d.requestClose(code, reason);
    return;
  }
  std::lock_guard life(d.lifeMutex);
  if (!d.thread.joinable())
    return;
  d.requestClose(code, reason);
  d.thread.join();
  d.readyState.store(ReadyState::Closed);
}

void WebSocket::close(uint16_t code, const std::string &reason) { impl_->requestClose(code, reason); }

WebSocketSendInfo WebSocket::sendBinary(const std::string &data, const OnProgressCallback &onProgress) {
  return impl_->send(data, true, onProgress);
}

WebSocketSendInfo WebSocket::sendBinary(const IXWebSocketSendData &data, const OnProgressCallback &onProgress) {
  return impl_->send(data.view(), true, onProgress);
}

WebSocketSendInfo WebSocket::sendText(const std::string &text, const OnProgressCallback &onProgress) {
  if (!detail::isUtf8(text))
    return WebSocketSendInfo(false, text.size(), 0);
  return impl_->send(text, false, onProgress);
}

ReadyState WebSocket::getReadyState() const { return impl_->readyState.load(); }

std::string WebSocket::readyStateToString(ReadyState state) {
  switch (state) {
  case ReadyState::Connecting: return "CONNECTING";
  case ReadyState::Open: return "OPEN";
  case ReadyState::Closing: return "CLOSING";
  case ReadyState::Closed: return "CLOSED";
  }
  return "UNKNOWN";
}

} // namespace ix
