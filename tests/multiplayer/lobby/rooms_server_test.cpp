// The lobby client's room requests and invitations against the test lobby server, and two lobby
// clients that gather into one room of the lobby face and connect over real peer connections.
#include "lobbyserver/frames.h"
#include "multiplayer/lobby/lobby_server_fixture.h"
#include "multiplayer/lobby/protocol/create_room.pb.h"
#include "multiplayer/lobby/protocol/friends.pb.h"
#include "multiplayer/lobby/protocol/friendship.pb.h"
#include "multiplayer/lobby/protocol/hit_squad.pb.h"
#include "multiplayer/lobby/protocol/join_room.pb.h"
#include "multiplayer/lobby/protocol/leave_room.pb.h"
#include "multiplayer/lobby/protocol/player.pb.h"
#include "multiplayer/lobby/protocol/rejoin_room.pb.h"
#include "multiplayer/lobby/protocol/session_data.pb.h"
#include "multiplayer/lobby/protocol/specify.room.pb.h"
#include "multiplayer/lobby/protocol/start_room.pb.h"
#include "multiplayer/lobby/protocol/update_room_payload.pb.h"
#include "multiplayer/lobby/webrtc_members.h"
#include "multiplayer/webrtc/webrtc_connectoion.h"

namespace lobby_test {
namespace {

lp::JoinRoom invitation(const std::string &room, const std::string &from, bool random) {
  lp::JoinRoom invite;
  invite.set_roomid(room);
  invite.set_random(random);
  invite.mutable_originator()->set_uid(from);
  invite.mutable_originator()->set_ninckname("Nick " + from);
  lp::KV *item = invite.mutable_originator()->mutable_payload()->add_items();
  item->set_key("level");
  item->set_value("lvl-" + from);
  item = invite.mutable_payload()->add_items();
  item->set_key("map");
  item->set_value("map-" + room);
  return invite;
}

TEST_F(LobbyServerTest, RoomRequestsCarryTheirSettings) {
  EXPECT_FALSE(client->forceStart());
  EXPECT_FALSE(client->uploadRoomPayload());
  EXPECT_EQ(log.count("Multiplayer: No lobby connection available"), 2);
  connectAs("player-1");
  registry.setInt("temp.multiplayer.players.count", 3);
  registry.setString("temp.multiplayer.players.0.uid", "p0");
  registry.setString("temp.multiplayer.players.2.uid", "p2");
  registry.setInt("temp.multiplayer.gathering.timeout", 30);
  registry.setString("temp.multiplayer.room.payload.keys", "gameMode;empty");
  registry.setString("temp.multiplayer.room.payloads.gameMode", "cooperative");
  EXPECT_TRUE(client->open({2, 4, 1}));
  EXPECT_TRUE(client->open({2, 2, 0}));
  EXPECT_FALSE(client->uploadRoomPayload());
  EXPECT_TRUE(log.has("Multiplayer: Room id is empty! Can't update payload."));
  registry.setString("temp.multiplayer.room.id", "room-7");
  EXPECT_TRUE(client->uploadRoomPayload());
  EXPECT_TRUE(client->forceStart());
  EXPECT_TRUE(client->rejoinRoom("room-7"));
  registry.setInt("kept.value", 5);
  registry.setString("temp.multiplayer.session.data.keys", "kept.");
  EXPECT_TRUE(client->uploadSessionData());
  client->sendRoomReady();
  client->sendRoomReady();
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
  client->close();
  client->sendRoomReady();
  ASSERT_TRUE(receivedAtLeast<lp::ReadyRoom>(0, 2)) << "again after the room was left";
  const auto left = received<lp::LeaveRoom>(0);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].userid().empty() && left[0].roomid().empty());
}

TEST_F(LobbyServerTest, InvitationsFindTheirSlotOrAreRejected) {
  enum Setup { NotReady, Accepted, Ready };
  struct Case {
    const char *name;
    Setup setup;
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
  lp::Friends friends;
  friends.add_list()->mutable_player()->set_uid("friend-1");
  client->onFriends(friends);
  lp::HitSquad squad;
  squad.set_uid("sq");
  squad.add_members()->set_uid("mate-1");
  client->onHitSquad(squad);
  std::size_t answers = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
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
    const bool givesWay = c.randomPending && c.slot && std::string(c.slot) == "friend";
    answers += rejected + givesWay;
    ASSERT_TRUE(receivedAtLeast<lp::JoinRoom>(0, answers));
    const auto sent = received<lp::JoinRoom>(0);
    ASSERT_EQ(sent.size(), answers) << "an answer only for a rejection";
    if (rejected || givesWay) {
      const lp::JoinRoom &answer = sent.back();
      EXPECT_FALSE(answer.accepted());
      EXPECT_EQ(answer.roomid(), rejected ? "room-new" : "room-old");
      EXPECT_EQ(answer.originator().uid(), rejected ? c.from : "older");
      EXPECT_TRUE(answer.originator().ninckname().empty() && !answer.has_payload() && !answer.random());
    }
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
    EXPECT_EQ(client->readyForInvitations.load(), std::string(c.slot) != "friend");
  }
}

TEST_F(LobbyServerTest, AnAnswerMovesTheInvitationIntoTheRoomOnlyWhenSent) {
  registry.setString("temp.multiplayer.room.payload.keys", "map;mode");
  registry.setString("temp.player.payload.keys", "level");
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
  EXPECT_EQ(registry.getString("temp.multiplayer.room.originator.payloads.level", ""), STRING("lvl-stranger"));
  for (const char *gone : {"temp.multiplayer.invite.random.room.id", "temp.multiplayer.invite.random.originator.uid",
                           "temp.multiplayer.invite.random.originator.nickname"})
    EXPECT_FALSE(registry.contains(gone)) << gone;
  ASSERT_TRUE(receivedAtLeast<lp::JoinRoom>(0, 1));
  const lp::JoinRoom answer = received<lp::JoinRoom>(0)[0];
  EXPECT_TRUE(answer.accepted());
  EXPECT_EQ(answer.roomid(), "room-f");
  EXPECT_EQ(answer.originator().uid(), "stranger");

  log.clear();
  EXPECT_FALSE(client->roomInviteAnswer(true, true));
  EXPECT_TRUE(log.has("Multiplayer: roomInviteAnswer not sent because invite not found"));

  // A leave for a pending invitation's room cancels it.
  client->readyForInvitations = true;
  client->roomAccepted = false;
  client->onJoinRoom(invitation("room-g", "stranger", true));
  lp::LeaveRoom withdrawn;
  withdrawn.set_roomid("room-g");
  events.clear();
  client->onLeaveRoom(withdrawn);
  EXPECT_EQ(events.events(), std::vector<std::string>{"invitation canceled 0"});
  EXPECT_FALSE(registry.contains("temp.multiplayer.invite.random.room.id"));
}

TEST_F(LobbyServerTest, ASpecifyRoomAnswerNeedsARoomId) {
  connectAs("player-1");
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

// The peer library once for both clients, which would otherwise each start and end it.
class SharedPeers : public multiplayer::detail::PeerParticipantFactory {
public:
  std::shared_ptr<PeerParticipant> create(const std::string &userId, const ParticipantInfo &info,
                                          ParticipantObserver &observer, bool withConnection,
                                          const std::vector<multiplayer::detail::IceServerInfo> &servers) override {
    return real.create(userId, info, observer, withConnection, servers);
  }
  multiplayer::detail::WebRTCParticipantFactory real;
};

TEST(LobbyRoomsOverWebRTC, TwoClientsGatherAndConnect) {
  test::LogCapture log{core::LOG_DEBUG};
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::Configuration configuration;
  const std::string folder = workFolder();
  lobbyserver::Server server{{folder, lobbyserver::Face::Lobby}};
  registry.setString("temp.lobby.uri", server.url().c_str());
  registry.setString("temp.multiplayer.id", "korvane-test");
  webrtc::WebRTCConnection::bindAddress = "127.0.0.1";
  auto peers = std::make_shared<SharedPeers>();
  peers->real.initialize();
  {
    struct Player {
      std::unique_ptr<multiplayer::Session> session;
      multiplayer::detail::SessionPrivate *client = nullptr;
    };
    // Both sessions share one settings store: each connects with its own stored id in turn.
    auto join = [&](const char *id) {
      Player made;
      multiplayer::Session::lobbyFactory = [&](multiplayer::Session &owner) {
        auto lobby = std::make_unique<multiplayer::detail::SessionPrivate>(owner, peers);
        made.client = lobby.get();
        return lobby;
      };
      made.session = std::make_unique<multiplayer::Session>();
      multiplayer::Session::lobbyFactory = nullptr;
      registry.setString("self.multiplayer.player-id", id);
      made.client->connectToLobby();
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
    EXPECT_EQ(alphaIndex + betaIndex, 1);
    EXPECT_EQ(alpha.client->roomIndexOfUser("beta-2"), betaIndex);
    EXPECT_TRUE(alpha.client->isParticipantOpen(std::uint8_t(betaIndex)));
    EXPECT_TRUE(beta.client->isParticipantOpen(std::uint8_t(alphaIndex)));
    EXPECT_EQ(alpha.client->hostIndex(), 0);
    EXPECT_EQ(beta.client->hostIndex(), 0);
    EXPECT_EQ(log.count("Multiplayer: P2P init error"), 0);
    beta.client->close();
    alpha.client->close();
    beta.session.reset();
    alpha.session.reset();
  }
  peers->real.deinitialize();
  webrtc::WebRTCConnection::bindAddress.reset();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(folder) / "ssl", ignored);
}

} // namespace
} // namespace lobby_test
