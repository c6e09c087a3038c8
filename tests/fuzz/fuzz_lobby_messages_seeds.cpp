// Writes the seed files of the lobby message fuzz target into the folder given as argument: frames
// as the lobby sends them, and the bare messages inside them.
#include <fstream>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "lobbyserver/frames.h"
#include "multiplayer/lobby/protocol/find_players.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friendship.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_request.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_offer.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"

namespace {

namespace lp = multiplayer::lobby::protocol;

// Builds lobby messages by hand and stores them as fuzz seeds, one file per byte string.
// writeSeeds fills in ordinary messages first, then oversized and malformed ones, two of them
// altered copies of the ordinary room. Messages go through saveBoth, which writes a framed and a
// bare file, while the two ready-made frames go straight to save. Results are gathered with &=, so
// one failed write makes the final result false without stopping the remaining seeds.
bool save(const std::string &folder, const std::string &name, const std::string &bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << bytes;
  // A failed open sets the stream's fail state and the write leaves it set, so a missing folder is
  // reported here as false.
  return static_cast<bool>(out);
}

// Both the frame and the message alone.
bool saveBoth(const std::string &folder, const std::string &name, const google::protobuf::Message &m) {
  // The && stops after a failed frame, so the bare file is then not attempted.
  return save(folder, name + "_frame", lobbyserver::frame(m)) && save(folder, name, m.SerializeAsString());
}

lp::Player player(const char *uid, const char *nick) {
  lp::Player p;
  p.set_uid(uid);
  p.set_ninckname(nick);
  p.set_online(true);
  lp::KV *kv = p.mutable_payload()->add_items();
  kv->set_key("lastOnlineAt");
  kv->set_value("2026-12-15 10:00:00");
  return p;
}

// Items past the client's per-record bound, with keys and values it refuses among them.
void addItems(lp::Payload &payload, int count) {
  // With a count of 40, items 3, 10, 17, 24, 31 and 38 get a key with spaces such as "bad key 3",
  // and items 5, 16, 27 and 38 a value of 1025 bytes, so 38 has both. A count of 2 reaches neither
  // case and gives plain k0 and k1.
  for (int i = 0; i < count; ++i) {
    lp::KV *kv = payload.add_items();
    // Appended, not "k" + ...: gcc 12 reports a bogus overlap there at -O3.
    kv->set_key((i % 7 == 3 ? std::string("bad key ") : std::string("k")).append(std::to_string(i)));
    kv->set_value(i % 11 == 5 ? std::string(1025, 'v') : "v");
  }
}

} // namespace

bool writeSeeds(const std::string &folder) {
  lp::Room room;
  room.set_maxplayers(4);
  room.set_roomid("room-1");
  *room.add_users() = player("a", "Ada");
  *room.add_users() = player("b", "Bo");
  room.add_indexes(0);
  room.add_indexes(1);
  lp::IceServer *ice = room.add_ise_servers();
  ice->add_urls("stun:127.0.0.1:3478");
  ice->set_ttl(86400);
  room.set_lastjoined(1);
  room.mutable_sessiondata()->add_items()->set_key("a");

  lp::Sdp sdp;
  sdp.set_type(lp::Sdp::Candidate);
  sdp.set_touser("b");
  sdp.set_fromuser("a");
  // The candidate is JSON text inside a string field, so parsing the protobuf message does not
  // look into it.
  sdp.set_data("{\"sdp\":\"candidate:1 1 udp 1 127.0.0.1 9 typ host\",\"sdp_mid\":\"0\"}");

  lp::FindPlayers found;
  *found.add_result() = player("c", "Cy");

  lp::Friends friends;
  friends.set_maxfriends(50);
  *friends.add_list()->mutable_player() = player("d", "Di");

  lp::HitSquadRequest squad;
  squad.set_originatorid("a");
  squad.mutable_squad()->set_uid("s1");
  *squad.mutable_squad()->add_members() = player("a", "Ada");

  lp::Sequences sequences;
  lp::Sequence *s = sequences.add_values();
  s->set_name("wave");
  s->set_value(-1);
  s->set_mstolive(60000);

  // Remote lists past the client's bounds: more friends, payload items and search results than it keeps.
  lp::Friends manyFriends;
  manyFriends.set_maxfriends(5000);
  for (int i = 0; i < 1100; ++i) {
    lp::Friendship *f = manyFriends.add_list();
    f->mutable_player()->set_uid(std::string("f").append(std::to_string(i)));
    // Only the first friend carries 500 items. The other 1099 get two plain ones each, which keeps
    // the seed small while the list itself is still over its bound.
    addItems(*f->mutable_player()->mutable_payload(), i == 0 ? 500 : 2);
  }
  lp::InviteFriendOffer offer;
  *offer.mutable_originator() = player("r", "Ro");
  // player() has already put lastOnlineAt into this payload, so it ends with 501 items.
  addItems(*offer.mutable_originator()->mutable_payload(), 500);
  lp::FindPlayers manyFound;
  manyFound.set_searchtext("f");
  for (int i = 0; i < 120; ++i)
    *manyFound.add_result() = player(std::string("s").append(std::to_string(i)).c_str(), "S");
  // The uid holds a space, then CR LF and text shaped like a header line, so it spans two lines
  // wherever it is written out raw.
  lp::Player badSelf = player("two words\r\nX-Evil: 1", "Nia");
  badSelf.set_clientloglevel(2);

  // Rooms the client refuses or repairs: indexes given twice or past 254, a host index past 254, a
  // session-data key that cannot be part of a settings key.
  lp::Room badIndexes = room;
  // Replaces the second of the copied indexes, turning 0 and 1 into 0 and 0. The setter needs an
  // element that already exists at that position.
  badIndexes.set_indexes(1, 0);
  lp::Room farIndexes = room;
  // 255 is the first value past the bound of 254, so the room holds one index within it and one
  // beyond.
  farIndexes.set_indexes(1, 255);
  farIndexes.set_hostindex(300);
  farIndexes.mutable_sessiondata()->add_items()->set_key("bad.key");
  // Position 0 is the item "a" copied from room, so the item added just above is at 1.
  farIndexes.mutable_sessiondata()->mutable_items(1)->set_value("{}");
  lp::JoinRoom invite;
  invite.set_roomid("room-2");
  invite.set_random(true);
  *invite.mutable_originator() = player("a", "Ada");
  addItems(*invite.mutable_payload(), 40);
  lp::LeaveRoom leave;
  leave.set_userid("b");
  leave.set_roomid("room-1");
  lp::SpecifyRoom specify;
  specify.set_roomid("room-1");
  addItems(*specify.mutable_payload(), 40);

  bool ok = true;
  ok &= saveBoth(folder, "room_duplicate_indexes", badIndexes);
  ok &= saveBoth(folder, "room_far_indexes", farIndexes);
  ok &= saveBoth(folder, "join_room", invite);
  ok &= saveBoth(folder, "leave_room", leave);
  ok &= saveBoth(folder, "specify_room", specify);
  ok &= saveBoth(folder, "friends_over_caps", manyFriends);
  ok &= saveBoth(folder, "invite_friend_offer_items", offer);
  ok &= saveBoth(folder, "find_players_over_cap", manyFound);
  ok &= saveBoth(folder, "player_bad_uid", badSelf);
  ok &= saveBoth(folder, "room", room);
  ok &= saveBoth(folder, "sdp", sdp);
  ok &= saveBoth(folder, "find_players", found);
  ok &= saveBoth(folder, "friends", friends);
  ok &= saveBoth(folder, "hit_squad_request", squad);
  ok &= saveBoth(folder, "sequences", sequences);
  ok &= save(folder, "unknown_type", lobbyserver::unknownTypeFrame());
  ok &= save(folder, "broken_room", lobbyserver::brokenRoomFrame());
  return ok;
}
