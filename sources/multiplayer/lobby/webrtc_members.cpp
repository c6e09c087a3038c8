// Room members over WebRTC: each wraps one participant and passes its reports on to the lobby client.
#include "multiplayer/lobby/webrtc_members.h"

#include "multiplayer/webrtc/ice_server.h"
#include "multiplayer/webrtc/webrtc_connectoion.h"
#include "multiplayer/webrtc/webrtc_participant.h"

namespace multiplayer::detail {

namespace {

class WebRTCMember : public PeerParticipant, private WebRTCParticipant::Observer {
public:
  WebRTCMember(const std::string &userId, const ParticipantInfo &info, ParticipantObserver &observer)
      : PeerParticipant(userId, info), observer_(observer), participant_(userId, info, this) {}

  void connect(const std::vector<IceServerInfo> &servers) {
    std::vector<webrtc::IceServer> iceServers;
    iceServers.reserve(servers.size());
    for (const IceServerInfo &server : servers)
      iceServers.emplace_back(server.url, server.user, server.password);
    participant_.setConnection(std::make_shared<webrtc::WebRTCConnection>(iceServers, &participant_));
  }

  bool hasConnection() const override { return participant_.connection() != nullptr; }
  bool isConnected() const override { return participant_.connected.load(); }
  bool isPresent() const override { return participant_.present.load(); }
  void sendUnreliable(const std::vector<std::uint8_t> &bytes) override { participant_.sendUnreliable(bytes); }
  void sendReliable(const std::vector<std::uint8_t> &bytes) override { participant_.sendReliable(bytes); }
  void close(bool drop) override { participant_.close(drop); }
  bool createOffer() override {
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
  void onOffer(const std::string &userId, const std::string &sdp) override { observer_.onOffer(userId, sdp); }
  void onAnswer(const std::string &userId, const std::string &sdp) override { observer_.onAnswer(userId, sdp); }
  void onIceCandidate(const std::string &userId, const std::string &candidate) override {
    observer_.onIceCandidate(userId, candidate);
  }
  void onError(const std::string &userId) override { observer_.onError(userId); }
  void onJoin(const ParticipantInfo &info) override { observer_.onJoin(info); }
  void onLeave(const ParticipantInfo &info) override { observer_.onLeave(info); }
  void onMessage(const ParticipantInfo &info, const unsigned char *data, unsigned int size, bool reliable) override {
    observer_.onMessage(info, data, size, reliable);
  }

  ParticipantObserver &observer_;
  // Last: destroyed first, so its connection's callbacks are gone before the observer reference.
  WebRTCParticipant participant_;
};

} // namespace

void WebRTCParticipantFactory::initialize() { webrtc::WebRTCConnection::initialize(); }

void WebRTCParticipantFactory::deinitialize() { webrtc::WebRTCConnection::deinitialize(); }

std::shared_ptr<PeerParticipant> WebRTCParticipantFactory::create(const std::string &userId,
                                                                  const ParticipantInfo &info,
                                                                  ParticipantObserver &observer, bool withConnection,
                                                                  const std::vector<IceServerInfo> &servers) {
  auto member = std::make_shared<WebRTCMember>(userId, info, observer);
  if (withConnection)
    member->connect(servers);
  return member;
}

} // namespace multiplayer::detail
