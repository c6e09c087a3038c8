// The room members the game reaches over real peer connections: the lobby client's member seam filled
// with the WebRTC participant and connection.
#pragma once

#include "multiplayer/lobby/peer_participant.h"

namespace multiplayer::detail {

class WebRTCParticipantFactory : public PeerParticipantFactory {
public:
  void initialize() override;
  void deinitialize() override;
  std::shared_ptr<PeerParticipant> create(const std::string &userId, const ParticipantInfo &info,
                                          ParticipantObserver &observer, bool withConnection,
                                          const std::vector<IceServerInfo> &servers) override;
};

} // namespace multiplayer::detail
