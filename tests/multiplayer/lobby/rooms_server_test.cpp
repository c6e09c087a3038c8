// The lobby client's room requests and invitations against the test lobby server, and two lobby
// clients that gather into one room of the lobby face and connect over real peer connections.
#include <algorithm>
#include <map>

#include "lobbyserver/frames.h"
#include "multiplayer/lobby/lobby_server_fixture.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/lobby/protocol/create_room.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friendship.pb.h"
#include "multiplayer/lobby/protocol/hit_squad.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/rejoin_room.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/session_data.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"
#include "multiplayer/lobby/protocol/start_room.pb.h"
#include "multiplayer/lobby/protocol/update_room_payload.pb.h"
#include "multiplayer/lobby/webrtc_members.h"
#include "multiplayer/webrtc/webrtc_connectoion.h"
#include "packetwriter/packet_writer.h"
#include "support/settings_support.h"

namespace lobby_test {
namespace {

// The nickname and payload values are built from the two ids, so a test can work out what must end
// up in the settings. With room "room-new" and sender "mate-1" the originator's level is
// "lvl-mate-1" and the room's map is "map-room-new". The accepted flag stays unset, which reads as
// false.
lp::JoinRoom invitation(const std::string &room, const std::string &from, bool random) {
  lp::JoinRoom invite;
  invite.set_roomid(room);
  invite.set_random(random);
  invite.mutable_originator()->set_uid(from);
  invite.mutable_originator()->set_ninckname("Nick " + from);
  lp::KV *item = invite.mutable_originator()->mutable_payload()->add_items();
  item->set_key("level");
  item->set_value("lvl-" + from);
  // From here the item belongs to the room's own payload, no longer to the originator's; the
  // client stores the two under different settings keys.
  item = invite.mutable_payload()->add_items();
  item->set_key("map");
  item->set_value("map-" + room);
  return invite;
}

// Sends each kind of room request from settings filled by hand, then compares what the server
// recorded with those settings. The first two calls run before any connection exists, so both must
// fail and log the same line.
TEST_F(LobbyServerTest, RoomRequestsCarryTheirSettings) {
  EXPECT_FALSE(client->forceStart());
  EXPECT_FALSE(client->uploadRoomPayload());
  EXPECT_EQ(log.count("Multiplayer: No lobby connection available"), 2);
  connectAs("player-1");
  // The count is 3 but slot 1 has no uid. The request must skip the gap and name only "p0" and
  // "p2".
  registry.setInt("temp.multiplayer.players.count", 3);
  registry.setString("temp.multiplayer.players.0.uid", "p0");
  registry.setString("temp.multiplayer.players.2.uid", "p2");
  registry.setInt("temp.multiplayer.gathering.timeout", 30);
  // The key "empty" is listed but has no value in the settings, so just one payload item is
  // expected in the request.
  registry.setString("temp.multiplayer.room.payload.keys", "gameMode;empty");
  registry.setString("temp.multiplayer.room.payloads.gameMode", "cooperative");
  // The three numbers are the minimum, the maximum and the mode. Mode 1 puts the stored players
  // into the request, while the same settings with mode 0 leave the user list empty.
  EXPECT_TRUE(client->open({2, 4, 1}));
  EXPECT_TRUE(client->open({2, 2, 0}));
  EXPECT_FALSE(client->uploadRoomPayload());
  EXPECT_TRUE(log.has("Multiplayer: Room id is empty! Can't update payload."));
  // The room id is written straight into the settings, because the lobby has not sent a room here
  // and uploadRoomPayload refuses to send without an id.
  registry.setString("temp.multiplayer.room.id", "room-7");
  EXPECT_TRUE(client->uploadRoomPayload());
  EXPECT_TRUE(client->forceStart());
  EXPECT_TRUE(client->rejoinRoom("room-7"));
  registry.setInt("kept.value", 5);
  registry.setString("temp.multiplayer.session.data.keys", "kept.");
  EXPECT_TRUE(client->uploadSessionData());
  client->sendRoomReady();
  client->sendRoomReady();
  // Only the two kinds sent last are waited for. The checks below read the earlier kinds without a
  // wait of their own, which relies on requests arriving in the order they were sent.
  ASSERT_TRUE(receivedAtLeast<lp::SessionData>(0, 1));
  ASSERT_TRUE(receivedAtLeast<lp::ReadyRoom>(0, 1));
  const auto created = received<lp::CreateRoom>(0);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(created[0].users().begin(), created[0].users().end()),
            (std::vector<std::string>{"p0", "p2"}));
  EXPECT_EQ(created[0].minplayers(), 2u);
  EXPECT_EQ(created[0].maxplayers(), 4u);
  EXPECT_EQ(created[0].gatheringtimeout(), 30u);
  ASSERT_EQ(created[0].payload().items_size(), 1);
  EXPECT_EQ(created[0].payload().items(0).value(), "cooperative");
  EXPECT_EQ(created[1].users_size(), 0) << "mode 0 names nobody";
  EXPECT_EQ(received<lp::UpdateRoomPayload>(0).at(0).roomid(), "room-7");
  EXPECT_EQ(received<lp::StartRoom>(0).size(), 1u);
  EXPECT_EQ(received<lp::RejoinRoom>(0).at(0).roomid(), "room-7");
  EXPECT_EQ(received<lp::SessionData>(0).at(0).data(), registry.saveTrees({"kept."}));
  EXPECT_EQ(received<lp::ReadyRoom>(0).size(), 1u) << "once per room";
  // Closing the room sends a LeaveRoom and lets the next sendRoomReady go out again. The leave is
  // sent before that second ready, so waiting for the ready also covers the leave read afterwards.
  client->close();
  client->sendRoomReady();
  ASSERT_TRUE(receivedAtLeast<lp::ReadyRoom>(0, 2)) << "again after the room was left";
  const auto left = received<lp::LeaveRoom>(0);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].userid().empty() && left[0].roomid().empty());
}

// Each case hands one invitation directly to the client's handler and checks the slot it lands in,
// the event raised and the answer sent. The random flag outweighs friendship, a sender who is
// neither friend nor squad member uses the random slot even without the flag, and a friend's
// invitation displaces a waiting random one.
TEST_F(LobbyServerTest, InvitationsFindTheirSlotOrAreRejected) {
  enum Setup { NotReady, Accepted, Ready };
  struct Case {
    const char *name;
    // Accepted leaves readyForInvitations on but also sets roomAccepted, which shows that
    // readiness alone is not enough for an invitation to be taken.
    Setup setup;
    // When set, the random slot already holds "room-old" from "older" before the new invitation
    // comes in.
    bool randomPending;
    const char *from;
    bool random;
    const char *slot; // "friend", "random" or null for a rejection
    std::vector<std::string> events;
  } cases[] = {
      {"not ready", NotReady, false, "friend-1", false, nullptr, {}},
      {"after an accepted answer", Accepted, false, "friend-1", false, nullptr, {}},
      {"random from a friend", Ready, false, "friend-1", true, "random", {"invitation 0"}},
      {"from a stranger", Ready, false, "stranger", false, "random", {"invitation 0"}},
      {"from a squad member", Ready, false, "mate-1", false, "friend", {"invitation 1"}},
      {"second random", Ready, true, "stranger", true, nullptr, {}},
      {"friend over a random", Ready, true, "friend-1", false, "friend", {"invitation canceled 0", "invitation 1"}},
  };
  connectAs("player-1");
  // Friends and squad go straight into the client's handlers, with no server round trip, so both
  // lists are in place before the first case runs.
  lp::Friends friends;
  friends.add_list()->mutable_player()->set_uid("friend-1");
  client->onFriends(friends);
  lp::HitSquad squad;
  squad.set_uid("sq");
  squad.add_members()->set_uid("mate-1");
  client->onHitSquad(squad);
  // Running total over all cases, because the server's record of received messages is not cleared
  // between them. It goes 1, 2, stays at 2 for the three cases that fill a slot unopposed, then
  // reaches 3 and 4.
  std::size_t answers = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an invitation stored by the previous case would still occupy its slot and
    // change the outcome of this one.
    registry.removeMatching("temp.multiplayer.invite.*");
    client->readyForInvitations = c.setup != NotReady;
    client->roomAccepted = c.setup == Accepted;
    if (c.randomPending) {
      registry.setString("temp.multiplayer.invite.random.room.id", "room-old");
      registry.setString("temp.multiplayer.invite.random.originator.uid", "older");
    }
    events.clear();
    client->onJoinRoom(invitation("room-new", c.from, c.random));
    EXPECT_EQ(events.events(), c.events);
    const bool rejected = !c.slot;
    // A friend's invitation that displaces a pending random one also causes an answer, but it is
    // addressed to the displaced inviter. This can't be true together with rejected, since it
    // needs a slot, so each case adds at most one answer.
    const bool givesWay = c.randomPending && c.slot && std::string(c.slot) == "friend";
    answers += rejected + givesWay;
    // The wait accepts a larger number; the exact comparison after it is what catches a surplus
    // answer.
    ASSERT_TRUE(receivedAtLeast<lp::JoinRoom>(0, answers));
    const auto sent = received<lp::JoinRoom>(0);
    ASSERT_EQ(sent.size(), answers) << "an answer only for a rejection";
    if (rejected || givesWay) {
      const lp::JoinRoom &answer = sent.back();
      EXPECT_FALSE(answer.accepted());
      // A rejection names the new room, whereas a displacement names the old one: "room-old" and
      // "older" in the last case.
      EXPECT_EQ(answer.roomid(), rejected ? "room-new" : "room-old");
      EXPECT_EQ(answer.originator().uid(), rejected ? c.from : "older");
      // A refusal carries just the room id and the originator's uid. The nickname, payload and
      // random flag of the invitation are not echoed back.
      EXPECT_TRUE(answer.originator().ninckname().empty() && !answer.has_payload() && !answer.random());
    }
    // Turning down the second random invitation must leave the first one waiting untouched.
    if (c.randomPending && rejected) {
      EXPECT_EQ(registry.getString("temp.multiplayer.invite.random.room.id", ""), STRING("room-old"));
    }
    if (givesWay) {
      EXPECT_FALSE(registry.contains("temp.multiplayer.invite.random.room.id"));
    }
    if (!c.slot) {
      EXPECT_FALSE(registry.contains("temp.multiplayer.invite.friend.room.id"));
      continue;
    }
    const STRING base = STRING("temp.multiplayer.invite.") + c.slot + ".";
    EXPECT_EQ(registry.getString(base + "room.id", ""), STRING("room-new"));
    EXPECT_EQ(registry.getString(base + "originator.uid", ""), STRING(c.from));
    EXPECT_EQ(registry.getString(base + "originator.nickname", ""), STRING((std::string("Nick ") + c.from).c_str()));
    EXPECT_EQ(registry.getString(base + "originator.payloads.level", ""),
              STRING((std::string("lvl-") + c.from).c_str()));
    EXPECT_EQ(registry.getString(base + "room.payloads.map", ""), STRING("map-room-new"));
    // A friend's invitation ends the readiness for more, but a random one keeps it on, so that a
    // friend can still displace it.
    EXPECT_EQ(client->readyForInvitations.load(), std::string(c.slot) != "friend");
  }
}

// The answer is tried first without a lobby and then with one. The failed attempt must change
// nothing, so that the same invitation can still be accepted once the client is connected.
TEST_F(LobbyServerTest, AnAnswerMovesTheInvitationIntoTheRoomOnlyWhenSent) {
  registry.setString("temp.multiplayer.room.payload.keys", "map;mode");
  registry.setString("temp.player.payload.keys", "level");
  // The invitation carries a map but no mode. Since "mode" is in the key list, accepting must
  // overwrite this older value with an empty one instead of letting it pass for the new room's.
  registry.setString("temp.multiplayer.room.payloads.mode", "stale");
  client->readyForInvitations = true;
  client->onJoinRoom(invitation("room-f", "stranger", false));
  EXPECT_FALSE(client->roomInviteAnswer(true, false)) << "no lobby: not sent";
  EXPECT_EQ(registry.getString("temp.multiplayer.invite.random.room.id", ""), STRING("room-f")) << "kept";
  EXPECT_FALSE(registry.contains("temp.multiplayer.room.id"));
  EXPECT_FALSE(client->roomAccepted.load());

  connectAs("player-1");
  EXPECT_TRUE(client->roomInviteAnswer(true, false));
  EXPECT_TRUE(client->roomAccepted.load());
  EXPECT_FALSE(client->readyForInvitations.load());
  EXPECT_EQ(registry.getString("temp.multiplayer.room.id", ""), STRING("room-f"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.uid", ""), STRING("stranger"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.nickname", ""), STRING("Nick stranger"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.payloads.map", ""), STRING("map-room-f"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.payloads.mode", "x"), STRING("")) << "copied empty too";
  // The originator's payload follows its own list, temp.player.payload.keys, and not the list used
  // for the room's payload.
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.payloads.level", ""), STRING("lvl-stranger"));
  for (const char *gone : {"temp.multiplayer.invite.random.room.id", "temp.multiplayer.invite.random.originator.uid",
                           "temp.multiplayer.invite.random.originator.nickname"})
    EXPECT_FALSE(registry.contains(gone)) << gone;
  ASSERT_TRUE(receivedAtLeast<lp::JoinRoom>(0, 1));
  const lp::JoinRoom answer = received<lp::JoinRoom>(0)[0];
  EXPECT_TRUE(answer.accepted());
  EXPECT_EQ(answer.roomid(), "room-f");
  EXPECT_EQ(answer.originator().uid(), "stranger");

  // Cleared so that the search below sees only what the next call logs. The accepted invitation
  // has moved out of the random slot and no friend's invitation ever came, so there is nothing
  // left to answer.
  log.clear();
  EXPECT_FALSE(client->roomInviteAnswer(true, true));
  EXPECT_TRUE(log.has("Multiplayer: roomInviteAnswer not sent because invite not found"));

  // A leave for a pending invitation's room cancels it.
  client->readyForInvitations = true;
  // The earlier accepted answer set this flag, and while it is set a new invitation is rejected,
  // so "room-g" would never reach the slot.
  client->roomAccepted = false;
  client->onJoinRoom(invitation("room-g", "stranger", true));
  lp::LeaveRoom withdrawn;
  withdrawn.set_roomid("room-g");
  // Drops the event raised by the invitation itself, leaving the cancellation as the only one
  // expected.
  events.clear();
  client->onLeaveRoom(withdrawn);
  EXPECT_EQ(events.events(), std::vector<std::string>{"invitation canceled 0"});
  EXPECT_FALSE(registry.contains("temp.multiplayer.invite.random.room.id"));
}

// The refused call comes first on purpose: a successful answer removes the values under the given
// prefix, so afterwards there would be nothing left to show that a refusal keeps them.
TEST_F(LobbyServerTest, ASpecifyRoomAnswerNeedsARoomId) {
  connectAs("player-1");
  // The client picks payload values by the names in this list, looked up under the prefix passed
  // to sendSpecifyRoomResponse.
  registry.setString("temp.multiplayer.room.payload.keys", "map");
  registry.setString("temp.multiplayer.room.specify.payloads.map", "canyon");
  EXPECT_FALSE(client->sendSpecifyRoomResponse("", "temp.multiplayer.room.specify.payloads."));
  EXPECT_TRUE(log.has("Multiplayer: Room id is empty! Can't specify payload."));
  EXPECT_TRUE(registry.contains("temp.multiplayer.room.specify.payloads.map")) << "kept";
  EXPECT_TRUE(client->sendSpecifyRoomResponse("room-5", "temp.multiplayer.room.specify.payloads."));
  EXPECT_FALSE(registry.contains("temp.multiplayer.room.specify.payloads.map"));
  ASSERT_TRUE(receivedAtLeast<lp::SpecifyRoom>(0, 1));
  const lp::SpecifyRoom answer = received<lp::SpecifyRoom>(0)[0];
  EXPECT_TRUE(answer.response());
  EXPECT_EQ(answer.roomid(), "room-5");
  ASSERT_EQ(answer.payload().items_size(), 1);
  EXPECT_EQ(answer.payload().items(0).value(), "canyon");
}

// A payload of `count` items whose keys nobody used before: "<tag><n>_<i>".
lp::Payload freshPayload(const std::string &tag, int n, int count) {
  lp::Payload payload;
  for (int i = 0; i < count; ++i) {
    lp::KV *item = payload.add_items();
    item->set_key(tag + std::to_string(n) + "_" + std::to_string(i));
    // Each value is one letter repeated 200 times, and the letter moves on with the item: item 0
    // is all 'a', item 1 all 'b', and after 26 items it starts again.
    item->set_value(std::string(200, char('a' + i % 26)));
  }
  return payload;
}

// Room number n as the lobby sends it: the local player and a new player who made it, payloads and
// session data under names of this room only.
lp::Room freshRoom(int n, const std::string &self) {
  lp::Room room;
  room.set_roomid("room-" + std::to_string(n));
  room.set_originatorid("maker-" + std::to_string(n));
  room.set_minplayers(2);
  room.set_maxplayers(2);
  *room.mutable_payload() = freshPayload("r", n, 8);
  // The local player is added first and the maker second. No indexes are given, so their positions
  // count: 0 for the local player and 1 for the maker.
  room.add_users()->set_uid(self);
  lp::Player *maker = room.add_users();
  maker->set_uid(room.originatorid());
  *maker->mutable_payload() = freshPayload("o", n, 8);
  lp::KV *data = room.mutable_sessiondata()->add_items();
  data->set_key("sd" + std::to_string(n));
  // For room 7 this gives [{"__key__":"t.","a7":1,"b7":"x"}]. Together with the item key "sd7" the
  // first value ends up in the settings as temp.sd7_t.a7, the shape of key checked at the end of
  // the test that uses it.
  data->set_value(R"([{"__key__":"t.","a)" + std::to_string(n) + R"(":1,"b)" + std::to_string(n) + R"(":"x"}])");
  return room;
}

lp::JoinRoom freshInvitation(int n) {
  lp::JoinRoom invite;
  invite.set_roomid("room-" + std::to_string(n));
  // The random flag sends it to the random slot whoever the sender is, so the event to wait for is
  // "invitation 0".
  invite.set_random(true);
  invite.mutable_originator()->set_uid("inviter-" + std::to_string(n));
  *invite.mutable_originator()->mutable_payload() = freshPayload("i", n, 8);
  *invite.mutable_payload() = freshPayload("m", n, 8);
  return invite;
}

// Every way into a room, over and over, each room with names never used before, in one settings
// store: it holds as many keys after the last round as after the first, and each room admits its
// other player's shared values, none of the last room's left.
TEST_F(LobbyServerTest, EveryWayIntoARoomLeavesTheStoreWithOneRoomsKeys) {
  // Each round withdraws one invitation, leaves one SpecifyRoom request open, then enters five
  // rooms in five ways. Every room's keys contain its number, so anything left over from an
  // earlier room makes the store larger than after the first round.
  test_support::GameThreadScope gameLoop; // this thread applies what the lobby's thread writes
  connectAs("player-1");
  multiplayer::NetSpriteCollector collector{nullptr};
  // Totals expected so far, compared with the event log, which keeps growing through the test.
  // Waiting for the new total stops an older event of the same name from ending the wait early.
  int created = 0;
  int announced = 0;
  // The count is taken by reference and raised here, so callers must not raise it themselves. A
  // failed wait only returns from this lambda, which is why the loop below checks for fatal
  // failures after each way in.
  const auto sendAndWait = [&](const std::string &frame, const char *event, int &count) {
    server.send(0, frame);
    ++count;
    ASSERT_TRUE(waitUntil([&] { return events.count(event) >= count; })) << event << " " << count;
  };
  const auto enter = [&](int n) { sendAndWait(lobbyserver::frame(freshRoom(n, "player-1")), "created 1", created); };
  const auto invite = [&](int n) {
    // Accepting an invitation turns readiness off, so it has to be switched on again before each
    // new one.
    client->readyForInvitations = true;
    sendAndWait(lobbyserver::frame(freshInvitation(n)), "invitation 0", announced);
  };
  struct Way {
    const char *name;
    bool fromOutside; // the last room is left first
    std::function<void(int)> into;
  };
  const Way ways[] = {
      {"invited", true,
       [&](int n) {
         invite(n);
         ASSERT_TRUE(client->roomInviteAnswer(true, false));
         enter(n);
       }},
      {"rejoined", true,
       [&](int n) {
         // The client only asks to come back; the test then plays the lobby and sends the room
         // itself.
         ASSERT_TRUE(session->rejoinRoom(STRING(("room-" + std::to_string(n)).c_str())));
         enter(n);
       }},
      {"sent unasked", true, enter},
      {"sent unasked into a room", false, enter},
      {"opened from a room", false,
       [&](int n) {
         // The request is made while the previous room is still open, so here the new room has to
         // replace it without a closeRoom in between.
         session->openRoom({2, 2, 0});
         enter(n);
       }},
  };
  const auto sharedKey = [](int n, int i) {
    return STRING(("temp.multiplayer.shared.r" + std::to_string(n) + "v" + std::to_string(i)).c_str());
  };
  constexpr int Values = 61;
  const std::string kibibyte(1024, 'v');
  const auto storeSize = [&] {
    // Writes still queued have to be applied before counting, or the number would depend on
    // timing.
    registry.scrambledStore().applyPending();
    return registry.scrambledStore().valueCount();
  };

  constexpr int Rounds = 6;
  std::size_t firstRound = 0;
  int n = 0;
  // Starts at 0, a room that never exists, so the check for leftover values holds trivially on the
  // first way in.
  int shared = 0; // the last room whose values came
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    // An invitation withdrawn, and a SpecifyRoom request never answered.
    invite(++n);
    // Taken afresh from the event log each round; sendAndWait raises it by one and waits for the
    // new cancellation.
    int canceled = events.count("invitation canceled 0");
    lp::LeaveRoom withdrawn;
    withdrawn.set_roomid("room-" + std::to_string(n));
    sendAndWait(lobbyserver::frame(withdrawn), "invitation canceled 0", canceled);
    lp::SpecifyRoom specify;
    specify.set_roomid("room-" + std::to_string(n));
    *specify.mutable_payload() = freshPayload("s", n, 8);
    // Only the start of the event text is fixed here, so the test counts by prefix and waits for
    // one more than before.
    int specified = events.countPrefix("specify ");
    server.send(0, lobbyserver::frame(specify));
    ASSERT_TRUE(waitUntil([&] { return events.countPrefix("specify ") > specified; }));

    for (const Way &way : ways) {
      SCOPED_TRACE(way.name);
      if (way.fromOutside)
        session->closeRoom();
      ASSERT_NO_FATAL_FAILURE(way.into(++n));
      // Checked after the new room has arrived and before its own values are delivered, so it
      // covers both the ways that close the old room first and those that replace it.
      for (int i = 0; i < Values; ++i)
        EXPECT_FALSE(registry.contains(sharedKey(shared, i))) << "the last room's shared values are gone";
      shared = n;
      std::vector<std::pair<std::string, std::string>> texts;
      for (int i = 0; i < Values; ++i)
        texts.emplace_back(sharedKey(n, i).c_str(), kibibyte);
      auto values = std::make_shared<multiplayer::Message>();
      // Index 1 is the maker's place in freshRoom, so the values count as coming from the other
      // player. They go straight to the collector and need no peer connection.
      values->senderIndex = 1;
      ASSERT_TRUE(values->packet.ParseFromString(packetwriter::serialize(
          {101, 0, true, packetwriter::gameAny("SyncKeyValues", packetwriter::syncKeyValues({}, texts))})));
      collector.onSyncKeyValuesRecieved(values);
      int admitted = 0;
      // Each room brings 61 values of 1024 characters. All of them must be admitted every time, so
      // what earlier rooms shared must not count against a later one.
      for (int i = 0; i < Values; ++i)
        admitted += registry.contains(sharedKey(n, i));
      EXPECT_EQ(admitted, Values) << "room " << n;
    }
    // The size is measured with the room closed in each round, so that all rounds are compared in
    // the same state.
    session->closeRoom();
    const std::size_t size = storeSize();
    // Round 0 sets the mark. One forgotten payload of 8 items from freshPayload would already put
    // a later round 8 keys above it.
    if (round == 0)
      firstRound = size;
    EXPECT_EQ(size, firstRound) << "keys in the store after round " << round;
  }
  // What the last room and invitation brought stays readable after the room closed.
  const std::string last = std::to_string(n);
  EXPECT_EQ(registry.getString(STRING(("temp.multiplayer.room.payloads.r" + last + "_0").c_str()), ""),
            STRING(std::string(200, 'a').c_str()));
  EXPECT_TRUE(registry.contains(STRING(("temp.multiplayer.room.originator.payloads.o" + last + "_1").c_str())));
  EXPECT_TRUE(registry.contains(STRING(("temp.sd" + last + "_t.a" + last).c_str())));
  // A round uses six numbers, so after six rounds n is 36. The last five belong to the ways in,
  // and the invited one came first: 36 - 4 = 32. Its payload is still under the invitation's keys,
  // although the invitation was accepted and four more rooms followed.
  const std::string invited = std::to_string(n - 4);
  EXPECT_TRUE(registry.contains(STRING(("temp.multiplayer.invite.random.room.payloads.m" + invited + "_2").c_str())));
  EXPECT_FALSE(registry.contains(STRING(("temp.multiplayer.room.payloads.r" + std::to_string(n - 1) + "_0").c_str())));
}

// One room's Room messages, 100 of them, in one settings store: its members rename themselves and
// upload payloads of names never used before that also claim another id and name, and the lobby lists
// them in three ways in turn. Each member's record holds the lobby's id and name and this message's
// payload only, a member the message does not list has none, and the store holds as many keys as
// after the first message of that kind.
TEST_F(LobbyServerTest, AMembersRecordTakesThePlaceOfItsLastOne) {
  // The three listings take turns, so members disappear and come back between messages. After
  // "three members", the next message must clear index 1, and the one after it must fill index 1
  // again and clear index 2.
  test_support::GameThreadScope gameLoop; // this thread applies what the lobby's thread writes
  connectAs("player-1");
  struct Listing {
    const char *name;
    std::vector<std::uint32_t> indexes; // none: by position
    int users;
  } listings[] = {
      {"three members", {0, 1, 2}, 3},
      {"the middle one gone", {0, 2}, 2},
      {"by position", {}, 2},
  };
  // Index 0 is the local player and the others are named after their index, so a record stored
  // under the wrong index shows up as a wrong uid.
  const auto uidAt = [](std::uint32_t index) { return index ? "member-" + std::to_string(index) : "player-1"; };
  const auto key = [](std::uint32_t index, const std::string &name) {
    return STRING(("temp.multiplayer.room.users." + std::to_string(index) + "." + name).c_str());
  };
  std::map<const Listing *, std::size_t> firstSize;
  for (int n = 0; n < 100; ++n) {
    const Listing &listing = listings[n % 3];
    SCOPED_TRACE(std::string(listing.name) + " " + std::to_string(n));
    lp::Room room;
    room.set_roomid("room-1");
    room.set_originatorid("player-1");
    room.set_minplayers(2);
    room.set_maxplayers(3);
    // Holds the indexes the client should end up with. For the listing by position it starts empty
    // and becomes 0 and 1, while the message itself carries no indexes.
    std::vector<std::uint32_t> listed = listing.indexes;
    for (int p = 0; p < listing.users; ++p) {
      if (listing.indexes.empty())
        listed.push_back(std::uint32_t(p));
      else
        room.add_indexes(listing.indexes[p]);
      lp::Player *user = room.add_users();
      user->set_uid(uidAt(listed[p]));
      user->set_ninckname("Nick " + std::to_string(n));
      *user->mutable_payload() = freshPayload("m", n, 4);
      // These payload keys have the same names as the record's own fields. The lobby's uid and
      // nickname must win, so "forged" must not show up in either.
      for (const char *field : {"uid", "nickname"}) {
        lp::KV *forged = user->mutable_payload()->add_items();
        forged->set_key(field);
        forged->set_value("forged");
      }
    }
    server.send(0, lobbyserver::frame(room));
    // Each message raises one more "created 1", even though the room id stays the same. Message 0
    // needs a count of at least 1, message 99 a count of 100.
    ASSERT_TRUE(waitUntil([&] { return events.count("created 1") > n; }));
    registry.scrambledStore().applyPending();
    // Goes through all three indexes, not just the listed ones, since an unlisted member must have
    // no uid, nickname or payload left.
    for (std::uint32_t index = 0; index < 3; ++index) {
      const bool isListed = std::find(listed.begin(), listed.end(), index) != listed.end();
      EXPECT_EQ(registry.getString(key(index, "uid"), ""), STRING(isListed ? uidAt(index).c_str() : "")) << index;
      EXPECT_EQ(registry.getString(key(index, "nickname"), ""),
                STRING(isListed ? ("Nick " + std::to_string(n)).c_str() : ""))
          << index;
      EXPECT_EQ(registry.contains(key(index, "m" + std::to_string(n) + "_3")), isListed) << index;
    }
    const std::size_t size = registry.scrambledStore().valueCount();
    // emplace leaves an existing entry alone, so only the first size of each listing is kept. Each
    // listing needs its own mark because the number of members changes the number of keys.
    firstSize.emplace(&listing, size);
    EXPECT_EQ(size, firstSize[&listing]) << "keys in the store";
  }
}

// The peer library once for both clients, which would otherwise each start and end it.
class SharedPeers : public multiplayer::detail::PeerParticipantFactory {
public:
  std::shared_ptr<PeerParticipant> create(const std::string &userId, const ParticipantInfo &info,
                                          ParticipantObserver &observer, bool withConnection,
                                          const std::vector<multiplayer::detail::IceServerInfo> &servers) override {
    // Only create is passed on to the real factory. Starting and stopping the library through this
    // wrapper does not reach it, so whoever owns the wrapper must do both on the real member.
    return real.create(userId, info, observer, withConnection, servers);
  }
  multiplayer::detail::WebRTCParticipantFactory real;
};

// Two complete clients in one process ask for a two-player room, get gathered by the test server
// and open a real peer connection to each other. The peer library is started before either session
// exists and stopped after both are gone.
TEST(LobbyRoomsOverWebRTC, TwoClientsGatherAndConnect) {
  test::LogCapture log{core::LOG_DEBUG};
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::Configuration configuration;
  const std::string folder = workFolder();
  lobbyserver::Server server{{folder, lobbyserver::Face::Lobby}};
  registry.setString("temp.lobby.uri", server.url().c_str());
  registry.setString("temp.multiplayer.id", "korvane-test");
  // This setting is static and outlives the test, so it is reset at the end; it has to be set
  // before the first peer connection is made.
  webrtc::WebRTCConnection::bindAddress = "127.0.0.1";
  auto peers = std::make_shared<SharedPeers>();
  peers->real.initialize();
  {
    struct Player {
      std::unique_ptr<multiplayer::Session> session;
      // Points into the lobby object handed over to the session, so it must not be used once the
      // session has been reset.
      multiplayer::detail::SessionPrivate *client = nullptr;
    };
    // Both sessions share one settings store: each connects with its own stored id in turn.
    auto join = [&](const char *id) {
      Player made;
      // The factory is static and captures local variables by reference, so it is cleared right
      // after the session is built, before those variables go out of scope.
      multiplayer::Session::lobbyFactory = [&](multiplayer::Session &owner) {
        auto lobby = std::make_unique<multiplayer::detail::SessionPrivate>(owner, peers);
        made.client = lobby.get();
        return lobby;
      };
      made.session = std::make_unique<multiplayer::Session>();
      multiplayer::Session::lobbyFactory = nullptr;
      // Has to be written before connecting. The second join overwrites the first player's id, so
      // the first client must be connected by then, which the loop below waits for.
      registry.setString("self.multiplayer.player-id", id);
      made.client->connectToLobby();
      // Polls for up to 2000 times 5 ms, about ten seconds, and stops as soon as the lobby is
      // open.
      for (int i = 0; i < 2000 && !made.client->isLobbyOpen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(made.client->isLobbyOpen()) << id;
      return made;
    };
    Player alpha = join("alpha-1");
    Player beta = join("beta-2");
    ASSERT_TRUE(alpha.client->open({2, 2, 0}));
    ASSERT_TRUE(beta.client->open({2, 2, 0}));
    // Whichever request the lobby took first is index 0, the offering side.
    EXPECT_FALSE(log.waitFor("Multiplayer: connected user with index: 1 remote").empty());
    EXPECT_FALSE(log.waitFor("Multiplayer: connected user with index: 0 remote").empty());
    const std::int32_t alphaIndex = alpha.client->roomIndexOfUser("alpha-1");
    const std::int32_t betaIndex = beta.client->roomIndexOfUser("beta-2");
    // The two indexes are 0 and 1 in either order, so the sum is checked instead of assuming who
    // came first.
    EXPECT_EQ(alphaIndex + betaIndex, 1);
    EXPECT_EQ(alpha.client->roomIndexOfUser("beta-2"), betaIndex);
    // Each side asks about the other player's index, so the connection must be open as seen from
    // both ends.
    EXPECT_TRUE(alpha.client->isParticipantOpen(std::uint8_t(betaIndex)));
    EXPECT_TRUE(beta.client->isParticipantOpen(std::uint8_t(alphaIndex)));
    EXPECT_EQ(alpha.client->hostIndex(), 0);
    EXPECT_EQ(beta.client->hostIndex(), 0);
    EXPECT_EQ(log.count("Multiplayer: P2P init error"), 0);
    // Both rooms are closed while both sessions still exist, and the sessions are destroyed before
    // the peer library is stopped below.
    beta.client->close();
    alpha.client->close();
    beta.session.reset();
    alpha.session.reset();
  }
  peers->real.deinitialize();
  webrtc::WebRTCConnection::bindAddress.reset();
  std::error_code ignored;
  // The error code overload keeps a missing or locked folder from throwing, so cleaning up can't
  // fail the test.
  std::filesystem::remove_all(std::filesystem::path(folder) / "ssl", ignored);
}

} // namespace
} // namespace lobby_test
