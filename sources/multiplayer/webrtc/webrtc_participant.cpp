// A room member: passes its connection's reports on with its identity, and sends to it.
#include "multiplayer/webrtc/webrtc_participant.h"

#include <utility>

#include "core/log.h"

namespace multiplayer::detail {

WebRTCParticipant::WebRTCParticipant(std::string id, ParticipantInfo roomInfo, Observer *reportsTo)
    : userId(std::move(id)), info(roomInfo), observer(reportsTo) {}

WebRTCParticipant::~WebRTCParticipant() {
  // The connection reports to this object: it goes first.
  setConnection(nullptr);
}

void WebRTCParticipant::onOffer(const std::string &sdp) { observer->onOffer(userId, sdp); }

void WebRTCParticipant::onAnswer(const std::string &sdp) { observer->onAnswer(userId, sdp); }

void WebRTCParticipant::onIceCandidate(const std::string &candidate) { observer->onIceCandidate(userId, candidate); }

void WebRTCParticipant::onError() { observer->onError(userId); }

void WebRTCParticipant::onJoin() {
  if (m_joinReported.exchange(true))
    return;
  connected = true;
  present = true;
  observer->onJoin(info);
}

void WebRTCParticipant::onLeave(bool drop) {
  if (m_leaveReported.exchange(true))
    return;
  connected = false;
  present = false;
  if (drop)
    dropped = true;
  observer->onLeave(info);
}

void WebRTCParticipant::onMessage(const unsigned char *data, unsigned int size, bool reliable) {
  observer->onMessage(info, data, size, reliable);
}

void WebRTCParticipant::sendUnreliable(const std::vector<unsigned char> &bytes) {
  if (auto c = connection(); c && connected)
    c->sendUnreliableMessage(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

void WebRTCParticipant::sendReliable(const std::vector<unsigned char> &bytes) {
  if (auto c = connection(); c && connected)
    c->sendReliableMessage(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

void WebRTCParticipant::close(bool drop) {
  if (!connected)
    KLOG_DEBUG << "Multiplayer: no p2p connection for: " << int(info.index);
  else if (!info.isLocal)
    KLOG_DEBUG << "Multiplayer: close p2p connection for: " << int(info.index);
  onLeave(drop && !info.isLocal);
  std::shared_ptr<webrtc::WebRTCConnection> old;
  {
    std::lock_guard lock(m_connectionMutex);
    old.swap(m_connection);
  }
}

void WebRTCParticipant::setConnection(std::shared_ptr<webrtc::WebRTCConnection> connection) {
  std::shared_ptr<webrtc::WebRTCConnection> old;
  {
    std::lock_guard lock(m_connectionMutex);
    old.swap(m_connection);
  }
  // The old one goes first, outside the lock (its destructor waits for its callbacks), so that a
  // late loss it reports cannot count against the new one.
  old.reset();
  std::lock_guard lock(m_connectionMutex);
  m_connection = std::move(connection);
  if (m_connection) {
    m_joinReported = false;
    m_leaveReported = false;
  }
}

std::shared_ptr<webrtc::WebRTCConnection> WebRTCParticipant::connection() const {
  std::lock_guard lock(m_connectionMutex);
  return m_connection;
}

} // namespace multiplayer::detail
