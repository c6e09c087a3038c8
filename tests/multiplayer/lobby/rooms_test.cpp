// The lobby client's rooms without a server: Room messages into settings and members over fake
// connections, the offer rule, later rooms and reconnections, leaving, the lobby's errors, received
// leaves, join status and SpecifyRoom requests.
#include "multiplayer/lobby/lobby_fixture.h"
#include "multiplayer/lobby/protocol/error.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/join_room_status.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"

namespace lobby_test {
namespace {

namespace lp = multiplayer::lobby::protocol;

// A room of the given members (player ids "u<i>"), indexed when `indexes` is not empty.
lp::Room roomWith(int users, std::vector<std::uint32_t> indexes = {}, int lastJoined = 0) {
  lp::Room room;
  room.set_roomid("room-1");
  room.set_originatorid("u0");
  room.set_minplayers(2);
  room.set_maxplayers(4);
  // Each user's data follows from its position, so expected values can be worked out: user 2 is
  // "u2", named "N2", with a payload level of "12".
  for (int i = 0; i < users; ++i) {
    lp::Player *user = room.add_users();
    user->set_uid("u" + std::to_string(i));
    user->set_ninckname("N" + std::to_string(i));
    lp::KV *item = user->mutable_payload()->add_items();
    item->set_key("level");
    item->set_value(std::to_string(10 + i));
  }
  // The list is added as given, without matching it to the number of users, which lets a test
  // build a Room whose lists disagree, such as three users with two indexes.
  for (std::uint32_t index : indexes)
    room.add_indexes(index);
  room.set_lastjoined(lastJoined);
  return room;
}

// Fixture that makes "u0" the local player before each test. A test that plays another member
// calls setSelfData again before onRoom, because the room finds our own index from that id.
// Outcomes are read back from the settings, the log, the session events and the calls each fake
// connection recorded.
class LobbyRooms : public LobbyTest {
protected:
  LobbyRooms() { client->setSelfData("u0"); }

  // The static cast is valid because the connections the client holds here are fakes. A missing
  // member stays null through the cast, so a direct fake(i)-> needs a member present at that
  // index, while callsOf copes with a missing one.
  std::shared_ptr<FakeParticipant> fake(std::uint8_t index) {
    return std::static_pointer_cast<FakeParticipant>(client->participant(index));
  }
  // The members the session was told joined since the log was last cleared, in order.
  std::vector<std::string> joins() {
    // The prefix must stand at the start of the line, and what follows it is kept: index and side,
    // as in "2 remote" or "1 local".
    static const std::string prefix = "Multiplayer: Joined user with index: ";
    std::vector<std::string> out;
    for (const std::string &line : log.lines())
      if (line.rfind(prefix, 0) == 0)
        out.push_back(line.substr(prefix.size()));
    return out;
  }
  // A missing member gives "(none)", which differs from the empty list of a member that is present
  // but whose connection was not used, such as the local player.
  std::vector<std::string> callsOf(std::uint8_t index) {
    auto member = fake(index);
    return member ? member->calls() : std::vector<std::string>{"(none)"};
  }
};

// Two closed states answer false in different ways: before connectToLobby the refusal is logged,
// and after a connectToLobby that found nothing to connect to it is silent. The log is cleared in
// between so that the last check sees the second open alone.
TEST_F(LobbyRooms, OpeningNeedsAnOpenLobbyAndIsSilentWhenDisabled) {
  EXPECT_FALSE(client->open({2, 4, 0}));
  EXPECT_TRUE(log.has("Multiplayer: No lobby connection available"));
  client->connectToLobby(); // neither address nor game id: disabled for good
  log.clear();
  EXPECT_FALSE(client->open({2, 4, 0}));
  EXPECT_TRUE(log.records().empty()) << log.text();
}

// With an empty index list a user's position becomes its index, so u0, u1 and u2 take 0, 1 and 2.
// The local player is u1 here, which puts one member below and one above it and shows that the
// host is the lowest index and not our own.
TEST_F(LobbyRooms, ARoomWithoutIndexesNumbersItsUsersByPosition) {
  client->setSelfData("u1");
  client->onRoom(roomWith(3));
  for (int i = 0; i < 3; ++i) {
    const STRING prefix = STRING("temp.multiplayer.room.users.") + std::to_string(i).c_str() + ".";
    EXPECT_EQ(registry.getString(prefix + "uid", ""), STRING(("u" + std::to_string(i)).c_str()));
    EXPECT_EQ(registry.getString(prefix + "nickname", ""), STRING(("N" + std::to_string(i)).c_str()));
    EXPECT_EQ(registry.getString(prefix + "level", ""), STRING(std::to_string(10 + i).c_str()));
  }
  EXPECT_EQ(registry.getInt("temp.multiplayer.room.users.count", 0), 3);
  // The Room carries a last joined value of 0 and no indexes, and it leaves neither a settings key
  // nor a stored value behind.
  EXPECT_FALSE(registry.contains("temp.multiplayer.room.last_joined"));
  EXPECT_EQ(client->storedRoomValue(), -1);
  EXPECT_EQ(client->hostIndex(), 0) << "the lowest present index";
  // The value is 1 while the smallest and largest player counts differ, here 2 and 4. The second
  // Room below makes both 4 and turns it to 0.
  EXPECT_EQ(registry.getInt("temp.multiplayer.room.random", -1), 1);
  EXPECT_EQ(registry.getString("temp.multiplayer.room.id", ""), STRING("")) << "no payload, no room data";
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.uid", ""), STRING("u0"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.payloads.level", ""), STRING("10"));
  EXPECT_EQ(client->roomIndexOfUser("u2"), 2);
  EXPECT_TRUE(log.has("Multiplayer: onCreate(3) - create"));
  EXPECT_EQ(joins(), (std::vector<std::string>{"0 remote", "1 local", "2 remote"}));

  lp::Room equal = roomWith(2);
  equal.set_minplayers(4);
  // Calling mutable_payload marks the payload as present though it holds no items, and its
  // presence alone is enough for the room id to be written.
  equal.mutable_payload();
  client->onRoom(equal);
  EXPECT_EQ(registry.getInt("temp.multiplayer.room.random", -1), 0);
  EXPECT_EQ(registry.getString("temp.multiplayer.room.id", ""), STRING("room-1"));
}

// Both sides of a pair connect, but just one may offer, and comparing indexes settles which
// without a message. At index 1 we wait for member 0's offer and make one to member 2; at index 2
// we wait for both. Our own entry has no calls, since nobody connects to themselves.
TEST_F(LobbyRooms, TheSmallerIndexOffers) {
  struct Case {
    const char *self;
    std::vector<std::string> to0, to1, to2; // calls of each member's connection
  } cases[] = {
      {"u0", {}, {"connect", "create offer"}, {"connect", "create offer"}},
      {"u2", {"connect"}, {"connect"}, {}},
      {"u1", {"connect"}, {}, {"connect", "create offer"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.self);
    // Closing drops the members of the case before, so each case starts with new connections whose
    // call lists hold nothing from an earlier role.
    client->close();
    client->setSelfData(c.self);
    client->onRoom(roomWith(3, {0, 1, 2}));
    EXPECT_EQ(callsOf(0), c.to0);
    EXPECT_EQ(callsOf(1), c.to1);
    EXPECT_EQ(callsOf(2), c.to2);
  }
}

// Two ways for a Room to stop half way: our id is not among its users, or the offer to member 1
// fails. Both report error 128 and do not reach onCreate. The settings lock has to be released
// before the error is reported, while the users' keys written up to then stay.
TEST_F(LobbyRooms, WithoutTheLocalPlayerOrAnOfferTheRoomStopsUnlocked) {
  struct Case {
    const char *self;
    bool offersWork;
    const char *record;
  } cases[] = {
      {"stranger", true, "Multiplayer: Can't get self index"},
      {"u0", false, "Multiplayer: Failed to create offer for participant '1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.record);
    client->close();
    events.clear();
    log.clear();
    // Set ahead of onRoom, because the offer is attempted while the Room is being handled.
    peers->offersWork = c.offersWork;
    client->setSelfData(c.self);
    client->onRoom(roomWith(2, {0, 1}));
    EXPECT_TRUE(log.has(c.record)) << log.text();
    EXPECT_EQ(events.events(), std::vector<std::string>{"error 128"});
    EXPECT_FALSE(log.has("Multiplayer: onCreate("));
    EXPECT_FALSE(registry.locked.load()) << "unlocked before the report";
    // The close at the top of the loop removes the users' keys, so a key found here was written by
    // this case's Room and is not left from the case before.
    EXPECT_TRUE(registry.contains("temp.multiplayer.room.users.1.uid")) << "written before the stop";
  }
}

// A later Room is compared with the members already held: a known index keeps its connection and a
// new one is connected. Member 1 therefore still shows a single connect and offer after the second
// Room, and the one join logged is that of member 2.
TEST_F(LobbyRooms, ALaterRoomAddsOnlyItsNewMember) {
  client->onRoom(roomWith(2, {0, 1}, 1));
  EXPECT_EQ(client->storedRoomValue(), 1);
  EXPECT_EQ(registry.getInt("temp.multiplayer.room.last_joined", -1), 1);
  events.clear();
  log.clear();
  lp::Room more = roomWith(3, {0, 1, 2}, 2);
  // The host was settled as 0 by the first Room, so this valid index of a present member must not
  // move it.
  more.set_hostindex(1);
  client->onRoom(more);
  EXPECT_EQ(callsOf(1), (std::vector<std::string>{"connect", "create offer"})) << "kept its connection";
  EXPECT_EQ(callsOf(2), (std::vector<std::string>{"connect", "create offer"}));
  EXPECT_EQ(joins(), std::vector<std::string>{"2 remote"});
  // After a Room that names 2 as the last joined, index 2 answers true, while 0 and 1 answer false
  // although both are members.
  EXPECT_TRUE(client->hasRoomIndex(2));
  EXPECT_FALSE(client->hasRoomIndex(0));
  EXPECT_FALSE(client->hasRoomIndex(1));
  EXPECT_TRUE(log.has("Multiplayer: onCreate(3)"));
  EXPECT_EQ(client->hostIndex(), 0) << "taken once per room";

  // A member that lost its connection comes back when a Room names it as the last joined.
  client->closeParticipant(1);
  // Closing a single member keeps its entry and marks it as awaiting a return, unlike closing the
  // client, after which participant(1) is null.
  EXPECT_TRUE(fake(1)->reconnectPending());
  log.clear();
  client->onRoom(roomWith(3, {0, 1, 2}, 2));
  EXPECT_EQ(joins(), std::vector<std::string>{}) << "not named: left alone";
  client->onRoom(roomWith(3, {0, 1, 2}, 1));
  EXPECT_EQ(joins(), std::vector<std::string>{"1 remote"});
  EXPECT_FALSE(fake(1)->reconnectPending());
  // The list may still hold the calls made before the loss, so the last two are compared: the
  // return repeats the connect and the offer. Taking end() - 2 needs at least two calls in the
  // list.
  const auto calls = callsOf(1);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"connect", "create offer"}));
}

// Indexes are checked before anything is stored, so a bad list leaves no keys, no members and no
// event. The list must match the users in number, without duplicates, and 255 is refused, being
// what hostIndex gives when there is no room. Numbering 256 users by position fails for the same
// reason, as the last would get 255.
TEST_F(LobbyRooms, RoomsWithUnusableIndexesAreDroppedWhole) {
  struct Case {
    const char *name;
    int users;
    std::vector<std::uint32_t> indexes;
  } cases[] = {
      {"shorter", 3, {0, 1}}, {"longer", 2, {0, 1, 2}},    {"255", 2, {0, 255}},
      {"256", 2, {0, 256}},   {"duplicate", 3, {0, 1, 1}}, {"too many by position", 256, {}},
  };
  // The client is not closed between cases: a refused Room leaves nothing behind that the next one
  // could meet.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    client->onRoom(roomWith(c.users, c.indexes));
    EXPECT_TRUE(log.has("Multiplayer: Invalid room indexes"));
    EXPECT_FALSE(registry.contains("temp.multiplayer.room.users.0.uid"));
    EXPECT_EQ(client->participant(0), nullptr);
    EXPECT_TRUE(events.events().empty());
  }
}

TEST_F(LobbyRooms, ABadHostIndexIsIgnoredAndFreshServersServeLaterConnections) {
  client->setSelfData("u1");
  // Indexes need not be consecutive or start at 0. Here u0 sits at 3 and we, as u1, at 5, so
  // member 3 makes the offer and our side just connects to it.
  lp::Room first = roomWith(2, {3, 5});
  // 300 is no member's index and does not fit in the byte that indexes are kept in, so the host
  // falls back to the lowest index present, 3.
  first.set_hostindex(300);
  lp::IceServer *ice = first.add_ise_servers();
  ice->add_urls("stun:a.example:3478");
  client->onRoom(first);
  EXPECT_EQ(client->hostIndex(), 3);
  EXPECT_EQ(callsOf(3), std::vector<std::string>{"connect stun:a.example:3478"});
  // The new servers are meant for connections made from now on. Member 7 gets both of their
  // addresses in the order they were added, joined by spaces in the fake's record.
  lp::Room second = roomWith(3, {3, 5, 7});
  second.add_ise_servers()->add_urls("turn:b.example:3478");
  second.mutable_ise_servers(0)->add_urls("turns:b.example:5349");
  client->onRoom(second);
  EXPECT_EQ(callsOf(7)[0], "connect turn:b.example:3478 turns:b.example:5349");
  // This Room brings no servers, and member 9 is connected with those of the Room before it. An
  // empty list must not wipe the stored one.
  client->onRoom(roomWith(4, {3, 5, 7, 9}));
  EXPECT_EQ(callsOf(9)[0], "connect turn:b.example:3478 turns:b.example:5349") << "kept while none come";
}

TEST_F(LobbyRooms, SessionDataIsLoadedUnderItsKey) {
  registry.setInt("stats.kills", 7);
  // The text of a saved settings tree serves as the session data. Loading puts "temp.", the item's
  // key and "_" in front of each name, so stats.kills under the key good_1 becomes
  // temp.good_1_stats.kills.
  const std::string trees = registry.saveTrees({"stats."});
  lp::Room room = roomWith(2);
  // The first pair spells out the type for the whole list, and the braces after it are converted
  // to it. One entry is usable; the other four have an empty value, a dot in the key, an empty key
  // and a key of 65 characters, which gives the four skip records counted below.
  for (auto [key, value] : {std::pair<std::string, std::string>{"good_1", trees},
                            {"empty", ""},
                            {"bad.key", trees},
                            {"", trees},
                            {std::string(65, 'k'), trees}}) {
    lp::KV *item = room.mutable_sessiondata()->add_items();
    item->set_key(key);
    item->set_value(value);
  }
  client->onRoom(room);
  EXPECT_EQ(registry.getInt("temp.good_1_stats.kills", 0), 7);
  EXPECT_EQ(log.count("Multiplayer: Skip empty session data for '"), 4);
  EXPECT_FALSE(registry.contains("temp.bad.key_stats.kills"));
}

TEST_F(LobbyRooms, ARoomsRecordsTakeThePlaceOfTheLastRooms) {
  // Our own names under the room's prefixes stay: the scripts write them for the rooms they open,
  // and an accepted invitation copies them there.
  registry.setString("temp.multiplayer.room.payload.keys", "gameMode");
  // A name listed in these two keys counts as ours and outlives a change of room: gameMode for the
  // room's payload, level for a player's.
  registry.setString("temp.player.payload.keys", "level");
  // Replaces all items of a payload. The clearing matters for users, whose payload already holds
  // the level that roomWith put there.
  const auto items = [](lp::Payload &payload, std::initializer_list<std::pair<const char *, const char *>> all) {
    payload.clear_items();
    for (const auto &[key, value] : all) {
      lp::KV *item = payload.add_items();
      item->set_key(key);
      item->set_value(value);
    }
  };
  lp::Room first = roomWith(2);
  items(*first.mutable_payload(), {{"gameMode", "cooperative"}, {"map", "canyon"}, {"first", "1"}});
  items(*first.mutable_users(0)->mutable_payload(), {{"level", "10"}, {"skin", "red"}});
  lp::KV *data = first.mutable_sessiondata()->add_items();
  data->set_key("s1");
  // One tree with the prefix "t." and two values. Loaded under the key s1 it gives temp.s1_t.a as
  // the number 1 and temp.s1_t.b as the text "x".
  data->set_value(R"([{"__key__":"t.","a":1,"b":"x"}])");
  client->onRoom(first);
  EXPECT_EQ(registry.getString("temp.multiplayer.room.payloads.first", ""), STRING("1"));
  EXPECT_EQ(registry.getInt("temp.s1_t.a", 0), 1);
  // Closing removes the users' keys but not the room's payload, so the old records go when the
  // next Room brings its own and not at the close.
  client->close();
  EXPECT_EQ(registry.getString("temp.multiplayer.room.payloads.map", ""), STRING("canyon")) << "readable after close";

  lp::Room second = roomWith(2);
  second.set_roomid("room-2");
  items(*second.mutable_payload(), {{"map", "swamp"}});
  items(*second.mutable_users(0)->mutable_payload(), {{"hat", "blue"}});
  // The copy keeps the key s1, and the line after it swaps in a tree without "a". The old
  // temp.s1_t.a must then be gone, which shows that the tree is replaced and not merged.
  second.mutable_sessiondata()->add_items()->CopyFrom(*data);
  second.mutable_sessiondata()->mutable_items(0)->set_value(R"([{"__key__":"t.","b":"y"}])");
  client->onRoom(second);
  EXPECT_EQ(registry.getString("temp.multiplayer.room.payloads.map", ""), STRING("swamp"));
  EXPECT_FALSE(registry.contains("temp.multiplayer.room.payloads.first"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.payloads.gameMode", ""), STRING("cooperative")) << "ours";
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.payloads.hat", ""), STRING("blue"));
  EXPECT_FALSE(registry.contains("temp.multiplayer.room.originator.payloads.skin"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.payloads.level", ""), STRING("10")) << "ours";
  EXPECT_EQ(registry.getString("temp.s1_t.b", ""), STRING("y"));
  EXPECT_FALSE(registry.contains("temp.s1_t.a"));

  // A Room without a payload, an originator or session data leaves the last ones as they are.
  lp::Room bare = roomWith(2);
  // No user has this id, so the Room has no originator record to write, even though it still lists
  // u0.
  bare.set_originatorid("nobody");
  client->onRoom(bare);
  EXPECT_EQ(registry.getString("temp.multiplayer.room.payloads.map", ""), STRING("swamp"));
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.payloads.hat", ""), STRING("blue"));
  EXPECT_EQ(registry.getString("temp.s1_t.b", ""), STRING("y"));
}

TEST_F(LobbyRooms, ClosingWithoutALobbyClosesEveryMemberAndTheUsersKeys) {
  client->onRoom(roomWith(3, {0, 1, 2}));
  // The members are fetched before the close, since afterwards the client no longer knows them and
  // fake() would return null. Holding the pointers keeps the fakes alive so that their last call
  // can be read.
  auto one = fake(1), two = fake(2);
  auto self = fake(0);
  log.clear();
  client->close();
  EXPECT_FALSE(log.has("Multiplayer: Close session")) << "no LeaveRoom without a lobby";
  for (const auto &member : {self, one, two})
    EXPECT_EQ(member->calls().back(), "close");
  EXPECT_TRUE(log.has("Multiplayer: onLeave(1)") && log.has("Multiplayer: onLeave(2)"));
  for (const char *key : {"temp.multiplayer.room.users.count", "temp.multiplayer.room.users.0.uid",
                          "temp.multiplayer.room.users.2.level", "temp.multiplayer.room.users.1.nickname"})
    EXPECT_FALSE(registry.contains(key)) << key;
  EXPECT_EQ(client->participant(1), nullptr);
  EXPECT_EQ(client->hostIndex(), 255);
  EXPECT_EQ(client->roomIndexOfUser("u1"), -1);
  EXPECT_FALSE(registry.locked.load());
}

// A level script leaves its room inside the map's scripted tact, which holds the settings store's dump lock:
// the room's keys go all the same, without a lock refused.
TEST_F(LobbyRooms, ClosingInsideTheScriptedTactRemovesTheUsersKeys) {
  client->onRoom(roomWith(2, {0, 1}));
  // The lock is taken on this thread and held across close(), as it is when a script makes the
  // call. A close that depended on getting this lock would fail here.
  ASSERT_TRUE(registry.dumpMutex.try_lock());
  log.clear();
  client->close();
  registry.dumpMutex.unlock();
  EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << log.text();
  for (const char *key : {"temp.multiplayer.room.users.count", "temp.multiplayer.room.users.1.uid"})
    EXPECT_FALSE(registry.contains(key)) << key;
  EXPECT_FALSE(registry.locked.load());
}

// Error 15 answers a nickname request. Error 4 cancels the pending invitation, reported as 1 for a
// friend's and 0 for a random one, and is a plain error when none is pending. Error 27 cancels
// whatever is pending and is reported as well. 256 + 15 is 271, whose low byte is 15, and it acts
// like 15.
TEST_F(LobbyRooms, LobbyErrorsThatAreNoSessionErrors) {
  struct Case {
    std::uint64_t error;
    bool friendPending, randomPending;
    std::vector<std::string> events;
  } cases[] = {
      {15, false, false, {"nickname 0"}},
      {4, true, false, {"invitation canceled 1"}},
      {4, false, true, {"invitation canceled 0"}},
      {4, false, false, {"error 4"}},
      {27, false, true, {"invitation canceled 0", "error 27"}},
      {27, true, true, {"invitation canceled 1", "invitation canceled 0", "error 27"}},
      {256 + 15, false, false, {"nickname 0"}},
      {99, false, false, {"error 99"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    events.clear();
    if (c.friendPending)
      registry.setString("temp.multiplayer.invite.friend.room.id", "room-f");
    if (c.randomPending)
      registry.setString("temp.multiplayer.invite.random.room.id", "room-r");
    // Set anew for each case, because an error has to withdraw the acceptance whatever its number.
    client->roomAccepted = true;
    lp::Error error;
    error.set_error(c.error);
    error.set_description("why");
    client->onLobbyError(error);
    EXPECT_EQ(events.events(), c.events);
    EXPECT_FALSE(client->roomAccepted.load());
    // Both invitations are gone after any of these errors. The next case relies on this too, since
    // it sets just the keys it needs and expects the others to be absent.
    EXPECT_FALSE(registry.contains("temp.multiplayer.invite.friend.room.id"));
    EXPECT_FALSE(registry.contains("temp.multiplayer.invite.random.room.id"));
  }
  EXPECT_TRUE(log.has("Multiplayer: Lobby protocol error: 99 (why)"));
}

TEST_F(LobbyRooms, AReceivedLeaveCancelsAnInvitationOrClosesAMember) {
  client->onRoom(roomWith(2, {0, 1}));
  registry.setString("temp.multiplayer.invite.friend.room.id", "room-f");
  registry.setString("temp.multiplayer.invite.friend.originator.uid", "u9");
  client->roomAccepted = true;
  // The user and room match the pending invitation and not the room we are in, so this leave
  // withdraws the invitation: its keys and our acceptance go, and member 1 keeps its connection.
  lp::LeaveRoom withdrawn;
  withdrawn.set_userid("u9");
  withdrawn.set_roomid("room-f");
  client->onLeaveRoom(withdrawn);
  EXPECT_EQ(events.count("invitation canceled 1"), 1);
  EXPECT_FALSE(registry.contains("temp.multiplayer.invite.friend.originator.uid"));
  EXPECT_FALSE(client->roomAccepted.load());
  EXPECT_EQ(fake(1)->calls().back(), "create offer") << "no member closed";

  // This leave names a member of our own room. Its connection is closed with "close drop", unlike
  // the plain "close" of our own leaving, and the entry stays open for a return.
  lp::LeaveRoom left;
  left.set_userid("u1");
  left.set_roomid("room-1");
  client->onLeaveRoom(left);
  EXPECT_EQ(fake(1)->calls().back(), "close drop");
  EXPECT_TRUE(fake(1)->reconnectPending());

  lp::LeaveRoom unknown;
  unknown.set_userid("nobody");
  client->onLeaveRoom(unknown);
  EXPECT_EQ(events.count("left 0"), 0);
}

// Ids are cut to their first six characters and "..." before they are logged, so
// inviter-id-0123456789 shows as "invite...". The calls below lead each of the three ids through
// log records of joining, leaving, returning, invitations, connection data and errors.
TEST_F(LobbyRooms, OtherPlayersIdsReachTheLogMaskedLikeOurOwn) {
  const std::string member = "member-id-0123456789", inviter = "inviter-id-0123456789",
                    stranger = "stranger-id-0123456789";
  lp::Room room = roomWith(2, {0, 1});
  room.mutable_users(1)->set_uid(member);
  client->onRoom(room);
  // The member leaves and comes back.
  lp::LeaveRoom left;
  left.set_userid(member);
  left.set_roomid("room-1");
  client->onLeaveRoom(left);
  // Naming index 1 as the last joined turns the same Room into the member's return, which logs the
  // reconnection record.
  room.set_lastjoined(1);
  client->onRoom(room);
  lp::JoinRoom invite;
  invite.set_roomid("room-2");
  invite.set_random(true);
  invite.mutable_originator()->set_uid(inviter);
  client->onJoinRoom(invite);
  lp::Sdp sdp;
  sdp.set_type(lp::Sdp::Offer);
  sdp.set_fromuser(stranger);
  sdp.set_touser("u0");
  client->onSdp(sdp);
  // An Sdp marked as an error is logged with the id it was addressed to, here the stranger's, and
  // not with its sender's.
  sdp.set_fromuser(member);
  sdp.set_touser(stranger);
  sdp.set_error(true);
  client->onSdp(sdp);
  client->onError(member);

  for (const std::string &id : {member, inviter, stranger})
    EXPECT_EQ(log.count(id), 0) << id << "\n" << log.text();
  // The masked records have to be present as well; otherwise the zero counts above would also hold
  // if nothing had been logged.
  for (const std::string record :
       {"Multiplayer: participant uuid == 'member...' with index == 1", "New participant member... with index == 1",
        "Reconnected participant member... with index == 1",
        "Multiplayer: auto reject - not ready. RoomId ==  room-2, from 'invite...'",
        "Multiplayer: auto reject random room invite. RoomId ==  room-2, from 'invite...'",
        "Multiplayer: No participant index found with uid == 'strang...'",
        "Multiplayer: Transmit SDP error for 'strang...'", "Multiplayer: P2P init error for 'member...'",
        "Multiplayer: onLeaveRoom('member...', 'room-1')", "Multiplayer: participant 'member...' leave room"})
    EXPECT_TRUE(log.has(record)) << record << "\n" << log.text();
}

TEST_F(LobbyRooms, JoinStatusAndSpecifyRoomRequestsReachTheSession) {
  lp::JoinRoomStatus status;
  // A status without a player id is logged and dropped. It raises no event, as the list at the end
  // of the test shows.
  client->onJoinRoomStatus(status);
  EXPECT_TRUE(log.has("Multiplayer: invalid player id in JoinRoomStatus"));
  status.set_playeruid("u3");
  status.set_accepted(true);
  client->onJoinRoomStatus(status);

  lp::SpecifyRoom request;
  request.set_roomid("room-5");
  lp::KV *item = request.mutable_payload()->add_items();
  item->set_key("map");
  item->set_value("canyon");
  // The request's payload is written to the settings first, and the event then hands the session
  // the room id and the key prefix to read it from.
  client->onRoomSpecify(request);
  EXPECT_EQ(registry.getString("temp.multiplayer.room.specify.payloads.map", ""), STRING("canyon"));
  // The same message marked as a response is refused, so the event list below holds a single
  // "specify".
  request.set_response(true);
  client->onRoomSpecify(request);
  EXPECT_TRUE(log.has("Multiplayer: Can't handle room specify response (client handle requests only)"));
  EXPECT_EQ(events.events(),
            (std::vector<std::string>{"join status u3 1", "specify room-5 temp.multiplayer.room.specify.payloads."}));
}

} // namespace
} // namespace lobby_test
