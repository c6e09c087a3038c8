// One member of the lobby room: its identity, its peer connection and whether it can be sent to.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "multiplayer/session_private.h"
#include "multiplayer/webrtc/webrtc_connectoion.h"

namespace multiplayer::detail {

class WebRTCParticipant : public webrtc::IConnectionOnserver {
public:
  // What the lobby client is told of the member; calls arrive on the WebRTC threads, or on the
  // thread that closes the member.
  class Observer {
  public:
    virtual ~Observer() = default;
    virtual void onOffer(const std::string &userId, const std::string &sdp) = 0;
    virtual void onAnswer(const std::string &userId, const std::string &sdp) = 0;
    virtual void onIceCandidate(const std::string &userId, const std::string &candidate) = 0;
    virtual void onError(const std::string &userId) = 0;
    virtual void onJoin(const ParticipantInfo &info) = 0;
    virtual void onLeave(const ParticipantInfo &info) = 0;
    virtual void onMessage(const ParticipantInfo &info, const unsigned char *data, unsigned int size,
                           bool reliable) = 0;
  };

  WebRTCParticipant(std::string userId, ParticipantInfo info, Observer *observer);
  ~WebRTCParticipant() override;
  WebRTCParticipant(const WebRTCParticipant &) = delete;
  WebRTCParticipant &operator=(const WebRTCParticipant &) = delete;

  void onOffer(const std::string &sdp) override;
  void onAnswer(const std::string &sdp) override;
  void onIceCandidate(const std::string &candidate) override;
  void onError() override;
  // Raised once per connection, also when two threads report the join at once.
  void onJoin() override;
  // Raised once until the member gets a new connection: a lost peer and a later close report one
  // leave.
  void onLeave(bool dropped) override;
  void onMessage(const unsigned char *data, unsigned int size, bool reliable) override;

  // Nothing without a connection or while `connected` is clear.
  void sendUnreliable(const std::vector<unsigned char> &bytes);
  void sendReliable(const std::vector<unsigned char> &bytes);
  // Reports the leave (unless already reported) and destroys the connection.
  void close(bool drop);

  // The peer connection (made with this member as its observer), replacing an older one; a send
  // running on another thread keeps the old one alive until it returns.
  void setConnection(std::shared_ptr<webrtc::WebRTCConnection> connection);
  std::shared_ptr<webrtc::WebRTCConnection> connection() const;

  std::string userId;
  ParticipantInfo info;
  // Written on the WebRTC threads when the peer is lost, hence atomic.
  std::atomic<bool> dropped{false};
  Observer *observer;
  std::atomic<bool> connected{false};
  std::atomic<bool> present{true};

private:
  mutable std::mutex m_connectionMutex;
  std::shared_ptr<webrtc::WebRTCConnection> m_connection;
  std::atomic<bool> m_joinReported{false};
  std::atomic<bool> m_leaveReported{false};
};

} // namespace multiplayer::detail
