// The lobby face: players by id, rooms that gather players, the signalling relay, friendships and
// sequences, each answered plainly.
#include "lobby.h"

#include <google/protobuf/any.pb.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "lobbyserver/frames.h"
#include "multiplayer/lobby/protocol/create_room.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friendship.pb.h"
#include "multiplayer/lobby/protocol/invite_friend.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_answer.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_offer.pb.h"
#include "multiplayer/lobby/protocol/join_room_status.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/query_sequences.pb.h"
#include "multiplayer/lobby/protocol/remove_friend.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"

namespace lobbyserver::detail {
namespace lp = multiplayer::lobby::protocol;

namespace {

// A room exists from its first player on and is erased when its last member leaves, so between
// calls it has at least one member. The pair minPlayers and maxPlayers is also what createRoom
// matches players by.
struct Gathering {
  std::string id;
  std::uint32_t minPlayers = 0;
  std::uint32_t maxPlayers = 0;
  std::uint32_t timeout = 0;
  lp::Payload payload;
  std::string originator;
  std::vector<std::string> members; // position = room index
  int lastJoined = 0;
  // Set once the minimum is reached and never reset: createRoom adds no one to a formed room, even
  // after members leave it.
  bool formed = false;
};

constexpr std::uint32_t maxFriends = 50;
constexpr std::uint64_t sequenceMsToLive = 60000;

} // namespace

// uidOf and linkOf are inverses of each other and must change together. Records in players outlive
// connections, so a returning player finds the same name, payload and friends.
struct Lobby::State {
  std::map<std::string, lp::Player> players; // every player ever seen, by uid
  std::map<Link *, std::string> uidOf;
  std::map<std::string, Link *> linkOf;
  std::vector<Gathering> rooms;
  // Kept symmetric: answerFriend and removeFriend change both players' sets.
  std::map<std::string, std::set<std::string>> friends;
  std::set<std::pair<std::string, std::string>> offers; // (from, to)
  // Last value given out per name, shared by all players.
  std::map<std::string, std::int64_t> sequences;
  int nextRoom = 1;
  bool leaveNotices = true;
  std::mt19937_64 random{std::random_device{}()};

  // Sixteen hex digits use up all 64 random bits, lowest four first, so bits ending in 0x1a give a
  // uid starting "a1". A uid already in players, connected or not, is drawn again.
  std::string freshUid() {
    static const char digits[] = "0123456789abcdef";
    for (;;) {
      std::string uid;
      std::uint64_t bits = random();
      for (int i = 0; i < 16; ++i, bits >>= 4)
        uid += digits[bits & 15];
      if (!players.count(uid))
        return uid;
    }
  }

  // A message to a player without a connection is dropped, not kept for later.
  void sendTo(const std::string &uid, const google::protobuf::Message &message) {
    auto it = linkOf.find(uid);
    if (it != linkOf.end())
      it->second->sendFrame(frame(message));
  }

  // A player is in one room at most, because createRoom leaves the old one first. The pointer goes
  // into the rooms vector, so adding or erasing a room invalidates it.
  Gathering *roomOf(const std::string &uid) {
    for (auto &room : rooms)
      if (std::find(room.members.begin(), room.members.end(), uid) != room.members.end())
        return &room;
    return nullptr;
  }

  void sendRoom(const Gathering &room) {
    lp::Room message;
    message.set_maxplayers(room.maxPlayers);
    message.set_timeout(room.timeout);
    message.set_roomid(room.id);
    *message.mutable_payload() = room.payload;
    // Users and indexes run in parallel. The host is index 0, so when the first member leaves, the
    // next in line becomes host in the next Room message.
    for (size_t i = 0; i < room.members.size(); ++i) {
      *message.add_users() = players[room.members[i]];
      message.add_indexes(static_cast<std::uint32_t>(i));
    }
    message.set_originatorid(room.originator);
    message.set_hostindex(0);
    message.set_minplayers(room.minPlayers);
    message.set_lastjoined(room.lastJoined);
    for (const auto &uid : room.members)
      sendTo(uid, message);
  }

  // The player is taken out before the notices go round, so only the others hear of it. Without a
  // room this does nothing.
  void leave(const std::string &uid, bool notify = true) {
    Gathering *room = roomOf(uid);
    if (!room)
      return;
    room->members.erase(std::find(room->members.begin(), room->members.end(), uid));
    lp::LeaveRoom left;
    left.set_userid(uid);
    left.set_roomid(room->id);
    for (const auto &other : room->members)
      if (notify)
        sendTo(other, left);
    // The pointer becomes a position because erase wants an iterator; room must not be used after
    // this.
    if (room->members.empty())
      rooms.erase(rooms.begin() + (room - rooms.data()));
  }

  void sendFriends(const std::string &uid) {
    lp::Friends list;
    list.set_maxfriends(maxFriends);
    for (const auto &other : friends[uid]) {
      lp::Friendship *f = list.add_list();
      *f->mutable_player() = players[other];
      // True for each entry, since friendships are stored on both sides.
      f->set_reciprocal(true);
    }
    sendTo(uid, list);
  }

  // Joins a waiting room with the same limits or opens a new one. With limits 2 and 4, the first
  // player opens room-1 and gets no answer yet; the second makes two members, the room forms and
  // both receive it with lastJoined 1. A third such player opens room-2.
  void createRoom(const std::string &uid, const lp::CreateRoom &ask) {
    // Must come before the search: leaving can erase a room and shift the others, which would
    // spoil a pointer found earlier.
    leave(uid);
    Gathering *room = nullptr;
    // At most one unformed room matches, because a new one is opened only when none does.
    for (auto &r : rooms)
      if (!r.formed && r.minPlayers == ask.minplayers() && r.maxPlayers == ask.maxplayers())
        room = &r;
    if (!room) {
      rooms.emplace_back();
      room = &rooms.back();
      room->id = "room-" + std::to_string(nextRoom++);
      room->minPlayers = ask.minplayers();
      room->maxPlayers = ask.maxplayers();
      // Timeout and payload come from the player who opens the room; those of later joiners are
      // ignored.
      room->timeout = ask.gatheringtimeout();
      room->payload = ask.payload();
      room->originator = uid;
    }
    room->members.push_back(uid);
    room->lastJoined = static_cast<int>(room->members.size()) - 1;
    // A minimum of 0 or 1 forms the room with its first player.
    if (room->members.size() >= std::max<std::uint32_t>(room->minPlayers, 1)) {
      room->formed = true;
      sendRoom(*room);
    }
  }

  // Takes a copy because it rewrites the sender. A message to oneself or to a player who is not
  // connected goes back to the sender with the error flag set. The two need not share a room.
  void relay(const std::string &uid, lp::Sdp sdp) {
    sdp.set_fromuser(uid); // whatever the sender claimed
    if (sdp.touser() != uid && linkOf.count(sdp.touser())) {
      sendTo(sdp.touser(), sdp);
      return;
    }
    sdp.set_error(true);
    sendTo(uid, sdp);
  }

  // The status goes to the whole room, the ready player included. The flag is kept in the player's
  // record, so later Room messages carry it too.
  void answerReady(const std::string &uid) {
    Gathering *room = roomOf(uid);
    if (!room)
      return;
    players[uid].set_ready(true);
    lp::JoinRoomStatus status;
    status.set_playeruid(uid);
    status.set_accepted(true);
    for (const auto &member : room->members)
      sendTo(member, status);
  }

  void answerSequences(const std::string &uid, const lp::QuerySequences &query) {
    lp::Sequences answer;
    for (const auto &name : query.name()) {
      lp::Sequence *s = answer.add_values();
      s->set_name(name);
      // A new name starts at 0 and so answers 1; a name listed twice in one query gets two
      // successive values.
      s->set_value(++sequences[name]);
      s->set_mstolive(sequenceMsToLive);
    }
    sendTo(uid, answer);
  }

  // Invitations to oneself or to an unknown uid are ignored. For a known player who is offline the
  // offer is recorded although the message is dropped.
  void inviteFriend(const std::string &uid, const lp::InviteFriend &invite) {
    if (invite.userid() == uid || !players.count(invite.userid()))
      return;
    offers.insert({uid, invite.userid()});
    lp::InviteFriendOffer offer;
    *offer.mutable_originator() = players[uid];
    sendTo(invite.userid(), offer);
  }

  void answerFriend(const std::string &uid, const lp::InviteFriendAnswer &answer) {
    // The answer names the inviter, so A's offer to B is stored as (A, B) and B's answer naming A
    // finds it. The erase runs first, so a refusal uses up the offer as well, and an answer
    // without an offer changes nothing.
    if (!offers.erase({answer.userid(), uid}) || answer.decision() != lp::InviteFriendAnswer::Accept)
      return;
    friends[uid].insert(answer.userid());
    friends[answer.userid()].insert(uid);
    sendFriends(uid);
    sendFriends(answer.userid());
  }

  // Only the player who asked gets a new list; the other one is not told.
  void removeFriend(const std::string &uid, const lp::RemoveFriend &remove) {
    friends[uid].erase(remove.userid());
    friends[remove.userid()].erase(uid);
    sendFriends(uid);
  }

  // Takes only the nickname and payload from the upload; uid, online and ready stay under the
  // server's control. An empty nickname keeps the old one.
  void updatePlayer(const std::string &uid, const lp::Player &upload) {
    lp::Player &record = players[uid];
    if (!upload.ninckname().empty())
      record.set_ninckname(upload.ninckname());
    if (upload.has_payload())
      *record.mutable_payload() = upload.payload();
  }
};

Lobby::Lobby(bool leaveNotices) : d_(std::make_unique<State>()) { d_->leaveNotices = leaveNotices; }
Lobby::~Lobby() = default;

void Lobby::opened(Link &link, const std::string &playerUid) {
  std::string uid = playerUid.empty() ? d_->freshUid() : playerUid;
  auto known = d_->linkOf.find(uid);
  if (known != d_->linkOf.end())
    d_->uidOf.erase(known->second); // the newer connection speaks for the player
  d_->uidOf[&link] = uid;
  d_->linkOf[uid] = &link;
  link.setUid(uid);
  lp::Player &record = d_->players[uid];
  record.set_uid(uid);
  record.set_online(true);
  // The first frame on a connection is the player's own record, which tells a new player the uid
  // just drawn.
  link.sendFrame(frame(record));
}

bool Lobby::received(Link &link, const std::string &bytes) {
  google::protobuf::Any any;
  if (!any.ParseFromString(bytes))
    return false;
  auto who = d_->uidOf.find(&link);
  if (who == d_->uidOf.end())
    return true; // replaced by a newer connection of the same player
  const std::string uid = who->second;
  State &s = *d_;
  // Each handler unpacks its own type; a value that does not parse closes the connection.
  auto on = [&any](auto message, auto &&handle) {
    // Also fails when the type in the Any is not that of the message.
    if (!any.UnpackTo(&message))
      return false;
    handle(message);
    return true;
  };
  const std::string name = lobbyMessageName(any.type_url());
  if (name == "CreateRoom")
    return on(lp::CreateRoom(), [&](const lp::CreateRoom &m) { s.createRoom(uid, m); });
  if (name == "Sdp")
    return on(lp::Sdp(), [&](const lp::Sdp &m) { s.relay(uid, m); });
  // ReadyRoom, StartRoom, LeaveRoom and Friends act on the name alone; their value is not parsed,
  // so it cannot close the connection.
  if (name == "ReadyRoom")
    return (s.answerReady(uid), true);
  if (name == "StartRoom") {
    // Sends the room to all its members, not just the asker, whether or not it has formed.
    if (Gathering *room = s.roomOf(uid))
      s.sendRoom(*room);
    return true;
  }
  if (name == "LeaveRoom")
    return (s.leave(uid), true);
  if (name == "QuerySequences")
    return on(lp::QuerySequences(), [&](const lp::QuerySequences &m) { s.answerSequences(uid, m); });
  if (name == "Friends")
    return (s.sendFriends(uid), true);
  if (name == "InviteFriend")
    return on(lp::InviteFriend(), [&](const lp::InviteFriend &m) { s.inviteFriend(uid, m); });
  if (name == "InviteFriendAnswer")
    return on(lp::InviteFriendAnswer(), [&](const lp::InviteFriendAnswer &m) { s.answerFriend(uid, m); });
  if (name == "RemoveFriend")
    return on(lp::RemoveFriend(), [&](const lp::RemoveFriend &m) { s.removeFriend(uid, m); });
  if (name == "Player")
    return on(lp::Player(), [&](const lp::Player &m) { s.updatePlayer(uid, m); });
  return true; // every other message is taken and not answered
}

void Lobby::closed(Link &link) {
  // A replaced connection is no longer in uidOf, so its closing leaves the player online and in
  // the room.
  auto who = d_->uidOf.find(&link);
  if (who == d_->uidOf.end())
    return;
  // A copy, because erasing the entry destroys the string.
  const std::string uid = who->second;
  d_->uidOf.erase(who);
  d_->linkOf.erase(uid);
  d_->players[uid].set_online(false);
  d_->leave(uid, d_->leaveNotices);
}

} // namespace lobbyserver::detail
