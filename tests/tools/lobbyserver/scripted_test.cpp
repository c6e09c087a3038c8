// The scripted face: refused upgrades, recorded headers and frames, frames sent on request,
// normal and abrupt closes, and a client that trusts another authority.
#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>

#include <fstream>

#include "client.h"
#include "lobbyserver/frames.h"
#include "lobbyserver/server.h"
#include "multiplayer/lobby/protocol/create_room.pb.h"
#include "multiplayer/lobby/protocol/ready_room.pb.h"
#include "multiplayer/lobby/protocol/room.pb.h"

namespace {

namespace lp = multiplayer::lobby::protocol;
using ix::WebSocketMessageType;
using lobbyserver::Connection;
using lobbytest::Client;
using lobbytest::lobbyHeaders;

struct ScriptedServer {
  lobbytest::Folder folder;
  lobbyserver::Server server{{folder.path.string(), lobbyserver::Face::Scripted}};
};

TEST(LobbyServerScripted, WritesItsAuthorityIntoTheFolder) {
  ScriptedServer s;
  EXPECT_EQ(s.server.caFile(), (s.folder.path / "ssl" / "cacert.pem").string());
  std::ifstream in(s.server.caFile());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}

TEST(LobbyServerScripted, RefusedUpgradesReachTheClientWithTheirStatus) {
  ScriptedServer s;
  for (int status : {401, 403, 406, 500}) {
    SCOPED_TRACE(status);
    s.server.refuseUpgrades(status);
    Client client(s.server.url(), s.server.caFile(), lobbyHeaders("p1"));
    ASSERT_TRUE(client.events.waitEnd());
    auto errors = client.events.ofType(WebSocketMessageType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error.http_status, status);
    EXPECT_TRUE(client.events.ofType(WebSocketMessageType::Open).empty());
  }
  auto seen = s.server.connections();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].refusedWith, 500);
  EXPECT_FALSE(seen[3].open);
  EXPECT_EQ(seen[3].headers["x-player-uid"], "p1");
}

TEST(LobbyServerScripted, RecordsHeadersAndFramesAndSendsWhatItIsGiven) {
  ScriptedServer s;
  Client client(s.server.url() + "lobby", s.server.caFile(), lobbyHeaders(""));
  ASSERT_TRUE(client.opened());

  lp::CreateRoom create;
  create.set_minplayers(2);
  const std::vector<std::string> sent = {lobbyserver::frame(lp::ReadyRoom()), lobbyserver::frame(create)};
  for (const auto &f : sent)
    ASSERT_TRUE(client.ws->sendBinary(f).success);
  ASSERT_TRUE(s.server.waitFor([](auto &all) { return all.size() == 1 && all[0].frames.size() == 2; }));
  Connection seen = s.server.connections().at(0);
  EXPECT_EQ(seen.target, "/lobby");
  EXPECT_EQ(seen.headers["x-game-id"], "korvane-test");
  EXPECT_EQ(seen.headers["x-platform"], "linux");
  EXPECT_EQ(seen.headers["x-api-version"], "3");
  ASSERT_EQ(seen.headers.count("x-player-uid"), 1u);
  EXPECT_EQ(seen.headers["x-player-uid"], "");
  EXPECT_EQ(seen.frames, sent);
  EXPECT_TRUE(seen.uid.empty()); // the scripted face plays no lobby

  lp::Room room;
  room.set_roomid("r1");
  const std::vector<std::string> given = {lobbyserver::frame(room), lobbyserver::garbageFrame(),
                                          lobbyserver::unknownTypeFrame(), lobbyserver::brokenRoomFrame()};
  for (const auto &f : given)
    s.server.send(0, f);
  ASSERT_TRUE(client.waitMessages(given.size()));
  for (size_t i = 0; i < given.size(); ++i) {
    auto m = client.events.ofType(WebSocketMessageType::Message).at(i);
    EXPECT_EQ(m.str, given[i]) << i;
    EXPECT_TRUE(m.binary);
  }
  // The broken Room is a good Any whose value does not parse.
  google::protobuf::Any any;
  ASSERT_TRUE(any.ParseFromString(given[3]));
  EXPECT_FALSE(any.UnpackTo(&room));
  EXPECT_FALSE(any.ParseFromString(given[1]));

  s.server.close(0, false);
  ASSERT_TRUE(client.events.waitEnd());
  auto close = client.events.ofType(WebSocketMessageType::Close).at(0);
  EXPECT_EQ(close.close.code, 1000);
  EXPECT_TRUE(close.close.remote);
}

TEST(LobbyServerScripted, AbruptCloseCutsTheConnection) {
  ScriptedServer s;
  Client client(s.server.url(), s.server.caFile(), lobbyHeaders("p"));
  ASSERT_TRUE(client.opened());
  s.server.close(0, true);
  ASSERT_TRUE(client.events.waitEnd());
  auto close = client.events.ofType(WebSocketMessageType::Close).at(0);
  EXPECT_EQ(close.close.code, ix::WebSocketCloseConstants::kAbnormalCloseCode);
  EXPECT_TRUE(s.server.waitFor([](auto &all) { return all.at(0).ended; }));
}

// A connection cut while a long frame is still being written (as when a game is killed mid-session):
// the frame stays until its write has finished, and the server serves on.
TEST(LobbyServerScripted, AbruptCloseWhileAFrameIsBeingWritten) {
  ScriptedServer s;
  {
    Client cut(s.server.url(), s.server.caFile(), lobbyHeaders("p"));
    ASSERT_TRUE(cut.opened());
    s.server.send(0, std::string(std::size_t(4) << 20, 'x'));
    s.server.close(0, true);
    ASSERT_TRUE(s.server.waitFor([](auto &all) { return all.at(0).ended; }));
  }
  // The cut write's completion is handled before a later connection is served.
  Client next(s.server.url(), s.server.caFile(), lobbyHeaders("q"));
  ASSERT_TRUE(next.opened());
  // The client may see the upgrade before the server has taken the connection as open, and a frame
  // sent before that is dropped.
  ASSERT_TRUE(s.server.waitFor([](auto &all) { return all.size() == 2 && all[1].open; }));
  s.server.send(1, "after");
  ASSERT_TRUE(next.waitMessages(1));
  EXPECT_EQ(next.message(0), "after");
}

TEST(LobbyServerScripted, AClientTrustingAnotherAuthorityNeverOpens) {
  ScriptedServer s;
  const auto other = s.folder.path / "other.pem";
  std::ofstream(other) << s.server.otherAuthorityPem();
  Client client(s.server.url(), other.string(), lobbyHeaders(""));
  ASSERT_TRUE(client.events.waitEnd());
  EXPECT_EQ(client.events.ofType(WebSocketMessageType::Error).size(), 1u);
  EXPECT_EQ(client.events.ofType(WebSocketMessageType::Error).at(0).error.http_status, 0);
  EXPECT_TRUE(client.events.ofType(WebSocketMessageType::Open).empty());
  EXPECT_TRUE(s.server.waitFor([](auto &all) { return all.size() == 1 && all[0].ended; }));
  EXPECT_FALSE(s.server.connections().at(0).open);
}

} // namespace
