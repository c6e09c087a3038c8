// One connection of the WebSocket client, from the name lookup to the last event.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ixwebsocket/IXSocketTLSOptions.h"
#include "ixwebsocket/IXWebSocket.h"
#include "ixwebsocket/IXWebSocketHttpHeaders.h"
#include "ixwebsocket/IXWebSocketMessage.h"
#include "ixwebsocket/IXWebSocketSendInfo.h"

namespace ix::detail {

struct ConnectionSettings {
  std::string url;
  WebSocketHttpHeaders headers;
  SocketTLSOptions tls;
  size_t maxMessageSize = WebSocket::kDefaultMaxMessageSize;
};

// What a connection reports to its owner. Both outlive the connection's run().
struct ConnectionOwner {
  std::atomic<ReadyState> *readyState;
  std::function<void(const WebSocketMessagePtr &)> deliver;
};

class Connection {
public:
  static std::shared_ptr<Connection> create(const ConnectionSettings &settings, ConnectionOwner owner);
  virtual ~Connection() = default;

  // Connects and serves the connection on the calling thread; returns after its last event.
  virtual void run() = 0;
  // Any thread.
  virtual WebSocketSendInfo send(std::string_view data, bool binary) = 0;
  // Any thread: starts the closing handshake, or abandons the attempt while connecting.
  virtual void close(uint16_t code, const std::string &reason) = 0;
};

} // namespace ix::detail
