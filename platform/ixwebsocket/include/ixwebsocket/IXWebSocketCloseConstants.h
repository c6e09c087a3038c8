// Close codes and reasons the WebSocket client uses (RFC 6455 section 7.4).
#pragma once

#include <cstdint>

namespace ix {

struct WebSocketCloseConstants {
  static constexpr uint16_t kNormalClosureCode = 1000;
  static constexpr uint16_t kNoStatusCodeErrorCode = 1005;
  static constexpr uint16_t kAbnormalCloseCode = 1006;
  static constexpr uint16_t kMessageTooBigCode = 1009;
  static constexpr const char *kNormalClosureMessage = "Normal closure";
  static constexpr const char *kAbnormalCloseMessage = "Abnormal closure";
  static constexpr const char *kMessageTooBigMessage = "Message too big";
};

} // namespace ix
