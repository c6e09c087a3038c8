// What the lobby client needs of the room members it reaches over peer connections: the reports a
// member makes, the member itself and where members come from. The peer-connection code fills
// these; the lobby client never sees a connection directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "multiplayer/session_private.h"
#include "multiplayer/webrtc/webrtc_participant.h"

namespace multiplayer::detail {

// Reports of one room member, on the peer library's threads (onLeave also on the thread that
// closes the member). The user id is the member's own lobby id.
using ParticipantObserver = WebRTCParticipant::Observer;

// An ICE server of a room as the lobby hands it over.
struct IceServerInfo {
  std::string url;
  std::string user;
  std::string password;
};

// One room member, as the peer-connection code keeps it.
class PeerParticipant {
public:
  PeerParticipant(std::string userId, const ParticipantInfo &info) : userId(std::move(userId)), info(info) {}
  virtual ~PeerParticipant() = default;
  PeerParticipant(const PeerParticipant &) = delete;
  PeerParticipant &operator=(const PeerParticipant &) = delete;

  // Whether a peer connection to the member exists.
  virtual bool hasConnection() const = 0;
  // Its data channels are open (from the start for the local player).
  virtual bool isConnected() const = 0;
  // It counts as in the room: from its creation until it left.
  virtual bool isPresent() const = 0;
  // Both send nothing without a connection or while not connected.
  virtual void sendUnreliable(const std::vector<std::uint8_t> &bytes) = 0;
  virtual void sendReliable(const std::vector<std::uint8_t> &bytes) = 0;
  // Ends in the observer's onLeave for the member and destroys its connection; `drop` marks a
  // remote member for reconnection.
  virtual void close(bool drop) = 0;
  // Its connection was lost and it may come back.
  virtual bool reconnectPending() const = 0;
  // A new peer connection over the servers, replacing (and destroying) the one it had; clears the
  // reconnection mark.
  virtual void connect(const std::vector<IceServerInfo> &servers) = 0;
  // The offering side's start: makes the data channels and the local offer (false without a connection).
  virtual bool createOffer() = 0;
  // Signalling from the other side, applied to the connection (false without one).
  virtual bool setRemoteOffer(const std::string &description) = 0;
  virtual bool setRemoteAnswer(const std::string &description) = 0;
  virtual bool addRemoteCandidate(const std::string &candidate) = 0;

  const std::string userId;
  const ParticipantInfo info;
};

// Makes the room's members and owns the peer library's lifetime: `initialize` when a lobby client is
// built, `deinitialize` (waiting for the library's clean-up) when it goes.
class PeerParticipantFactory {
public:
  virtual ~PeerParticipantFactory() = default;
  virtual void initialize() {}
  virtual void deinitialize() {}
  // A member without a connection; `withConnection` gives it one over the servers.
  virtual std::shared_ptr<PeerParticipant> create(const std::string &userId, const ParticipantInfo &info,
                                                  ParticipantObserver &observer, bool withConnection,
                                                  const std::vector<IceServerInfo> &servers) = 0;
};

} // namespace multiplayer::detail
