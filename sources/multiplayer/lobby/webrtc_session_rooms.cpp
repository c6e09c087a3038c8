// The lobby's rooms: asking for one, turning the lobby's Room messages into the room's settings and
// one peer connection per other member, leaving it, the small room requests, the join status and
// the lobby's errors; then room invitations with their two slots and SpecifyRoom requests.
#include <set>

#include "core/log.h"
#include "settings/registry.h"
#include "multiplayer/lobby/lobby_settings.h"
#include "multiplayer/lobby/protocol/create_room.pb.h"
#include "multiplayer/lobby/protocol/error.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/join_room_status.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/ready_room.pb.h"
#include "multiplayer/lobby/protocol/rejoin_room.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/session_data.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"
#include "multiplayer/lobby/protocol/start_room.pb.h"
#include "multiplayer/lobby/protocol/update_room_payload.pb.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"

namespace multiplayer::detail {

namespace protocol = lobby::protocol;

namespace {

// Set by onRoom and by an accepted invitation. uploadRoomPayload reads it and refuses to send
// while it is empty.
constexpr char roomIdKey[] = "temp.multiplayer.room.id";
constexpr char roomPayloadsPrefix[] = "temp.multiplayer.room.payloads.";
// Lists the names of the room's payload items. copyPayloadSettings walks this list and not the
// store, so an item missing from it is not copied.
constexpr char roomPayloadKeysKey[] = "temp.multiplayer.room.payload.keys";
// Followed by the member's index and then a field or payload name. close() removes everything
// under it with one pattern.
constexpr char roomUsersPrefix[] = "temp.multiplayer.room.users.";
// What the lobby says of a member under its record's prefix.
constexpr std::string_view memberFields[] = {"uid", "nickname"};
constexpr char originatorUidKey[] = "temp.multiplayer.room.originator.uid";
constexpr char originatorNicknameKey[] = "temp.multiplayer.room.originator.nickname";
constexpr char originatorPayloadsPrefix[] = "temp.multiplayer.room.originator.payloads.";
constexpr char specifyPayloadsPrefix[] = "temp.multiplayer.room.specify.payloads.";
// Plays for the originator's payload the part that roomPayloadKeysKey plays for the room's.
constexpr char playerPayloadKeysKey[] = "temp.player.payload.keys";
// The kind of record a room's session data forms among the records the lobby sends.
constexpr char sessionDataRecord[] = "temp.";
// Reported when a Room does not contain this player or an offer cannot be created.
constexpr std::uint32_t peerSetupError = 128;

// Lobby errors with a meaning of their own here.
constexpr std::uint8_t nicknameRefused = 15;
// Ends without a session error if an invitation was pending, since cancelling it has already told
// the session.
constexpr std::uint8_t invitationGone = 4;
// Cancels pending invitations too, but is still passed on as a session error.
constexpr std::uint8_t invitationFailed = 27;

// The settings keys of one invitation slot.
struct InviteSlot {
  STRING roomId;
  STRING originatorUid;
  STRING originatorNickname;
  // Ends in a dot, as roomPayloads does: both are prefixes for item names, while the fields above
  // are whole keys.
  STRING originatorPayloads;
  STRING roomPayloads;
};

// The two slots differ only in their base, so slotOf(true).roomId is
// "temp.multiplayer.invite.friend.room.id". Keeping them apart lets a friend's invitation arrive
// while a random one is still pending.
InviteSlot slotOf(bool fromFriend) {
  const STRING base = fromFriend ? "temp.multiplayer.invite.friend." : "temp.multiplayer.invite.random.";
  return {base + "room.id", base + "originator.uid", base + "originator.nickname", base + "originator.payloads.",
          base + "room.payloads."};
}

// An empty room id is what marks a slot as free. The payload items are left in place:
// roomInviteAnswer copies them after calling this, and the next invitation in the slot replaces
// them.
void removeSlot(core::IKVStore &store, const InviteSlot &slot) {
  store.remove(slot.roomId);
  store.remove(slot.originatorUid);
  store.remove(slot.originatorNickname);
}

// Room indexes fit in 8 bits, and 255 means none: a list of the wrong length, an index of 255 or
// more, or one given twice would make two members one.
bool roomIndexesUsable(const protocol::Room &room) {
  // Without a list onRoom uses each user's position as the index. At most 254 users pass, which
  // gives 0 to 253.
  if (room.indexes_size() == 0)
    return room.users_size() < 255;
  if (room.indexes_size() != room.users_size())
    return false;
  // insert() reports false for a value already in the set, so three users with indexes 0, 3, 3
  // fail at the second 3.
  std::set<std::uint32_t> seen;
  for (const std::uint32_t index : room.indexes())
    if (index >= 255 || !seen.insert(index).second)
      return false;
  return true;
}

// A session-data key becomes part of a settings key.
bool sessionDataKeyUsable(const std::string &key) {
  // Allowed are 1 to 64 ASCII letters, digits and underscores. "team_1" passes, while "a.b" does
  // not: a dot would add a level to the settings key, and a star would act as a pattern in
  // removeSettings.
  if (key.empty() || key.size() > 64)
    return false;
  // The ranges are spelled out so that the result does not depend on the locale, as isalnum would.
  for (const char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

} // namespace

// --- Rooms ---

bool SessionPrivate::open(const SessionConfig &config) {
  // True means only that the request was sent. The room itself comes later through onRoom.
  if (lobbyDisabled)
    return false;
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  // onRoom accepts the lobby's host index only while none is set, so a host left from an earlier
  // room would block the new one.
  setHostIndex(NoIndex);
  roomReadySent = false;
  core::IKVStore *store = core::settingsStore();
  protocol::CreateRoom create;
  create.set_maxplayers(config.maxPlayers);
  create.set_minplayers(config.minPlayers);
  // Without a settings store, or without the setting, the timeout is sent as 0.
  create.set_gatheringtimeout(std::uint32_t(store ? store->getInt("temp.multiplayer.gathering.timeout", 0) : 0));
  // Only kind 1 names the players to gather. Entries with an empty uid are skipped: a count of 3
  // with the second uid empty sends two users.
  if (config.kind == 1 && store) {
    const int count = store->getInt("temp.multiplayer.players.count", 0);
    for (int i = 0; i < count; ++i) {
      const STRING id = store->getString(indexedKey("temp.multiplayer.players.", i) + "uid", STRING());
      if (!id.isEmpty())
        create.add_users(id.c_str());
    }
  }
  fillPayloadFromSettings(*create.mutable_payload(), roomPayloadKeysKey, roomPayloadsPrefix);
  KLOG_DEBUG << "Multiplayer: Send create room request";
  return sendLobbyMessage(create);
}

void SessionPrivate::onRoom(const protocol::Room &message) {
  // Tested before any setting or member is touched, so a refused Room leaves the current one as it
  // was. The later casts to 8 bits rely on this check.
  if (!roomIndexesUsable(message)) {
    KLOG_ERROR << "Multiplayer: Invalid room indexes";
    return;
  }
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  // The accepted invitation has now led to a Room, so onJoinRoom need no longer turn others away
  // because of it.
  roomAccepted.exchange(false);
  // The stored id and payload change together: a Room lacking either one leaves both settings as
  // they were.
  if (!message.roomid().empty() && message.has_payload()) {
    KLOG_DEBUG << "Update room data before start";
    store->setString(roomIdKey, settingText(message.roomid()));
    received.replace(*store, roomPayloadsPrefix, writePayloadSettings(*store, message.payload(), roomPayloadsPrefix),
                     roomPayloadKeysKey);
  }
  const std::string originatorId = message.originatorid();
  // Every Room that names servers brings them fresh (TURN credentials expire).
  std::vector<IceServerInfo> servers;
  for (const protocol::IceServer &entry : message.ise_servers())
    for (const std::string &url : entry.urls()) {
      KLOG_DEBUG << "Multiplayer: Use TURN/STUN server uri: " << url;
      servers.push_back({url, entry.username(), entry.password()});
    }
  KLOG_DEBUG << "Multiplayer: Got room '" << message.roomid() << "' with " << message.users_size()
             << " players, timeout == " << message.timeout();

  // Holds the settings together until release(). Each path that reports to the session must
  // release it first.
  SettingsBatch batch;
  const std::string self = selfData();
  const bool indexed = message.indexes_size() > 0;
  // Stays -1 until this player is found in the list. It is signed and wider than an index so that
  // -1 cannot be mistaken for one.
  std::int32_t selfIndex = -1;
  // Members new or reconnected through this Room, the local player included, to be reported at the
  // end. toConnect holds the same members without the local one, which needs no connection.
  std::vector<ParticipantPtr> joined;
  std::vector<ParticipantPtr> toConnect;
  std::vector<IceServerInfo> connectWith;
  std::size_t memberCount = 0;
  // Gathers each settings key written for a member, so that the replace after the loop can tell
  // current records from old ones.
  std::vector<STRING> memberKeys;
  {
    std::lock_guard lock(roomMutex);
    currentRoomId = message.roomid();
    // A Room that names no servers keeps the earlier list, so members joining through it still
    // have servers to connect with.
    if (!servers.empty())
      iceServers = servers;
    // A copy, because the connections are made after roomMutex is released.
    connectWith = iceServers;
    // Filled anew for each Room: only members that join or reconnect through this one are put in.
    roomIndexes.clear();
    for (int p = 0; p < message.users_size(); ++p) {
      const protocol::Player &user = message.users(p);
      // Either the index the lobby lists for this position or the position itself. With indexes 4,
      // 7 the second user gets 7, and without a list 1.
      const std::uint8_t index = std::uint8_t(indexed ? message.indexes(p) : std::uint32_t(p));
      const STRING prefix = indexedKey(roomUsersPrefix, index);
      store->setString(prefix + "uid", settingText(user.uid()));
      store->setString(prefix + "nickname", settingText(user.ninckname()));
      memberKeys.push_back(prefix + "uid");
      memberKeys.push_back(prefix + "nickname");
      KLOG_DEBUG << "Multiplayer: player payload for '" << user.ninckname() << "'";
      const std::vector<STRING> items = writePayloadSettings(*store, user.payload(), prefix, memberFields);
      memberKeys.insert(memberKeys.end(), items.begin(), items.end());
      const bool originator = user.uid() == originatorId;
      if (originator) {
        store->setString(originatorUidKey, settingText(user.uid()));
        store->setString(originatorNicknameKey, settingText(user.ninckname()));
        received.replace(*store, originatorPayloadsPrefix,
                         writePayloadSettings(*store, user.payload(), originatorPayloadsPrefix), playerPayloadKeysKey);
      }
      // A host index of 255 or more names nobody: the lowest present index is taken below.
      if (indexed && hostIndexValue == NoIndex && message.hostindex() < NoIndex) {
        // Taken only while no host is set, so a later Room does not undo the host that onLeave
        // chose.
        hostIndexValue = std::uint8_t(message.hostindex());
        KLOG_DEBUG << "Multiplayer: update host index == " << unsigned(hostIndexValue);
      }
      KLOG_DEBUG << "Multiplayer: participant uuid == '" << maskedId(user.uid()) << "' with index == " << unsigned(index);
      // The test for an empty own id keeps a user without a uid from being taken for this player.
      const bool local = !self.empty() && user.uid() == self;
      ParticipantPtr member;
      bool join = false;
      const auto found = participants.find(index);
      if (found == participants.end()) {
        ParticipantInfo info;
        info.index = index;
        info.isHost = originator;
        info.isLocal = local;
        // Without a factory, or if it returns nothing, the user keeps a settings record but is
        // neither joined nor connected.
        member = peerFactory ? peerFactory->create(user.uid(), info, *this, false, {}) : nullptr;
        if (member) {
          participants[index] = member;
          participantIndexes[user.uid()] = index;
          KLOG_DEBUG << "New participant " << maskedId(user.uid()) << " with index == " << unsigned(index);
          join = true;
        }
      } else {
        member = found->second;
        // A known member is normally left alone when the Room is sent again. It joins anew only if
        // it waits for a reconnect and the lobby names its index as the last joined: with
        // lastjoined 2, a waiting member 3 goes on waiting.
        if (member->reconnectPending() && message.lastjoined() == std::int32_t(index)) {
          KLOG_DEBUG << "Reconnected participant " << maskedId(user.uid()) << " with index == " << unsigned(index);
          join = true;
        }
      }
      if (join) {
        joined.push_back(member);
        roomIndexes.insert(index);
        if (!member->info.isLocal)
          toConnect.push_back(member);
      }
      // Covers a local member found by its flag as well as one matched by uid, and also the case
      // where no member object could be created.
      if (local || (member && member->info.isLocal))
        selfIndex = index;
    }
    // Counts the members held, including those from earlier Rooms that this one does not list, so
    // it can differ from users_size().
    memberCount = participants.size();
  }
  // The members' records as one: a member's names not written again go, and so do the records of
  // indexes this Room does not list.
  received.replace(*store, roomUsersPrefix, memberKeys);
  // Without the own index it cannot be decided which side of each pair makes the offer, so setup
  // stops before any connection is started.
  if (selfIndex == -1) {
    KLOG_ERROR << "Multiplayer: Can't get self index";
    // Unlocked first: the session may close the room from the report, which locks the store itself.
    batch.release();
    owner().onSessionError(peerSetupError);
    return;
  }
  // Outside the room lock: a connection may report its offer at once.
  for (const ParticipantPtr &member : toConnect) {
    member->connect(connectWith);
    // In each pair the lower index makes the offer and the higher one waits, so the two never
    // offer to each other at once. Player 1 offers to 2 and 3 and waits for 0.
    if (selfIndex < std::int32_t(member->info.index)) {
      KLOG_DEBUG << "Multiplayer: Create offer for " << unsigned(member->info.index);
      // One failed offer ends the whole setup: members further down the list are not connected,
      // and neither onCreate nor the joins are reported.
      if (!member->createOffer()) {
        KLOG_ERROR << "Multiplayer: Failed to create offer for participant '" << unsigned(member->info.index);
        batch.release();
        owner().onSessionError(peerSetupError);
        return;
      }
    } else {
      KLOG_DEBUG << "Multiplayer: Wait for offer for " << unsigned(member->info.index);
    }
  }
  // The starting value from which onLeave counts down.
  store->setInt("temp.multiplayer.room.users.count", message.users_size());
  std::int32_t lastJoinedNow;
  {
    std::lock_guard lock(roomMutex);
    // Only a Room with an index list updates this, in the member and in the settings alike.
    // Otherwise the earlier value stands.
    if (indexed)
      lastJoined = message.lastjoined();
    lastJoinedNow = lastJoined;
  }
  if (indexed)
    store->setInt("temp.multiplayer.room.last_joined", lastJoinedNow);
  // A room that may start with fewer players than it can hold counts as random: 2 to 4 does, 4 to
  // 4 does not.
  const bool random = message.minplayers() < message.maxplayers();
  KLOG_DEBUG << "Multiplayer: root last joined == " << lastJoinedNow;
  KLOG_DEBUG << "Multiplayer: set root is random " << boolText(random);
  store->setInt("temp.multiplayer.room.random", random ? 1 : 0);
  // Released before the calls to the session below, which may lock the store themselves.
  batch.release();
  {
    std::lock_guard lock(roomMutex);
    // Reached without a host when the Room had no index list or its host index was unusable. If
    // nobody is present yet the result is NoIndex again, and the next Room can still set the host.
    if (hostIndexValue == NoIndex) {
      hostIndexValue = lowestPresentLocked();
      KLOG_DEBUG << "Multiplayer: set host index to: " << unsigned(hostIndexValue) << ", self == " << selfIndex;
    }
  }
  if (message.has_sessiondata()) {
    core::Registry *registry = core::Registry::instancePtr();
    // Collects the names loaded from all items, so the replace below can drop what an earlier Room
    // loaded and this one did not. A Room without session data skips the block and keeps the old
    // data.
    std::vector<STRING> loaded;
    for (const protocol::KV &item : message.sessiondata().items()) {
      if (item.value().empty() || !sessionDataKeyUsable(item.key())) {
        KLOG_WARNING << "Multiplayer: Skip empty session data for '" << item.key() << "'";
        continue;
      }
      KLOG_DEBUG << "Multiplayer: Load session data for '" << item.key() << "', '" << item.value() << "'";
      // The item's key becomes part of the prefix: "team" loads its trees under "temp.team_".
      if (registry)
        registry->loadTrees(item.value(), STRING("temp.") + settingText(item.key()) + "_", &loaded);
    }
    received.replace(*store, sessionDataRecord, loaded);
  }
  // The session hears of the room first and of its members after that. Member indexes end at 254,
  // so there are at most 255 of them and the count fits in 8 bits.
  owner().onCreate(std::uint8_t(memberCount));
  for (const ParticipantPtr &member : joined)
    owner().onParticipantJoined(member->info);
}

void SessionPrivate::close() {
  // Only the message depends on the lobby. The local clean-up below also runs when the connection
  // is already lost.
  if (isLobbyOpen()) {
    KLOG_DEBUG << "Multiplayer: Close session";
    sendLobbyMessage(protocol::LeaveRoom());
  }
  std::vector<ParticipantPtr> members;
  {
    std::lock_guard lock(roomMutex);
    for (const auto &entry : participants)
      members.push_back(entry.second);
  }
  // Each close reports its leave at once, which takes the room lock.
  for (const ParticipantPtr &member : members)
    member->close(false);
  {
    // The inner block ends the batch before roomMutex is taken below, so the two are not held
    // together here.
    SettingsBatch batch;
    removeSettings(STRING(roomUsersPrefix) + "*");
  }
  // The maps are emptied only after the members have closed, because the leaves they report still
  // use the room's state. The host and the ready flag return to the values open() also sets.
  std::lock_guard lock(roomMutex);
  participants.clear();
  participantIndexes.clear();
  iceServers.clear();
  currentRoomId.clear();
  hostIndexValue = NoIndex;
  roomReadySent = false;
}

// The flag takes the result of the send, so a failed send can be tried again while a successful
// one is not repeated. open() and close() reset it.
void SessionPrivate::sendRoomReady() {
  if (lobbyDisabled || roomReadySent)
    return;
  KLOG_DEBUG << "Multiplayer: Send room ready";
  roomReadySent = sendLobbyMessage(protocol::ReadyRoom());
}

// Gives the id from the last Room received, which is empty after close(). The stored id can differ
// from it, since an accepted invitation writes that one before its Room arrives.
STRING SessionPrivate::roomId() {
  std::lock_guard lock(roomMutex);
  return settingText(currentRoomId);
}

// True means only that the request was sent. Nothing in the members or settings changes here.
bool SessionPrivate::rejoinRoom(const STRING &roomId) {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  protocol::RejoinRoom rejoin;
  rejoin.set_roomid(roomId.c_str());
  KLOG_DEBUG << "Multiplayer: Send rejoin room request";
  return sendLobbyMessage(rejoin);
}

bool SessionPrivate::forceStart() {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  KLOG_DEBUG << "Multiplayer: Send StartRoom packet";
  return sendLobbyMessage(protocol::StartRoom());
}

// Sends the trees named in the session data key list. Without a registry the message still goes
// out, with no data in it.
bool SessionPrivate::uploadSessionData() {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  core::Registry *registry = core::Registry::instancePtr();
  protocol::SessionData data;
  if (registry)
    data.set_data(registry->saveTrees(settingNames("temp.multiplayer.session.data.keys")));
  KLOG_DEBUG << "Multiplayer: Send SessionData packet: " << data.data();
  return sendLobbyMessage(data);
}

// Takes the room id from the settings and not from the last Room, so it also works between
// accepting an invitation and receiving the Room.
bool SessionPrivate::uploadRoomPayload() {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  core::IKVStore *store = core::settingsStore();
  const STRING id = store ? store->getString(roomIdKey, STRING()) : STRING();
  if (id.isEmpty()) {
    KLOG_ERROR << "Multiplayer: Room id is empty! Can't update payload.";
    return false;
  }
  protocol::UpdateRoomPayload update;
  update.set_roomid(id.c_str());
  fillPayloadFromSettings(*update.mutable_payload(), roomPayloadKeysKey, roomPayloadsPrefix);
  KLOG_DEBUG << "Multiplayer: Send room payload update";
  if (!sendLobbyMessage(update)) {
    KLOG_ERROR << "Multiplayer: Can't send payload update";
    return false;
  }
  return true;
}

// Only a status without a player id is dropped. A refusal is passed on just like an acceptance,
// with the flag telling them apart.
void SessionPrivate::onJoinRoomStatus(const protocol::JoinRoomStatus &message) {
  if (message.playeruid().empty()) {
    KLOG_ERROR << "Multiplayer: invalid player id in JoinRoomStatus";
    return;
  }
  owner().listeners().onJoinRoomStatus(settingText(message.playeruid()), message.accepted());
}

void SessionPrivate::onLobbyError(const protocol::Error &message) {
  KLOG_ERROR << "Multiplayer: Lobby protocol error: " << message.error() << " (" << message.description() << ")";
  // Any lobby error ends the wait for an accepted room, otherwise onJoinRoom would go on rejecting
  // invitations.
  roomAccepted.exchange(false);
  const std::uint8_t code = std::uint8_t(message.error());
  if (code == nicknameRefused) {
    owner().listeners().onNicknameChanged(false);
    return;
  }
  if (code == invitationGone || code == invitationFailed) {
    core::IKVStore *store = core::settingsStore();
    bool pending = false;
    // The error does not say which invitation it concerns, so both slots are checked and each
    // filled one is cancelled.
    for (const bool fromFriend : {true, false})
      if (store && !store->getString(slotOf(fromFriend).roomId, STRING()).isEmpty()) {
        pending = true;
        cancelRoomInvitation(fromFriend);
      }
    // Code 4 with a filled slot stops here. Code 4 with both slots empty goes on to the session as
    // an error, as code 27 does in either case.
    if (code == invitationGone && pending)
      return;
  }
  owner().onSessionError(std::uint32_t(message.error()));
}

// --- Invitations ---

void SessionPrivate::onJoinRoom(const protocol::JoinRoom &message) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  const std::string &room = message.roomid();
  const protocol::Player originator = message.originator();
  const std::string &player = originator.uid();
  // Only noted here: the answer is sent further down, in the same place as the one for an occupied
  // slot.
  bool reject = false;
  if (!readyForInvitations) {
    KLOG_DEBUG << "Multiplayer: auto reject - not ready. RoomId ==  " << room << ", from '" << maskedId(player) << "'";
    reject = true;
  }
  if (roomAccepted) {
    KLOG_DEBUG << "Multiplayer: auto reject - has already accepted room. RoomId ==  " << room << ", from '"
               << maskedId(player) << "'";
    reject = true;
  }
  KLOG_DEBUG << "Multiplayer: invite with random flag == " << boolText(message.random());
  // The random flag overrides friendship: an invitation from a friend that carries it goes to the
  // random slot.
  const bool fromFriend = !message.random() && isFriend(settingText(player));
  const bool fromSquad = !message.random() && isSquadMember(settingText(player));
  const bool friendSlot = fromFriend || fromSquad;
  const InviteSlot slot = slotOf(friendSlot);
  // An invitation already waiting in the slot is kept and the newcomer is rejected, so the user is
  // never shown one whose settings have been overwritten.
  if (reject || !store->getString(slot.roomId, STRING()).isEmpty()) {
    KLOG_DEBUG << "Multiplayer: auto reject " << (friendSlot ? "friend" : "random")
               << " room invite. RoomId ==  " << room << ", from '" << maskedId(player) << "'";
    // The accepted field is left unset, which protobuf reads as false, so this is a rejection.
    protocol::JoinRoom answer;
    answer.set_roomid(room);
    answer.mutable_originator()->set_uid(player);
    sendLobbyMessage(answer);
    return;
  }
  KLOG_DEBUG << "Multiplayer: " << (friendSlot ? "friend" : "random") << " room invite. RoomId == " << room;
  store->setString(slot.roomId, settingText(room));
  store->setString(slot.originatorUid, settingText(player));
  store->setString(slot.originatorNickname, settingText(originator.ninckname()));
  received.replace(*store, slot.originatorPayloads,
                   writePayloadSettings(*store, originator.payload(), slot.originatorPayloads));
  received.replace(*store, slot.roomPayloads, writePayloadSettings(*store, message.payload(), slot.roomPayloads));
  if (friendSlot) {
    // From here on new invitations are rejected automatically. A random one still pending gives
    // way to the friend's: the session is told first, then the lobby.
    readyForInvitations.exchange(false);
    const InviteSlot random = slotOf(false);
    if (!store->getString(random.roomId, STRING()).isEmpty()) {
      owner().onRoomInvitationCanceled(false);
      // The session was told it is gone: the slot empties also when the rejection cannot be sent.
      if (!roomInviteAnswer(false, false))
        removeSlot(*store, random);
    }
  }
  // Comes last, so the session finds the slot completely filled when it reads the invitation.
  owner().onRoomInvitation(friendSlot);
}

// Returns true only if the answer was sent. Accepting also moves the invitation from its slot to
// the room's own keys, where uploadRoomPayload looks for them.
bool SessionPrivate::roomInviteAnswer(bool accept, bool fromFriend) {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return false;
  const InviteSlot slot = slotOf(fromFriend);
  // For a friend's invitation onJoinRoom has already done this on arrival. For a random one it
  // happens with the answer.
  if (!fromFriend)
    readyForInvitations.exchange(false);
  // Read before removeSlot deletes these keys, as they are written back under the room's keys
  // below.
  const STRING room = store->getString(slot.roomId, STRING());
  const STRING originator = store->getString(slot.originatorUid, STRING());
  const STRING nickname = store->getString(slot.originatorNickname, STRING());
  // A slot lacking the room or the originator cannot be answered. Clearing it keeps the remainder
  // from blocking later invitations.
  if (room.isEmpty() || originator.isEmpty()) {
    removeSlot(*store, slot);
    KLOG_ERROR << "Multiplayer: roomInviteAnswer not sent because invite not found";
    return false;
  }
  KLOG_DEBUG << "Multiplayer: roomInviteAnswer " << boolText(accept) << ", originator == '" << maskedId(originator.c_str()) << "'";
  protocol::JoinRoom answer;
  answer.set_roomid(room.c_str());
  answer.mutable_originator()->set_uid(originator.c_str());
  answer.set_accepted(accept);
  // Sent first: a lost answer leaves the invitation in its slot and the room keys as they were.
  if (!sendLobbyMessage(answer))
    return false;
  removeSlot(*store, slot);
  if (accept) {
    store->setString(roomIdKey, room);
    store->setString(originatorUidKey, originator);
    store->setString(originatorNicknameKey, nickname);
    // Still possible after removeSlot, which leaves the payload items alone.
    copyPayloadSettings(slot.roomPayloads, roomPayloadsPrefix, roomPayloadKeysKey);
    copyPayloadSettings(slot.originatorPayloads, originatorPayloadsPrefix, playerPayloadKeysKey);
  }
  // An acceptance makes onJoinRoom reject further invitations until a Room, a LeaveRoom or an
  // error clears the flag. A rejection clears it at once.
  roomAccepted.exchange(accept);
  return true;
}

// Copies the listed names only. A name with no value under the source prefix is written as an
// empty string, which overwrites any old value at the target.
void SessionPrivate::copyPayloadSettings(const STRING &from, const STRING &to, const STRING &keyListKey) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  for (const STRING &key : settingNames(keyListKey))
    store->setString(to + key, store->getString(from + key, STRING()));
}

void SessionPrivate::cancelRoomInvitation(bool fromFriend) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  const InviteSlot slot = slotOf(fromFriend);
  const STRING id = store->getString(slot.roomId, STRING());
  // Emptied before the session is told, so a callback that looks at the slot finds it free. An
  // already empty slot ends without a report, and the lobby is sent nothing in either case.
  removeSlot(*store, slot);
  if (id.isEmpty())
    return;
  KLOG_DEBUG << "Multiplayer: cancel " << (fromFriend ? "friend" : "random") << " room invite. RoomId == '" << id
             << "'";
  owner().onRoomInvitationCanceled(fromFriend);
}

void SessionPrivate::onLeaveRoom(const protocol::LeaveRoom &message) {
  KLOG_DEBUG << "Multiplayer: onLeaveRoom('" << maskedId(message.userid()) << "', '" << message.roomid() << "')";
  // The message has two meanings: a room id found in an invitation slot withdraws that invitation,
  // and anything else means a member has left the current room.
  roomAccepted.exchange(false);
  core::IKVStore *store = core::settingsStore();
  const STRING room = settingText(message.roomid());
  // The test for an empty id is needed because a free slot also reads as empty and would match.
  const bool friendMatch = store && !room.isEmpty() && store->getString(slotOf(true).roomId, STRING()) == room;
  const bool randomMatch = store && !room.isEmpty() && store->getString(slotOf(false).roomId, STRING()) == room;
  if (friendMatch || randomMatch) {
    cancelRoomInvitation(friendMatch);
    return;
  }
  KLOG_DEBUG << "Multiplayer: participant '" << maskedId(message.userid()) << "' leave room";
  // A user without a room index gives -1 and is ignored. For a known one the close leads to
  // onLeave, which handles the host and the count.
  const std::int32_t index = roomIndexOfUser(message.userid());
  if (index >= 0)
    closeParticipant(std::uint8_t(index));
}

// --- SpecifyRoom ---

void SessionPrivate::onRoomSpecify(const protocol::SpecifyRoom &message) {
  KLOG_DEBUG << "Multiplayer: Got room specify request";
  if (message.response()) {
    KLOG_ERROR << "Multiplayer: Can't handle room specify response (client handle requests only)";
    return;
  }
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  // Replaces the items of an earlier request, so the listener does not see a mix of two.
  received.replace(*store, specifyPayloadsPrefix,
                   writePayloadSettings(*store, message.payload(), specifyPayloadsPrefix));
  // The listener gets the prefix and not the items. It can fill in its values and name a prefix to
  // sendSpecifyRoomResponse, which builds the answer from it.
  owner().listeners().onSpecifyRoomRequest(settingText(message.roomid()), specifyPayloadsPrefix);
}

bool SessionPrivate::sendSpecifyRoomResponse(const STRING &roomId, const STRING &prefix) {
  if (!isLobbyOpen()) {
    KLOG_ERROR << NoLobbyText;
    return false;
  }
  if (roomId.isEmpty()) {
    KLOG_ERROR << "Multiplayer: Room id is empty! Can't specify payload.";
    return false;
  }
  protocol::SpecifyRoom answer;
  answer.set_roomid(roomId.c_str());
  answer.set_response(true);
  // The names come from the room's payload key list and the values from under the given prefix.
  // This has to precede the removal below, which also deletes the values if the prefix is the one
  // from the request.
  fillPayloadFromSettings(*answer.mutable_payload(), roomPayloadKeysKey, prefix);
  // Runs before the send, so the request's items are gone whether or not the answer gets through.
  removeSettings("temp.multiplayer.room.specify.*");
  KLOG_DEBUG << "Multiplayer: Send room specify response";
  if (!sendLobbyMessage(answer)) {
    KLOG_ERROR << "Multiplayer: Can't send specify response";
    return false;
  }
  return true;
}

} // namespace multiplayer::detail
