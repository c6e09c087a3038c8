// The session's events: the listener interface, the announcer that forwards them to every listener,
// and the announcer that turns them into level-script calls.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "core/bytestring.h"

namespace script {
class ScriptRunner;
}

namespace multiplayer {

struct Message;

namespace detail {

class SessionEventListener {
public:
  virtual ~SessionEventListener() = default;
  virtual void onSessionCreated(std::uint8_t /*flag*/) {}
  virtual void onSessionOpened(bool /*started*/) {}
  virtual void onSessionClosed() {}
  virtual void onParticipantJoined(std::uint8_t /*index*/, bool /*local*/, bool /*localIsHost*/) {}
  virtual void onParticipantLeft(std::uint8_t /*index*/) {}
  virtual void onParticipantSyncTimeout(std::uint8_t /*index*/) {}
  virtual void onSessionError(int /*code*/) {}
  virtual void onMessage(const std::shared_ptr<Message> & /*message*/) {}
  virtual void onRoomInvitation(bool /*fromFriend*/) {}
  virtual void onRoomInvitationCanceled(bool /*fromFriend*/) {}
  virtual void onFriendOffer(int /*inviteIndex*/) {}
  virtual void onFriendsUpdated(int /*incomingRequests*/) {}
  virtual void onSearchResults(const STRING & /*searchText*/, int /*resultCount*/) {}
  virtual void onNicknameChanged(bool /*accepted*/) {}
  virtual void onSelfReady() {}
  virtual void onFriendStatusChanged(int /*friendIndex*/) {}
  virtual void onHostChanged(std::uint8_t /*oldHostIndex*/, std::uint8_t /*newHostIndex*/) {}
  virtual void onSquadChanged() {}
  virtual void onSquadRequest() {}
  virtual void onJoinRoomStatus(const STRING & /*playerUid*/, bool /*accepted*/) {}
  virtual void onSpecifyRoomRequest(const STRING & /*roomId*/, const STRING & /*payloadsPrefix*/) {}
};

// Forwards every event to its listeners in registration order. Deliveries hold the mutex, so they
// never overlap; a listener must not fire an event or change the list from inside one.
class SessionEventsAnnouncer : public SessionEventListener {
public:
  // False when the listener is already registered.
  bool addListener(SessionEventListener *listener);
  void removeListener(SessionEventListener *listener);

  void onSessionCreated(std::uint8_t flag) override;
  void onSessionOpened(bool started) override;
  void onSessionClosed() override;
  void onParticipantJoined(std::uint8_t index, bool local, bool localIsHost) override;
  void onParticipantLeft(std::uint8_t index) override;
  void onParticipantSyncTimeout(std::uint8_t index) override;
  void onSessionError(int code) override;
  void onMessage(const std::shared_ptr<Message> &message) override;
  void onRoomInvitation(bool fromFriend) override;
  void onRoomInvitationCanceled(bool fromFriend) override;
  void onFriendOffer(int inviteIndex) override;
  void onFriendsUpdated(int incomingRequests) override;
  void onSearchResults(const STRING &searchText, int resultCount) override;
  void onNicknameChanged(bool accepted) override;
  void onSelfReady() override;
  void onFriendStatusChanged(int friendIndex) override;
  void onHostChanged(std::uint8_t oldHostIndex, std::uint8_t newHostIndex) override;
  void onSquadChanged() override;
  void onSquadRequest() override;
  void onJoinRoomStatus(const STRING &playerUid, bool accepted) override;
  void onSpecifyRoomRequest(const STRING &roomId, const STRING &payloadsPrefix) override;

private:
  template <class Call>
  void deliver(Call call);

  std::list<SessionEventListener *> listeners;
  std::mutex mutex;
};

// Posts a level-script call per event to the world, which runs it at the start of its next tact.
// Without a world the event is lost. `onMessage` and `onHostChanged` stay silent to scripts.
class ScriptEventsAnnouncer : public SessionEventListener {
public:
  void onSessionCreated(std::uint8_t flag) override;
  void onSessionOpened(bool started) override;
  void onSessionClosed() override;
  void onParticipantJoined(std::uint8_t index, bool local, bool localIsHost) override;
  void onParticipantLeft(std::uint8_t index) override;
  void onParticipantSyncTimeout(std::uint8_t index) override;
  void onSessionError(int code) override;
  void onRoomInvitation(bool fromFriend) override;
  void onRoomInvitationCanceled(bool fromFriend) override;
  void onFriendOffer(int inviteIndex) override;
  void onFriendsUpdated(int incomingRequests) override;
  void onSearchResults(const STRING &searchText, int resultCount) override;
  void onNicknameChanged(bool accepted) override;
  void onSelfReady() override;
  void onFriendStatusChanged(int friendIndex) override;
  void onSquadChanged() override;
  void onSquadRequest() override;
  void onJoinRoomStatus(const STRING &playerUid, bool accepted) override;
  void onSpecifyRoomRequest(const STRING &roomId, const STRING &payloadsPrefix) override;
};

} // namespace detail
} // namespace multiplayer
