// The lobby client's room members: game data to them, their reports, and the signalling relayed
// between their peer connections through the lobby.
#include <cstring>

#include "core/kv_store.h"
#include "core/log.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"

namespace multiplayer::detail {

namespace {

// onRoom writes this same key from the size of the Room's user list and onLeave takes one off, so
// the text here has to stay equal to the one used there.
constexpr char relayUsersCountKey[] = "temp.multiplayer.room.users.count";

// A lobby id up to its first zero byte.
std::string relayCut(const std::string &id) { return std::string(id.c_str()); }

} // namespace

// A null member, or one whose index is NoIndex, is ignored. Both maps are written under one lock,
// so whoever holds it finds the index and the user id in agreement.
void SessionPrivate::addParticipant(const std::shared_ptr<PeerParticipant> &member) {
  if (!member || member->info.index == NoIndex)
    return;
  std::lock_guard lock(roomMutex);
  participants[member->info.index] = member;
  participantIndexes[member->userId] = member->info.index;
}

// Hands out a shared pointer copied under the lock: the caller can go on using the member after
// the lock is gone, even if close() clears the map meanwhile. An unknown index gives nullptr.
std::shared_ptr<PeerParticipant> SessionPrivate::participant(std::uint8_t index) {
  std::lock_guard lock(roomMutex);
  const auto found = participants.find(index);
  return found == participants.end() ? nullptr : found->second;
}

std::uint8_t SessionPrivate::lowestPresentIndex() {
  std::lock_guard lock(roomMutex);
  return lowestPresentLocked();
}

// The caller must already hold roomMutex, as onLeave and onRoom do in the middle of a host change.
// The search starts from NoIndex, 255, which is above each usable index, so that value comes back
// when nobody is present. With 0 absent and 2 and 5 present the result is 2.
std::uint8_t SessionPrivate::lowestPresentLocked() {
  std::uint8_t lowest = NoIndex;
  for (const auto &[index, member] : participants)
    if (member->isPresent() && member->info.index < lowest)
      lowest = member->info.index;
  return lowest;
}

// Only an unreliable packet with NoIndex goes to the whole room. A reliable one with NoIndex finds
// no member under that index and is dropped, and so is a packet addressed to the local player.
void SessionPrivate::send(int mode, const std::vector<std::uint8_t> &bytes, std::uint8_t index) {
  if (mode == Unreliable && index == NoIndex) {
    std::vector<ParticipantPtr> members;
    {
      // The list is copied under the lock and the packets go out after it is released, so nothing
      // a member does while sending runs under roomMutex.
      std::lock_guard lock(roomMutex);
      members.reserve(participants.size());
      for (const auto &entry : participants)
        members.push_back(entry.second);
    }
    for (const ParticipantPtr &member : members)
      if (!member->info.isLocal && member->hasConnection() && member->isConnected())
        member->sendUnreliable(bytes);
    return;
  }
  const ParticipantPtr member = participant(index);
  if (!member || member->info.isLocal)
    return;
  if (mode == Unreliable)
    member->sendUnreliable(bytes);
  else if (member->hasConnection() && member->isConnected())
    member->sendReliable(bytes);
}

// participant() has let go of roomMutex before the member closes. That matters because a closing
// member reports its leave at once, and onLeave takes the lock again.
void SessionPrivate::closeParticipant(std::uint8_t index) {
  if (const ParticipantPtr member = participant(index))
    member->close(true);
}

bool SessionPrivate::isParticipantOpen(std::uint8_t index) {
  const ParticipantPtr member = participant(index);
  return member && member->isConnected();
}

// Shared last step of the three signalling reports below. The own id is cut at its first zero
// byte, the form in which the receiving onSdp looks the sender up.
void SessionPrivate::relay(int type, const std::string &userId, const std::string &data) {
  lobby::protocol::Sdp sdp;
  sdp.set_type(lobby::protocol::Sdp::Type(type));
  sdp.set_fromuser(relayCut(selfData()));
  sdp.set_touser(userId);
  sdp.set_data(data);
  sendLobbyMessage(sdp);
}

// Called by a connection that has its local description ready. On the other side onSdp passes an
// Offer to setRemoteOffer, an Answer to setRemoteAnswer and a Candidate to addRemoteCandidate.
void SessionPrivate::onOffer(const std::string &userId, const std::string &description) {
  // The description holds the connection's ICE password: only its size is logged.
  KLOG_DEBUG << "Multiplayer: onOffer('" << maskedId(userId) << "', " << description.size() << " bytes) for "
             << roomIndexOfUser(selfData()) << " to " << roomIndexOfUser(userId);
  relay(lobby::protocol::Sdp::Offer, userId, description);
}

void SessionPrivate::onAnswer(const std::string &userId, const std::string &description) {
  KLOG_DEBUG << "Multiplayer: onAnswer('" << maskedId(userId) << "', " << description.size() << " bytes) for "
             << roomIndexOfUser(selfData()) << " to " << roomIndexOfUser(userId);
  relay(lobby::protocol::Sdp::Answer, userId, description);
}

void SessionPrivate::onIceCandidate(const std::string &userId, const std::string &candidate) {
  KLOG_DEBUG << "Multiplayer: onIceCandidate('" << maskedId(userId) << "', " << candidate.size() << " bytes)";
  relay(lobby::protocol::Sdp::Candidate, userId, candidate);
}

// Checks run from sender to addressee: the sender must have a room index and a member, the message
// must not be an error, and it must be meant for this player. Only then does the type choose the
// call, and a member without a connection or an unknown type is passed over.
void SessionPrivate::onSdp(const lobby::protocol::Sdp &message) {
  const std::string from = relayCut(message.fromuser());
  const std::int32_t index = roomIndexOfUser(from);
  if (index == -1) {
    KLOG_ERROR << "Multiplayer: No participant index found with uid == '" << maskedId(message.fromuser()) << "'";
    return;
  }
  const ParticipantPtr member = participant(std::uint8_t(index));
  if (!member) {
    KLOG_ERROR << "Multiplayer: No participant found with id '" << maskedId(message.fromuser()) << "'";
    return;
  }
  if (message.error()) {
    KLOG_ERROR << "Multiplayer: Transmit SDP error for '" << maskedId(message.touser()) << "'";
    return;
  }
  // An unknown own id is empty and would equal an empty addressee, hence the separate test for it
  // below.
  const std::string self = selfData();
  // Signalling meant for another player never reaches our connections.
  if (self.empty() || relayCut(message.touser()) != self) {
    KLOG_ERROR << "Multiplayer: Sdp not addressed to this player";
    return;
  }
  const std::int32_t own = roomIndexOfUser(self);
  switch (message.type()) {
  case lobby::protocol::Sdp::Offer:
    KLOG_DEBUG << "Multiplayer: Got remote offer from " << index << " to " << own;
    if (member->hasConnection())
      member->setRemoteOffer(message.data());
    break;
  case lobby::protocol::Sdp::Answer:
    KLOG_DEBUG << "Multiplayer: Got remote answer from " << index << " to " << own;
    if (member->hasConnection())
      member->setRemoteAnswer(message.data());
    break;
  case lobby::protocol::Sdp::Candidate:
    KLOG_DEBUG << "Multiplayer: Got remote candidate from " << index << " to " << own;
    if (member->hasConnection())
      member->addRemoteCandidate(message.data());
    break;
  default: break;
  }
}

// Clearing roomAccepted lets onJoinRoom take invitations again after a failed connection. The code
// 128 equals peerSetupError, which onRoom reports for its own setup failures.
void SessionPrivate::onError(const std::string &userId) {
  roomAccepted.exchange(false);
  KLOG_ERROR << "Multiplayer: P2P init error for '" << maskedId(userId) << "'";
  owner().onSessionError(128);
}

void SessionPrivate::onJoin(const ParticipantInfo &info) {
  KLOG_DEBUG << "Multiplayer: onJoin(" << unsigned(info.index) << ")";
  if (!lobbyDisabled)
    owner().onParticipantConnected(info);
}

// The member stays in participants, where a later Room can find it and reconnect it. The host is
// replaced under the lock, and the listeners are called after it is released. If host 0 leaves
// while 1 and 3 are present, 1 becomes host.
void SessionPrivate::onLeave(const ParticipantInfo &info) {
  KLOG_DEBUG << "Multiplayer: onLeave(" << unsigned(info.index) << ")";
  bool hostLeft = false;
  std::uint8_t oldHost = NoIndex;
  std::uint8_t newHost = NoIndex;
  {
    std::lock_guard lock(roomMutex);
    if (info.index == hostIndexValue) {
      hostLeft = true;
      oldHost = hostIndexValue;
      newHost = lowestPresentLocked();
      hostIndexValue = newHost;
    }
    // Read and written back under the lock, so two leaves reported at the same time each take one
    // off.
    core::setSettingInt(relayUsersCountKey, core::settingInt(relayUsersCountKey, 0) - 1);
  }
  if (hostLeft) {
    KLOG_DEBUG << "Multiplayer: Host changed: " << unsigned(oldHost) << " => " << unsigned(newHost);
    // A started game hears of each host change, even one to NoIndex. Before the start the
    // listeners get onSessionOpened instead, and only if somebody is left to be host.
    if (gameStarted())
      owner().listeners().onHostChanged(oldHost, newHost);
    else if (newHost != NoIndex)
      owner().listeners().onSessionOpened(false);
  }
  owner().onParticipantLeft(info);
}

void SessionPrivate::onMessage(const ParticipantInfo &info, const unsigned char *data, unsigned int size, bool) {
  owner().onParticipantData(info.index, data, size);
}

} // namespace multiplayer::detail
