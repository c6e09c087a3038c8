// The local player's identity and presence, friends and player search, squads, server sequences and
// the client log: requests to the lobby and its answers mirrored into the settings store.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/log.h"
#include "settings/registry.h"
#include "core/timer_service.h"
#include "core/utils.h"
#include "multiplayer/lobby/lobby_settings.h"
#include "multiplayer/lobby/protocol/client_log.pb.h"
#include "multiplayer/lobby/protocol/find_players.pb.h"
#include "multiplayer/lobby/protocol/friend.subscription.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friends.subscribe.pb.h"
#include "multiplayer/lobby/protocol/friends.unsubscribe.pb.h"
#include "multiplayer/lobby/protocol/friendship.pb.h"
#include "multiplayer/lobby/protocol/hit_squad.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_join.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_join_accept.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_join_reject.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_leave.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_request.pb.h"
#include "multiplayer/lobby/protocol/invite_friend.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_answer.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_offer.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/remove_friend.pb.h"
#include "multiplayer/lobby/protocol/self_status.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"

namespace multiplayer::detail {

namespace protocol = lobby::protocol;

namespace {

// Both directions of the self payload use this prefix: uploadSelfData fills the message from it,
// and onPlayer writes last_online under it.
constexpr char selfPayloadPrefix[] = "temp.self.multiplayer.payload.";
constexpr char nicknameKey[] = "self.multiplayer.nickname";
constexpr char playerIdKey[] = "self.multiplayer.player-id";
// Records 0 to count - 1 under friendsPrefix are the current list; isFriend and
// onFriendsSubscription read no further than this count.
constexpr char friendsCountKey[] = "friends.count";
constexpr char friendsPrefix[] = "friends.data.";
// What the lobby says of a friend under its record's prefix ("last_online" comes of "lastOnlineAt").
constexpr std::string_view friendFields[] = {
    "uid", "nickname", "online", "ready", "squad_id", "friendship.direction", "friendship.reciprocal", "last_online"};
// Pending invitations fill indexes 0 to count - 1 without gaps. onInviteFriendOffer appends at the
// end, and removeFriendInvite moves the last record into the hole.
constexpr char invitesCountKey[] = "temp.friends.invites.count";
constexpr char invitesPrefix[] = "temp.friends.invites.";
constexpr char searchPrefix[] = "temp.multiplayer.search.results.";
// What the lobby says of a found player, and of one who offers friendship, under its record's prefix.
constexpr std::string_view playerFields[] = {"uid", "nickname", "online"};
constexpr char squadMembersPrefix[] = "temp.multiplayer.squad.members.";
// What the lobby says of a squad's member, in the squad and in a squad request.
constexpr std::string_view squadMemberFields[] = {"uid", "nickname"};
constexpr char squadCountKey[] = "temp.multiplayer.squad.members.count";
// A non-empty id means that a squad request waits for an answer; answerSquadRequest and leaveSquad
// both test it.
constexpr char squadRequestIdKey[] = "temp.multiplayer.squad.request.id";
// Each sequence has three keys here: its name alone for the value, name + ".eot" for the end of
// life and name + ".ttl" for the seconds it had left on arrival.
constexpr char sequencesPrefix[] = "temp.multiplayer.session.const.sequences.";
// Counted in bytes, not characters.
constexpr std::size_t clientLogLimit = 4096;

// The friend list goes through the store's caching view of persisted keys.
core::IKVStore *friendStore() {
  // Writers and readers of the friend list must take the same view, so onFriends,
  // onFriendsSubscription and isFriend all come through here. Without a registry the plain
  // settings store serves, and the callers still check the result for null.
  core::Registry *registry = core::Registry::instancePtr();
  return registry ? static_cast<core::IKVStore *>(&registry->cache) : core::settingsStore();
}

// Length of the valid UTF-8 sequence at `at`, 0 when the byte starts none.
std::size_t utf8Sequence(const unsigned char *at, std::size_t left) {
  // The first byte gives the length n and, for some values, a narrower range for the second byte.
  // Bytes 0x80 to 0xC1 start nothing: they are continuation bytes or would begin an overlong
  // two-byte form.
  const unsigned char c = at[0];
  if (c < 0x80)
    return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // After E0 a second byte below A0 would be an overlong form of a shorter sequence; after ED
    // one above 9F would encode a UTF-16 surrogate.
    if (c == 0xE0)
      low = 0xA0;
    if (c == 0xED)
      high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 at most 8F
    // to stay within U+10FFFF.
    if (c == 0xF0)
      low = 0x90;
    if (c == 0xF4)
      high = 0x8F;
  } else
    return 0;
  // The length test must come first, as it keeps at[1] and the loop below inside the text. A
  // sequence cut off by the end of the line counts as invalid.
  if (left < n || at[1] < low || at[1] > high)
    return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (at[i] < 0x80 || at[i] > 0xBF)
      return 0;
  return n;
}

} // namespace

// Walks the line sequence by sequence, copying valid ones whole and putting one '?' for each bad
// byte. For example, the bytes E2 82 at the end of a line lack their third byte: E2 becomes '?',
// then 82, which starts nothing, becomes another. Null gives an empty text.
std::string clientLogText(const char *line) {
  std::string out;
  if (!line)
    return out;
  const auto *at = reinterpret_cast<const unsigned char *>(line);
  std::size_t left = std::strlen(line);
  while (left) {
    std::size_t n = utf8Sequence(at, left);
    const bool valid = n != 0;
    n = valid ? n : 1;
    // The test comes before the append, so a character is never split at the limit. With 4095
    // bytes written, a two-byte character would make 4097, so the text ends at 4095.
    if (out.size() + (valid ? n : 1) > clientLogLimit)
      break;
    if (valid)
      out.append(reinterpret_cast<const char *>(at), n);
    else
      out.push_back('?');
    at += n;
    left -= n;
  }
  return out;
}

// Adds before dividing, so the parts of a second in both values count together: 1500 ms to live at
// 2700 ms gives 4200 / 1000 = 4, where dividing each first would give 3.
std::int32_t sequenceEndOfLife(std::uint64_t msToLive, std::uint64_t now) {
  return std::int32_t(std::uint32_t((msToLive + now) / 1000));
}

// --- The local player ---

bool SessionPrivate::uploadSelfData() {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  protocol::Player player;
  fillPayloadFromSettings(*player.mutable_payload(), "temp.player.payload.keys", selfPayloadPrefix);
  // The time of sending goes in after the configured keys. onPlayer reads the same key back as the
  // time the player was last online.
  protocol::KV *last = player.mutable_payload()->add_items();
  last->set_key("lastOnlineAt");
  last->set_value(utcNowText().c_str());
  KLOG_DEBUG << "Multiplayer: Send Player packet with payload";
  return sendLobbyMessage(player);
}

// False also means that the name is unchanged, not just that sending failed. Nothing is stored
// here: onPlayer writes the key when the lobby's Player message arrives, so until then the
// comparison is with the old name.
bool SessionPrivate::uploadNickname(const STRING &nickname) {
  core::IKVStore *store = core::settingsStore();
  if (store && store->getString(nicknameKey, STRING()) == nickname) {
    KLOG_DEBUG << "Multiplayer: Skip upload nickname - not changed";
    return false;
  }
  protocol::Player player;
  player.set_ninckname(std::string(nickname.c_str(), nickname.length()));
  KLOG_DEBUG << "Multiplayer: Send Player packet with nickname";
  return sendLobbyMessage(player);
}

// The flag is kept even when the lobby is not connected and the result is false; onPlayer sends a
// true one once the self info arrives. An unchanged value sends nothing and also returns false.
bool SessionPrivate::setReadyForInvitations(bool ready) {
  if (ready == readyForInvitations.load())
    return false;
  KLOG_DEBUG << "Multiplayer: setReadyForInvitations(" << boolText(ready) << ")";
  readyForInvitations.exchange(ready);
  if (!isLobbyConnected())
    return false;
  return updateSelfStatus(ready);
}

bool SessionPrivate::updateSelfStatus(bool ready) {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  KLOG_DEBUG << "Multiplayer: updateSelfStatus(" << boolText(ready) << ")";
  protocol::SelfStatus status;
  status.set_value(ready ? protocol::SelfStatus::Idle : protocol::SelfStatus::Busy);
  return sendLobbyMessage(status);
}

// Works in two stages. The first settles who the player is: without a self id the message
// registers a new one, otherwise it may bring a new nickname. The second runs only while
// selfInfoPending is set and finishes the login: active room, last online time, presence, log
// level, and then the listener.
void SessionPrivate::onPlayer(const protocol::Player &message) {
  KLOG_DEBUG << "Multiplayer: Got self player info with nickname == '" << message.ninckname() << "', uid == '"
             << maskedId(message.uid()) << "', sid == '" << maskedId(message.sid()) << "'";
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  if (selfData().empty()) {
    // The id becomes a handshake header of every later connection.
    if (!validPlayerId(message.uid())) {
      KLOG_ERROR << "Multiplayer: Invalid player id";
      // Leaves before selfInfoPending is cleared, so a later message with a valid id can still
      // finish the login.
      return;
    }
    KLOG_DEBUG << "Multiplayer: New player registred...";
    setSelfData(message.uid());
    store->setString(nicknameKey, settingText(message.ninckname()));
    store->setString(playerIdKey, settingText(message.uid()));
  } else {
    KLOG_DEBUG << "Multiplayer: Existing player";
    // The lobby's name goes through settingText on both sides, since the stored one did too;
    // comparing the raw text could report a change where there is none.
    if (!selfInfoPending && store->getString(nicknameKey, STRING()) != settingText(message.ninckname())) {
      store->setString(nicknameKey, settingText(message.ninckname()));
      owner().listeners().onNicknameChanged(true);
    }
  }
  // The exchange tests and clears the flag in one step, so the rest runs once for each time it was
  // set. Later Player messages stop here.
  if (!selfInfoPending.exchange(false))
    return;
  store->setString("temp.self.multiplayer.activeRoomId", settingText(message.activeroomid()));
  STRING lastOnline;
  for (const protocol::KV &item : message.payload().items()) {
    if (item.key() == "lastOnlineAt")
      lastOnline = settingText(item.value());
    KLOG_DEBUG << "Multiplayer: Self payload received key == '" << item.key() << "',  val == '" << item.value()
               << "', regVal == '" << store->getString(STRING(selfPayloadPrefix) + settingText(item.key()), STRING())
               << "'";
  }
  // A negative result counts as no usable time, and the last_online stored earlier then stays as
  // it was.
  const int hours = hoursSinceUtcText(lastOnline);
  if (hours >= 0)
    store->setInt(STRING(selfPayloadPrefix) + "last_online", hours);
  // Sends the readiness that setReadyForInvitations could only remember while there was no
  // connection. Only true needs sending here.
  if (readyForInvitations)
    updateSelfStatus(true);
  KLOG_DEBUG << "Set client log level to " << message.clientloglevel();
  Session &session = owner();
  // The session is itself a logger. It is taken out of the dispatcher while its level changes and
  // put back with the new level in place.
  core::LogDispatcher::removeLogger(&session);
  session.level = std::uint8_t(message.clientloglevel());
  core::LogDispatcher::addLogger(&session);
  // Called last, so that the listener finds the active room, the last online time and the log
  // level already set.
  session.listeners().onSelfReady();
}

// --- Friends and player search ---

bool SessionPrivate::getFriends() {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  // An empty Friends message is the request; the list comes back in the same message type and goes
  // to onFriends.
  return sendLobbyMessage(protocol::Friends());
}

bool SessionPrivate::enableFriendSubscription(bool enable) {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  if (enable)
    return sendLobbyMessage(protocol::FriendsSubscribe());
  return sendLobbyMessage(protocol::FriendsUnsubscribe());
}

// Callers cannot tell the two failures apart by the result, only by the log: NoLobbyText for a
// closed lobby, the caller's own text for a send that failed.
bool SessionPrivate::sendOrSay(const google::protobuf::Message &message, const char *failure) {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  if (sendLobbyMessage(message))
    return true;
  KLOG_ERROR << failure;
  return false;
}

bool SessionPrivate::inviteFriend(const STRING &userId) {
  protocol::InviteFriend invite;
  invite.set_userid(userId.c_str());
  return sendOrSay(invite, "Multiplayer: Can't send InviteFriend");
}

bool SessionPrivate::inviteFriendAnswer(const STRING &userId, bool accept) {
  protocol::InviteFriendAnswer answer;
  answer.set_userid(userId.c_str());
  answer.set_decision(accept ? protocol::InviteFriendAnswer::Accept : protocol::InviteFriendAnswer::Rejext);
  if (!sendOrSay(answer, "Multiplayer: Can't send InviteFriendAnswer"))
    return false;
  // Dropped only after the answer was sent, so after a failure the invitation is still there to be
  // answered again.
  removeFriendInvite(userId);
  return true;
}

bool SessionPrivate::removeFriendship(const STRING &userId) {
  protocol::RemoveFriend remove;
  remove.set_userid(userId.c_str());
  return sendOrSay(remove, "Multiplayer: Can't send RemoveFriend");
}

bool SessionPrivate::findPlayers(const STRING &searchText, int) {
  protocol::FindPlayers find;
  find.set_searchtext(searchText.c_str());
  return sendOrSay(find, "Multiplayer: Can't send FindPlayers");
}

bool SessionPrivate::findPlayer(const STRING &searchText) {
  protocol::FindPlayers find;
  find.set_searchtext(searchText.c_str());
  // The one difference from findPlayers; the reply comes through onFindPlayers in the same way.
  find.set_matchexactly(true);
  return sendOrSay(find, "Multiplayer: Can't send FindPlayers");
}

// Replaces the whole stored list with the lobby's, cut to FriendLimit. The order is to clear the
// old records, write the new ones, write the count, release the batch and then call the listener,
// which can therefore read the complete list.
void SessionPrivate::onFriends(const protocol::Friends &message) {
  core::IKVStore *store = friendStore();
  if (!store)
    return;
  const int old = store->getInt(friendsCountKey, 0);
  const int count = std::min(message.list_size(), FriendLimit);
  if (count < message.list_size())
    KLOG_WARNING << "Multiplayer: friend list cut to " << count << " of " << message.list_size();
  SettingsBatch batch;
  KLOG_DEBUG << "Friends received: old == " << old << ", new == " << count;
  store->setInt("friends.maxCount", int(message.maxfriends()));
  KLOG_DEBUG << "Max friends: " << message.maxfriends();
  // Every record is rewritten or dropped: none may keep a key of its previous occupant.
  removeSettings(STRING(friendsPrefix) + "*");
  // The caching view keeps its entries under a prefix of their own, so clearing the plain keys
  // alone would leave old friends behind.
  removeSettings(core::Cacheable::cachePrefix() + friendsPrefix + "*");
  int pending = 0;
  for (int i = 0; i < count; ++i) {
    const protocol::Friendship &friendship = message.list(i);
    const protocol::Player &player = friendship.player();
    // Neither mutual nor sent by this player, so it is a request waiting for this player's answer.
    // One with outgoing set waits for the other side and is not counted.
    if (!friendship.reciprocal() && !friendship.outgoing())
      ++pending;
    const STRING p = indexedKey(friendsPrefix, i);
    store->setString(p + "uid", settingText(player.uid()));
    store->setString(p + "nickname", settingText(player.ninckname()));
    store->setInt(p + "online", player.online());
    store->setInt(p + "ready", player.ready());
    store->setString(p + "squad_id", settingText(player.hitsquadid()));
    store->setInt(p + "friendship.direction", friendship.outgoing());
    store->setInt(p + "friendship.reciprocal", friendship.reciprocal());
    writePayloadSettings(*store, player.payload(), p, friendFields);
    for (const protocol::KV &item : player.payload().items()) {
      if (item.key() != "lastOnlineAt")
        continue;
      // The payload carries a point in time, while the record holds its age in hours. A text that
      // gives a negative age writes nothing.
      const int hours = hoursSinceUtcText(settingText(item.value()));
      if (hours >= 0)
        store->setInt(p + "last_online", hours);
      break;
    }
  }
  store->setInt(friendsCountKey, count);
  batch.release();
  owner().listeners().onFriendsUpdated(pending);
}

// Updates the presence of one friend in place and passes its index to the listener. The nickname
// and payload stay as onFriends wrote them, and a uid that is not in the list changes nothing.
void SessionPrivate::onFriendsSubscription(const protocol::FriendsSubscription &message) {
  core::IKVStore *store = friendStore();
  if (!store)
    return;
  const int count = store->getInt(friendsCountKey, 0);
  for (int i = 0; i < count; ++i) {
    const STRING p = indexedKey(friendsPrefix, i);
    if (store->getString(p + "uid", STRING()) != settingText(message.uid()))
      continue;
    KLOG_DEBUG << "Friends: Update status for '" << store->getString(p + "nickname", STRING())
               << "'. online == " << boolText(message.online())
               << ", squad == " << (message.squad().empty() ? std::string("\"\"") : message.squad())
               << ", ready == " << boolText(message.ready());
    store->setInt(p + "online", message.online());
    store->setInt(p + "ready", message.ready());
    store->setString(p + "squad_id", settingText(message.squad()));
    owner().listeners().onFriendStatusChanged(i);
    return;
  }
}

void SessionPrivate::onInviteFriendOffer(const protocol::InviteFriendOffer &message) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  const protocol::Player &from = message.originator();
  const int n = store->getInt(invitesCountKey, 0);
  // At the limit the new offer is dropped and those already pending are kept.
  if (n >= FriendRequestLimit) {
    KLOG_WARNING << "Multiplayer: friend request dropped, " << n << " are pending";
    return;
  }
  const STRING p = indexedKey(invitesPrefix, n);
  store->setString(p + "uid", settingText(from.uid()));
  store->setString(p + "nickname", settingText(from.ninckname()));
  store->setInt(p + "online", from.online());
  KLOG_DEBUG << "Multiplayer: payload for '" << from.ninckname() << "'";
  writePayloadSettings(*store, from.payload(), p, playerFields);
  // The count grows only once the record is complete. With 2 pending, the new one takes index 2,
  // the count becomes 3 and the listener gets 2.
  store->setInt(invitesCountKey, n + 1);
  owner().listeners().onFriendOffer(n);
}

// Fills the hole with the last record rather than shifting the others. With 3 pending and a match
// at 0, record 2 is copied to 0, record 2 is removed and the count becomes 2. An index handed out
// by onFriendOffer may therefore name another player after a removal. An unknown uid changes
// nothing.
void SessionPrivate::removeFriendInvite(const STRING &uid) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  const int count = store->getInt(invitesCountKey, 0);
  for (int i = 0; i < count; ++i) {
    const STRING p = indexedKey(invitesPrefix, i);
    if (store->getString(p + "uid", STRING()) != uid)
      continue;
    const int last = count - 1;
    const STRING q = indexedKey(invitesPrefix, last);
    // The payload part of a record has no fixed fields, so the configured key names say what to
    // copy. A name that the last record lacks is written as an empty string.
    const std::list<STRING> names = payloadKeyNames();
    if (i != last) {
      // The record moved into place i keeps none of the answered one's payload.
      removeSettings(p + "*");
      store->setString(p + "uid", store->getString(q + "uid", STRING()));
      store->setString(p + "nickname", store->getString(q + "nickname", STRING()));
      store->setInt(p + "online", store->getInt(q + "online", 0));
      for (const STRING &name : names)
        store->setString(p + name, store->getString(q + name, STRING()));
    }
    // Removes the record that was moved or, when the match was itself the last one, the answered
    // record.
    removeSettings(q + "*");
    store->setInt(invitesCountKey, last);
    return;
  }
}

void SessionPrivate::onFindPlayers(const protocol::FindPlayers &message) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  const int count = std::min(message.result_size(), SearchResultLimit);
  if (count < message.result_size())
    KLOG_WARNING << "Multiplayer: search results cut to " << count << " of " << message.result_size();
  for (int i = 0; i < count; ++i) {
    const protocol::Player &player = message.result(i);
    const STRING p = indexedKey(searchPrefix, i);
    store->setString(p + "uid", settingText(player.uid()));
    store->setString(p + "nickname", settingText(player.ninckname()));
    store->setInt(p + "online", player.online());
    KLOG_DEBUG << "Multiplayer: found player payload for '" << player.ninckname() << "'";
    // Gathers every key written for this result, payload and fixed fields alike, so that
    // received.replace gets the record's full key list.
    std::vector<STRING> written = writePayloadSettings(*store, player.payload(), p, playerFields);
    written.insert(written.end(), {p + "uid", p + "nickname", p + "online"});
    // Each index holds one result: that of the last reply that reached it.
    received.replace(*store, p, written);
  }
  // Readers must stop at this count. After a reply with 5 results and then one with 2, indexes 2
  // to 4 still hold results of the first.
  owner().listeners().onSearchResults(settingText(message.searchtext()), count);
}

// True for every record in the list, including friendships that are not yet reciprocal, since
// onFriends stores those too.
bool SessionPrivate::isFriend(const STRING &uid) {
  core::IKVStore *store = friendStore();
  if (!store)
    return false;
  const int count = store->getInt(friendsCountKey, 0);
  for (int i = 0; i < count; ++i)
    if (store->getString(indexedKey(friendsPrefix, i) + "uid", STRING()) == uid)
      return true;
  return false;
}

// --- Squads ---

bool SessionPrivate::inviteToSquad(const STRING &playerId) {
  if (playerId.isEmpty()) {
    KLOG_ERROR << "Multiplayer: can't invite, player id is empty";
    return false;
  }
  protocol::HitSquadJoin join;
  join.add_members(playerId.c_str());
  return sendLobbyMessage(join);
}

// Accepting and rejecting differ only in the message type, which must have a uid field. The uid is
// that of the squad, as stored by onSquadRequest.
template <class Answer>
bool SessionPrivate::answerSquadRequest() {
  core::IKVStore *store = core::settingsStore();
  const STRING id = store ? store->getString(squadRequestIdKey, STRING()) : STRING();
  if (id.isEmpty()) {
    KLOG_ERROR << "Multiplayer: no squad request found";
    return false;
  }
  Answer answer;
  answer.set_uid(id.c_str());
  const bool sent = sendLobbyMessage(answer);
  // A failed send keeps the request, so that the player can answer again.
  if (sent)
    removeSettings("temp.multiplayer.squad.request.*");
  return sent;
}

bool SessionPrivate::acceptSquadInvite() { return answerSquadRequest<protocol::HitSquadJoinAccept>(); }

bool SessionPrivate::rejectSquadInvite() { return answerSquadRequest<protocol::HitSquadJoinReject>(); }

// The same message leaves a squad or turns away a pending request. With neither stored, nothing is
// sent and the result is false.
bool SessionPrivate::leaveSquad() {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return false;
  const bool request = !store->getString(squadRequestIdKey, STRING()).isEmpty();
  if (!request && store->getString("temp.multiplayer.squad.id", STRING()).isEmpty()) {
    KLOG_DEBUG << "Multiplayer: no squad to leave found";
    return false;
  }
  if (!sendLobbyMessage(protocol::HitSquadLeave()))
    return false;
  // The two patterns differ in reach: the first clears just the pending request, the second
  // everything under the squad prefix.
  removeSettings(request ? "temp.multiplayer.squad.request.*" : "temp.multiplayer.squad.*");
  return true;
}

// Each message carries the squad's full state, so the old one is cleared first, and a pending
// squad request under the same prefix goes with it. A message without a uid or members means no
// squad: nothing is written back, but the listener is still told.
void SessionPrivate::onHitSquad(const protocol::HitSquad &message) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  SettingsBatch batch;
  removeSettings("temp.multiplayer.squad.*");
  if (!message.uid().empty() && message.members_size() > 0) {
    for (int i = 0; i < message.members_size(); ++i) {
      const protocol::Player &member = message.members(i);
      const STRING p = indexedKey(squadMembersPrefix, i);
      store->setString(p + "uid", settingText(member.uid()));
      store->setString(p + "nickname", settingText(member.ninckname()));
      writePayloadSettings(*store, member.payload(), p, squadMemberFields);
    }
    store->setString("temp.multiplayer.squad.id", settingText(message.uid()));
    store->setInt(squadCountKey, message.members_size());
  }
  batch.release();
  owner().listeners().onSquadChanged();
}

void SessionPrivate::onSquadRequest(const protocol::HitSquadRequest &message) {
  KLOG_DEBUG << "Multiplayer: SQUAD SessionPrivate::onSquadRequest";
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  // Checked before anything is cleared, so a message without a squad leaves an earlier request as
  // it was.
  if (!message.has_squad()) {
    KLOG_ERROR << "Multiplayer: no squad in squad request!";
    return;
  }
  const protocol::HitSquad &squad = message.squad();
  SettingsBatch batch;
  removeSettings("temp.multiplayer.squad.request.*");
  store->setString(squadRequestIdKey, settingText(squad.uid()));
  if (message.originatorid().empty()) {
    KLOG_ERROR << "Multiplayer: no originator id in squad request!";
    return;
  }
  if (squad.members_size() == 0) {
    KLOG_ERROR << "Multiplayer: no members in squad request!";
    return;
  }
  for (int i = 0; i < squad.members_size(); ++i) {
    const protocol::Player &member = squad.members(i);
    // Records the position of the inviting member. The clearing above means that the key is absent
    // when no member has the originator's id, rather than left over from an earlier request.
    if (member.uid() == message.originatorid())
      store->setInt("temp.multiplayer.squad.request.members.orginator_index", i);
    const STRING p = indexedKey("temp.multiplayer.squad.request.members.", i);
    store->setString(p + "uid", settingText(member.uid()));
    store->setString(p + "nickname", settingText(member.ninckname()));
    writePayloadSettings(*store, member.payload(), p, squadMemberFields);
  }
  store->setInt("temp.multiplayer.squad.request.members.count", squad.members_size());
  // Released before the call, as in onHitSquad, so the listener runs outside the batch.
  batch.release();
  owner().listeners().onSquadRequest();
}

// Looks only at the squad the player is in. Members of a pending request lie under another prefix
// and do not count, and without a squad the count reads as 0.
bool SessionPrivate::isSquadMember(const STRING &uid) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return false;
  const int count = store->getInt(squadCountKey, 0);
  for (int i = 0; i < count; ++i)
    if (store->getString(indexedKey(squadMembersPrefix, i) + "uid", STRING()) == uid)
      return true;
  return false;
}

// --- Server sequences and the client log ---

void SessionPrivate::onSequences(const protocol::Sequences &message) {
  core::IKVStore *store = core::settingsStore();
  std::uint64_t shortest = std::numeric_limits<std::uint64_t>::max();
  for (const protocol::Sequence &sequence : message.values()) {
    shortest = std::min<std::uint64_t>(shortest, sequence.mstolive());
    const std::uint64_t now = utils::timeFromStartup();
    if (!store)
      continue;
    const STRING key = STRING(sequencesPrefix) + settingText(sequence.name());
    // Settings hold 32-bit integers, so only the low 32 bits of the value are kept: 4294967297 is
    // stored as 1.
    store->setInt(key, std::int32_t(std::uint32_t(std::uint64_t(sequence.value()))));
    store->setInt(key + ".eot", sequenceEndOfLife(sequence.mstolive(), now));
    store->setInt(key + ".ttl", std::int32_t(std::uint32_t(sequence.mstolive() / 1000)));
  }
  // The maximum is left over when the message held no sequences. In that case, or when one has no
  // time left, no timer is set and an earlier one stays in place.
  if (shortest == 0 || shortest == std::numeric_limits<std::uint64_t>::max())
    return;
  std::uint64_t pending = 0;
  {
    std::lock_guard lock(sequenceMutex);
    // Taking the id out leaves 0 behind, so no other thread can pick up the same timer to cancel
    // it.
    std::swap(pending, sequenceTimerId);
  }
  // Cancelling waits for a running re-query, which takes the sequence lock and sends.
  if (pending)
    cancelTimer(pending);
  // Held while scheduling, so a re-query that fires at once waits for the lock and finds its
  // timer's id already stored. The callback uses this object, which is why the destructor has to
  // cancel it.
  std::lock_guard lock(sequenceMutex);
  sequenceTimerId = scheduleTimer(shortest, [this] { onSequenceTimer(); });
}

std::uint64_t SessionPrivate::scheduleTimer(std::uint64_t delayMs, std::function<void()> callback) {
  core::TimerService *timers = core::TimerService::instancePtr();
  if (!timers)
    return 0;
  // The timer service takes a signed delay; without the cap, a value above the signed 64-bit
  // maximum would turn negative in the cast.
  const auto delay =
      std::int64_t(std::min<std::uint64_t>(delayMs, std::uint64_t(std::numeric_limits<std::int64_t>::max())));
  return timers->schedule(delay, std::move(callback));
}

bool SessionPrivate::cancelTimer(std::uint64_t id) {
  core::TimerService *timers = core::TimerService::instancePtr();
  return timers && timers->cancel(id);
}

// Returns without logging when the lobby is closed, unlike the other requests. The session is a
// logger itself, so an error logged here could come straight back to it.
void SessionPrivate::sendClientLog(std::uint8_t level, const char *line) {
  if (!isLobbyOpen())
    return;
  protocol::ClientLog log;
  // The text is cleaned first because a protobuf string field must hold valid UTF-8, which a raw
  // log line need not be.
  log.set_message(clientLogText(line));
  log.set_level(level);
  sendLobbyMessage(log);
}

} // namespace multiplayer::detail
