// Sessions linked in one process through their lobby doubles: a host and two users agree on the start,
// a silent peer times out once. Every session runs its sender thread; deliveries run on them.
#include "multiplayer/session_fixture.h"

namespace multiplayer_test {
namespace {

using multiplayer::Packet;
using multiplayer::Session;
using multiplayer::detail::RoomState;

class Linked : public SessionTest {
protected:
  Linked() : SessionTest() {}

  // Makes the sessions of one room: index 0 hosts; every channel is open.
  void room(int members) {
    for (int i = 0; i < members; ++i)
      sessions.push_back(std::make_unique<Session>());
    for (int i = 0; i < members; ++i) {
      test::FakeLobby &lobby = linked.lobby(std::uint8_t(i));
      lobby.host = 0;
      for (int j = 0; j < members; ++j) {
        sessions[i]->onParticipantJoined({std::uint8_t(j), j == 0, i == j});
        if (i != j)
          lobby.openChannel(std::uint8_t(j));
      }
      sessions[i]->onCreate(std::uint8_t(members));
    }
  }
  std::size_t totalSent() {
    std::size_t n = 0;
    for (std::uint8_t i = 0; i < sessions.size(); ++i)
      n += linked.lobby(i).sent().size();
    return n;
  }
  // One frame: every session's tact, then until every packet it caused has been delivered.
  void frame() {
    fakeNow += 16;
    for (auto &session : sessions)
      session->tact();
    for (std::size_t before = SIZE_MAX; before != totalSent();) {
      before = totalSent();
      for (auto &session : sessions)
        session->waitUntilSent();
    }
  }
  int sentOfKind(std::uint8_t from, std::uint64_t kind, std::uint8_t to) {
    int n = 0;
    for (const auto &sent : linked.lobby(from).sent()) {
      Packet packet;
      n +=
          packet.ParseFromArray(sent.bytes.data(), int(sent.bytes.size())) && packet.kind() == kind && sent.index == to;
    }
    return n;
  }

  // The session's steps the log tells, without the pings and the round trips.
  std::string sessionLines() {
    std::string out;
    for (const std::string &line : log.lines())
      if (line.find("ping") == line.npos && line.find("pong") == line.npos && line.find("round trip") == line.npos)
        out += line + "\n";
    return out;
  }

  // Declared after the fixture's own network (which hands out no lobby once this one is made).
  test::FakeLobbyNetwork linked{true};
  std::vector<std::unique_ptr<Session>> sessions;

  void TearDown() override {
    for (auto &session : sessions)
      session->waitUntilSent();
    sessions.clear();
  }
};

TEST_F(Linked, HostAndTwoUsersStartInOneFrame) {
  room(3);
  for (auto &session : sessions)
    session->localPlayerReady();
  int frames = 0;
  auto started = [&] {
    int n = 0;
    for (auto &session : sessions)
      n += session->roomState() == RoomState::Started;
    return n;
  };
  while (started() == 0 && frames < 1000) {
    frame();
    ++frames;
  }
  ASSERT_LT(frames, 1000) << log.text();
  EXPECT_EQ(started(), 3) << "everyone starts in the frame the first one does";
  EXPECT_EQ(sentOfKind(1, multiplayer::ReadyPacket, 0), 1);
  EXPECT_EQ(sentOfKind(2, multiplayer::ReadyPacket, 0), 1);
  EXPECT_EQ(sentOfKind(0, multiplayer::StartPacket, 1), 1);
  EXPECT_EQ(sentOfKind(0, multiplayer::StartPacket, 2), 1);
  for (int i = 0; i < 100; ++i)
    frame();
  EXPECT_EQ(sentOfKind(1, multiplayer::ReadyPacket, 0), 1) << "ready goes once per host";
  EXPECT_EQ(world.count("multiplayer_session_opened"), 3 + 3) << "joined (0) and started (1) on each";
  for (std::uint8_t i = 0; i < 3; ++i)
    EXPECT_EQ(linked.lobby(i).roomReadies, 1);
}

// A host (0) and a guest (1) meet whatever the order of their steps: the lobby's room coming after
// `openRoom` returned or already while it sends the request (a quick lobby, on its own thread), the data
// channels opening before, between or after the players' readiness, and the guest measuring the host's
// round trip (marking it online) before or after its own readiness.
TEST_F(Linked, TwoPlayersStartWhateverTheOrderOfTheirSteps) {
  enum Step {
    HostOpens,
    GuestOpens,
    HostAnsweredInOpen,
    GuestAnsweredInOpen,
    Channels,
    HostReady,
    GuestReady,
    Measured
  };
  const std::vector<std::vector<Step>> rows = {
      {HostOpens, GuestOpens, Channels, HostReady, GuestReady},
      {HostOpens, GuestOpens, HostReady, GuestReady, Channels},
      {HostOpens, GuestOpens, GuestReady, Channels, HostReady},
      {HostOpens, GuestOpens, HostReady, Channels, Measured, GuestReady},
      {HostOpens, GuestOpens, Channels, Measured, GuestReady, HostReady},
      {HostOpens, HostReady, GuestAnsweredInOpen, GuestReady, Channels},
      {HostOpens, GuestAnsweredInOpen, Channels, Measured, HostReady, GuestReady},
      {HostAnsweredInOpen, GuestAnsweredInOpen, Channels, HostReady, GuestReady},
  };
  // The room as the lobby client reports it: the count, then the members in index order.
  const auto roomCame = [this](std::uint8_t at) {
    linked.lobby(at).host = 0;
    sessions[at]->onCreate(2);
    for (std::uint8_t j = 0; j < 2; ++j)
      sessions[at]->onParticipantJoined({j, j == 0, j == at});
  };
  const auto opens = [&](std::uint8_t at, bool answeredInOpen) {
    test::FakeLobby &lobby = linked.lobby(at);
    if (answeredInOpen)
      lobby.answerAtOnce = [&roomCame, at] { roomCame(at); };
    sessions[at]->openRoom({2, 2, 0});
    lobby.answerAtOnce = nullptr;
    if (!answeredInOpen)
      roomCame(at);
  };
  for (std::size_t row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    sessions.clear();
    linked.nextIndex = 0;
    for (int i = 0; i < 2; ++i)
      sessions.push_back(std::make_unique<Session>());
    log.clear();
    world.clear();
    for (const Step step : rows[row]) {
      switch (step) {
      case HostOpens: opens(0, false); break;
      case GuestOpens: opens(1, false); break;
      case HostAnsweredInOpen: opens(0, true); break;
      case GuestAnsweredInOpen: opens(1, true); break;
      case Channels:
        for (std::uint8_t at = 0; at < 2; ++at) {
          const std::uint8_t other = std::uint8_t(1 - at);
          linked.lobby(at).openChannel(other);
          sessions[at]->onParticipantConnected({other, other == 0, false});
        }
        break;
      case HostReady: sessions[0]->localPlayerReady(); break;
      case GuestReady: sessions[1]->localPlayerReady(); break;
      case Measured: {
        int frames = 0;
        for (; sessions[1]->onlineRemoteIndexes().empty() && frames < 1000; ++frames)
          frame();
        ASSERT_LT(frames, 1000) << "the guest measures the host";
        break;
      }
      }
    }
    int frames = 0;
    for (; frames < 1000 &&
           (sessions[0]->roomState() != RoomState::Started || sessions[1]->roomState() != RoomState::Started);
         ++frames)
      frame();
    int opened = 0;
    for (const Posted &p : world.posted())
      opened += p.function == "multiplayer_session_opened" && p.arguments.at(0) == "1";
    EXPECT_EQ(opened, 2) << "the started session on both sides\n" << sessionLines();
    EXPECT_EQ(sessions[0]->roomState(), RoomState::Started);
    EXPECT_EQ(sessions[1]->roomState(), RoomState::Started);
    EXPECT_EQ(sentOfKind(1, multiplayer::ReadyPacket, 0), 1);
    for (auto &session : sessions)
      session->waitUntilSent();
  }
}

TEST_F(Linked, ASilentPeerTimesOutOnce) {
  room(2);
  linked.cut(1); // nothing reaches the user: the host never hears a pong
  sessions[0]->localPlayerReady();
  for (int i = 0; i < 1000; ++i) // 16 s of frames
    frame();
  EXPECT_EQ(world.count("multiplayer_session_participant_sync_timeout"), 1);
  EXPECT_TRUE(log.has("Multiplayer: host, no answer from peer == 1"));
  EXPECT_EQ(sessions[0]->roomState(), RoomState::Created);
}

} // namespace
} // namespace multiplayer_test
