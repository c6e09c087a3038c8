// Room members made by the WebRTC member factory: two of them in one process, their signalling passed
// straight across, join, carry a message and report one leave.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "multiplayer/lobby/webrtc_members.h"
#include "multiplayer/webrtc/webrtc_connectoion.h"

namespace {

using multiplayer::detail::ParticipantInfo;
using multiplayer::detail::PeerParticipant;

// Passes each report's signalling to the other member and counts the rest.
class Relay : public multiplayer::detail::ParticipantObserver {
public:
  void onOffer(const std::string &, const std::string &description) override {
    // The reports of one member drive the other: A's offer goes into B, and B's answer comes back
    // through the other relay into A.
    EXPECT_TRUE(other()->setRemoteOffer(description));
  }
  void onAnswer(const std::string &, const std::string &description) override {
    EXPECT_TRUE(other()->setRemoteAnswer(description));
  }
  void onIceCandidate(const std::string &, const std::string &candidate) override {
    other()->addRemoteCandidate(candidate);
  }
  void onError(const std::string &) override {
    note([&] { ++errors; });
  }
  void onJoin(const ParticipantInfo &) override {
    note([&] { ++joins; });
  }
  void onLeave(const ParticipantInfo &) override {
    note([&] { ++leaves; });
  }
  void onMessage(const ParticipantInfo &, const unsigned char *data, unsigned int size, bool reliable) override {
    // The bytes are copied here with their length, because the pointer is only relied on during
    // the call. The ending records which kind of channel the message came by.
    note([&] { messages.emplace_back(std::string(data, data + size) + (reliable ? " reliable" : " unreliable")); });
  }

  template <class Done>
  bool waitFor(Done done) {
    // The condition runs with the mutex held, so it may read the counters directly but must not
    // lock the mutex again. After 20 seconds without success the answer is false and the test
    // fails instead of hanging.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(); });
  }

  // Must be set before the first offer, since the signalling callbacks use it without a null
  // check.
  std::shared_ptr<PeerParticipant> peer;
  std::mutex mutex;
  std::condition_variable changed;
  int errors = 0, joins = 0, leaves = 0;
  std::vector<std::string> messages;

private:
  std::shared_ptr<PeerParticipant> other() {
    // Only the copying of the pointer is locked. Calling into the other member with the mutex held
    // could deadlock, as its answer may lead to a new report to this same relay.
    std::lock_guard lock(mutex);
    return peer;
  }
  template <class Change>
  void note(Change change) {
    {
      // The change is made under the mutex that waitFor uses, so a waiting test cannot miss it
      // between its check and its sleep.
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }
};

TEST(WebRTCMembers, TwoMembersJoinCarryAMessageAndLeaveOnce) {
  // Keeps the connections on the loopback interface. The setting is static and outlasts the test,
  // so it is reset at the end.
  webrtc::WebRTCConnection::bindAddress = "127.0.0.1";
  auto factory = std::make_shared<multiplayer::detail::WebRTCParticipantFactory>();
  factory->initialize();
  {
    // The relays are declared before the members and so outlive them. The inner block ends the
    // members before the factory is deinitialized.
    Relay toA, toB; // what member A's and member B's connections report
    ParticipantInfo infoA{}, infoB{};
    infoA.index = 0;
    infoB.index = 1;
    auto a = factory->create("user-a", infoA, toA, true, {});
    auto b = factory->create("user-b", infoB, toB, true, {});
    // The fourth argument decides whether the member gets a connection; without one, its calls
    // return false.
    auto none = factory->create("user-c", infoB, toB, false, {});
    toA.peer = b;
    toB.peer = a;
    EXPECT_TRUE(a->hasConnection());
    EXPECT_FALSE(none->hasConnection());
    EXPECT_FALSE(none->createOffer()) << "no connection, no offer";
    EXPECT_FALSE(none->addRemoteCandidate("{}"));

    ASSERT_TRUE(a->createOffer());
    // Each side reports its join separately, so both are awaited before either is asked whether it
    // is connected.
    ASSERT_TRUE(toA.waitFor([&] { return toA.joins == 1; }));
    ASSERT_TRUE(toB.waitFor([&] { return toB.joins == 1; }));
    EXPECT_TRUE(a->isConnected());
    EXPECT_TRUE(b->isConnected());

    const std::string text = "hello";
    a->sendReliable(std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(toB.waitFor([&] { return !toB.messages.empty(); }));
    EXPECT_EQ(toB.messages.front(), "hello reliable");

    a->close(true);
    EXPECT_FALSE(a->isConnected());
    EXPECT_FALSE(a->hasConnection());
    // A's own leave is counted by the time close returns, so no wait is needed. B learns of it
    // over the connection and has to be waited for.
    EXPECT_EQ(toA.leaves, 1);
    a->close(true);
    EXPECT_EQ(toA.leaves, 1) << "a second close reports no second leave";
    ASSERT_TRUE(toB.waitFor([&] { return toB.leaves == 1; })) << "the other side sees the member go";
    EXPECT_EQ(toA.errors + toB.errors, 0);
    // Each relay holds the opposite member. Letting go here makes sure that b is gone before toB,
    // the relay it reports to.
    toA.peer.reset();
    toB.peer.reset();
  }
  factory->deinitialize();
  webrtc::WebRTCConnection::bindAddress.reset();
}

} // namespace
