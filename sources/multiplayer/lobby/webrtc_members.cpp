// Room members over WebRTC: each wraps one participant, which reports straight to the lobby client.
#include "multiplayer/lobby/webrtc_members.h"

#include "multiplayer/webrtc/ice_server.h"
#include "multiplayer/webrtc/webrtc_connectoion.h"
#include "multiplayer/webrtc/webrtc_participant.h"

namespace multiplayer::detail {

namespace {

// Adapts a WebRTCParticipant to the interface the lobby client uses. State such as the connection
// and the connected, present and dropped flags lives in the participant; this class only reads it
// or passes calls on.
class WebRTCMember : public PeerParticipant {
public:
  // The observer is kept by address in the participant, so it must outlive the member.
  WebRTCMember(const std::string &userId, const ParticipantInfo &info, ParticipantObserver &observer)
      : PeerParticipant(userId, info), participant_(userId, info, &observer) {}

  void connect(const std::vector<IceServerInfo> &servers) override {
    // The mark is cleared before the new connection is made, so reconnectPending no longer holds
    // while it is being set up.
    participant_.dropped = false;
    std::vector<webrtc::IceServer> iceServers;
    iceServers.reserve(servers.size());
    for (const IceServerInfo &server : servers)
      iceServers.emplace_back(server.url, server.user, server.password);
    // The connection gets a plain pointer to the participant as its listener. That address stays
    // valid for the life of the member because members cannot be copied.
    participant_.setConnection(std::make_shared<webrtc::WebRTCConnection>(iceServers, &participant_));
  }

  // This becomes true through connect; a member made without a connection answers false until
  // then.
  bool hasConnection() const override { return participant_.connection() != nullptr; }
  bool isConnected() const override { return participant_.connected.load(); }
  bool isPresent() const override { return participant_.present.load(); }
  void sendUnreliable(const std::vector<std::uint8_t> &bytes) override { participant_.sendUnreliable(bytes); }
  void sendReliable(const std::vector<std::uint8_t> &bytes) override { participant_.sendReliable(bytes); }
  void close(bool drop) override { participant_.close(drop); }
  bool reconnectPending() const override { return participant_.dropped.load(); }
  bool createOffer() override {
    // Fetched once, so that the null test and the call use the same connection even if connect
    // replaces it in between. The three signalling methods below do the same.
    const auto connection = participant_.connection();
    return connection && connection->createOffer();
  }
  bool setRemoteOffer(const std::string &description) override {
    const auto connection = participant_.connection();
    return connection && connection->setRemoteOffer(description);
  }
  bool setRemoteAnswer(const std::string &description) override {
    const auto connection = participant_.connection();
    return connection && connection->setRemoteAnswer(description);
  }
  bool addRemoteCandidate(const std::string &candidate) override {
    const auto connection = participant_.connection();
    return connection && connection->addRemoteCandidate(candidate);
  }

private:
  // Held by value: it is built with the member and goes with it.
  WebRTCParticipant participant_;
};

} // namespace

// Process-wide set-up of the peer library, to be run before the first member connects;
// deinitialize is its counterpart once the members are gone.
void WebRTCParticipantFactory::initialize() { webrtc::WebRTCConnection::initialize(); }

void WebRTCParticipantFactory::deinitialize() { webrtc::WebRTCConnection::deinitialize(); }

std::shared_ptr<PeerParticipant> WebRTCParticipantFactory::create(const std::string &userId,
                                                                  const ParticipantInfo &info,
                                                                  ParticipantObserver &observer, bool withConnection,
                                                                  const std::vector<IceServerInfo> &servers) {
  auto member = std::make_shared<WebRTCMember>(userId, info, observer);
  // Without this step the member exists and can be listed in the room, but createOffer and the
  // signalling calls return false until connect is called.
  if (withConnection)
    member->connect(servers);
  return member;
}

} // namespace multiplayer::detail
