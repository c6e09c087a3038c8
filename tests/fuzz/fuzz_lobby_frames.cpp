// libFuzzer target: any bytes as one frame from the lobby, handed to the lobby client's socket
// event. The client is "self" in a room with the remote member "peer" (index 2), whose connection
// takes any signalling, so that Sdp frames reach it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ixwebsocket/IXWebSocketMessage.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"

namespace {

using multiplayer::detail::ParticipantInfo;

// Feeds each input to a lobby client as a binary websocket message, entering at the socket event
// so that no network is needed. The client's room holds two of these participants, which report a
// live connection, accept all signalling and send nothing. The client is built on first use and
// then kept, so state left by one frame is still there for the next.
class QuietMember : public multiplayer::detail::PeerParticipant {
public:
  using PeerParticipant::PeerParticipant;
  bool hasConnection() const override { return true; }
  bool isConnected() const override { return true; }
  bool isPresent() const override { return true; }
  void sendUnreliable(const std::vector<std::uint8_t> &) override {}
  void sendReliable(const std::vector<std::uint8_t> &) override {}
  void close(bool) override {}
  bool reconnectPending() const override { return false; }
  void connect(const std::vector<multiplayer::detail::IceServerInfo> &) override {}
  bool createOffer() override { return true; }
  bool setRemoteOffer(const std::string &) override { return true; }
  bool setRemoteAnswer(const std::string &) override { return true; }
  bool addRemoteCandidate(const std::string &) override { return true; }
};

multiplayer::detail::SessionPrivate &client() {
  static multiplayer::detail::SessionPrivate *made = [] {
    multiplayer::detail::SessionPrivate *lobby = nullptr;
    // The hook keeps a raw pointer to the client while ownership passes to the caller. It captures
    // a local by reference, so it must run before this function returns, and it is cleared right
    // after the Session is constructed.
    multiplayer::Session::lobbyFactory = [&lobby](multiplayer::Session &owner) {
      auto client = std::make_unique<multiplayer::detail::SessionPrivate>(owner);
      lobby = client.get();
      return client;
    };
    // The Session is never deleted, which keeps the client it owns valid for every later input.
    new multiplayer::Session();
    multiplayer::Session::lobbyFactory = nullptr;
    lobby->setSelfData("self");
    lobby->addParticipant(std::make_shared<QuietMember>("self", ParticipantInfo{1, true, true}));
    lobby->addParticipant(std::make_shared<QuietMember>("peer", ParticipantInfo{2, false, false}));
    return lobby;
  }();
  return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto event = std::make_unique<ix::WebSocketMessage>();
  event->type = ix::WebSocketMessageType::Message;
  event->binary = true;
  // Assigning with an explicit length keeps zero bytes inside the frame.
  event->str.assign(reinterpret_cast<const char *>(data), size);
  client().onLobbySocketEvent(event);
  return 0;
}
