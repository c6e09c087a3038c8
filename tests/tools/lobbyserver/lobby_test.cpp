// The lobby face: player ids, a room gathered from two players, the signalling relay, plain
// answers, and the connections it refuses.
#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>

#include "client.h"
#include "lobbyserver/frames.h"
#include "lobbyserver/server.h"
#include "multiplayer/lobby/protocol/create_room.pb.h"
#include "multiplayer/lobby/protocol/join_room_status.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/query_sequences.pb.h"
#include "multiplayer/lobby/protocol/ready_room.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/sequences.pb.h"

namespace {

namespace lp = multiplayer::lobby::protocol;
using ix::WebSocketMessageType;
using lobbytest::Client;
using lobbytest::lobbyHeaders;

// Runs the lobby server inside the test process, connects real WebSocket clients to it and checks
// both ends: the messages each client received and the frames the server recorded for each
// connection. Clients send protocol messages packed by frame(), and received() waits for an answer
// by its index and unpacks it. The indexes count everything a client has been sent, beginning with
// the Player greeting at 0, so an added or dropped message shifts all later ones. Where the order
// between two clients matters, the tests wait on the server's record before the second one acts.
struct LobbyServer {
  lobbytest::Folder folder;
  // The folder stands above the server so that it exists before the server starts and is removed
  // only after the server is gone.
  lobbyserver::Server server{{folder.path.string(), lobbyserver::Face::Lobby}};
  std::unique_ptr<Client> connect(const std::string &uid = "") {
    return std::make_unique<Client>(server.url(), server.caFile(), lobbyHeaders(uid));
  }
};

// The i-th message a client received, unpacked as M; fails the test when it is another type.
template <class M>
M received(Client &client, size_t i) {
  // Index i needs i + 1 messages. The checks are EXPECT because ASSERT returns without a value,
  // which a function returning M cannot do.
  EXPECT_TRUE(client.waitMessages(i + 1));
  google::protobuf::Any any;
  M message;
  EXPECT_TRUE(any.ParseFromString(client.message(i)));
  EXPECT_TRUE(any.UnpackTo(&message)) << any.type_url();
  return message;
}

TEST(LobbyServerLobby, NewPlayersGetFreshIdsAndKnownOnesTheirRecord) {
  LobbyServer s;
  // One after the other, so that the server's connection 0 is a.
  auto a = s.connect();
  lp::Player pa = received<lp::Player>(*a, 0);
  auto b = s.connect();
  lp::Player pb = received<lp::Player>(*b, 0);
  EXPECT_FALSE(pa.uid().empty());
  EXPECT_NE(pa.uid(), pb.uid());
  EXPECT_TRUE(pa.online());

  lp::Player nick;
  nick.set_ninckname("Ada");
  ASSERT_TRUE(a->ws->sendBinary(lobbyserver::frame(nick)).success);
  // The nickname must have reached the server before the connection is dropped, or the record
  // found on return might still lack it.
  ASSERT_TRUE(s.server.waitFor([](auto &all) { return all.size() == 2 && all[0].frames.size() == 1; }));
  // Destroying the client stops its socket, so the player is away when the same id connects again.
  a.reset();
  auto again = s.connect(pa.uid());
  lp::Player back = received<lp::Player>(*again, 0);
  EXPECT_EQ(back.uid(), pa.uid());
  EXPECT_EQ(back.ninckname(), "Ada");
  // The returning player is the third connection and so has index 2: an ended connection keeps its
  // entry, and the list is by connection, not by player.
  EXPECT_EQ(s.server.connections().at(2).uid, pa.uid());
}

TEST(LobbyServerLobby, TwoPlayersGatherIntoOneRoomAndSignalEachOther) {
  LobbyServer s;
  auto a = s.connect();
  const std::string ua = received<lp::Player>(*a, 0).uid();
  auto b = s.connect();
  const std::string ub = received<lp::Player>(*b, 0).uid();

  lp::CreateRoom create;
  // With both limits at 2, the room is complete as soon as the second player asks for one.
  create.set_minplayers(2);
  create.set_maxplayers(2);
  ASSERT_TRUE(a->ws->sendBinary(lobbyserver::frame(create)).success);
  // Frames on two sockets have no order between them. Waiting for a's request makes a the first
  // user, the host and the originator that the checks below expect.
  ASSERT_TRUE(s.server.waitFor([](auto &all) { return all.at(0).frames.size() == 1; }));
  ASSERT_TRUE(b->ws->sendBinary(lobbyserver::frame(create)).success);

  ASSERT_TRUE(a->waitMessages(2));
  ASSERT_TRUE(b->waitMessages(2));
  EXPECT_EQ(a->message(1), b->message(1)); // the same Room to both
  lp::Room room = received<lp::Room>(*a, 1);
  ASSERT_EQ(room.users_size(), 2);
  EXPECT_EQ(room.users(0).uid(), ua);
  EXPECT_EQ(room.users(1).uid(), ub);
  ASSERT_EQ(room.indexes_size(), 2);
  EXPECT_EQ(room.indexes(0), 0u);
  EXPECT_EQ(room.indexes(1), 1u);
  EXPECT_EQ(room.hostindex(), 0u);
  // This is the place of b in the user list, as b joined last.
  EXPECT_EQ(room.lastjoined(), 1);
  EXPECT_EQ(room.originatorid(), ua);
  EXPECT_FALSE(room.roomid().empty());

  lp::Sdp offer;
  offer.set_type(lp::Sdp::Offer);
  offer.set_touser(ub);
  // The false sender is deliberate: the relay has to replace it with the id of the connection that
  // sent the offer.
  offer.set_fromuser("someone-else");
  offer.set_data("v=0");
  ASSERT_TRUE(a->ws->sendBinary(lobbyserver::frame(offer)).success);
  lp::Sdp got = received<lp::Sdp>(*b, 2);
  EXPECT_EQ(got.fromuser(), ua);
  EXPECT_EQ(got.touser(), ub);
  EXPECT_EQ(got.data(), "v=0");
  EXPECT_FALSE(got.error());

  // Signalling for nobody comes back marked as failed.
  offer.set_touser("nobody");
  ASSERT_TRUE(a->ws->sendBinary(lobbyserver::frame(offer)).success);
  // This is index 2 for a as well, after the Player and the Room, which also shows that the offer
  // to b was not echoed to its sender.
  lp::Sdp bounced = received<lp::Sdp>(*a, 2);
  EXPECT_TRUE(bounced.error());
  EXPECT_EQ(bounced.touser(), "nobody");

  // Ready goes to every member as a join status; sequences are answered with a time to live.
  ASSERT_TRUE(b->ws->sendBinary(lobbyserver::frame(lp::ReadyRoom())).success);
  lp::JoinRoomStatus status = received<lp::JoinRoomStatus>(*a, 3);
  EXPECT_EQ(status.playeruid(), ub);
  EXPECT_TRUE(status.accepted());
  lp::QuerySequences query;
  query.add_name("wave");
  ASSERT_TRUE(b->ws->sendBinary(lobbyserver::frame(query)).success);
  // For b, 0 is the Player, 1 the Room, 2 the offer and 3 its own join status, so the answer comes
  // at 4.
  lp::Sequences values = received<lp::Sequences>(*b, 4);
  ASSERT_EQ(values.values_size(), 1);
  EXPECT_EQ(values.values(0).name(), "wave");
  EXPECT_GT(values.values(0).mstolive(), 0u);
}

// A member whose connection drops is named to the others, unless the notices are off: then the next
// thing the survivor hears is the answer to its own next request.
TEST(LobbyServerLobby, ADroppedMemberIsNamedToTheOthersUnlessNoticesAreOff) {
  for (const bool notices : {true, false}) {
    SCOPED_TRACE(notices ? "notices on" : "notices off");
    lobbytest::Folder folder;
    // The server is set up here by hand because the shared helper leaves the options for notices
    // at their default.
    lobbyserver::Options options{folder.path.string(), lobbyserver::Face::Lobby};
    options.leaveNotices = notices;
    lobbyserver::Server server(options);
    auto a = std::make_unique<Client>(server.url(), server.caFile(), lobbyHeaders(""));
    received<lp::Player>(*a, 0);
    auto b = std::make_unique<Client>(server.url(), server.caFile(), lobbyHeaders(""));
    const std::string ub = received<lp::Player>(*b, 0).uid();
    lp::CreateRoom create;
    create.set_minplayers(2);
    create.set_maxplayers(2);
    ASSERT_TRUE(a->ws->sendBinary(lobbyserver::frame(create)).success);
    ASSERT_TRUE(server.waitFor([](auto &all) { return all.at(0).frames.size() == 1; }));
    ASSERT_TRUE(b->ws->sendBinary(lobbyserver::frame(create)).success);
    const lp::Room room = received<lp::Room>(*a, 1);
    ASSERT_EQ(room.users_size(), 2);

    b.reset();
    // Once the server has noted the end of b, a's next request follows the drop, so a notice comes
    // ahead of the answer to it.
    ASSERT_TRUE(server.waitFor([](auto &all) { return all.at(1).ended; }));
    lp::QuerySequences query;
    query.add_name("wave");
    ASSERT_TRUE(a->ws->sendBinary(lobbyserver::frame(query)).success);
    // Messages 0 and 1 were the Player and the Room. With notices on, LeaveRoom takes 2 and the
    // answer moves to 3; with them off, finding the answer at 2 shows that nothing was sent before
    // it.
    size_t next = 2;
    if (notices) {
      const lp::LeaveRoom left = received<lp::LeaveRoom>(*a, next++);
      EXPECT_EQ(left.userid(), ub);
      EXPECT_EQ(left.roomid(), room.roomid());
    }
    EXPECT_EQ(received<lp::Sequences>(*a, next).values_size(), 1);
  }
}

TEST(LobbyServerLobby, UnparsableAndOversizedFramesCloseTheConnection) {
  struct Case {
    const char *name;
    std::string frame;
    int code;
  };
  // The last payload alone has 1 << 20 = 1,048,576 bytes, so the type name and framing around it
  // push the frame over a mebibyte. In the WebSocket standard, 1008 stands for a policy violation
  // and 1009 for a message that is too big.
  const Case cases[] = {
      {"not an Any", lobbyserver::garbageFrame(), 1008},
      {"a CreateRoom whose value does not parse",
       lobbyserver::frame("type.googleapis.com/multiplayer.lobby.protocol.CreateRoom", std::string("\x1A\x09", 2)),
       1008},
      {"over a mebibyte",
       lobbyserver::frame("type.googleapis.com/multiplayer.lobby.protocol.SessionData", std::string(1 << 20, 'x')),
       1009},
  };
  LobbyServer s;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a connection of its own, since the server closes the one that sent the
    // frame.
    auto client = s.connect();
    // The greeting shows that the connection is fully open before the bad frame goes out.
    ASSERT_TRUE(client->waitMessages(1));
    ASSERT_TRUE(client->ws->sendBinary(c.frame).success);
    ASSERT_TRUE(client->events.waitEnd());
    auto close = client->events.ofType(WebSocketMessageType::Close);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].close.code, c.code);
  }
  // A type the lobby does not know is taken without an answer and the connection stays.
  auto client = s.connect();
  ASSERT_TRUE(client->waitMessages(1));
  ASSERT_TRUE(client->ws->sendBinary(lobbyserver::unknownTypeFrame()).success);
  // The known request acts as a marker: its answer can arrive as the second message only if the
  // unknown frame before it left the connection open.
  ASSERT_TRUE(client->ws->sendBinary(lobbyserver::frame(lp::QuerySequences())).success);
  EXPECT_TRUE(client->waitMessages(2));
  EXPECT_TRUE(client->events.ofType(WebSocketMessageType::Close).empty());
}

} // namespace
