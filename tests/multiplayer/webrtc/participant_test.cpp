// Room members over real connections: the flags the Observer sees, closing remote, local and never
// connected members, one join and one leave, and sends racing a close.
#include <thread>

#include "multiplayer/webrtc/webrtc_fixture.h"
#include "multiplayer/webrtc/webrtc_participant.h"

namespace webrtc_test {
namespace {

using multiplayer::detail::ParticipantInfo;
using multiplayer::detail::WebRTCParticipant;

// What the Observer was told, with the member's flags as they were at that moment.
struct Told {
  // For errors this also holds the user id, as in "error a"; joins and leaves are recorded as the
  // bare word, which is what count compares.
  std::string what;
  int index;
  bool connected, present, dropped;
};

// Takes the place of the room for the members under test: signalling is passed on to the other
// member, while joins, leaves and errors are recorded together with the flags. What is recorded is
// guarded by the board, the relaying by a mutex of its own.
class MemberObserver : public WebRTCParticipant::Observer {
public:
  void onOffer(const std::string &userId, const std::string &sdp) override { relay(userId, "offer", sdp); }
  void onAnswer(const std::string &userId, const std::string &sdp) override { relay(userId, "answer", sdp); }
  void onIceCandidate(const std::string &userId, const std::string &candidate) override {
    relay(userId, "candidate", candidate);
  }
  // Errors come with a user id but no index. No member in these tests has index 0, so the flags of
  // such an entry stay false.
  void onError(const std::string &userId) override { note("error " + userId, 0); }
  void onJoin(const ParticipantInfo &info) override { note("join", info.index); }
  void onLeave(const ParticipantInfo &info) override { note("leave", info.index); }
  void onMessage(const ParticipantInfo &info, const unsigned char *data, unsigned int size, bool reliable) override {
    // The bytes are copied into the record during the call, so the tests can read them after the
    // callback has returned.
    board.change([&] { messages.push_back({{data, data + size}, reliable}); });
    (void)info;
  }

  std::vector<Told> toldList() {
    return board.read([&] { return told; });
  }
  // Takes the board's lock itself, so it must not be called from a waitFor condition; countHeld is
  // for that.
  int count(const std::string &what) {
    return board.read([&] { return countHeld(what); });
  }
  // Inside a wait on the board, which holds its lock.
  int countHeld(const std::string &what) const {
    int n = 0;
    for (const Told &t : told)
      n += t.what == what;
    return n;
  }

  Board board;
  std::vector<Received> messages;
  // The members by user id, for the flags and the relaying.
  std::map<std::string, WebRTCParticipant *> members;
  // Held during the whole delivery and not just for reading the flag. Whoever sets relaying to
  // false under it knows that no delivery is still running and that none will follow.
  std::mutex relayMutex;
  bool relaying = true;

private:
  // The flags are read in the callback itself, before the entry is stored. A member that changed
  // its flags only after telling the observer would be recorded with the old values.
  void note(const std::string &what, int index) {
    bool connected = false, present = false, dropped = false;
    for (auto &[id, member] : members)
      if (member->info.index == index) {
        connected = member->connected;
        present = member->present;
        dropped = member->dropped;
      }
    board.change([&] { told.push_back({what, index, connected, present, dropped}); });
  }
  // Signalling from one member's connection goes to the other member's connection.
  void relay(const std::string &from, const std::string &type, const std::string &text) {
    std::lock_guard lock(relayMutex);
    if (!relaying)
      return;
    for (auto &[id, member] : members) {
      if (id == from)
        continue;
      // Null once the member was closed or its connection taken away; late signalling for it is
      // then dropped.
      auto connection = member->connection();
      if (connection)
        deliverSignal(*connection, type, text);
    }
  }

  std::vector<Told> told;
};

// Two remote members, "a" (index 1) on one side and "b" (index 4) on the other, each with a
// connection; a offers.
class ParticipantTest : public WebRTCTest {
protected:
  // Both members are registered before connect() creates the offer, so the relay finds the other
  // side from the first signal on.
  ParticipantTest() {
    for (WebRTCParticipant *member : {&a, &b}) {
      observer.members[member->userId] = member;
      member->setConnection(std::make_shared<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, member));
    }
  }
  ~ParticipantTest() override {
    {
      // Relaying ends first, so that no signal is delivered to a connection while the next lines
      // take the connections away. The inner block releases the mutex again before that.
      std::lock_guard lock(observer.relayMutex);
      observer.relaying = false;
    }
    a.setConnection(nullptr);
    b.setConnection(nullptr);
  }
  bool connect() {
    // Two joins are expected because each side reports its own: the offer goes from a to b, the
    // answer comes back, and then both members tell the shared observer.
    return a.connection()->createOffer() && observer.board.waitFor([&] { return observer.countHeld("join") == 2; });
  }

  // Declared before the members, which keep a pointer to it, so it is destroyed after them.
  MemberObserver observer;
  WebRTCParticipant a{"a", {1, true, false}, &observer};
  WebRTCParticipant b{"b", {4, false, false}, &observer};
};

TEST_F(ParticipantTest, FlagsAreSetBeforeTheJoinIsTold) {
  EXPECT_FALSE(a.connected);
  EXPECT_TRUE(a.present);
  ASSERT_TRUE(connect()) << log.text();
  for (const Told &t : observer.toldList()) {
    EXPECT_EQ(t.what, "join");
    EXPECT_TRUE(t.connected && t.present) << t.index;
  }
}

TEST_F(ParticipantTest, MessagesArriveWithTheirChannel) {
  ASSERT_TRUE(connect());
  a.sendReliable(bytesOf("r"));
  a.sendUnreliable(bytesOf("u"));
  ASSERT_TRUE(observer.board.waitFor([&] { return observer.messages.size() == 2; }));
  // The two channels give no common order, so each message is recognised by its content: "r" must
  // be marked reliable and "u" must not.
  for (const Received &m : observer.board.read([&] { return observer.messages; }))
    EXPECT_EQ(m.reliable, m.bytes == bytesOf("r"));
}

TEST_F(ParticipantTest, ClosingARemoteMemberDropsItAndLosesItOnTheOtherSide) {
  ASSERT_TRUE(connect());
  log.clear();
  b.close(true);
  EXPECT_TRUE(log.has("Multiplayer: close p2p connection for: 4", core::LOG_DEBUG));
  EXPECT_FALSE(b.connection());
  // The leave of b comes from its own close; the one of a follows only when its connection notices
  // the loss, hence the wait.
  ASSERT_TRUE(observer.board.waitFor([&] { return observer.countHeld("leave") == 2; })) << log.text();
  for (const Told &t : observer.toldList()) {
    if (t.what != "leave")
      continue;
    EXPECT_FALSE(t.connected || t.present) << t.index;
    EXPECT_TRUE(t.dropped) << t.index << ": closed alone, or lost";
  }
  // The lost member is closed later (the lobby noticed as well): no second leave.
  a.close(true);
  // The absence of a further leave cannot be waited for, so a late one is given some time to
  // appear.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(observer.count("leave"), 2);
  EXPECT_TRUE(log.has("Multiplayer: no p2p connection for: 1"));
}

TEST_F(ParticipantTest, ASendRacingACloseNeverUsesAGoneConnection) {
  ASSERT_TRUE(connect());
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    const auto bytes = bytesOf(std::string(500, 's'));
    while (!stop) {
      a.sendReliable(bytes);
      a.sendUnreliable(bytes);
    }
  });
  // Enough messages must have arrived to show that traffic is flowing, so the close falls among
  // running sends and not before the first.
  ASSERT_TRUE(observer.board.waitFor([&] { return observer.messages.size() > 5; }));
  a.close(false);
  // Set only after close has returned, so the sender also keeps calling into a member that has
  // already lost its connection.
  stop = true;
  sender.join();
  EXPECT_FALSE(a.dropped) << "closed with the room";
}

// The fields connected and droppedBefore set up the member, and drop is the argument of close. The
// remaining ones are the expected result.
struct CloseCase {
  const char *name;
  ParticipantInfo info;
  bool connected;
  bool drop;
  bool droppedBefore;
  const char *line; // the debug line, or none
  bool droppedAfter;
};

class MemberCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(MemberCloseTest, CloseLogsAndReportsOnce) {
  const CloseCase &c = GetParam();
  test::LogCapture log{5};
  MemberObserver observer;
  // No connection is ever set, so the choice between the two debug lines follows the connected
  // flag alone.
  WebRTCParticipant member("m", c.info, &observer);
  observer.members["m"] = &member;
  member.connected = c.connected;
  member.dropped = c.droppedBefore;
  member.close(c.drop);
  const auto told = observer.toldList();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].what, "leave");
  EXPECT_FALSE(told[0].connected || told[0].present);
  EXPECT_EQ(told[0].dropped, c.droppedAfter);
  EXPECT_EQ(log.countPrefix("Multiplayer: "), c.line ? 1 : 0) << log.text();
  if (c.line) {
    EXPECT_TRUE(log.has(c.line, core::LOG_DEBUG)) << log.text();
  }
  // Repeats the same close: the first call has already reported the leave, so the list must stay
  // at one entry.
  member.close(c.drop);
  EXPECT_EQ(observer.toldList().size(), 1u) << "one leave";
}

// A local member is never marked dropped, even when closed with drop set, and logs no line. For a
// remote one drop sets the mark, while closing with the room leaves it as it was, so a member
// dropped earlier stays dropped.
INSTANTIATE_TEST_SUITE_P(
    Members, MemberCloseTest,
    ::testing::Values(
        CloseCase{"local", {2, true, true}, true, true, false, nullptr, false},
        CloseCase{
            "neverConnected", {4, false, false}, false, true, false, "Multiplayer: no p2p connection for: 4", true},
        CloseCase{"connectedWithTheRoom",
                  {5, false, false},
                  true,
                  false,
                  false,
                  "Multiplayer: close p2p connection for: 5",
                  false},
        CloseCase{"droppedStaysWithTheRoom",
                  {6, false, false},
                  false,
                  false,
                  true,
                  "Multiplayer: no p2p connection for: 6",
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MemberJoin, TwoThreadsReportingAJoinAtOnceTellItOnce) {
  // Whether the two calls really overlap depends on timing, so one round proves little; 200 rounds
  // make an overlap likely.
  for (int round = 0; round < 200; ++round) {
    MemberObserver observer;
    WebRTCParticipant member("m", {3, false, false}, &observer);
    std::atomic<int> ready{0};
    auto join = [&] {
      ++ready;
      // Each thread spins until both have counted themselves, so the two onJoin calls start as
      // close together as possible.
      while (ready < 2) {
      }
      member.onJoin();
    };
    std::thread first(join), second(join);
    first.join();
    second.join();
    ASSERT_EQ(observer.count("join"), 1);
    EXPECT_TRUE(member.connected && member.present);
  }
}

TEST(MemberSend, NothingWithoutConnectionOrWhileNotConnected) {
  test::LogCapture log{5};
  MemberObserver observer;
  WebRTCParticipant member("m", {3, false, false}, &observer);
  // The flag is set by hand without any connection behind it. Sending must still check for the
  // connection itself, and it gives up without writing a record.
  member.connected = true;
  member.sendReliable({1, 2, 3});
  member.sendUnreliable({1, 2, 3});
  EXPECT_TRUE(log.records().empty());
}

} // namespace
} // namespace webrtc_test
