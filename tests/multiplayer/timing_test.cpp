// Session timing: round trips, readiness, the host's start countdown and the per-frame step.
#include "multiplayer/protocol/ping.pb.h"
#include "multiplayer/session_fixture.h"

namespace multiplayer_test {
namespace {

using multiplayer::Packet;
using multiplayer::Session;
using multiplayer::detail::Participant;
using multiplayer::detail::RoomState;

// Checks round-trip averaging on a bare participant record first, then drives whole sessions
// through pings, readiness, the start countdown and rejoin attempts. Time moves only when a test
// adds to fakeNow, and the session acts on the new time at the next tact(). Incoming packets are
// delivered straight into the session, while outgoing ones are read back from the fake lobby.
// Sending has to finish first, so waitUntilSent() comes before a look at the sent list. The room()
// helper of the Timing fixture sets up the members that most session tests start from.
TEST(RoundTrip, AveragesTheSamplesSoFar) {
  struct Step {
    std::uint32_t sample;
    std::uint32_t roundTrip;
    bool calculated;
  };
  // Zero samples count; the sixth pong sets the flag; later samples replace the oldest.
  const Step steps[] = {{10, 10, false}, {0, 5, false},  {20, 10, false}, {30, 15, false},
                        {40, 20, false}, {50, 28, true}, {60, 40, true}};
  Participant record;
  std::uint32_t now = 1000;
  for (const Step &step : steps) {
    // The pong below carries this same time, so it is not refused as late, and the sample becomes
    // arrival minus ping time, which is step.sample.
    record.m_lastPingTime = now;
    record.updateRoundTrip(now + step.sample, now);
    // The average covers at most five samples: the sixth step gives (0 + 20 + 30 + 40 + 50) / 5 =
    // 28, the seventh (20 + 30 + 40 + 50 + 60) / 5 = 40.
    EXPECT_EQ(record.m_roundTrip, step.roundTrip) << "sample " << step.sample;
    EXPECT_EQ(record.m_delayCalculated, step.calculated) << "sample " << step.sample;
    now += 100;
  }
}

TEST(RoundTrip, LatePongsAreRefused) {
  test::LogCapture log{core::LOG_DEBUG};
  Participant record;
  record.m_lastPingTime = 500;
  // The pong names time 600 although the last ping went out at 500, so it is refused and the
  // average stays at 0.
  record.updateRoundTrip(700, 600);
  EXPECT_TRUE(log.has("Late pong packet. Expected time == 500 pong time == 600", core::LOG_WARNING));
  EXPECT_EQ(record.m_roundTrip, 0u);
  record.updateRoundTrip(700, 400); // a pong of an older ping counts
  EXPECT_EQ(record.m_roundTrip, 300u);
}

class Timing : public PacketTest {
protected:
  // Joins the members (the local one first) into a created room of this machine.
  void room(std::uint8_t local, std::uint8_t host, std::initializer_list<std::uint8_t> remotes) {
    // The lobby knows the host before anyone joins; a host index that matches no member leaves the
    // room without one.
    lobby().host = host;
    session.onParticipantJoined({local, local == host, true});
    for (std::uint8_t remote : remotes) {
      session.onParticipantJoined({remote, remote == host, false});
      lobby().openChannel(remote);
    }
    // The member count is the remotes plus the local participant, who is not in the list.
    session.onCreate(std::uint8_t(remotes.size() + 1));
  }
  // One frame later than any ping interval: the tact pings, the peers answer after `roundTrip` ms.
  void pingRound(std::uint32_t roundTrip) {
    // Remembers how much was sent before this round, so that older pings are not answered again.
    const std::size_t seen = lobby().sent().size();
    fakeNow += 1001;
    session.tact();
    session.waitUntilSent();
    const auto sent = lobby().sent();
    // The clock moves between the ping and its pong, and the pong echoes the ping's own time, so
    // the session measures exactly roundTrip.
    fakeNow += roundTrip;
    for (std::size_t i = seen; i < sent.size(); ++i) {
      Packet packet;
      ASSERT_TRUE(packet.ParseFromArray(sent[i].bytes.data(), int(sent[i].bytes.size())));
      multiplayer::Ping ping;
      // Other kinds, such as a ready packet sent in the same tact, are passed over.
      if (packet.kind() == multiplayer::PingPacket && packet.payload().UnpackTo(&ping))
        deliver(session, sent[i].index, pingPacket(multiplayer::PongPacket, ping.time()));
    }
  }
  // The start delays sent to each participant.
  std::map<std::uint8_t, std::uint32_t> starts() {
    session.waitUntilSent();
    std::map<std::uint8_t, std::uint32_t> out;
    for (const auto &sent : lobby().sent()) {
      Packet packet;
      multiplayer::Ping ping;
      if (packet.ParseFromArray(sent.bytes.data(), int(sent.bytes.size())) &&
          packet.kind() == multiplayer::StartPacket && packet.payload().UnpackTo(&ping))
        out[sent.index] = ping.time();
    }
    return out;
  }
  // Counts over everything sent since the lobby was made, so a repeated call returns a running
  // total and not the news since the last call.
  int readiesTo(std::uint8_t host) {
    session.waitUntilSent();
    int n = 0;
    for (const auto &sent : lobby().sent()) {
      Packet packet;
      n += packet.ParseFromArray(sent.bytes.data(), int(sent.bytes.size())) &&
           packet.kind() == multiplayer::ReadyPacket && sent.index == host;
    }
    return n;
  }
};

TEST_F(Timing, OneMemberStartsInTheSameTact) {
  room(0, 0, {});
  // Game time 7000 and previous time 6984 make a frame of 16 ms; the start moves game time to 3000
  // and the previous time to 2984, keeping that distance.
  world.setClocks({7000, 6984, 0, 0, 0});
  session.localPlayerReady();
  EXPECT_EQ(world.count("multiplayer_session_participant_join"), 1);
  // With nobody to wait for there is no countdown: this single call takes the room to Started.
  EXPECT_TRUE(session.tact());
  EXPECT_EQ(session.roomState(), RoomState::Started);
  EXPECT_TRUE(log.has("Multiplayer: Only one user in room start game now"));
  EXPECT_TRUE(log.has("Multiplayer: host session starting..."));
  const multiplayer::GameClock clock = world.clocks();
  EXPECT_EQ(clock.gameTime, 3000u);
  EXPECT_EQ(clock.pauseTime, 3000u);
  EXPECT_EQ(clock.previousGameTime, 3000u - 16u) << "the frame length stays";
  EXPECT_EQ(clock.tick, fakeNow.load());
  bool opened = false;
  for (const Posted &p : world.posted())
    opened |= p.function == "multiplayer_session_opened" && p.arguments[0] == "1";
  EXPECT_TRUE(opened);
  EXPECT_EQ(lobby().roomReadies, 1);
}

TEST_F(Timing, ReadinessNeedsAHost) {
  // No member has index 255, so the room has no host and the first ready call is refused.
  room(0, 255, {});
  session.localPlayerReady();
  EXPECT_TRUE(log.has("Multiplayer: Skip too early localPlayerReady() call 0", core::LOG_ERROR));
  lobby().host = 0;
  // With a host known, the first of these two calls takes effect and the second only logs that it
  // was already done.
  session.localPlayerReady();
  session.localPlayerReady();
  EXPECT_TRUE(log.has("Multiplayer: Already set online. Skip it for 0"));
}

TEST_F(Timing, HostDelayFollowsTheLargestOneWayDelay) {
  struct Row {
    std::uint32_t roundTrip;
    std::uint32_t delay;
  };
  // The one-way delay is half the round trip: 7 ms leads to a countdown of 128 ms, 8 ms to one of
  // 32 ms.
  for (const Row row : {Row{14, 128}, Row{16, 32}}) {
    Session host;
    // Finds the lobby made last, so this must directly follow the construction of host.
    test::FakeLobby &own = network.lobby(std::uint8_t(network.nextIndex - 1));
    own.host = own.index;
    host.onParticipantJoined({own.index, true, true});
    host.onParticipantJoined({200, false, false});
    own.openChannel(200);
    host.onCreate(2);
    host.localPlayerReady();
    fakeNow += 1001;
    host.tact(); // pings 200
    host.waitUntilSent();
    Packet sentPing;
    multiplayer::Ping ping;
    // The ping to 200 must be the last packet sent at this point, because its time is echoed in
    // the pong below.
    ASSERT_TRUE(sentPing.ParseFromArray(own.sent().back().bytes.data(), int(own.sent().back().bytes.size())));
    ASSERT_TRUE(sentPing.payload().UnpackTo(&ping));
    fakeNow += row.roundTrip;
    deliver(host, 200, pingPacket(multiplayer::PongPacket, ping.time()));
    deliver(host, 200, packetwriter::serialize({multiplayer::ReadyPacket, 0, true, std::nullopt}));
    // The peer is now both measured and ready; a single pong is enough for the host to begin the
    // countdown.
    host.tact();
    EXPECT_TRUE(log.has("Multiplayer: Host will start in " + std::to_string(row.delay) + " milliseconds"));
    host.waitUntilSent();
    Packet start;
    ASSERT_TRUE(start.ParseFromArray(own.sent().back().bytes.data(), int(own.sent().back().bytes.size())));
    ASSERT_EQ(start.kind(), multiplayer::StartPacket);
    ASSERT_TRUE(start.payload().UnpackTo(&ping));
    // The peer gets the packet one way later, so it waits less: 128 - 7 = 121 ms in the first row
    // and 32 - 8 = 24 ms in the second.
    EXPECT_EQ(ping.time(), row.delay - row.roundTrip / 2) << "shortened by the peer's one-way delay";
    EXPECT_EQ(host.roomState(), RoomState::Created);
    // Moving on by exactly the announced delay is enough to start; until then the room stays
    // Created.
    fakeNow += row.delay;
    host.tact();
    EXPECT_EQ(host.roomState(), RoomState::Started);
  }
}

TEST_F(Timing, UserSendsReadyOncePerHost) {
  room(1, 0, {0, 2, 3});
  session.localPlayerReady();
  // Seven rounds give each peer more than the six pongs after which its delay counts as
  // calculated; a round trip of 0 is a sample like the others.
  for (int round = 0; round < 7; ++round)
    pingRound(0);
  EXPECT_EQ(readiesTo(0), 1);
  EXPECT_EQ(world.count("multiplayer_session_participant_join"), 4) << "itself and three peers";
  for (int round = 0; round < 3; ++round)
    pingRound(0);
  EXPECT_EQ(readiesTo(0), 1) << "once per host";

  // When the host leaves and the lobby names 2 instead, one more round is enough, since the local
  // player is still ready and the peers are already measured.
  session.onParticipantLeft({0, true, false});
  lobby().host = 2;
  pingRound(0);
  EXPECT_EQ(readiesTo(2), 1) << "the new host hears it too";
  EXPECT_EQ(readiesTo(0), 1);
}

TEST_F(Timing, StartIsTakenOnlyFromTheHostWhileCreated) {
  room(1, 0, {0, 2});
  struct Row {
    std::uint8_t from;
    std::uint32_t delay;
    bool taken;
  };
  // A delay of 10000 is the largest taken and 10001 is refused. The accepted row comes last, so
  // the refusals cannot stem from a start already taken.
  for (const Row row : {Row{2, 100, false}, Row{0, 10001, false}, Row{0, 10000, true}}) {
    log.clear();
    deliver(session, row.from, pingPacket(multiplayer::StartPacket, row.delay));
    EXPECT_EQ(log.has("Multiplayer: User will start in"), row.taken) << int(row.from) << " " << row.delay;
    EXPECT_EQ(log.has("Multiplayer: refused start packet from", core::LOG_WARNING), !row.taken);
  }
  deliver(session, 0, packetwriter::serialize({multiplayer::ReadyPacket, 0, true, std::nullopt}));
  EXPECT_TRUE(log.has("Multiplayer: refused ready packet from 0", core::LOG_WARNING)) << "not the host here";
}

TEST_F(Timing, PingsAnswerKnownPeersOnly) {
  room(0, 0, {4});
  deliver(session, 4, pingPacket(multiplayer::PingPacket, 1234));
  deliver(session, 9, pingPacket(multiplayer::PingPacket, 1234));
  EXPECT_TRUE(log.has("Multiplayer: Can't find participant with id == 9", core::LOG_ERROR));
  // A known sender with a payload of another type: the unpacking fails, is logged, and no pong
  // goes out.
  deliver(session, 4,
          packetwriter::serialize(
              {multiplayer::PingPacket, 0, true, packetwriter::Any{packetwriter::typeUrl("multiplayer.Other"), ""}}));
  EXPECT_TRUE(log.has("Multiplayer: Failed to unpack ping packet!", core::LOG_ERROR));
  session.waitUntilSent();
  const auto sent = lobby().sent();
  // Of the three pings only the first is answered; the unknown sender and the wrong payload get
  // nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 4);
  // The pong carries the ping's time: kind 1, reliable, Ping{1234}.
  Packet pong;
  ASSERT_TRUE(pong.ParseFromArray(sent[0].bytes.data(), int(sent[0].bytes.size())));
  EXPECT_EQ(pong.kind(), multiplayer::PongPacket);
  EXPECT_TRUE(pong.reliable());
  EXPECT_EQ(pong.payload().type_url(), "type.googleapis.com/multiplayer.Ping");
  EXPECT_EQ(pong.payload().value(), packetwriter::ping(1234));
}

TEST_F(Timing, RejoinRetriesThriceThenFails) {
  RecordingListener heard;
  session.listeners().addListener(&heard);
  lobby().lobbyOpen = true;
  ASSERT_TRUE(session.rejoinRoom("room-1"));
  // The first three errors each lead to another rejoin after 1000 ms; the fourth finds the retries
  // used up, closes the room and reports error 131.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    session.onSessionError(28);
    EXPECT_FALSE(session.tact()) << "too early";
    fakeNow += 1000;
    EXPECT_FALSE(session.tact());
  }
  EXPECT_EQ(lobby().rejoins, 1 + 3);
  EXPECT_EQ(heard.events(), std::vector<std::string>{"error 131"});
  EXPECT_EQ(session.roomState(), RoomState::Closed);
  // The listener is a local of this test and the session outlives it, so it must be taken off
  // before it goes out of scope.
  session.listeners().removeListener(&heard);
}

} // namespace
} // namespace multiplayer_test
