// The lobby client's player, friend, squad, sequence and client-log requests against the test lobby
// server: what reaches the lobby, and what the lobby's answers and closes leave behind.
#include <algorithm>
#include <map>
#include <regex>

#include "core/log.h"
#include "lobbyserver/frames.h"
#include "multiplayer/lobby/lobby_server_fixture.h"
#include "multiplayer/lobby/lobby_settings.h"
#include "multiplayer/lobby/protocol/client_log.pb.h"
#include "multiplayer/lobby/protocol/find_players.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friends.subscribe.pb.h"
#include "multiplayer/lobby/protocol/friends.unsubscribe.pb.h"
#include "multiplayer/lobby/protocol/hit_squad.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_join.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_join_accept.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_leave.pb.h"
#include "multiplayer/lobby/protocol/invite_friend.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_answer.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/query_sequences.pb.h"
#include "multiplayer/lobby/protocol/remove_friend.pb.h"
#include "multiplayer/lobby/protocol/self_status.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"
#include "support/settings_support.h"

namespace lobby_test {
namespace {

// Builds the Player record with which the lobby tells a client about itself. The log level stays 0
// unless a test wants the client's log lines sent to the lobby.
lp::Player selfRecord(const std::string &uid, const std::string &nick, std::uint32_t logLevel = 0) {
  lp::Player p;
  p.set_uid(uid);
  p.set_ninckname(nick);
  p.set_clientloglevel(logLevel);
  return p;
}

// Copies the payload's items in the order they were sent, so that tests can compare them by
// position.
std::vector<std::pair<std::string, std::string>> itemsOf(const lp::Player &player) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const lp::KV &item : player.payload().items())
    out.emplace_back(item.key(), item.value());
  return out;
}

// Without a stored id the connection alone does not open the lobby; the first Player record does,
// by supplying the id. Its name is stored without a nickname event, because nothing was changed by
// it. A later record with another name does raise one.
TEST_F(LobbyServerTest, ANewPlayerIsOpenOnceTheLobbyNamesIt) {
  connectAs("");
  EXPECT_FALSE(client->isLobbyOpen());
  server.send(0, lobbyserver::frame(selfRecord("fresh-1", "Nia")));
  ASSERT_TRUE(events.waitFor("self ready"));
  EXPECT_TRUE(client->isLobbyOpen());
  EXPECT_EQ(registry.getString("self.multiplayer.player-id", ""), STRING("fresh-1"));
  EXPECT_EQ(registry.getString("self.multiplayer.nickname", ""), STRING("Nia"));
  EXPECT_EQ(events.count("nickname 1"), 0);
  server.send(0, lobbyserver::frame(selfRecord("fresh-1", "Noa")));
  ASSERT_TRUE(events.waitFor("nickname 1"));
  EXPECT_EQ(registry.getString("self.multiplayer.nickname", ""), STRING("Noa"));
}

// A new player's lobby is not open before its id comes: the opening leaves the status to the first
// Player record, which sends it once, and nothing is reported as an error.
TEST_F(LobbyServerTest, ANewPlayersStatusGoesWithItsFirstRecord) {
  EXPECT_FALSE(client->setReadyForInvitations(true));
  // The call above was made while closed. Clearing here leaves the last check with just the
  // records of the opening.
  log.clear();
  connectAs("");
  ASSERT_TRUE(log.waitFor("Multiplayer: Lobby connection opened").size());
  server.send(0, lobbyserver::frame(selfRecord("fresh-1", "Nia")));
  ASSERT_TRUE(events.waitFor("self ready"));
  // Waiting for at least one status and then asserting exactly one separates a status that did not
  // come from one sent both at the opening and with the record.
  ASSERT_TRUE(receivedAtLeast<lp::SelfStatus>(0, 1));
  const std::vector<lp::SelfStatus> sent = received<lp::SelfStatus>(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value(), lp::SelfStatus::Idle);
  EXPECT_FALSE(log.has("Multiplayer: No lobby connection available")) << log.text();
}

// Three uploads reach the lobby: own data without configured keys, own data with them, and a
// changed nickname. They are checked together at the end, in the order sent, so sent[0] to sent[2]
// match the successful calls.
TEST_F(LobbyServerTest, TheSelfUploadsCarryWhatIsSet) {
  EXPECT_FALSE(client->uploadSelfData());
  EXPECT_TRUE(log.has("Multiplayer: No lobby connection available"));
  connectAs("player-1");
  ASSERT_TRUE(client->uploadSelfData());
  // The names are split at the semicolons. "empty" has no value set and the doubled semicolon
  // gives an empty name; both are left out, so level, rank and the added lastOnlineAt make three
  // items.
  registry.setString("temp.player.payload.keys", "level;empty;;rank");
  registry.setString("temp.self.multiplayer.payload.level", "7");
  registry.setString("temp.self.multiplayer.payload.rank", "gold");
  ASSERT_TRUE(client->uploadSelfData());
  registry.setString("self.multiplayer.nickname", "Nia");
  log.clear();
  // The name equals the stored one, so nothing is sent and the result is false, just as for a
  // closed lobby; the debug record tells the two apart.
  EXPECT_FALSE(client->uploadNickname("Nia"));
  EXPECT_TRUE(log.has("Multiplayer: Skip upload nickname - not changed", core::LOG_DEBUG));
  EXPECT_TRUE(client->uploadNickname("Noa"));
  ASSERT_TRUE(receivedAtLeast<lp::Player>(0, 3));
  const std::vector<lp::Player> sent = received<lp::Player>(0);
  const std::regex utc(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  ASSERT_EQ(sent[0].payload().items_size(), 1);
  EXPECT_EQ(sent[0].payload().items(0).key(), "lastOnlineAt");
  EXPECT_TRUE(std::regex_match(sent[0].payload().items(0).value(), utc));
  // Reads the text back with the client's own parser: a time written a moment ago must come out as
  // zero whole hours, which also shows that both sides use UTC.
  EXPECT_EQ(multiplayer::detail::hoursSinceUtcText(sent[0].payload().items(0).value().c_str()), 0);
  EXPECT_TRUE(sent[0].uid().empty() && sent[0].ninckname().empty());
  const auto items = itemsOf(sent[1]);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"level", "7"}));
  EXPECT_EQ(items[1], (std::pair<std::string, std::string>{"rank", "gold"}));
  EXPECT_EQ(items[2].first, "lastOnlineAt");
  EXPECT_EQ(sent[2].ninckname(), "Noa");
  EXPECT_FALSE(sent[2].has_payload());
  EXPECT_EQ(registry.getString("self.multiplayer.nickname", ""), STRING("Nia")) << "only the lobby's record changes it";
}

// The wish is remembered while the lobby is closed and sent when it opens: true goes out as Idle
// and false as Busy. The result tells whether it was sent, not whether it was stored, so the first
// call returns false and still takes effect.
TEST_F(LobbyServerTest, ReadinessIsSentOnChangeAndWithTheNextOpening) {
  EXPECT_FALSE(client->setReadyForInvitations(true)) << "stored, not sent while closed";
  log.clear();
  EXPECT_FALSE(client->setReadyForInvitations(true));
  EXPECT_FALSE(log.has("setReadyForInvitations")) << "the same value is silent";
  connectAs("player-1");
  ASSERT_TRUE(receivedAtLeast<lp::SelfStatus>(0, 1));
  EXPECT_EQ(received<lp::SelfStatus>(0)[0].value(), lp::SelfStatus::Idle);
  EXPECT_TRUE(client->setReadyForInvitations(false));
  ASSERT_TRUE(receivedAtLeast<lp::SelfStatus>(0, 2));
  EXPECT_EQ(received<lp::SelfStatus>(0)[1].value(), lp::SelfStatus::Busy);
}

TEST_F(LobbyServerTest, FriendRequestsNeedAnOpenLobby) {
  // An invitation from "asker" waiting for an answer. It has to survive the refused answer and
  // disappear once the answer has been sent.
  registry.setInt("temp.friends.invites.count", 1);
  registry.setString("temp.friends.invites.0.uid", "asker");
  // The same eight requests run twice, first closed and then open. The two searches stand last, so
  // waiting for both FindPlayers messages lets the checks on the earlier requests follow without
  // waits of their own.
  const std::function<bool()> requests[] = {
      [&] { return client->getFriends(); },
      [&] { return client->enableFriendSubscription(true); },
      [&] { return client->enableFriendSubscription(false); },
      [&] { return client->inviteFriend("u1"); },
      [&] { return client->inviteFriendAnswer("asker", true); },
      [&] { return client->removeFriendship("u2"); },
      [&] { return client->findPlayers("ni", 5); },
      [&] { return client->findPlayer("Nia"); },
  };
  for (const auto &request : requests)
    EXPECT_FALSE(request());
  EXPECT_EQ(log.count("Multiplayer: No lobby connection available"), 8);
  EXPECT_EQ(registry.getInt("temp.friends.invites.count", 0), 1) << "kept while not answered";
  connectAs("player-1");
  for (const auto &request : requests)
    EXPECT_TRUE(request());
  EXPECT_EQ(registry.getInt("temp.friends.invites.count", -1), 0) << "answered";
  ASSERT_TRUE(receivedAtLeast<lp::FindPlayers>(0, 2));
  EXPECT_EQ(received<lp::Friends>(0).size(), 1u);
  EXPECT_EQ(received<lp::FriendsSubscribe>(0).size(), 1u);
  EXPECT_EQ(received<lp::FriendsUnsubscribe>(0).size(), 1u);
  EXPECT_EQ(received<lp::InviteFriend>(0).at(0).userid(), "u1");
  EXPECT_EQ(received<lp::InviteFriendAnswer>(0).at(0).decision(), lp::InviteFriendAnswer::Accept);
  EXPECT_EQ(received<lp::RemoveFriend>(0).at(0).userid(), "u2");
  const auto searches = received<lp::FindPlayers>(0);
  // Both searches use the same message: findPlayers asks for partial matches and findPlayer for
  // the exact name.
  EXPECT_FALSE(searches[0].matchexactly());
  EXPECT_TRUE(searches[1].matchexactly());
  EXPECT_EQ(searches[1].searchtext(), "Nia");
  EXPECT_EQ(searches[0].limit(), 0u);
}

// 100 search replies in one settings store, each finding players of names never used before whose
// payloads also claim another id, name and presence; the replies find three, one and none in turn.
// Each found player's record holds the lobby's id, name and presence and its own payload only, and
// the store holds as many keys as after the first reply of that length.
TEST_F(LobbyServerTest, ASearchResultTakesThePlaceOfTheLastOneAtItsIndex) {
  test_support::GameThreadScope gameLoop; // this thread applies what the lobby's thread writes
  connectAs("player-1");
  // The reply lengths repeat as 3, 1, 0. A shorter result therefore follows a longer one, and a
  // full one follows an empty one, which is where leftover records would show.
  const int lengths[] = {3, 1, 0};
  const auto key = [](int index, const std::string &name) {
    return STRING(("temp.multiplayer.search.results." + std::to_string(index) + "." + name).c_str());
  };
  // Reply and position together make a name that is not used twice: player 2 of reply 6 is "6-2".
  const auto nameOf = [](int n, int i) { return std::to_string(n) + "-" + std::to_string(i); };
  const auto addItem = [](lp::Player &player, const std::string &key, const std::string &value) {
    lp::KV *item = player.mutable_payload()->add_items();
    item->set_key(key);
    item->set_value(value);
  };
  std::map<int, std::size_t> firstSize;
  for (int n = 0; n < 100; ++n) {
    const int length = lengths[n % 3];
    SCOPED_TRACE(n);
    lp::FindPlayers reply;
    reply.set_searchtext("s" + std::to_string(n));
    for (int i = 0; i < length; ++i) {
      lp::Player *found = reply.add_result();
      found->set_uid("found-" + nameOf(n, i));
      found->set_ninckname("Found " + nameOf(n, i));
      found->set_online(i % 2);
      // Four long values under names new to each reply. If the old ones were left behind, the
      // store would grow with each round and the key count below would differ.
      for (int k = 0; k < 4; ++k)
        addItem(*found, "f" + nameOf(n, i) + "_" + std::to_string(k), std::string(200, 'v'));
      // These payload items carry the names of the record's own fields. The value "7" must not
      // replace the lobby's id, name or presence.
      for (const char *field : {"uid", "nickname", "online"})
        addItem(*found, field, "7");
    }
    // Events of earlier replies stay in the list, so the wait is for a higher count and not for
    // the mere presence of a search event.
    const int heard = events.countPrefix("search ");
    server.send(0, lobbyserver::frame(reply));
    ASSERT_TRUE(waitUntil([&] { return events.countPrefix("search ") > heard; }));
    // The reply was handled on the lobby's thread, and its writes wait until this thread applies
    // them. Reading before this call could still find the previous result.
    registry.scrambledStore().applyPending();
    for (int i = 0; i < length; ++i) {
      EXPECT_EQ(registry.getString(key(i, "uid"), ""), STRING(("found-" + nameOf(n, i)).c_str())) << i;
      EXPECT_EQ(registry.getString(key(i, "nickname"), ""), STRING(("Found " + nameOf(n, i)).c_str())) << i;
      EXPECT_EQ(registry.getInt(key(i, "online"), -1), i % 2) << i;
      // The presence is stored as a number. Reading the key as text must give the default, or the
      // payload's "7" would lie beside the number under the same name.
      EXPECT_EQ(registry.getString(key(i, "online"), "none"), STRING("none")) << "no text beside it " << i;
      EXPECT_TRUE(registry.contains(key(i, "f" + nameOf(n, i) + "_3"))) << i;
    }
    const std::size_t size = registry.scrambledStore().valueCount();
    // emplace keeps the first size recorded for a length. Reply 0 sets the mark for length 3, and
    // replies 3, 6 and so on are measured against it.
    firstSize.emplace(length, size);
    EXPECT_EQ(size, firstSize[length]) << "keys in the store";
  }
}

// Our own squad and a request from another one exist side by side. With a request pending,
// leaveSquad declines the request and leaves our squad alone; accepting sends the request's id.
// Either way the request's keys go once the answer is sent.
TEST_F(LobbyServerTest, SquadAnswersLeaveTheirKeysOnlyWhenSent) {
  connectAs("player-1");
  registry.setString("temp.multiplayer.squad.id", "mine");
  registry.setString("temp.multiplayer.squad.request.id", "theirs");
  registry.setString("temp.multiplayer.squad.request.members.0.uid", "m0");
  EXPECT_TRUE(client->leaveSquad());
  EXPECT_FALSE(registry.contains("temp.multiplayer.squad.request.id"));
  EXPECT_FALSE(registry.contains("temp.multiplayer.squad.request.members.0.uid"));
  EXPECT_TRUE(registry.contains("temp.multiplayer.squad.id")) << "only the request was declined";
  registry.setString("temp.multiplayer.squad.request.id", "next");
  EXPECT_TRUE(client->acceptSquadInvite());
  EXPECT_FALSE(registry.contains("temp.multiplayer.squad.request.id"));
  EXPECT_TRUE(client->inviteToSquad("friend-9"));
  // The invitation is the last of the three messages, so its arrival is awaited before the two
  // earlier ones are looked up.
  ASSERT_TRUE(receivedAtLeast<lp::HitSquadJoin>(0, 1));
  EXPECT_EQ(received<lp::HitSquadJoinAccept>(0).at(0).uid(), "next");
  EXPECT_EQ(received<lp::HitSquadLeave>(0).size(), 1u);
  const lp::HitSquadJoin join = received<lp::HitSquadJoin>(0).at(0);
  // The squad id is left empty and the invited player is the single member listed.
  EXPECT_TRUE(join.uid().empty());
  ASSERT_EQ(join.members_size(), 1);
  EXPECT_EQ(join.members(0), "friend-9");
}

TEST_F(LobbyServerTest, ALobbyCloseForgetsTheSquad) {
  connectAs("player-1");
  lp::HitSquad squad;
  squad.set_uid("s1");
  *squad.add_members() = selfRecord("m0", "Mo");
  server.send(0, lobbyserver::frame(squad));
  ASSERT_TRUE(events.waitFor("squad"));
  EXPECT_TRUE(registry.contains("temp.multiplayer.squad.id"));
  // The squad's arrival has already raised this event. Without clearing, the wait after the close
  // would end at once on the old one, and the keys might be checked too early.
  events.clear();
  server.close(0, false);
  ASSERT_TRUE(events.waitFor("squad"));
  for (const char *key : {"temp.multiplayer.squad.id", "temp.multiplayer.squad.members.count",
                          "temp.multiplayer.squad.members.0.uid", "temp.multiplayer.squad.members.0.nickname"})
    EXPECT_FALSE(registry.contains(key)) << key;
}

// A name added before the connection is asked for at the opening. The answer's times to live set a
// timer for the next query, which asks for all names gathered by then, and a name added twice
// appears once.
TEST_F(LobbyServerTest, TheReQueryAsksForEveryName) {
  client->addSequenceQuery("season");
  connectAs("player-1");
  ASSERT_TRUE(receivedAtLeast<lp::QuerySequences>(0, 1));
  client->addSequenceQuery("daily");
  client->addSequenceQuery("daily");
  lp::Sequences answer;
  // The shorter life decides: of 5000 and 60000 the timer takes 5000, so no value is kept past its
  // end.
  for (std::uint64_t ttl : {5000, 60000})
    answer.add_values()->set_mstolive(ttl);
  server.send(0, lobbyserver::frame(answer));
  ASSERT_TRUE(waitUntil([&] { return client->pendingTimers().size() == 1; }));
  const auto timer = client->pendingTimers()[0];
  EXPECT_EQ(timer.delayMs, 5000u);
  // Firing the timer by hand spares the test the real five seconds.
  client->fire(timer.id);
  ASSERT_TRUE(receivedAtLeast<lp::QuerySequences>(0, 2));
  const lp::QuerySequences again = received<lp::QuerySequences>(0)[1];
  std::vector<std::string> names(again.name().begin(), again.name().end());
  // Sorted so that the comparison does not depend on the order in which the client keeps its
  // names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"daily", "season"}));
}

// The level in the lobby's Player record switches the sending of log lines on. Of the four records
// below two are sent: the debug one is below the level, and the one starting with "Elsewhere" is
// not the lobby client's own.
TEST_F(LobbyServerTest, OwnLinesGoToTheLobbyAtItsLevelUntilClose) {
  connectAs("player-1");
  server.send(0, lobbyserver::frame(selfRecord("player-1", "", 2)));
  ASSERT_TRUE(events.waitFor("self ready"));
  KLOG_ERROR << "Multiplayer: boom";
  KLOG_DEBUG << "Multiplayer: quiet";
  KLOG_ERROR << "Elsewhere: boom";
  // A lone \xff byte is not valid UTF-8, which a protobuf string field requires, so it reaches the
  // lobby as "?" and the rest of the line is kept.
  KLOG_ERROR << "Multiplayer: bad \xff byte";
  ASSERT_TRUE(receivedAtLeast<lp::ClientLog>(0, 2));
  // Waiting for two lines cannot show that no third one follows. The pause gives an unwanted line
  // time to arrive before the exact count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto lines = received<lp::ClientLog>(0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level(), 2u);
  EXPECT_EQ(lines[0].message().rfind("Multiplayer: boom in '", 0), 0u) << "the whole record: " << lines[0].message();
  EXPECT_EQ(lines[1].message().rfind("Multiplayer: bad ? byte", 0), 0u);
  server.close(0, false);
  ASSERT_TRUE(waitUntil([&] { return !client->isLobbyConnected(); }));
  // The new connection has index 1 on the server. No Player record is sent on it, so the level
  // given on the first connection must not carry over.
  connectAs("player-1");
  KLOG_ERROR << "Multiplayer: after the close";
  // This message marks the end of what was sent: once it has arrived, a log line sent before it on
  // the same connection would be there too, so the empty list proves something without a pause.
  client->sendLobbyMessage(lp::Friends());
  ASSERT_TRUE(receivedAtLeast<lp::Friends>(1, 1));
  EXPECT_TRUE(received<lp::ClientLog>(1).empty()) << "the sink waits for the next own record";
}

} // namespace
} // namespace lobby_test
