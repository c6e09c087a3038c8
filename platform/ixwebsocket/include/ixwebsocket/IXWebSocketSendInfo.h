// Result of one send on the WebSocket client.
#pragma once

#include <cstddef>

namespace ix {

struct WebSocketSendInfo {
  bool success = false;
  bool compressionError = false;
  size_t payloadSize = 0;
  size_t wireSize = 0;

  WebSocketSendInfo() = default;
  WebSocketSendInfo(bool ok, size_t payload, size_t wire) : success(ok), payloadSize(payload), wireSize(wire) {}
};

} // namespace ix
