// One STUN or TURN server of the room, parsed for the WebRTC layer.
#pragma once

#include <optional>
#include <string_view>

#include <rtc/configuration.hpp>

namespace webrtc {

class IceServer {
public:
  // A URL the layer cannot parse is logged and leaves the server absent.
  IceServer(std::string_view url, std::string_view username, std::string_view password);

  const std::optional<rtc::IceServer> &server() const { return m_server; }

private:
  std::optional<rtc::IceServer> m_server;
};

} // namespace webrtc
