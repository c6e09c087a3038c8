// The lobby client against the test lobby server: handshake headers, refused upgrades, closes,
// received frames, the signalling it relays, and its destruction amid traffic.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "lobbyserver/frames.h"
#include "multiplayer/lobby/lobby_server_fixture.h"
#include "multiplayer/lobby/send_buffers.h"
#include "multiplayer/lobby/protocol/query_sequences.pb.h"
#include "multiplayer/lobby/protocol/ready_room.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/protocol/sdp.pb.h"
#include "multiplayer/lobby/protocol/self_status.pb.h"

#include <google/protobuf/any.pb.h>

namespace lobby_test {
namespace {

namespace lp = multiplayer::lobby::protocol;

// The registry and the configuration keep their values between cases. The version falls back to 0
// with neither set, takes the setting when only that exists, and prefers the configured value when
// both do.
TEST_F(LobbyServerTest, TheHandshakeCarriesTheFourHeaders) {
  struct Case {
    const char *id;
    const char *versionSetting; // null: none
    const char *versionConfigured;
    const char *expectedVersion;
  } cases[] = {
      {"player-0123456789", nullptr, nullptr, "0"},
      {"", "7", nullptr, "7"},
      {"player-2", "7", "9", "9"},
  };
  // Counts the connections made so far, which is the index of the current one at the server, since
  // each case opens exactly one.
  std::size_t n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    if (c.versionSetting)
      registry.setString("temp.multiplayer.version", c.versionSetting);
    if (c.versionConfigured)
      configuration.setString("multiplayer", "protocolVersion", c.versionConfigured);
    log.clear();
    connectAs(c.id);
    // A copy, so looking up headers with [] below cannot change the server's own record.
    lobbyserver::Connection seen = server.connections().at(n);
    EXPECT_EQ(seen.headers["x-game-id"], "korvane-test");
    EXPECT_EQ(seen.headers["x-platform"], "win");
    EXPECT_EQ(seen.headers["x-api-version"], c.expectedVersion);
    // Presence is checked first because [] would create a missing header as an empty string, and
    // that would pass as the empty id of the second case.
    ASSERT_EQ(seen.headers.count("x-player-uid"), 1u);
    EXPECT_EQ(seen.headers["x-player-uid"], c.id);
    EXPECT_TRUE(log.has("Multiplayer: connect to lobby with '" + std::string(c.id).substr(0, 6) + "...'"))
        << log.text();
    EXPECT_FALSE(log.has(std::string("'") + c.id + "'") && *c.id) << "the id is not logged whole";
    EXPECT_TRUE(log.waitFor("Multiplayer: Lobby connection opened").size());
    // With an empty id the socket is open but the lobby is not, as the client has no self id yet.
    EXPECT_EQ(client->isLobbyOpen(), *c.id != 0) << "a new player waits for its id";
    if (*c.id) {
      client->disconnectFromLobby();
    } else {
      // For the client without an id this only logs that there is no connection and leaves the
      // socket up, so the server has to end it.
      client->disconnectFromLobby();
      EXPECT_TRUE(log.has("Multiplayer: No lobby connection available"));
      server.close(n, false);
    }
    // The next case must not start while this connection is up, because connecting then is refused
    // as already opened.
    ASSERT_TRUE(waitUntil([&] { return !client->isLobbyConnected(); }));
    ++n;
  }
}

// The last connection's end reported after the next connection was asked for (the socket reads
// closed before its close is handled): that report empties the old connection's id, never the one
// the new connection opens with.
TEST_F(LobbyServerTest, ALateEndOfTheLastConnectionLeavesTheNextItsId) {
  // The hold stops the client's handling of the close, which stretches the moment between the
  // socket reading closed and its end being reported.
  client->socketEventHold = &socketCloseHold;
  Hold &ending = socketCloseHold;
  connectAs("player-1");
  server.close(0, false);
  // Without this wait the old end might be handled before the next connect is asked for, and the
  // order under test would not occur.
  ASSERT_TRUE(ending.waitHeld());
  ASSERT_FALSE(client->isLobbyConnected());
  log.clear();
  {
    // The held end goes on once the new connection has taken its id.
    AtLogLine connecting("Multiplayer: connect to lobby with", [&] { ending.release(); });
    // Writing the connect record releases the held end, so the old report arrives while the new
    // connection is already being made.
    client->connectToLobby();
  }
  ASSERT_TRUE(connections(2, true));
  EXPECT_TRUE(log.waitFor("Multiplayer: Lobby connection opened").size());
  EXPECT_TRUE(client->isLobbyOpen());
  // Had the late report emptied the id of the new connection, this would be blank and the lobby
  // would not be open.
  EXPECT_EQ(client->selfData(), "player-1");
  EXPECT_TRUE(log.has("Multiplayer: unexpected Lobby connection closed")) << "the old end was reported";
  client->disconnectFromLobby();
}

// The setting names a different address from the test server's, so a connection counted by the
// server shows that the configured url was used.
TEST_F(LobbyServerTest, TheConfiguredUrlBeatsTheSetting) {
  registry.setString("temp.lobby.uri", "wss://127.0.0.1:1/");
  configuration.setString("multiplayer", "url", server.url().c_str());
  connectAs("player-1");
  EXPECT_EQ(server.connections().size(), 1u);
}

// The second connect is answered with an error record; it neither replaces the open connection nor
// adds another at the server.
TEST_F(LobbyServerTest, ConnectingWhileOpenKeepsTheConnection) {
  connectAs("player-1");
  client->connectToLobby();
  EXPECT_EQ(log.countPrefix("Multiplayer: Connection already opened", core::LOG_ERROR), 1);
  EXPECT_TRUE(client->isLobbyOpen());
  client->disconnectFromLobby();
  EXPECT_EQ(server.connections().size(), 1u);
}

// 401, 403 and 406 each have an error of their own, while the 500 comes out as 201. The HTTP
// status itself goes only into the log record.
TEST_F(LobbyServerTest, RefusalsReachTheSessionAsTheirErrors) {
  struct Case {
    int status;
    std::string error;
  } cases[] = {{401, "error 205"}, {403, "error 204"}, {406, "error 206"}, {500, "error 201"}};
  registry.setString("self.multiplayer.player-id", "player-1");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    server.refuseUpgrades(c.status);
    log.clear();
    client->connectToLobby();
    ASSERT_TRUE(heard(listener, c.error));
    const std::string record = log.waitFor("Multiplayer: Lobby connection error: ");
    EXPECT_NE(record.find(", HTTP status == " + std::to_string(c.status)), std::string::npos) << record;
    // The error can be heard before the attempt has fully ended; the next case must not ask to
    // connect while this one still counts as connecting.
    ASSERT_TRUE(waitUntil([&] { return !client->isLobbyConnecting(); }));
  }
}

TEST_F(LobbyServerTest, AServerCloseIsAnErrorAndOursIsNot) {
  connectAs("player-1");
  client->disconnectFromLobby();
  EXPECT_TRUE(log.has("Multiplayer: Disconnect from lobby..."));
  EXPECT_FALSE(client->isLobbyConnected());
  EXPECT_TRUE(listener.events().empty()) << "our own close is no error";
  for (bool abrupt : {false, true}) {
    SCOPED_TRACE(abrupt);
    log.clear();
    connectAs("player-1");
    // The newest connection is the last in the list. Index 0 is the one the client closed itself,
    // so the two rounds close 1 and 2.
    server.close(server.connections().size() - 1, abrupt);
    ASSERT_TRUE(heard(listener, "error 255"));
    // The listener is not cleared between rounds, so the total is 1 after the plain close and 2
    // after the abrupt one. A close reported twice would exceed it.
    EXPECT_TRUE(waitUntil([&] { return listener.count("error 255") == (abrupt ? 2 : 1); }));
    EXPECT_TRUE(log.has("Multiplayer: unexpected Lobby connection closed"));
    EXPECT_FALSE(client->isLobbyOpen()) << "the self id is forgotten";
    EXPECT_TRUE(client->selfData().empty());
  }
}

TEST_F(LobbyServerTest, AFrameBeyondTheLimitEndsTheConnectionUnread) {
  connectAs("player-1");
  const std::size_t limit = multiplayer::detail::SessionPrivate::FrameLimit;
  // Bytes of 0xff never form a valid field tag, so a frame that reaches the parser leaves a parse
  // error. That record is the proof that a frame of exactly the limit is read.
  server.send(0, std::string(limit, '\xff'));
  EXPECT_FALSE(log.waitFor("Multiplayer: Failed to parse incomming message").empty()) << "the limit is still read";
  EXPECT_TRUE(client->isLobbyOpen());
  // One byte more ends the connection, which the session hears as an unexpected close.
  server.send(0, std::string(limit + 1, '\xff'));
  ASSERT_TRUE(heard(listener, "error 255"));
  EXPECT_TRUE(log.has("Multiplayer: unexpected Lobby connection closed"));
  EXPECT_EQ(log.count("Multiplayer: Failed to parse incomming message"), 1)
      << "the longer frame never reached the parser";
}

TEST_F(LobbyServerTest, BadFramesLeaveTheConnectionOpen) {
  connectAs("player-1");
  lp::SelfStatus status;
  server.send(0, lobbyserver::frame(status));
  server.send(0, lobbyserver::brokenRoomFrame());
  server.send(0, lobbyserver::garbageFrame());
  // Frames are handled in the order they were sent, so once the record of the third one is there,
  // those of the first two can be checked without waiting.
  EXPECT_FALSE(log.waitFor("Multiplayer: Failed to parse incomming message").empty());
  EXPECT_TRUE(
      log.has("Multiplayer: No dispatcher found for type: type.googleapis.com/multiplayer.lobby.protocol.SelfStatus"));
  EXPECT_TRUE(
      log.has("Multiplayer: Error dispatc message with type: type.googleapis.com/multiplayer.lobby.protocol.Room"));
  EXPECT_TRUE(client->isLobbyOpen());
  // A valid frame whose only flaw is an unknown sender. Its record shows that parsing and dispatch
  // still work after the bad frames.
  lp::Sdp sdp;
  sdp.set_fromuser("ghost");
  server.send(0, lobbyserver::frame(sdp));
  EXPECT_FALSE(log.waitFor("No participant index found with uid == 'ghost...'").empty())
      << "later frames are still read";
}

TEST_F(LobbyServerTest, LocalSignallingGoesOutAsSdpToTheMember) {
  connectAs("self-1");
  // Both members must exist, as the records name the indexes 1 and 2 that belong to the two uids.
  member("self-1", 1, true);
  member("peer-2", 2);
  client->onOffer("peer-2", "v=0 offer a=ice-pwd:secret1");
  client->onAnswer("peer-2", "v=0 answer a=ice-pwd:secret2");
  client->onIceCandidate("peer-2", R"({"sdp":"a=candidate:1","sdp_mid":"0"})");
  // The server receives on its own time, so the test waits for three messages and then checks that
  // there are exactly three, in the order they were made.
  ASSERT_TRUE(receivedAtLeast<lp::Sdp>(0, 3));
  const std::vector<lp::Sdp> sent = sdpReceived(0);
  ASSERT_EQ(sent.size(), 3u);
  const lp::Sdp::Type types[] = {lp::Sdp::Offer, lp::Sdp::Answer, lp::Sdp::Candidate};
  const char *texts[] = {"v=0 offer a=ice-pwd:secret1", "v=0 answer a=ice-pwd:secret2",
                         R"({"sdp":"a=candidate:1","sdp_mid":"0"})"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].type(), types[i]);
    EXPECT_EQ(sent[i].fromuser(), "self-1");
    EXPECT_EQ(sent[i].touser(), "peer-2");
    EXPECT_EQ(sent[i].data(), texts[i]);
    EXPECT_FALSE(sent[i].error());
  }
  // The log names the member and the size, never the body: a description holds the ICE password.
  EXPECT_TRUE(log.has("Multiplayer: onOffer('peer-2...', 27 bytes) for 1 to 2"));
  EXPECT_TRUE(log.has("Multiplayer: onAnswer('peer-2...', 28 bytes) for 1 to 2"));
  EXPECT_TRUE(log.has("Multiplayer: onIceCandidate('peer-2...', 37 bytes)"));
  // Fragments of all three bodies: the first two cover the offer and the answer, the last one the
  // candidate.
  for (const char *secret : {"ice-pwd", "secret", "a=candidate"})
    EXPECT_FALSE(log.has(secret)) << secret;
}

TEST_F(LobbyServerTest, ASentBufferReturnsToThePoolOnlyWhenHandedOver) {
  core::detail::SendBufferPool &pool = core::detail::SendBufferPool::instance();
  // The pool is shared by the whole process, so it is emptied to make the idle counts below exact.
  while (pool.idle())
    pool.take();
  EXPECT_FALSE(client->sendLobbyMessage(lp::ReadyRoom())) << "not connected";
  EXPECT_EQ(pool.idle(), 0u) << "the failed send freed its buffer";
  connectAs("player-1");
  // The opening's own status report went through the pool first.
  ASSERT_TRUE(receivedAtLeast<lp::SelfStatus>(0, 1));
  // Emptied again, because the buffer of the status report may be back in the pool and would be
  // counted below.
  while (pool.idle())
    pool.take();
  EXPECT_TRUE(client->sendLobbyMessage(lp::ReadyRoom()));
  EXPECT_EQ(pool.idle(), 1u);
  EXPECT_TRUE(client->sendLobbyMessage(lp::ReadyRoom()));
  // The second send took the idle buffer and gave it back. Had it made a new one, two would be
  // idle now.
  EXPECT_EQ(pool.idle(), 1u) << "the same buffer again";
  // The three frames are the opening's status report and the two ready messages, so frames[1] is
  // the first ready message.
  ASSERT_TRUE(server.waitFor([](auto &all) { return all[0].frames.size() == 3; }));
  EXPECT_EQ(server.connections()[0].frames[1], lobbyserver::frame(lp::ReadyRoom()));
}

TEST_F(LobbyServerTest, TheOpeningAsksForTheSequences) {
  EXPECT_FALSE(client->querySequences({})) << "no name, nothing sent";
  // The names are added before there is a connection; the client keeps them and sends them in one
  // query when it opens.
  client->addSequenceQuery("season");
  client->addSequenceQuery("daily");
  connectAs("player-1");
  ASSERT_TRUE(receivedAtLeast<lp::QuerySequences>(0, 1));
  const lp::QuerySequences query = received<lp::QuerySequences>(0)[0];
  std::vector<std::string> names(query.name().begin(), query.name().end());
  // Sorted so that the test does not depend on the order in which the client lists the names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"daily", "season"}));
}

TEST_F(LobbyServerTest, DestructionWhileConnectedIsQuiet) {
  connectAs("player-1");
  endSession();
  // The server must see the connection end, so destroying the session closes the socket and does
  // not just abandon it.
  EXPECT_TRUE(server.waitFor([](auto &all) { return all[0].ended; }));
  EXPECT_FALSE(log.has("Multiplayer: unexpected Lobby connection closed")) << "our own close";
  EXPECT_EQ(peers->deinitialized, 1);
}

TEST_F(LobbyServerTest, DestructionAmidALateClose) {
  for (bool abrupt : {false, true}) {
    SCOPED_TRACE(abrupt);
    connectAs("player-1");
    server.close(server.connections().size() - 1, abrupt);
    // Deliberately not waiting for the client to notice the close: the destruction may meet it
    // before, during or after its handling, and each must work.
    endSession(); // with or without the close read: clean under the sanitizers
    startSession();
  }
}

TEST_F(LobbyServerTest, DestructionWhileTheOpeningIsUnderWay) {
  OpeningHold hold; // outlives the session
  client->openingHold = &hold;
  registry.setString("self.multiplayer.player-id", "player-1");
  client->connectToLobby();
  // Makes sure that the opening has begun and is stopped at the hold; otherwise the session might
  // be destroyed before there was an opening to interrupt.
  ASSERT_TRUE(hold.waitHeld());
  // The opening goes on (it sends the status) while the client is destroyed.
  endSession();
  EXPECT_FALSE(log.has("Multiplayer: unexpected Lobby connection closed")) << "our own close";
  EXPECT_EQ(peers->deinitialized, 1);
}

TEST_F(LobbyServerTest, DestructionDuringSendsFromFourThreads) {
  connectAs("self-1");
  member("self-1", 1, true);
  // The test keeps its reference to the fake, whose growing calls tell it below when traffic is
  // flowing.
  auto peer = member("peer-2", 2);
  peer->join();
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  // Odd threads send to member 2 and even ones to 255, so single and general sends run side by
  // side.
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      while (!stop) {
        session->send(t % 2 ? 2 : 255, session->createPacket(100, t % 2 == 0));
        std::this_thread::yield();
      }
    });
  // Meanwhile this thread adds signalling and direct sends, so the lobby socket and the peer
  // connection are both busy when the client goes.
  for (int i = 0; i < 50; ++i) {
    client->onIceCandidate("peer-2", "candidate " + std::to_string(i));
    client->send(multiplayer::detail::Unreliable, {1, 2, 3}, 255);
  }
  // More than 20 calls show that the sends really reach the peer before the teardown starts.
  ASSERT_TRUE(waitUntil([&] { return peer->calls().size() > 20; }));
  // The session lets go of its lobby client while the threads go on sending through it.
  session->deinitialize();
  // Gives the threads time to go on sending into the session after its client is gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (std::thread &sender : senders)
    sender.join();
  EXPECT_EQ(peers->deinitialized, 1);
  // The 50 candidates each went out as a frame, so signalling sent before the teardown still
  // arrives ahead of the close.
  EXPECT_TRUE(server.waitFor([](auto &all) { return all[0].ended && all[0].frames.size() >= 50; }));
}

} // namespace
} // namespace lobby_test
