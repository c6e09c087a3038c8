// The lobby client's player, friend, squad and sequence handlers without a server: what each answer
// leaves in the settings store, what it announces, and the bounds remote data meets.
#include <google/protobuf/arena.h>

#include <ctime>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/kv_store.h"
#include "core/utils.h"
#include "ixwebsocket/IXWebSocketMessage.h"
#include "multiplayer/lobby/lobby_fixture.h"
#include "multiplayer/lobby/lobby_settings.h"
#include "multiplayer/lobby/protocol/find_players.pb.h"
#include "multiplayer/lobby/protocol/friend.subscription.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friendship.pb.h"
#include "multiplayer/lobby/protocol/hit_squad.pb.h"
#include "multiplayer/lobby/protocol/hit_squad_request.pb.h"
#include "multiplayer/lobby/protocol/invite_friend_offer.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"

namespace lobby_test {
namespace {

namespace lp = multiplayer::lobby::protocol;
namespace md = multiplayer::detail;

// "YYYY-MM-DD HH:MM:SS" of a moment `secondsAgo` before now, in UTC.
std::string utcAgo(long secondsAgo) {
  // Ages made here only grow while a test runs, so a case needs room before the next full hour and
  // none below it: 59 minutes still counts as 0 hours a moment later.
  const std::time_t then = std::time(nullptr) - secondsAgo;
  std::tm utc{};
  gmtime_r(&then, &utc);
  // The text takes 19 characters and its end mark, so 32 bytes leave strftime room and it does not
  // return an unfinished buffer.
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// Appends without looking for an earlier item of the same key, so a test can send duplicates. Keys
// and values go in as std::string with their length, which lets a zero byte inside a key reach the
// client.
void addItem(lp::Payload &payload, const std::string &key, const std::string &value) {
  lp::KV *item = payload.add_items();
  item->set_key(key);
  item->set_value(value);
}

// Sets the id and nickname only. The online flag, squad id and payload keep their protobuf
// defaults (false or empty) until a test fills them in.
lp::Player playerOf(const std::string &uid, const std::string &nick) {
  lp::Player p;
  p.set_uid(uid);
  p.set_ninckname(nick);
  return p;
}

// The two checks differ in length and in characters. An id may have 128 characters and a key 64,
// so 65 times 'k' is still an id but no key. "x/y:z" passes as an id only. Both refuse the empty
// text, blanks, control characters including 0x7f, and bytes outside ASCII.
TEST(LobbySettings, PlayerIdsAndPayloadKeysHaveTheirCharacters) {
  struct Case {
    std::string text;
    bool id;
    bool key;
  } cases[] = {
      {"player-1", true, true},
      {"a.b_c-D9", true, true},
      {"", false, false},
      {"with space", false, false},
      {"line\nbreak", false, false},
      {"tab\t", false, false},
      {"x/y:z", true, false},
      {std::string(64, 'k'), true, true},
      {std::string(65, 'k'), true, false},
      {std::string(128, 'u'), true, false},
      {std::string(129, 'u'), false, false},
      {"\x7f", false, false},
      {"caf\xc3\xa9", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(md::validPlayerId(c.text), c.id) << c.text;
    EXPECT_EQ(md::validPayloadKey(c.text), c.key) << c.text;
  }
}

// Whole hours are counted and the rest is dropped: 90 minutes give 1, 59 minutes give 0, three
// hours and five seconds give 3. The answer -1 means that no time could be taken from the text,
// and the epoch itself counts as such a text too. Callers must therefore tell -1 from 0, which is
// a valid recent time.
TEST(LobbySettings, HoursSinceAUtcTextRoundDown) {
  struct Case {
    std::string text;
    int hours;
  } cases[] = {
      {utcAgo(90 * 60), 1}, {utcAgo(59 * 60), 0},        {utcAgo(3 * 3600 + 5), 3}, {"", -1},
      {"yesterday", -1},    {"1970-01-01 00:00:00", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md::hoursSinceUtcText(c.text.c_str()), c.hours) << c.text;
  // The client's own time text must be readable by its own parser, and has the same 19 characters
  // that utcAgo writes.
  EXPECT_EQ(md::hoursSinceUtcText(md::utcNowText()), 0);
  EXPECT_EQ(md::utcNowText().length(), 19u);
}

TEST(LobbySettings, ClientLogTextsAreBoundedValidUtf8) {
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string line;
    std::string sent;
  } cases[] = {
      {"Multiplayer: plain", "Multiplayer: plain"},
      {std::string(5000, 'a'), std::string(4096, 'a')},
      {"bad \xff\xfe end", "bad ?? end"},
      {"cut \xe2\x82", "cut ??"},
      {"overlong \xc0\xaf", "overlong ??"},
      {"surrogate \xed\xa0\x80", "surrogate ???"},
      {"euro " + euro, "euro " + euro},
      // A character that would straddle the limit is left out whole.
      {std::string(4094, 'a') + euro, std::string(4094, 'a')},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md::clientLogText(c.line.c_str()), c.sent) << c.line.substr(0, 40);
  // A null line gives an empty text, so a caller need not check for it first.
  EXPECT_EQ(md::clientLogText(nullptr), "");
}

TEST(LobbySettings, SequenceEndOfLifeIsInWholeSeconds) {
  EXPECT_EQ(md::sequenceEndOfLife(90500, 10000), 100);
  EXPECT_EQ(md::sequenceEndOfLife(0, 10999), 10);
  EXPECT_EQ(md::sequenceEndOfLife(std::uint64_t(5000000000000), 0), std::int32_t(std::uint32_t(5000000000)));
}

// Of the 45 items, four are refused for themselves: a key with a blank, an empty key, a key of 65
// characters and a value of 1025. That leaves "edge" and k0 to k39, 41 good items for 32 places.
// "edge" and k0 to k30 fill them, and k31 to k39 are dropped. The log counts 4 + 9 = 13 skipped
// items in a single line. Refused items do not use up places, or k30 would be missing.
TEST_F(LobbyTest, PayloadsAreBoundedBeforeTheStore) {
  lp::Payload payload;
  addItem(payload, "bad key", "x");
  addItem(payload, "", "x");
  addItem(payload, std::string(65, 'k'), "x");
  addItem(payload, "long", std::string(1025, 'v'));
  addItem(payload, "edge", std::string(1024, 'v'));
  for (int i = 0; i < 40; ++i)
    addItem(payload, "k" + std::to_string(i), "v");
  log.clear();
  md::writePayloadSettings(registry, payload, "temp.t.");
  EXPECT_EQ(registry.getString("temp.t.edge", "").length(), 1024u);
  EXPECT_FALSE(registry.contains("temp.t.long"));
  EXPECT_FALSE(registry.contains("temp.t.bad key"));
  EXPECT_TRUE(registry.contains("temp.t.k30"));
  EXPECT_FALSE(registry.contains("temp.t.k31")) << "32 items at most";
  EXPECT_EQ(log.count("Multiplayer: skipped 13 payload items for 'temp.t.'"), 1) << log.text();
}

// --- The local player ---

class LobbySelf : public LobbyTest {
protected:
  // Plays the socket's Open event to the client, which starts a new connection. The next player
  // record then counts as the first one of that connection, which the client treats differently
  // from later ones, so tests call this before onPlayer.
  void opened() {
    auto event = std::make_unique<ix::WebSocketMessage>();
    event->type = ix::WebSocketMessageType::Open;
    client->onLobbySocketEvent(event);
  }
};

// With no id known beforehand, the first record supplies id and nickname, and both are stored.
// Storing that first nickname is not a change, so only "self ready" is announced. A later record
// with another nickname is compared with the stored one and does announce a change.
TEST_F(LobbySelf, ANewPlayersFirstRecordRegistersItWithoutANicknameChange) {
  opened();
  lp::Player first = playerOf("fresh-id-1", "Nia");
  first.set_clientloglevel(2);
  first.set_activeroomid("room-7");
  client->onPlayer(first);
  EXPECT_EQ(client->selfData(), "fresh-id-1");
  EXPECT_EQ(registry.getString("self.multiplayer.player-id", ""), STRING("fresh-id-1"));
  EXPECT_EQ(registry.getString("self.multiplayer.nickname", ""), STRING("Nia"));
  EXPECT_EQ(registry.getString("temp.self.multiplayer.activeRoomId", ""), STRING("room-7"));
  // The log level from the record is handed on to the session and is not only kept by the client.
  EXPECT_EQ(session->level, 2);
  EXPECT_EQ(events.events(), std::vector<std::string>{"self ready"});
  // The same record again on the same connection must stay silent, since listeners would otherwise
  // see a second "self ready".
  client->onPlayer(first);
  EXPECT_EQ(events.events(), std::vector<std::string>{"self ready"}) << "once per connection, same nickname";
  client->onPlayer(playerOf("fresh-id-1", "Noa"));
  EXPECT_EQ(registry.getString("self.multiplayer.nickname", ""), STRING("Noa"));
  EXPECT_EQ(events.events(), (std::vector<std::string>{"self ready", "nickname 1"}));
  EXPECT_FALSE(log.has("fresh-id-1")) << "ids are logged masked";
}

// An id that fails validPlayerId stops the whole record: the nickname beside it is not stored
// either, and "self ready" is not announced. The refusal is only visible in the log.
TEST_F(LobbySelf, ABadPlayerIdIsNeverStored) {
  // The last id is built with its length of 8. Without it the text would end at the zero byte and
  // become "nul", a valid id, and the case would test nothing.
  for (const std::string &uid : {std::string(), std::string("two words"), std::string("x\r\nX-Evil: 1"),
                                 std::string(129, 'u'), std::string("nul\0byte", 8)}) {
    SCOPED_TRACE(uid);
    log.clear();
    // A new connection for every id makes each record a first one, the kind that would register
    // the player.
    opened();
    client->onPlayer(playerOf(uid, "Nia"));
    EXPECT_TRUE(log.has("Multiplayer: Invalid player id"));
    EXPECT_EQ(client->selfData(), "");
    EXPECT_FALSE(registry.contains("self.multiplayer.player-id"));
    EXPECT_FALSE(registry.contains("self.multiplayer.nickname"));
    EXPECT_TRUE(events.events().empty());
  }
}

// The player's id is known before the connection opens, so the first record only confirms it: the
// stored "Old" stays although the record says "New". Only the second record is compared with the
// store, and it then replaces the nickname and announces the change once.
TEST_F(LobbySelf, AReturningPlayersFirstRecordDoesNotCompareTheNickname) {
  registry.setString("self.multiplayer.nickname", "Old");
  client->setSelfData("known-1");
  opened();
  client->onPlayer(playerOf("known-1", "New"));
  EXPECT_EQ(registry.getString("self.multiplayer.nickname", ""), STRING("Old"));
  EXPECT_EQ(events.events(), std::vector<std::string>{"self ready"});
  client->onPlayer(playerOf("known-1", "New"));
  EXPECT_EQ(registry.getString("self.multiplayer.nickname", ""), STRING("New"));
  EXPECT_EQ(events.count("nickname 1"), 1);
}

// The payload's lastOnlineAt text is turned into hours and stored under last_online. An empty,
// missing or unreadable text must leave the earlier value alone and not store the parser's -1.
TEST_F(LobbySelf, LastOnlineCountsWholeHours) {
  struct Case {
    bool withItem;
    std::string value;
    int stored;
  } cases[] = {
      {true, utcAgo(90 * 60), 1}, {true, utcAgo(59 * 60), 0}, {true, "", 77}, {false, "", 77}, {true, "garbage", 77},
  };
  client->setSelfData("known-1");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // The value 77 is planted before every record, so an untouched key reads 77 and can be told
    // from a stored 0 or -1.
    registry.setInt("temp.self.multiplayer.payload.last_online", 77);
    opened();
    lp::Player self = playerOf("known-1", "");
    // This valid item goes along to show that the local player's payload is only read for the
    // time. Unlike a friend's payload, it is not copied into the store.
    addItem(*self.mutable_payload(), "level", "4");
    if (c.withItem)
      addItem(*self.mutable_payload(), "lastOnlineAt", c.value);
    client->onPlayer(self);
    EXPECT_EQ(registry.getInt("temp.self.multiplayer.payload.last_online", -5), c.stored);
    EXPECT_FALSE(registry.contains("temp.self.multiplayer.payload.level")) << "the received payload is not stored";
  }
}

// --- Friends and player search ---

lp::Friendship friendOf(const std::string &uid, bool outgoing = true, bool reciprocal = true) {
  // By default this is a settled friendship that the local player began. Passing false for both
  // flags gives a request from the other side that is still unanswered.
  lp::Friendship f;
  *f.mutable_player() = playerOf(uid, "nick-" + uid);
  f.set_outgoing(outgoing);
  f.set_reciprocal(reciprocal);
  return f;
}

// Friend records are stored under numbered keys, so a list of one after a list of three has to
// remove records 1 and 2 and also the old payload keys of record 0. Names of payload items come
// from the remote player and differ per record (zz0, zz1, zz2), so a cleanup that knew only fixed
// field names would leave some behind.
TEST_F(LobbyTest, AShorterFriendListLeavesNoKeyOfTheDroppedRecords) {
  registry.setString("temp.player.payload.keys", "level");
  lp::Friends three;
  three.set_maxfriends(50);
  for (int i = 0; i < 3; ++i) {
    lp::Friendship *f = three.add_list();
    *f = friendOf("u" + std::to_string(i));
    f->mutable_player()->set_hitsquadid("squad-" + std::to_string(i));
    addItem(*f->mutable_player()->mutable_payload(), "level", std::to_string(i));
    // This key is not in the payload key list and differs for every friend, so it can only be
    // removed by what the store holds, not by a list of names.
    addItem(*f->mutable_player()->mutable_payload(), "zz" + std::to_string(i), "remote");
    addItem(*f->mutable_player()->mutable_payload(), "lastOnlineAt", utcAgo(3 * 3600 + 5));
  }
  client->onFriends(three);
  EXPECT_EQ(registry.getInt("friends.count", 0), 3);
  EXPECT_EQ(registry.getInt("friends.maxCount", 0), 50);
  // The age of three hours and five seconds is stored as 3 under last_online. The remote text
  // itself is not kept for the dropped records, which the loop below checks under lastOnlineAt.
  EXPECT_EQ(registry.getInt("friends.data.2.last_online", -1), 3);
  EXPECT_EQ(registry.getString("friends.data.2.zz2", ""), STRING("remote"));
  // The key list changes meanwhile; the next list still leaves nothing behind.
  registry.setString("temp.player.payload.keys", "rank");
  lp::Friends one;
  *one.add_list() = friendOf("n0");
  addItem(*one.mutable_list(0)->mutable_player()->mutable_payload(), "rank", "gold");
  client->onFriends(one);
  EXPECT_EQ(registry.getInt("friends.count", 0), 1);
  EXPECT_EQ(registry.getString("friends.data.0.uid", ""), STRING("n0"));
  EXPECT_EQ(registry.getString("friends.data.0.rank", ""), STRING("gold"));
  // Slot 0 is used again by the new friend, whose payload has none of these keys. They must go, or
  // the new friend would show the values of the old one.
  for (const char *gone : {"friends.data.0.zz0", "friends.data.0.level", "friends.data.0.last_online"})
    EXPECT_FALSE(registry.contains(gone)) << gone;
  for (int i = 1; i < 3; ++i)
    for (const char *field : {"uid", "nickname", "online", "ready", "squad_id", "friendship.direction",
                              "friendship.reciprocal", "last_online", "level", "zz1", "zz2", "lastOnlineAt"}) {
      const STRING key = md::indexedKey("friends.data.", i) + field;
      EXPECT_FALSE(registry.contains(key)) << key;
      // The store keeps a cache of values beside its keys. Removing a key must clear both, or a
      // reader that asks the cache would still get the dropped friend's value.
      EXPECT_EQ(registry.cache.getString(key, "none"), STRING("none")) << "no stale cached copy of " << key;
    }
  // The store's lock must be open again once the handler has returned.
  EXPECT_FALSE(registry.locked.load());
}

// The number in the announcement is not the length of the list. It counts friendships that are
// neither outgoing nor reciprocal: "a" and "d" here, so 2 of 4. "b" was sent by the local player
// and "c" is already mutual.
TEST_F(LobbyTest, FriendsUpdatedCountsIncomingRequestsOnly) {
  lp::Friends list;
  *list.add_list() = friendOf("a", false, false);
  *list.add_list() = friendOf("b", true, false);
  *list.add_list() = friendOf("c", false, true);
  *list.add_list() = friendOf("d", false, false);
  client->onFriends(list);
  EXPECT_EQ(registry.getInt("friends.data.1.friendship.direction", -1), 1);
  EXPECT_EQ(registry.getInt("friends.data.2.friendship.reciprocal", -1), 1);
  // A friend without a lastOnlineAt item gets no last_online key, so a reader's default shows that
  // the time is unknown.
  EXPECT_FALSE(registry.contains("friends.data.0.last_online"));
  // An empty list is a valid answer: it writes a count of 0, removes the old records and is
  // announced like any other.
  client->onFriends(lp::Friends());
  EXPECT_EQ(events.events(), (std::vector<std::string>{"friends 2", "friends 0"}));
  EXPECT_EQ(registry.getInt("friends.count", -1), 0);
  EXPECT_FALSE(registry.contains("friends.data.0.uid"));
}

// An update names its player by id only. The client looks the id up among the stored friends and
// writes to that friend's slot; for an unknown id it neither writes nor announces.
TEST_F(LobbyTest, StatusUpdatesReachKnownFriendsOnly) {
  lp::Friends list;
  *list.add_list() = friendOf("a");
  *list.add_list() = friendOf("b");
  list.mutable_list(1)->mutable_player()->set_hitsquadid("old-squad");
  client->onFriends(list);
  events.clear();
  lp::FriendsSubscription unknown;
  unknown.set_uid("zed");
  unknown.set_online(true);
  client->onFriendsSubscription(unknown);
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(registry.getInt("friends.data.0.online", -1), 0);
  // The update leaves the squad unset, which means that the friend is in none. The stored
  // "old-squad" must therefore be overwritten with an empty text and not kept.
  lp::FriendsSubscription update;
  update.set_uid("b");
  update.set_online(true);
  update.set_ready(true);
  client->onFriendsSubscription(update);
  // The number in the event is the friend's slot in the list, so "b", the second friend, gives 1.
  EXPECT_EQ(events.events(), std::vector<std::string>{"friend status 1"});
  EXPECT_EQ(registry.getInt("friends.data.1.online", -1), 1);
  EXPECT_EQ(registry.getInt("friends.data.1.ready", -1), 1);
  // The default "x" tells a stored empty text from a missing key.
  EXPECT_EQ(registry.getString("friends.data.1.squad_id", "x"), STRING(""));
  EXPECT_TRUE(log.has("Friends: Update status for 'nick-b'. online == true, squad == \"\", ready == true"))
      << log.text();
  EXPECT_TRUE(client->isFriend("a"));
  EXPECT_FALSE(client->isFriend("zed"));
}

// Requests are kept without gaps: when one is answered, the last one moves into its slot and the
// count drops by one. Removing r0 from r0, r1, r2 gives r2, r1. The order of the requests is
// therefore not kept, and a slot number is only good until the next removal.
TEST_F(LobbyTest, AnsweringAFriendRequestMovesTheLastIntoItsPlace) {
  registry.setString("temp.player.payload.keys", "level");
  for (int i = 0; i < 3; ++i) {
    lp::InviteFriendOffer offer;
    *offer.mutable_originator() = playerOf("r" + std::to_string(i), "N" + std::to_string(i));
    // Only the last request is online, so a 1 in slot 0 after the removal shows that this field
    // moved along with the name.
    offer.mutable_originator()->set_online(i == 2);
    addItem(*offer.mutable_originator()->mutable_payload(), "level", "L" + std::to_string(i));
    addItem(*offer.mutable_originator()->mutable_payload(), "extra" + std::to_string(i), "e");
    client->onInviteFriendOffer(offer);
  }
  EXPECT_EQ(events.events(), (std::vector<std::string>{"friend offer 0", "friend offer 1", "friend offer 2"}));
  client->removeFriendInvite("r0");
  EXPECT_EQ(registry.getInt("temp.friends.invites.count", -1), 2);
  EXPECT_EQ(registry.getString("temp.friends.invites.0.uid", ""), STRING("r2"));
  EXPECT_EQ(registry.getString("temp.friends.invites.0.nickname", ""), STRING("N2"));
  EXPECT_EQ(registry.getInt("temp.friends.invites.0.online", -1), 1);
  EXPECT_EQ(registry.getString("temp.friends.invites.0.level", ""), STRING("L2"));
  // The moved record replaces the whole slot: a payload key that only r0 had must not remain among
  // those of r2.
  EXPECT_FALSE(registry.contains("temp.friends.invites.0.extra0"));
  for (const char *gone :
       {"temp.friends.invites.2.uid", "temp.friends.invites.2.level", "temp.friends.invites.2.extra2"})
    EXPECT_FALSE(registry.contains(gone)) << gone;
  // An unknown id changes nothing; in particular it must not remove the last request.
  client->removeFriendInvite("nobody");
  EXPECT_EQ(registry.getInt("temp.friends.invites.count", -1), 2);
  // Now r1 is itself the last request, so nothing has to move, and r2 is then the only one left.
  // Both ends of the removal are covered.
  client->removeFriendInvite("r1");
  client->removeFriendInvite("r2");
  EXPECT_EQ(registry.getInt("temp.friends.invites.count", -1), 0);
  EXPECT_FALSE(registry.contains("temp.friends.invites.0.uid"));
  EXPECT_EQ(events.events().size(), 3u) << "answering announces nothing";
}

// A search without results is announced with a count of 0, but the records of the search before it
// stay in the store. A reader has to go by the announced count, as the presence of result keys
// does not show that the last search found anything.
TEST_F(LobbyTest, AnEmptySearchKeepsTheOlderResults) {
  lp::FindPlayers found;
  found.set_searchtext("ni");
  *found.add_result() = playerOf("p0", "Nia");
  *found.add_result() = playerOf("p1", "Nils");
  found.mutable_result(1)->set_online(true);
  client->onFindPlayers(found);
  lp::FindPlayers none;
  none.set_searchtext("zz");
  client->onFindPlayers(none);
  EXPECT_EQ(events.events(), (std::vector<std::string>{"search 'ni' 2", "search 'zz' 0"}));
  EXPECT_EQ(registry.getString("temp.multiplayer.search.results.1.nickname", ""), STRING("Nils"));
  EXPECT_EQ(registry.getInt("temp.multiplayer.search.results.1.online", -1), 1);
}

// Three kinds of remote data are sent far beyond their limits: friends with their payload items,
// friend requests and search results. What goes over a limit is cut off, and the stored and
// announced counts give what was kept, not what was sent.
TEST_F(LobbyTest, RemoteListsStayWithinTheirCaps) {
  registry.setString("temp.player.payload.keys", "k0;k499");
  // On an arena: two and a half million items cost little to make and nothing to free.
  google::protobuf::Arena arena;
  // The arena owns this message and frees it when it goes out of scope, so it is held by reference
  // and must not be deleted.
  lp::Friends &many = *google::protobuf::Arena::CreateMessage<lp::Friends>(&arena);
  lp::Payload items;
  for (int k = 0; k < 500; ++k)
    addItem(items, "k" + std::to_string(k), "v");
  for (int i = 0; i < 5000; ++i) {
    lp::Friendship *f = many.add_list();
    f->mutable_player()->set_uid("f" + std::to_string(i));
    f->mutable_player()->mutable_payload()->CopyFrom(items);
  }
  log.detach();
  client->onFriends(many);
  EXPECT_EQ(registry.getInt("friends.count", 0), md::FriendLimit);
  // Counting from 0, slot 999 is the thousandth friend and k31 the 32nd item. The payload cap
  // holds for each record by itself, as even the last friend kept still has its full 32 items.
  EXPECT_TRUE(registry.contains("friends.data.999.k31"));
  EXPECT_FALSE(registry.contains("friends.data.999.k32"));
  EXPECT_FALSE(registry.contains("friends.data.1000.uid"));

  // The same offer is sent again and again. Offers are not merged by sender, so every repeat takes
  // a new slot until the limit is reached.
  lp::InviteFriendOffer offer;
  *offer.mutable_originator() = playerOf("r", "R");
  for (int i = 0; i < 1000; ++i)
    client->onInviteFriendOffer(offer);
  EXPECT_EQ(registry.getInt("temp.friends.invites.count", 0), md::FriendRequestLimit);
  EXPECT_EQ(events.countPrefix("friend offer "), md::FriendRequestLimit) << "a dropped offer announces nothing";

  lp::FindPlayers found;
  for (int i = 0; i < 150; ++i)
    *found.add_result() = playerOf("s" + std::to_string(i), "S");
  client->onFindPlayers(found);
  // 150 players were found and 100 are kept, in slots 0 to 99. The search text was not set and
  // shows as empty.
  EXPECT_EQ(events.count("search '' 100"), 1);
  EXPECT_FALSE(registry.contains("temp.multiplayer.search.results.100.uid"));
  log.attach();
  // The forty thousand queued friend keys need not be enciphered into the back end at the end.
  registry.locked.store(true);
}

// --- Squads ---

TEST_F(LobbyTest, AnIncompleteSquadLeavesNoSquadKey) {
  // A squad needs both an id and members. If either is missing, the client takes it as "no squad"
  // and clears everything under the squad prefix, including a pending request. It still announces
  // "squad", since leaving a squad is a change that listeners must hear of.
  struct Case {
    const char *uid;
    int members;
  } cases[] = {{"s1", 0}, {"", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uid);
    // Planted leftovers of a request and an older squad; without them the checks for an empty
    // prefix would pass even if nothing was cleared.
    registry.setString("temp.multiplayer.squad.request.id", "pending");
    registry.setString("temp.multiplayer.squad.members.0.uid", "stale");
    events.clear();
    lp::HitSquad squad;
    squad.set_uid(c.uid);
    for (int i = 0; i < c.members; ++i)
      *squad.add_members() = playerOf("m" + std::to_string(i), "M");
    client->onHitSquad(squad);
    EXPECT_TRUE(registry.keysByPrefix("temp.multiplayer.squad.")->empty());
    EXPECT_FALSE(registry.contains("temp.multiplayer.squad.request.id"));
    EXPECT_FALSE(registry.contains("temp.multiplayer.squad.members.0.uid"));
    EXPECT_EQ(events.events(), std::vector<std::string>{"squad"});
  }
  // The same handler with a complete squad: after the two clearing rounds it stores id, count and
  // member payload, and isSquadMember knows that member and no other.
  lp::HitSquad squad;
  squad.set_uid("s2");
  *squad.add_members() = playerOf("m0", "Mo");
  addItem(*squad.mutable_members(0)->mutable_payload(), "rank", "3");
  client->onHitSquad(squad);
  EXPECT_EQ(registry.getString("temp.multiplayer.squad.id", ""), STRING("s2"));
  EXPECT_EQ(registry.getInt("temp.multiplayer.squad.members.count", 0), 1);
  EXPECT_EQ(registry.getString("temp.multiplayer.squad.members.0.rank", ""), STRING("3"));
  EXPECT_TRUE(client->isSquadMember("m0"));
  EXPECT_FALSE(client->isSquadMember("m1"));
}

// The checks run in a fixed order, and a request that fails one keeps what was stored before it.
// The squad's id is written before the originator and the members are checked, so "sq" stays in
// the last two failing cases, while without a squad there is no id. A failed request writes one
// error record and announces nothing.
TEST_F(LobbyTest, SquadRequestsKeepWhatTheyCould) {
  struct Case {
    const char *name;
    bool squad;
    const char *originator;
    int members;
    const char *record; // the error record, or null
  } cases[] = {
      {"no squad", false, "m0", 2, "Multiplayer: no squad in squad request!"},
      {"no originator", true, "", 2, "Multiplayer: no originator id in squad request!"},
      {"no members", true, "m0", 0, "Multiplayer: no members in squad request!"},
      {"foreign originator", true, "x9", 2, nullptr},
      {"complete", true, "m1", 2, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the case before left behind, so that an id or member found below comes from
    // this request.
    registry.removeMatching("temp.multiplayer.squad.*");
    // Planted in a slot beyond the two members sent, to show that an accepted request clears the
    // older member records first.
    registry.setString("temp.multiplayer.squad.request.members.5.uid", "stale");
    events.clear();
    log.clear();
    lp::HitSquadRequest request;
    request.set_originatorid(c.originator);
    if (c.squad) {
      request.mutable_squad()->set_uid("sq");
      for (int i = 0; i < c.members; ++i)
        *request.mutable_squad()->add_members() = playerOf("m" + std::to_string(i), "M" + std::to_string(i));
    }
    client->onSquadRequest(request);
    EXPECT_FALSE(registry.locked.load()) << "the store is unlocked on every way out";
    if (c.record) {
      EXPECT_TRUE(log.has(c.record)) << log.text();
      EXPECT_TRUE(events.events().empty());
      EXPECT_FALSE(registry.contains("temp.multiplayer.squad.request.members.0.uid"));
      // The default "none" stands for a missing key, which is what the case without a squad
      // expects.
      EXPECT_EQ(registry.getString("temp.multiplayer.squad.request.id", "none"), STRING(c.squad ? "sq" : "none"));
      continue;
    }
    EXPECT_EQ(events.events(), std::vector<std::string>{"squad request"});
    EXPECT_FALSE(registry.contains("temp.multiplayer.squad.request.members.5.uid"));
    EXPECT_EQ(registry.getInt("temp.multiplayer.squad.request.members.count", 0), 2);
    EXPECT_EQ(registry.getString("temp.multiplayer.squad.request.members.1.nickname", ""), STRING("M1"));
    // The index is the originator's place among the members: "m1" gives 1. An originator who is
    // not a member, like "x9", does not spoil the request; the key is just left out and the
    // default -1 is read.
    EXPECT_EQ(registry.getInt("temp.multiplayer.squad.request.members.orginator_index", -1),
              std::string(c.originator) == "m1" ? 1 : -1);
  }
}

// The answer of these calls tells whether the message was sent. They first look in the store for
// something to act on, and refuse with a log line if there is none. With no lobby connected, the
// send itself fails.
TEST_F(LobbyTest, SquadAnswersReportTheirSend) {
  EXPECT_FALSE(client->acceptSquadInvite());
  EXPECT_TRUE(log.has("Multiplayer: no squad request found"));
  EXPECT_FALSE(client->inviteToSquad(""));
  EXPECT_TRUE(log.has("Multiplayer: can't invite, player id is empty"));
  registry.setString("temp.multiplayer.squad.request.id", "sq");
  EXPECT_FALSE(client->acceptSquadInvite()) << "not sent: no lobby";
  EXPECT_FALSE(client->rejectSquadInvite());
  // A request that could not be answered stays in the store, so the player can try again. The same
  // holds below for the squad that could not be left.
  EXPECT_EQ(registry.getString("temp.multiplayer.squad.request.id", ""), STRING("sq")) << "kept";
  registry.setString("temp.multiplayer.squad.id", "mine");
  EXPECT_FALSE(client->leaveSquad());
  EXPECT_TRUE(registry.contains("temp.multiplayer.squad.id"));
  registry.removeMatching("temp.multiplayer.squad.*");
  // Clearing the log makes sure that the debug line comes from the second leaveSquad, the one with
  // no squad in the store.
  log.clear();
  EXPECT_FALSE(client->leaveSquad());
  EXPECT_TRUE(log.has("Multiplayer: no squad to leave found", core::LOG_DEBUG));
}

// --- What a player's payload claims of itself ---

// A player's payload items that name fields the lobby itself gives of that player's record: each
// name exactly, all at once and a later item again, and near forms (case, blanks, dots, a zero byte).
// Every case goes between two items of the player's own, which stay.
struct Claim {
  // Shown in the trace when a check fails, to name the claim at fault.
  const char *name;
  // Pairs in a vector, not a map: the order is kept and a key may appear twice, which the case
  // with two uids needs.
  std::vector<std::pair<std::string, std::string>> items;
};
// The keys with a zero byte are built with their full length, 4 and 10. Without it they would end
// at the zero byte and repeat the plain "uid" and "nickname" cases.
const Claim claims[] = {
    {"uid", {{"uid", "victim"}}},
    {"nickname", {{"nickname", "Forged"}}},
    {"online", {{"online", "1"}}},
    {"ready", {{"ready", "1"}}},
    {"squad", {{"squad_id", "forged-squad"}}},
    {"direction", {{"friendship.direction", "0"}}},
    {"reciprocal", {{"friendship.reciprocal", "1"}}},
    {"last online", {{"last_online", "0"}}},
    {"all at once, twice",
     {{"uid", "victim"},
      {"nickname", "Forged"},
      {"online", "1"},
      {"friendship.reciprocal", "1"},
      {"squad_id", "forged-squad"},
      {"uid", "victim2"},
      {"nickname", "Forged2"}}},
    {"upper case", {{"UID", "victim"}, {"Nickname", "Forged"}}},
    {"blanks", {{"uid ", "victim"}, {" nickname", "Forged"}}},
    {"dots", {{".uid", "victim"}, {"uid.", "victim"}, {"friendship..reciprocal", "1"}}},
    {"zero byte", {{std::string("uid\0", 4), "victim"}, {std::string("nickname\0x", 10), "Forged"}}},
};

// Shared check for the places where another player's record is stored: friends, friend offers,
// squad members and members of a squad request. Lobby fields and payload items of such a record
// share one key prefix, so an item named like a field could overwrite it. The tests below differ
// only in how the record is sent and which fields it has.
class LobbyClaims : public LobbyTest {
protected:
  // Each lobby field of the record under prefix, with its text and its number as a script reads them.
  std::vector<std::string> fieldsOf(const STRING &prefix, const std::vector<const char *> &fields) {
    // Every field is read both as text and as a number, since an item could change one reading and
    // not the other. A missing key reads as 'none' and -7, so a field that vanishes or newly
    // appears also shows as a difference.
    std::vector<std::string> out;
    for (const char *field : fields)
      out.push_back(std::string(field) + " '" + registry.getString(prefix + field, "none").c_str() + "' " +
                    std::to_string(registry.getInt(prefix + field, -7)));
    return out;
  }

  // `send` hands the client the lobby's record of one player whose payload holds `items`; it lands
  // under prefix. A record without claims first, then every claim: the lobby's fields read as they
  // did, the player's own items are kept, `check` holds after each, and the record without claims
  // again leaves as many keys under prefix as the first time.
  void expectNoClaimTakes(const std::function<void(const lp::Payload &)> &send, const STRING &prefix,
                          const std::vector<const char *> &fields, const std::function<void()> &check) {
    // The claims go between "level" and "rank". If the handler stopped at the first item it
    // refuses, "rank" would be missing, so the two show that only the claim itself is passed over.
    const auto payloadOf = [](const std::vector<std::pair<std::string, std::string>> &items) {
      lp::Payload payload;
      addItem(payload, "level", "4");
      for (const auto &[key, value] : items)
        addItem(payload, key, value);
      addItem(payload, "rank", "7");
      return payload;
    };
    // The record without claims sets the standard: its fields and number of keys are what later
    // rounds are compared with. No expected values are written down here, so one helper serves
    // records with different fields.
    send(payloadOf({}));
    const std::vector<std::string> lobbys = fieldsOf(prefix, fields);
    const std::size_t keys = registry.keysByPrefix(prefix)->size();
    check();
    for (const Claim &claim : claims) {
      SCOPED_TRACE(claim.name);
      send(payloadOf(claim.items));
      EXPECT_EQ(fieldsOf(prefix, fields), lobbys);
      EXPECT_EQ(registry.getString(prefix + "level", ""), STRING("4"));
      EXPECT_EQ(registry.getString(prefix + "rank", ""), STRING("7"));
      check();
    }
    // The near forms may be stored as keys of their own, so the number of keys is only compared
    // after a last record without claims. A higher number would mean that items of an earlier
    // round were left behind.
    send(payloadOf({}));
    EXPECT_EQ(registry.keysByPrefix(prefix)->size(), keys) << "a record's items take the place of its last ones";
  }
};

// This record has the most lobby fields. The friendship is outgoing and not reciprocal, so the
// claims of direction "0" and reciprocal "1" both differ from what the lobby says.
TEST_F(LobbyClaims, AFriendsPayloadLeavesTheLobbysFields) {
  const auto send = [&](const lp::Payload &payload) {
    lp::Friends list;
    lp::Friendship *f = list.add_list();
    *f = friendOf("friend1", true, false);
    f->mutable_player()->set_hitsquadid("squad-1");
    // The lobby's last_online is worked out from this item and gives 3, so the claim of "0" would
    // be noticed. It is added before the claims, which puts a last_online item after it.
    addItem(*f->mutable_player()->mutable_payload(), "lastOnlineAt", utcAgo(3 * 3600 + 5));
    // MergeFrom appends the items and keeps lastOnlineAt; an assignment would replace the payload
    // and lose it.
    f->mutable_player()->mutable_payload()->MergeFrom(payload);
    client->onFriends(list);
  };
  expectNoClaimTakes(send, "friends.data.0.",
                     {"uid", "nickname", "online", "ready", "squad_id", "friendship.direction", "friendship.reciprocal",
                      "last_online"},
                     [&] {
                       // The lookup by id must agree with the stored field: the true id is still
                       // found, and neither claimed id is.
                       EXPECT_TRUE(client->isFriend("friend1"));
                       EXPECT_FALSE(client->isFriend("victim"));
                       EXPECT_FALSE(client->isFriend("victim2"));
                     });
}

TEST_F(LobbyClaims, AFriendOffersPayloadLeavesTheLobbysFields) {
  const auto send = [&](const lp::Payload &payload) {
    // Offers from one sender are not merged, so the last round's offer is taken away first. The
    // new one then lands in slot 0 again, where the helper reads. In the first round there is
    // nothing to remove, which does no harm.
    client->removeFriendInvite("friend1");
    lp::InviteFriendOffer offer;
    *offer.mutable_originator() = playerOf("friend1", "Friend One");
    *offer.mutable_originator()->mutable_payload() = payload;
    client->onInviteFriendOffer(offer);
    EXPECT_EQ(registry.getInt("temp.friends.invites.count", 0), 1);
  };
  expectNoClaimTakes(send, "temp.friends.invites.0.", {"uid", "nickname", "online"}, [] {});
}

// A new squad replaces the stored one, so no cleanup is needed between the rounds. The check also
// asks isSquadMember, which must know the lobby's id and not the claimed ones.
TEST_F(LobbyClaims, ASquadMembersPayloadLeavesTheLobbysFields) {
  const auto send = [&](const lp::Payload &payload) {
    lp::HitSquad squad;
    squad.set_uid("sq");
    *squad.add_members() = playerOf("friend1", "Friend One");
    *squad.mutable_members(0)->mutable_payload() = payload;
    client->onHitSquad(squad);
  };
  expectNoClaimTakes(send, "temp.multiplayer.squad.members.0.", {"uid", "nickname"}, [&] {
    EXPECT_TRUE(client->isSquadMember("friend1"));
    EXPECT_FALSE(client->isSquadMember("victim"));
    EXPECT_FALSE(client->isSquadMember("victim2"));
  });
}

// The originator is the only member, so the index must be 0 in every round. A claimed uid that
// took the place of the true one could break that match and leave the index unset.
TEST_F(LobbyClaims, ASquadRequestMembersPayloadLeavesTheLobbysFields) {
  const auto send = [&](const lp::Payload &payload) {
    lp::HitSquadRequest request;
    request.set_originatorid("friend1");
    request.mutable_squad()->set_uid("sq");
    *request.mutable_squad()->add_members() = playerOf("friend1", "Friend One");
    *request.mutable_squad()->mutable_members(0)->mutable_payload() = payload;
    client->onSquadRequest(request);
  };
  expectNoClaimTakes(send, "temp.multiplayer.squad.request.members.0.", {"uid", "nickname"}, [&] {
    EXPECT_EQ(registry.getInt("temp.multiplayer.squad.request.members.orginator_index", -1), 0);
  });
}

// --- Server sequences ---

TEST_F(LobbyTest, TheShortestTimeToLiveSetsTheOneReQuery) {
  // Each answer leads to one new query at most, timed by the shortest time to live in it: 5000 of
  // 60000 and 5000. Values and times are stored per sequence name.
  lp::Sequences answer;
  for (auto [name, value, ttl] :
       {std::tuple<const char *, std::int64_t, std::uint64_t>{"wave", 5000000000, 60000}, {"day", -1, 5000}}) {
    lp::Sequence *s = answer.add_values();
    s->set_name(name);
    s->set_value(value);
    s->set_mstolive(ttl);
  }
  // The client reads the clock itself during the call, so the exact end of life is not known here.
  // Reading the clock before and after gives the bounds between which it must lie.
  const std::uint32_t before = utils::timeFromStartup();
  client->onSequences(answer);
  const std::uint32_t after = utils::timeFromStartup();
  // The store holds 32-bit numbers, so 5000000000 is kept as 5000000000 - 4294967296 = 705032704,
  // while -1 fits and stays.
  EXPECT_EQ(registry.getInt("temp.multiplayer.session.const.sequences.wave", 0), 705032704);
  EXPECT_EQ(registry.getInt("temp.multiplayer.session.const.sequences.day", 0), -1);
  // The time to live arrives in milliseconds and is stored in whole seconds.
  EXPECT_EQ(registry.getInt("temp.multiplayer.session.const.sequences.wave.ttl", 0), 60);
  const int eot = registry.getInt("temp.multiplayer.session.const.sequences.day.eot", 0);
  EXPECT_GE(eot, md::sequenceEndOfLife(5000, before));
  EXPECT_LE(eot, md::sequenceEndOfLife(5000, after));
  auto timers = client->pendingTimers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].delayMs, 5000u);
  const std::uint64_t first = timers[0].id;

  // A new answer replaces the pending timer even though its 7000 ms are longer than the 5000
  // before: the old timer is cancelled, so there are never two queries waiting here.
  lp::Sequences second;
  second.add_values()->set_mstolive(7000);
  client->onSequences(second);
  timers = client->pendingTimers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].delayMs, 7000u);
  EXPECT_EQ(client->cancelled, std::vector<std::uint64_t>{first});

  // A sequence without a time to live is still stored, with a ttl of 0, but it asks for no new
  // query. Taking 0 as the shortest time would query the server again at once.
  lp::Sequences zero;
  zero.add_values()->set_name("now");
  client->onSequences(zero);
  client->onSequences(lp::Sequences());
  EXPECT_EQ(client->pendingTimers().size(), 1u) << "a zero or empty answer leaves the timer";
  EXPECT_EQ(client->cancelled.size(), 1u);
  EXPECT_EQ(registry.getInt("temp.multiplayer.session.const.sequences.now.ttl", -1), 0);
}

} // namespace
} // namespace lobby_test
