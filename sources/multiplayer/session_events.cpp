/*
 * Carries session events to their receivers in two stages. The forwarding announcer keeps raw
 * listener pointers in a list and walks it under its mutex, so an event call returns only after
 * the listeners have run on the calling thread. The script announcer is a listener too: it turns
 * an event into a script function name with up to two arguments and posts that to the world
 * instead of running it. Once it is registered in the list, its posting happens inside a delivery,
 * with the list mutex already held when the world is reached.
 */
#include "multiplayer/session_events.h"

#include "multiplayer/world_port.h"
#include "script/script.h"

namespace multiplayer::detail {

// Compares pointers one by one, so a listener registered twice would still get each event once.
// The list does not own its entries: a listener has to be removed before it is destroyed.
bool SessionEventsAnnouncer::addListener(SessionEventListener *listener) {
  std::lock_guard lock(mutex);
  for (SessionEventListener *known : listeners)
    if (known == listener)
      return false;
  // Appending at the end is what gives the registration order that deliveries follow.
  listeners.push_back(listener);
  return true;
}

// Waits on the mutex until a delivery running on another thread has ended, so once this returns
// the listener is no longer being called and may be destroyed. A pointer that was not registered
// changes nothing.
void SessionEventsAnnouncer::removeListener(SessionEventListener *listener) {
  std::lock_guard lock(mutex);
  for (auto it = listeners.begin(); it != listeners.end(); ++it)
    if (*it == listener) {
      // The erase invalidates the iterator, so the loop must end here. One removal is enough
      // because addListener admits no duplicates.
      listeners.erase(it);
      return;
    }
}

// Runs the given call on the listeners in turn, holding the lock for the whole walk. std::mutex is
// not recursive, so a listener that came back into this announcer would block on its own thread. A
// slow listener also delays the events of other threads.
template <class Call>
void SessionEventsAnnouncer::deliver(Call call) {
  std::lock_guard lock(mutex);
  for (SessionEventListener *listener : listeners)
    call(*listener);
}

// Capturing by reference works here and in the methods below because deliver finishes the lambda
// before it returns; a delivery put off until later would need copies of the arguments.
void SessionEventsAnnouncer::onSessionCreated(std::uint8_t flag) {
  deliver([&](SessionEventListener &l) { l.onSessionCreated(flag); });
}
void SessionEventsAnnouncer::onSessionOpened(bool started) {
  deliver([&](SessionEventListener &l) { l.onSessionOpened(started); });
}
void SessionEventsAnnouncer::onSessionClosed() {
  deliver([&](SessionEventListener &l) { l.onSessionClosed(); });
}
void SessionEventsAnnouncer::onParticipantJoined(std::uint8_t index, bool local, bool localIsHost) {
  deliver([&](SessionEventListener &l) { l.onParticipantJoined(index, local, localIsHost); });
}
void SessionEventsAnnouncer::onParticipantLeft(std::uint8_t index) {
  deliver([&](SessionEventListener &l) { l.onParticipantLeft(index); });
}
void SessionEventsAnnouncer::onParticipantSyncTimeout(std::uint8_t index) {
  deliver([&](SessionEventListener &l) { l.onParticipantSyncTimeout(index); });
}
void SessionEventsAnnouncer::onSessionError(int code) {
  deliver([&](SessionEventListener &l) { l.onSessionError(code); });
}
// The listeners share one Message object, so a change made by one is visible to those after it. A
// listener that needs the message after the call has to keep its own shared_ptr copy.
void SessionEventsAnnouncer::onMessage(const std::shared_ptr<Message> &message) {
  deliver([&](SessionEventListener &l) { l.onMessage(message); });
}
void SessionEventsAnnouncer::onRoomInvitation(bool fromFriend) {
  deliver([&](SessionEventListener &l) { l.onRoomInvitation(fromFriend); });
}
void SessionEventsAnnouncer::onRoomInvitationCanceled(bool fromFriend) {
  deliver([&](SessionEventListener &l) { l.onRoomInvitationCanceled(fromFriend); });
}
void SessionEventsAnnouncer::onFriendOffer(int inviteIndex) {
  deliver([&](SessionEventListener &l) { l.onFriendOffer(inviteIndex); });
}
void SessionEventsAnnouncer::onFriendsUpdated(int incomingRequests) {
  deliver([&](SessionEventListener &l) { l.onFriendsUpdated(incomingRequests); });
}
void SessionEventsAnnouncer::onSearchResults(const STRING &searchText, int resultCount) {
  deliver([&](SessionEventListener &l) { l.onSearchResults(searchText, resultCount); });
}
void SessionEventsAnnouncer::onNicknameChanged(bool accepted) {
  deliver([&](SessionEventListener &l) { l.onNicknameChanged(accepted); });
}
void SessionEventsAnnouncer::onSelfReady() {
  deliver([&](SessionEventListener &l) { l.onSelfReady(); });
}
void SessionEventsAnnouncer::onFriendStatusChanged(int friendIndex) {
  deliver([&](SessionEventListener &l) { l.onFriendStatusChanged(friendIndex); });
}
void SessionEventsAnnouncer::onHostChanged(std::uint8_t oldHostIndex, std::uint8_t newHostIndex) {
  deliver([&](SessionEventListener &l) { l.onHostChanged(oldHostIndex, newHostIndex); });
}
void SessionEventsAnnouncer::onSquadChanged() {
  deliver([&](SessionEventListener &l) { l.onSquadChanged(); });
}
void SessionEventsAnnouncer::onSquadRequest() {
  deliver([&](SessionEventListener &l) { l.onSquadRequest(); });
}
void SessionEventsAnnouncer::onJoinRoomStatus(const STRING &playerUid, bool accepted) {
  deliver([&](SessionEventListener &l) { l.onJoinRoomStatus(playerUid, accepted); });
}
void SessionEventsAnnouncer::onSpecifyRoomRequest(const STRING &roomId, const STRING &payloadsPrefix) {
  deliver([&](SessionEventListener &l) { l.onSpecifyRoomRequest(roomId, payloadsPrefix); });
}

namespace {

// The function name of an event, made once per call site.
#define EVENT_FUNCTION(text) \
  ([]() -> const STRING & { \
    static const STRING function(text); \
    return function; \
  }())

// Flags and participant indexes are widened to int on the way in, so a script sees true as 1,
// false as 0 and index 255 as 255.
script::StackObject number(int value) { return script::StackObject(value); }
script::StackObject text(const STRING &value) { return script::StackObject(value); }

// Posts the call while the world cannot go away; without a world the event is lost.
void post(const STRING &function, script::StackObject first = script::StackObject::empty(),
          script::StackObject second = script::StackObject::empty()) {
  withWorld([&](WorldPort &world) {
    // A fresh runner per event keeps its arguments apart from those of other events still waiting
    // in the world.
    auto runner = std::make_shared<script::ScriptRunner>(function);
    // Both slots are written even for events with fewer arguments; the defaults put empty objects
    // there.
    runner->arguments[0] = std::move(first);
    runner->arguments[1] = std::move(second);
    world.postTask(std::move(runner));
  });
}

} // namespace

// The function names here and below are what level scripts must define to hear the events, so
// renaming one silences the scripts that rely on it.
void ScriptEventsAnnouncer::onSessionCreated(std::uint8_t flag) {
  post(EVENT_FUNCTION("multiplayer_session_created"), number(flag));
}
void ScriptEventsAnnouncer::onSessionOpened(bool started) {
  post(EVENT_FUNCTION("multiplayer_session_opened"), number(started));
}
void ScriptEventsAnnouncer::onSessionClosed() { post(EVENT_FUNCTION("multiplayer_session_closed")); }
// Only the index reaches the script; a script that must tell itself from the others can compare it
// with the LocalIndex command's answer.
void ScriptEventsAnnouncer::onParticipantJoined(std::uint8_t index, bool, bool) {
  post(EVENT_FUNCTION("multiplayer_session_participant_join"), number(index));
}
void ScriptEventsAnnouncer::onParticipantLeft(std::uint8_t index) {
  post(EVENT_FUNCTION("multiplayer_session_participant_left"), number(index));
}
void ScriptEventsAnnouncer::onParticipantSyncTimeout(std::uint8_t index) {
  post(EVENT_FUNCTION("multiplayer_session_participant_sync_timeout"), number(index));
}
void ScriptEventsAnnouncer::onSessionError(int code) {
  post(EVENT_FUNCTION("multiplayer_session_error"), number(code));
}
void ScriptEventsAnnouncer::onRoomInvitation(bool fromFriend) {
  post(EVENT_FUNCTION("multiplayer_session_room_invite"), number(fromFriend));
}
void ScriptEventsAnnouncer::onRoomInvitationCanceled(bool fromFriend) {
  post(EVENT_FUNCTION("multiplayer_session_room_invite_canceled"), number(fromFriend));
}
void ScriptEventsAnnouncer::onFriendOffer(int inviteIndex) {
  post(EVENT_FUNCTION("multiplayer_friend_offer"), number(inviteIndex));
}
void ScriptEventsAnnouncer::onFriendsUpdated(int incomingRequests) {
  post(EVENT_FUNCTION("multiplayer_friends_updated"), number(incomingRequests));
}
// Argument order is part of the script's contract: the searched text first, then the number of
// results.
void ScriptEventsAnnouncer::onSearchResults(const STRING &searchText, int resultCount) {
  post(EVENT_FUNCTION("multiplayer_search_results"), text(searchText), number(resultCount));
}
void ScriptEventsAnnouncer::onNicknameChanged(bool accepted) {
  post(EVENT_FUNCTION("multiplayer_nickname_changed"), number(accepted));
}
void ScriptEventsAnnouncer::onSelfReady() { post(EVENT_FUNCTION("multiplayer_self_ready")); }
// The friend's index is dropped, so the script learns that some status changed but not whose.
void ScriptEventsAnnouncer::onFriendStatusChanged(int) { post(EVENT_FUNCTION("multiplayer_friend_status_changed")); }
void ScriptEventsAnnouncer::onSquadChanged() { post(EVENT_FUNCTION("multiplayer_squad_changed")); }
void ScriptEventsAnnouncer::onSquadRequest() { post(EVENT_FUNCTION("multiplayer_squad_request")); }
void ScriptEventsAnnouncer::onJoinRoomStatus(const STRING &playerUid, bool accepted) {
  post(EVENT_FUNCTION("multiplayer_join_room_status"), text(playerUid), number(accepted));
}
void ScriptEventsAnnouncer::onSpecifyRoomRequest(const STRING &roomId, const STRING &payloadsPrefix) {
  post(EVENT_FUNCTION("multiplayer_session_specify_room_request"), text(roomId), text(payloadsPrefix));
}

} // namespace multiplayer::detail
