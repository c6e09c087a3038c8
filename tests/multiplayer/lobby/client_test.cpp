// The lobby client without a server: frames and their buffers, dispatch of received frames, the
// disabled state, and the room members' game data, signalling and reports over fake connections.
#include <google/protobuf/any.pb.h>

#include "core/kv_store.h"
#include "ixwebsocket/IXWebSocketMessage.h"
#include "lobbyserver/frames.h"
#include "multiplayer/lobby/lobby_fixture.h"
#include "multiplayer/lobby/protocol/query_sequences.pb.h"
#include "multiplayer/lobby/protocol/ready_room.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/self_status.pb.h"
#include "multiplayer/lobby/send_buffers.h"

namespace lobby_test {
namespace {

namespace lp = multiplayer::lobby::protocol;
using core::detail::Buffer;
using core::detail::SendBufferPool;
using multiplayer::detail::lobbyUrlAccepted;
using multiplayer::detail::maskedId;

// Protobuf's default Any prefix followed by the message package. Appending a short name such as
// Room gives the type URL that dispatcherFor takes and the error records quote.
constexpr char Prefix[] = "type.googleapis.com/multiplayer.lobby.protocol.";

// Makes a room with uids player-0 up to player-(users - 1). roomOf(8) is the valid frame of these
// tests, and roomOf(1) is the base of the oversized one.
lp::Room roomOf(int users) {
  lp::Room room;
  room.set_roomid("room-1");
  for (int i = 0; i < users; ++i)
    room.add_users()->set_uid("player-" + std::to_string(i));
  return room;
}

// Runs writeAnyFrame on an empty buffer and returns the bytes as a string, so that they compare
// directly with what protobuf serializes itself.
std::string framed(const google::protobuf::Message &message) {
  Buffer bytes;
  core::detail::writeAnyFrame(bytes, message);
  return std::string(bytes.begin(), bytes.end());
}

// Byte equality is a stricter demand than a frame that merely parses. The three messages cover
// plain string fields, a repeated string and repeated nested messages.
TEST(LobbyFrames, AreTheRuntimesPackedAny) {
  lp::Sdp sdp;
  sdp.set_type(lp::Sdp::Candidate);
  sdp.set_touser("peer");
  sdp.set_fromuser("self");
  // A varint byte carries seven bits, so one byte covers lengths up to 127. At 300, both this
  // field and the Any value around it need the longer form.
  sdp.set_data(std::string(300, 'c')); // a length of two varint bytes
  lp::QuerySequences query;
  query.add_name("season");
  const lp::Room room = roomOf(8);
  // The casts give the braced list a single element type; pointers to three different message
  // classes would not deduce one.
  for (const google::protobuf::Message *message :
       {static_cast<const google::protobuf::Message *>(&sdp), static_cast<const google::protobuf::Message *>(&query),
        static_cast<const google::protobuf::Message *>(&room)}) {
    google::protobuf::Any packed;
    packed.PackFrom(*message);
    EXPECT_EQ(framed(*message), packed.SerializeAsString()) << message->GetTypeName();
  }
}

TEST(LobbyFrames, AnEmptyMessageIsItsTypeUrlOnly) {
  google::protobuf::Any any;
  ASSERT_TRUE(any.ParseFromString(framed(lp::ReadyRoom())));
  EXPECT_EQ(any.type_url(), std::string(Prefix) + "ReadyRoom");
  EXPECT_TRUE(any.value().empty());
  // The 2 is one tag byte and one length byte. The URL has 56 characters, below 128, so its length
  // fits one byte, and the empty value field is not written at all.
  EXPECT_EQ(framed(lp::ReadyRoom()).size(), 2 + any.type_url().size());
}

// An Any is already a frame, so writeAnyFrame must write it as it is; packing it again would put
// an Any inside an Any and change the bytes.
TEST(LobbyFrames, AnAnyGoesUnwrappedAndAfterWhatTheBufferHeld) {
  google::protobuf::Any any;
  any.set_type_url("example/custom");
  any.set_value("value");
  EXPECT_EQ(framed(any), any.SerializeAsString());
  // The buffer starts with a byte of its own to show that serializing appends; a write from the
  // start would lose the x.
  Buffer bytes{'x'};
  core::detail::serializeToBytes(bytes, any);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "x" + any.SerializeAsString());
}

// The pool is one instance for the whole process, so buffers left by other tests could be idle
// here. Taking until idle() is zero gives the counts below a known start.
TEST(SendBufferPool, KeepsAtMostTenIdleBuffersOldestFirst) {
  SendBufferPool &pool = SendBufferPool::instance();
  while (pool.idle())
    pool.take();
  // Raw addresses only, to recognise buffers by identity; giving a buffer moves the ownership to
  // the pool.
  std::vector<Buffer *> given;
  // Twelve are more than the pool keeps. As given[0] and given[1] still come out first, a full
  // pool turns away the newcomer and does not push out its oldest buffer.
  for (int i = 0; i < 12; ++i) {
    // Each buffer goes in with 100 bytes of content, so that the checks below can tell emptied
    // contents from released capacity.
    auto buffer = std::make_shared<Buffer>(100, std::uint8_t(i));
    given.push_back(buffer.get());
    pool.give(std::move(buffer));
  }
  EXPECT_EQ(pool.idle(), SendBufferPool::Capacity);
  const std::shared_ptr<Buffer> oldest = pool.take();
  EXPECT_EQ(oldest.get(), given[0]);
  EXPECT_TRUE(oldest->empty()) << "emptied on its way back";
  EXPECT_GE(oldest->capacity(), 100u) << "its capacity stays";
  EXPECT_EQ(pool.take().get(), given[1]);
  while (pool.idle())
    pool.take();
  EXPECT_NE(pool.take(), nullptr) << "an empty pool makes a new buffer";
}

// The debug flag is a parameter, so one build tests both rules. The cases fix that the scheme
// matches in any letter case, that a leading space or a cut-off scheme is refused, and that plain
// ws passes with the flag set.
TEST(LobbyUrl, OnlySecureOutsideDebugBuilds) {
  struct Case {
    const char *url;
    bool debug;
    bool accepted;
  } cases[] = {
      {"wss://lobby.example:443/", false, true},
      {"ws://lobby.example/", false, false},
      {"https://lobby.example/", false, false},
      {"WSS://lobby.example/", false, true},
      {"ws://127.0.0.1:9000/", true, true},
      {"", false, false},
      {"wss:/", false, false},
      {" wss://lobby.example/", false, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lobbyUrlAccepted(c.url, c.debug), c.accepted) << c.url << " debug " << c.debug;
}

// The dots are added whatever the length: an id of six characters or fewer appears whole in front
// of them, and an empty one gives the dots alone.
TEST(LobbyIds, DebugRecordsShowSixCharacters) {
  EXPECT_EQ(maskedId("0123456789abcdef"), "012345...");
  EXPECT_EQ(maskedId("abc"), "abc...");
  EXPECT_EQ(maskedId(""), "...");
}

// --- Received frames ---

class LobbyDispatch : public LobbyTest {
protected:
  // Calls the client's socket handler directly on the test's thread, with no connection behind it.
  // The log can therefore be checked as soon as this returns, without waiting.
  void deliver(const std::string &payload) {
    auto event = std::make_unique<ix::WebSocketMessage>();
    event->type = ix::WebSocketMessageType::Message;
    event->binary = true;
    event->str = payload;
    client->onLobbySocketEvent(event);
  }
};

// The second list holds types that get a null dispatcher. SelfStatus is one of them, which is why
// the next test can use a well-formed SelfStatus frame to provoke the missing dispatcher record.
TEST_F(LobbyDispatch, EveryReceivedMessageHasItsHandlerAndNoOther) {
  for (const char *name :
       {"Friends", "JoinRoom", "Room", "Sdp", "Error", "Player", "FindPlayers", "InviteFriendOffer", "LeaveRoom",
        "FriendsSubscription", "Sequences", "HitSquad", "HitSquadRequest", "JoinRoomStatus", "SpecifyRoom"})
    EXPECT_NE(client->dispatcherFor(std::string(Prefix) + name), nullptr) << name;
  for (const char *name : {"SelfStatus", "ReadyRoom", "CreateRoom", "ClientLog"})
    EXPECT_EQ(client->dispatcherFor(std::string(Prefix) + name), nullptr) << name;
}

TEST_F(LobbyDispatch, BadFramesAreDroppedWithTheirRecord) {
  lp::SelfStatus status;
  status.set_value(lp::SelfStatus::Busy);
  lp::Room huge = roomOf(1);
  // The room id alone is as long as the limit, so the type URL and the field headers push the
  // frame past it. The message is otherwise valid, so its size is the reason it is refused.
  huge.set_roomid(std::string(multiplayer::detail::SessionPrivate::FrameLimit, 'r'));
  struct Case {
    std::string payload;
    std::string record; // empty: handled without a record
  } cases[] = {
      {lobbyserver::frame(status), std::string("Multiplayer: No dispatcher found for type: ") + Prefix + "SelfStatus"},
      {lobbyserver::unknownTypeFrame(), "Multiplayer: No dispatcher found for type: "},
      {lobbyserver::brokenRoomFrame(), std::string("Multiplayer: Error dispatc message with type: ") + Prefix + "Room"},
      {lobbyserver::garbageFrame(), "Multiplayer: Failed to parse incomming message"},
      {lobbyserver::frame(huge), "Multiplayer: Failed to parse incomming message"},
      {lobbyserver::frame(roomOf(8)), ""},
      {"", ""}, // an Any with nothing in it names no type
  };
  for (const Case &c : cases) {
    // Cleared for each payload, since several cases expect the same record and each must find it
    // exactly once.
    log.clear();
    deliver(c.payload);
    // An empty record asks only that neither a dispatch error nor a parse error was logged.
    if (c.record.empty()) {
      EXPECT_FALSE(log.has("Multiplayer: Error dispatc") || log.has("Multiplayer: Failed to parse"))
          << c.payload.size() << "\n"
          << log.text();
    } else {
      EXPECT_EQ(log.countPrefix(c.record, core::LOG_ERROR), 1) << c.record << "\n" << log.text();
    }
  }
}

// --- The disabled lobby ---

TEST_F(LobbyTest, WithoutALobbyItIsDisabledForGoodAndSaysSoOnce) {
  client->connectToLobby();
  // The second call must stay silent: the count below is one warning for both calls.
  client->connectToLobby();
  EXPECT_EQ(log.count("Multiplayer: disabled - no lobby defined", core::LOG_WARNING), 1) << log.text();
  EXPECT_FALSE(client->isLobbyOpen());
  EXPECT_FALSE(client->isLobbyConnecting());
  EXPECT_FALSE(client->isLobbyConnected());
  client->disconnectFromLobby();
  EXPECT_FALSE(log.has("No lobby connection available")) << "disabled: silent";
  ParticipantInfo info;
  // No member was made in this test, so index 2 is unknown. In an enabled lobby such a join logs
  // the unknown user record, as JoinsAndPeerErrorsReachTheSession shows for index 4.
  info.index = 2;
  client->onJoin(info);
  EXPECT_FALSE(log.has("connected unknown user")) << "a join of a disabled lobby stays with it";
}

TEST_F(LobbyTest, WithoutAGameIdItIsDisabled) {
  // A lobby address is set so that the missing game id is what disables the client, not the
  // missing lobby. No connection is attempted, so nothing has to listen there.
  registry.setString("temp.lobby.uri", "wss://127.0.0.1:1/");
  client->connectToLobby();
  EXPECT_EQ(log.count("Multiplayer: disabled - no multiplayer game id provided", core::LOG_WARNING), 1);
  client->connectToLobby();
  EXPECT_EQ(log.count("Multiplayer: disabled - no multiplayer game id provided"), 1);
  EXPECT_FALSE(client->isLobbyConnecting());
}

// Either a stored id or a permission of 1 is enough. A permission of -1 counts as none, so the
// setting is not a plain test for non-zero.
TEST_F(LobbyTest, CanConnectWithAStoredIdOrThePermission) {
  struct Case {
    const char *id;
    int allowed;
    bool can;
  } cases[] = {{"", 0, false}, {"player-1", 0, true}, {"", 1, true}, {"", -1, false}, {"player-1", 1, true}};
  for (const Case &c : cases) {
    // Both settings are written in every case, because the registry keeps its values from one case
    // to the next.
    registry.setString("self.multiplayer.player-id", c.id);
    registry.setInt("allow.lobby.connect", c.allowed);
    EXPECT_EQ(client->canConnectToLobby(), c.can) << "id '" << c.id << "' allowed " << c.allowed;
  }
}

TEST_F(LobbyTest, ThePeerLibraryLivesAsLongAsTheClient) {
  EXPECT_EQ(peers->initialized, 1);
  EXPECT_EQ(peers->deinitialized, 0);
  // The test holds its own reference, so the fake outlives the session and its recorded calls can
  // still be read.
  auto remote = member("peer", 2);
  session.reset();
  EXPECT_EQ(peers->deinitialized, 1);
  // One reference left means that only the test still holds the member; a higher count would show
  // something else keeping it alive.
  EXPECT_EQ(remote.use_count(), 1) << "the members are released";
  EXPECT_TRUE(remote->calls().empty()) << "released, not closed: no leave reaches a session being destroyed";
}

// --- Room members ---

class LobbyRoom : public LobbyTest {
protected:
  LobbyRoom() { makeRoom(); }
  // The local player 1 (host), a connected peer 2, peer 3 without a connection, peer 4 connecting.
  void makeRoom() {
    // This is the id that received signalling must be addressed to; an Sdp to another uid is
    // refused as not for this player.
    client->setSelfData("self-1");
    local = member("self-1", 1, true);
    connectedPeer = member("peer-2", 2);
    connectedPeer->join();
    unconnectedPeer = member("peer-3", 3, false, false);
    waitingPeer = member("peer-4", 4);
    client->setHostIndex(1);
    // The count is set by hand to match the four members, because a leave lowers it: closing one
    // member must leave 3.
    registry.setInt("temp.multiplayer.room.users.count", 4);
    // Drops the records made while the room was built, so that a test finds only those of its own
    // actions.
    log.clear();
  }
  // Keeps the game data calls and leaves out others, such as signalling and closes. The space
  // after each word makes the match cover the whole call name.
  std::vector<std::string> sentBy(const FakeParticipant &member) {
    std::vector<std::string> out;
    for (const std::string &call : member.calls())
      if (call.rfind("reliable ", 0) == 0 || call.rfind("unreliable ", 0) == 0)
        out.push_back(call);
    return out;
  }
  // Goes straight to onSdp, past framing and dispatch. The data is fixed, so an applied offer
  // shows up on the fake connection as "offer text".
  void deliverSdp(lp::Sdp::Type type, const std::string &from, const std::string &to, bool error = false) {
    lp::Sdp sdp;
    sdp.set_type(type);
    sdp.set_fromuser(from);
    sdp.set_touser(to);
    sdp.set_data("text");
    sdp.set_error(error);
    client->onSdp(sdp);
  }

  std::shared_ptr<FakeParticipant> local, connectedPeer, unconnectedPeer, waitingPeer;
};

// The same index means different things by mode: 255 is everybody when unreliable and nobody when
// reliable. A send to the local player, to a member that is not connected or to an unknown index
// is dropped.
TEST_F(LobbyRoom, GameDataReachesOnlyConnectedRemoteMembers) {
  using multiplayer::detail::Reliable;
  using multiplayer::detail::Unreliable;
  struct Case {
    int mode;
    std::uint8_t index;
    std::vector<std::string> toPeer2;
  } cases[] = {
      {Unreliable, 255, {"unreliable x"}}, // everybody: only the connected remote member
      {Reliable, 255, {}},                 // 255 names nobody on the reliable channel
      {Unreliable, 1, {}},
      {Reliable, 1, {}}, // the local player
      {Reliable, 2, {"reliable x"}},
      {Unreliable, 2, {"unreliable x"}},
      {7, 2, {"reliable x"}}, // any other mode is reliable
      {Reliable, 3, {}},
      {Unreliable, 4, {}},
      {Reliable, 9, {}},
  };
  const std::vector<std::uint8_t> bytes{'x'};
  for (const Case &c : cases) {
    // The fake's calls pile up over the cases, so only those after this position belong to the
    // current one. Comparing the whole tail also catches a message sent twice.
    const std::size_t before = connectedPeer->calls().size();
    client->send(c.mode, bytes, c.index);
    const auto calls = connectedPeer->calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()), c.toPeer2)
        << "mode " << c.mode << " index " << unsigned(c.index);
  }
  // These cover all the cases together, including the sends to everybody, which must pass over the
  // local player and the two members that are not connected.
  EXPECT_TRUE(sentBy(*local).empty());
  EXPECT_TRUE(sentBy(*unconnectedPeer).empty());
  EXPECT_TRUE(sentBy(*waitingPeer).empty());
}

// Index 4 is a member still connecting and index 9 is no member at all; both simply read as not
// open.
TEST_F(LobbyRoom, OpenMembersAreTheConnectedOnes) {
  EXPECT_TRUE(client->isParticipantOpen(1)) << "the local player from the start";
  EXPECT_TRUE(client->isParticipantOpen(2));
  EXPECT_FALSE(client->isParticipantOpen(4));
  EXPECT_FALSE(client->isParticipantOpen(9));
}

TEST_F(LobbyRoom, ReceivedSignallingReachesTheSendersConnection) {
  // Uids are matched up to a NUL: the last case passes 11 bytes, "peer-4", a NUL and "tail", and
  // still finds member 4. The explicit length is needed, as a plain literal would end at the NUL.
  struct Case {
    lp::Sdp::Type type;
    std::string from, to;
    bool error;
    std::string applied; // on peer-4's connection
    std::string record;
    int level;
  } cases[] = {
      {lp::Sdp::Offer, "peer-4", "self-1", false, "offer text", "Multiplayer: Got remote offer from 4 to 1",
       core::LOG_DEBUG},
      {lp::Sdp::Answer, "peer-4", "self-1", false, "answer text", "Multiplayer: Got remote answer from 4 to 1",
       core::LOG_DEBUG},
      {lp::Sdp::Candidate, "peer-4", "self-1", false, "candidate text", "Multiplayer: Got remote candidate from 4 to 1",
       core::LOG_DEBUG},
      {lp::Sdp::Offer, "peer-4", "peer-2", false, "", "Multiplayer: Sdp not addressed to this player", core::LOG_ERROR},
      {lp::Sdp::Answer, "peer-4", "", false, "", "Multiplayer: Sdp not addressed to this player", core::LOG_ERROR},
      {lp::Sdp::Answer, "peer-4", "peer-9", true, "", "Multiplayer: Transmit SDP error for 'peer-9...'",
       core::LOG_ERROR},
      {lp::Sdp::Offer, "ghost", "self-1", false, "", "Multiplayer: No participant index found with uid == 'ghost...'",
       core::LOG_ERROR},
      {lp::Sdp::Offer, std::string("peer-4\0tail", 11), "self-1", false, "offer text",
       "Multiplayer: Got remote offer from 4 to 1", core::LOG_DEBUG},
  };
  // An Sdp with its error flag set is reported as a failed transmission naming its addressee,
  // although that addressee is not this player either. As with the other refused cases, nothing
  // reaches peer-4's connection.
  for (const Case &c : cases) {
    log.clear();
    const std::size_t before = waitingPeer->calls().size();
    deliverSdp(c.type, c.from, c.to, c.error);
    const auto calls = waitingPeer->calls();
    const std::vector<std::string> applied(calls.begin() + before, calls.end());
    EXPECT_EQ(applied, c.applied.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.applied})
        << c.record;
    EXPECT_EQ(log.countPrefix(c.record, c.level), 1) << log.text();
  }
}

// Peer 3 is a known member, so the sender lookup succeeds and the record is written; the missing
// connection stops the answer only after that.
TEST_F(LobbyRoom, SignallingForAMemberWithoutConnectionIsOnlyLogged) {
  deliverSdp(lp::Sdp::Answer, "peer-3", "self-1");
  EXPECT_TRUE(log.hasPrefix("Multiplayer: Got remote answer from 3 to 1", core::LOG_DEBUG));
  EXPECT_TRUE(unconnectedPeer->calls().empty());
}

TEST_F(LobbyRoom, ClosingAMemberEndsInItsLeave) {
  client->closeParticipant(9);
  EXPECT_FALSE(log.has("onLeave")) << "an unknown index does nothing";
  client->closeParticipant(4);
  // The close must be the member's last call, and the leave has already run when closeParticipant
  // returns, since the records below are read without waiting.
  EXPECT_EQ(waitingPeer->calls().back(), "close drop");
  EXPECT_TRUE(log.has("Multiplayer: onLeave(4)"));
  EXPECT_TRUE(log.has("Multiplayer: Left user with index:4")) << "the session forgets it";
  EXPECT_EQ(registry.getInt("temp.multiplayer.room.users.count", 0), 3);
  EXPECT_EQ(client->hostIndex(), 1) << "not the host";
  EXPECT_FALSE(log.has("Host changed"));
}

// With leavers 2 and then 1, members 3 and 4 remain and 3 becomes host. A started game hears the
// old and new index, down to "host 4 255" for the last; before the start each new host gives
// "opened 0" and an empty room gives nothing, hence three events for four leaves.
TEST_F(LobbyRoom, TheHostLeavingMakesTheLowestPresentIndexHost) {
  struct Case {
    bool started;
    std::vector<std::uint8_t> leaving; // in this order, the host first
    std::uint8_t newHost;
    std::vector<std::string> heard;
  } cases[] = {
      {false, {1}, 2, {"opened 0"}},
      {true, {1}, 2, {"host 1 2"}},
      {false, {2, 1}, 3, {"opened 0"}}, // a member that left is no candidate
      // Each host in turn names the next; when the last leaves there is none and nobody is told.
      {false, {1, 2, 3, 4}, 255, {"opened 0", "opened 0", "opened 0"}},
      {true, {1, 2, 3, 4}, 255, {"host 1 2", "host 2 3", "host 3 4", "host 4 255"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("started " + std::to_string(c.started) + " leaving " + std::to_string(c.leaving.size()));
    // Earlier cases have closed members, so each one starts again from the full room with host 1.
    makeRoom();
    client->started = c.started;
    // The listener keeps its events over all the cases; comparing from here on leaves only those
    // of this case.
    const std::size_t heardBefore = listener.events().size();
    for (std::uint8_t index : c.leaving)
      client->closeParticipant(index);
    EXPECT_EQ(client->hostIndex(), c.newHost);
    const auto events = listener.events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + heardBefore, events.end()), c.heard);
    EXPECT_EQ(registry.getInt("temp.multiplayer.room.users.count", 0), 4 - int(c.leaving.size()));
  }
}

TEST_F(LobbyRoom, JoinsAndPeerErrorsReachTheSession) {
  // Peer 4 was still connecting when the room was made, so this is its first join, and it comes in
  // through the fake connection and not by a direct call to the client.
  waitingPeer->join();
  EXPECT_TRUE(log.has("Multiplayer: onJoin(4)"));
  EXPECT_TRUE(log.has("Multiplayer: connected unknown user with index: 4")) << log.text();
  client->roomAccepted = true;
  client->onError("peer-4");
  EXPECT_FALSE(client->roomAccepted) << "an accepted invitation ends with the failed connection";
  EXPECT_EQ(log.countPrefix("Multiplayer: P2P init error for 'peer-4...'", core::LOG_ERROR), 1);
  EXPECT_EQ(listener.events().back(), "error 128");
}

} // namespace
} // namespace lobby_test
