// One event of the WebSocket client, as handed to its message callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ixwebsocket/IXWebSocketHttpHeaders.h"

namespace ix {

enum class WebSocketMessageType {
  Message = 0,
  Open = 1,
  Close = 2,
  Error = 3,
  Ping = 4,
  Pong = 5,
  Fragment = 6,
};

// Why a connection attempt failed. http_status is the status of a refused upgrade, 0 when the
// failure came before an HTTP response (name lookup, TCP, TLS).
struct WebSocketErrorInfo {
  uint32_t retries = 0;
  double wait_time = 0;
  int http_status = 0;
  std::string reason;
  bool decompressionError = false;
};

struct WebSocketOpenInfo {
  std::string uri;
  WebSocketHttpHeaders headers; // of the server's upgrade response
  std::string protocol;
};

struct WebSocketCloseInfo {
  uint16_t code = 0;
  std::string reason;
  bool remote = false; // the server (or the network) ended the connection
};

struct WebSocketMessage {
  WebSocketMessageType type = WebSocketMessageType::Message;
  std::string str; // payload of a Message, Ping or Pong
  size_t wireSize = 0;
  WebSocketErrorInfo errorInfo;
  WebSocketOpenInfo openInfo;
  WebSocketCloseInfo closeInfo;
  bool binary = false;
};

using WebSocketMessagePtr = std::unique_ptr<WebSocketMessage>;
using OnMessageCallback = std::function<void(const WebSocketMessagePtr &)>;
// Called with (current, total) as an outgoing message is handed over; current == total means the
// caller's bytes are no longer used.
using OnProgressCallback = std::function<bool(int current, int total)>;

} // namespace ix
