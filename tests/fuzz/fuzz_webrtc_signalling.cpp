// libFuzzer target: the first byte chooses what the rest is: odd, a candidate text for a connection
// that has its remote description; even, a remote offer for a new connection. Neither may crash,
// throw or hang, whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "multiplayer/webrtc/webrtc_connectoion.h"
#include "sdpwriter/sdp_writer.h"

namespace {

class QuietObserver : public webrtc::IConnectionOnserver {
public:
  void onOffer(const std::string &) override {}
  void onAnswer(const std::string &) override {}
  void onIceCandidate(const std::string &) override {}
  void onError() override {}
  void onJoin() override {}
  void onLeave(bool) override {}
  void onMessage(const unsigned char *, unsigned int, bool) override {}
};

QuietObserver observer;

void start() {
  static const bool started = [] {
    webrtc::WebRTCConnection::bindAddress = "127.0.0.1";
    webrtc::WebRTCConnection::initialize();
    // The layer's threads stop before the process's static objects go.
    std::atexit([] { webrtc::WebRTCConnection::deinitialize(); });
    return true;
  }();
  (void)started;
}

// A connection that has taken a well-formed offer, so candidates go to the layer at once.
webrtc::WebRTCConnection &readyConnection() {
  static webrtc::WebRTCConnection *made = [] {
    auto *connection = new webrtc::WebRTCConnection({}, &observer);
    sdpwriter::Session offer;
    offer.fingerprint = sdpwriter::fingerprint(0x20);
    connection->setRemoteOffer(sdpwriter::sdp(offer));
    return connection;
  }();
  return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 16)
    return 0;
  start();
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  if (data[0] & 1) {
    readyConnection().addRemoteCandidate(text);
  } else {
    webrtc::WebRTCConnection connection({}, &observer);
    connection.addRemoteCandidate(text);
    connection.setRemoteOffer(text);
  }
  return 0;
}
