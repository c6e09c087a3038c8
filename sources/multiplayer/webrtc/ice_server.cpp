// Parsing of one room ICE server.
#include "multiplayer/webrtc/ice_server.h"

#include <exception>
#include <string>

#include "core/log.h"
#include "multiplayer/webrtc/log_text.h"

namespace webrtc {

IceServer::IceServer(std::string_view url, std::string_view username, std::string_view password) {
  try {
    rtc::IceServer server{std::string(url)};
    // The room's credentials win over any the URL carried, empty ones too.
    server.username = std::string(username);
    server.password = std::string(password);
    m_server = std::move(server);
  } catch (const std::exception &e) {
    KLOG_ERROR << "WebRTC: " << errorReason(e);
  }
}

} // namespace webrtc
