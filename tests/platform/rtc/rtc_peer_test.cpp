// Two peer connections of this process: channels, messages both ways, failures and teardown.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "../../../platform/rtc/src/testing.hpp"
#include "rtc_test_util.hpp"

using namespace rtctest;

namespace {

const char *kReliable = "reliable_data";
const char *kUnreliable = "unreliable_data";

rtc::DataChannelInit unreliableInit() {
  rtc::DataChannelInit init;
  init.reliability.unordered = true;
  init.reliability.maxPacketLifeTime = std::chrono::milliseconds(0);
  return init;
}

// Offerer creates the game's two channels, as the multiplayer connection does.
void openGameChannels(Peer &offerer) {
  offerer.watch(offerer.pc->createDataChannel(kReliable));
  offerer.watch(offerer.pc->createDataChannel(kUnreliable, unreliableInit()));
  offerer.pc->setLocalDescription(rtc::Description::Type::Offer);
}

class RtcPeers : public ::testing::Test {
protected:
  void TearDown() override { rtc::Cleanup().wait(); }
};

TEST_F(RtcPeers, GameChannelsOpenAndCarryBinaryBothWays) {
  Peer offerer, answerer;
  link(offerer, answerer);
  openGameChannels(offerer);

  for (Peer *peer : {&offerer, &answerer}) {
    ASSERT_TRUE(peer->waitOpen(kReliable));
    ASSERT_TRUE(peer->waitOpen(kUnreliable));
  }
  EXPECT_EQ(offerer.pc->state(), rtc::PeerConnection::State::Connected);

  // The answerer learns both channels with their labels and the offerer's stream ids.
  auto announced = answerer.board.read([&] { return answerer.announced; });
  ASSERT_EQ(announced.size(), 2u);
  std::map<std::string, uint16_t> ids(announced.begin(), announced.end());
  EXPECT_EQ(ids.at(kReliable), offerer.channel(kReliable)->id().value());
  EXPECT_EQ(ids.at(kUnreliable), offerer.channel(kUnreliable)->id().value());
  EXPECT_NE(ids.at(kReliable), ids.at(kUnreliable));

  auto reliability = answerer.channel(kUnreliable)->reliability();
  EXPECT_TRUE(reliability.unordered);
  ASSERT_TRUE(reliability.maxPacketLifeTime.has_value());
  EXPECT_EQ(reliability.maxPacketLifeTime->count(), 0);
  EXPECT_FALSE(answerer.channel(kReliable)->reliability().unordered);
  EXPECT_FALSE(answerer.channel(kReliable)->reliability().maxPacketLifeTime.has_value());

  constexpr int kCount = 20;
  for (int i = 0; i < kCount; ++i) {
    for (auto [from, label] :
         {std::pair{&offerer, kReliable}, {&offerer, kUnreliable}, {&answerer, kReliable}, {&answerer, kUnreliable}}) {
      rtc::binary message(1 + i * 50, std::byte(i));
      message[0] = std::byte(from == &offerer ? 'o' : 'a');
      from->channel(label)->send(message.data(), message.size());
    }
  }
  for (auto [to, label, sender] : {std::tuple{&answerer, kReliable, 'o'},
                                   {&answerer, kUnreliable, 'o'},
                                   {&offerer, kReliable, 'a'},
                                   {&offerer, kUnreliable, 'a'}}) {
    ASSERT_TRUE(to->waitMessages(label, kCount)) << label;
    // clang 14 does not capture structured bindings in lambdas.
    auto *peer = to;
    const auto *name = label;
    auto received = to->board.read([&] { return peer->channels[name].binaries; });
    std::set<size_t> sizes;
    for (size_t i = 0; i < received.size(); ++i) {
      EXPECT_EQ(received[i][0], std::byte(sender));
      sizes.insert(received[i].size());
      // The reliable channel keeps the order.
      if (std::string(label) == kReliable) {
        EXPECT_EQ(received[i].size(), 1 + i * 50);
      }
    }
    EXPECT_EQ(sizes.size(), size_t(kCount)) << label;
  }
}

TEST_F(RtcPeers, TextAndEmptyMessagesKeepTheirKind) {
  Peer offerer, answerer;
  link(offerer, answerer);
  openGameChannels(offerer);
  ASSERT_TRUE(answerer.waitOpen(kReliable));
  ASSERT_TRUE(offerer.waitOpen(kReliable));
  auto channel = offerer.channel(kReliable);
  channel->send(rtc::message_variant(std::string("hello")));
  channel->send(rtc::message_variant(std::string()));
  channel->send(rtc::message_variant(rtc::binary()));
  channel->send(rtc::message_variant(bytes({1, 2, 3})));
  ASSERT_TRUE(answerer.waitMessages(kReliable, 4));
  answerer.board.read([&] {
    auto &record = answerer.channels[kReliable];
    EXPECT_EQ(record.texts, (std::vector<std::string>{"hello", ""}));
    EXPECT_EQ(record.binaries, (std::vector<rtc::binary>{rtc::binary(), bytes({1, 2, 3})}));
    return 0;
  });
}

TEST_F(RtcPeers, WrongFingerprintFailsAndDeliversNothing) {
  Peer offerer, answerer;
  rtc::LogLevel errorLevel = rtc::LogLevel::None;
  std::mutex logMutex;
  std::vector<std::string> errors;
  rtc::InitLogger(rtc::LogLevel::Error, [&](rtc::LogLevel level, std::string line) {
    std::lock_guard lock(logMutex);
    errorLevel = level;
    errors.push_back(line);
  });
  // The answerer is told a fingerprint that is not the offerer's certificate.
  link(offerer, answerer, [](std::string sdp, rtc::Description::Type type) {
    return type == rtc::Description::Type::Offer ? withWrongFingerprint(std::move(sdp)) : sdp;
  });
  openGameChannels(offerer);
  offerer.channel(kReliable)->onOpen([&] {
    try {
      offerer.channel(kReliable)->send(bytesOf("secret"));
    } catch (const std::exception &) {
    }
  });
  using State = rtc::PeerConnection::State;
  ASSERT_TRUE(answerer.board.waitFor([&] { return answerer.hasState(State::Failed); }));
  ASSERT_TRUE(
      offerer.board.waitFor([&] { return offerer.hasState(State::Failed) || offerer.hasState(State::Closed); }));
  EXPECT_FALSE(answerer.hasState(State::Connected));
  EXPECT_FALSE(offerer.hasState(State::Connected));
  std::this_thread::sleep_for(100ms);
  answerer.board.read([&] {
    EXPECT_TRUE(answerer.announced.empty());
    EXPECT_TRUE(answerer.channels.empty());
    return 0;
  });
  EXPECT_THROW(offerer.channel(kReliable)->send(bytesOf("late")), std::runtime_error);
  std::lock_guard lock(logMutex);
  EXPECT_EQ(errorLevel, rtc::LogLevel::Error);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                          [](const std::string &l) { return l.find("fingerprint mismatch") != std::string::npos; }));
  rtc::InitLogger(rtc::LogLevel::None);
}

TEST_F(RtcPeers, SendThrowsOnClosedChannelAndOnTooLongMessage) {
  Peer offerer, answerer;
  link(offerer, answerer);
  // A channel not yet connected has no transport.
  auto early = offerer.pc->createDataChannel(kReliable);
  offerer.watch(early);
  EXPECT_THROW(early->send(bytes({1})), std::runtime_error);
  offerer.pc->setLocalDescription(rtc::Description::Type::Offer);
  ASSERT_TRUE(offerer.waitOpen(kReliable));
  ASSERT_TRUE(answerer.waitOpen(kReliable));

  // The answerer announces the default of 262144 bytes.
  EXPECT_EQ(early->maxMessageSize(), 262144u);
  rtc::binary largest(early->maxMessageSize(), std::byte(7));
  EXPECT_NO_THROW(early->send(largest));
  rtc::binary tooLong(early->maxMessageSize() + 1);
  EXPECT_THROW(early->send(tooLong.data(), tooLong.size()), std::invalid_argument);
  ASSERT_TRUE(answerer.waitMessages(kReliable, 1));
  EXPECT_EQ(answerer.board.read([&] { return answerer.channels[kReliable].binaries.at(0).size(); }), largest.size());

  // Closing one side closes both; sending afterwards throws.
  auto remote = answerer.channel(kReliable);
  early->close();
  ASSERT_TRUE(offerer.board.waitFor([&] { return offerer.channels[kReliable].closed; }));
  ASSERT_TRUE(answerer.board.waitFor([&] { return answerer.channels[kReliable].closed; }));
  EXPECT_TRUE(early->isClosed());
  EXPECT_THROW(early->send(bytes({1})), std::runtime_error);
  EXPECT_THROW(remote->send(bytes({1})), std::runtime_error);
}

TEST_F(RtcPeers, LifetimeZeroNeverRetransmitsWhileReliableRecovers) {
  Peer offerer, answerer;
  link(offerer, answerer);
  openGameChannels(offerer);
  ASSERT_TRUE(answerer.waitOpen(kUnreliable));
  ASSERT_TRUE(offerer.waitOpen(kUnreliable));
  ASSERT_TRUE(offerer.waitOpen(kReliable));
  constexpr size_t kCount = 150;
  auto count = [&](const char *label) {
    return answerer.board.read([&] { return answerer.channels[label].binaries.size(); });
  };
  // Every fourth SCTP packet with user data is lost, in both directions.
  rtc::impl::setOutgoingLossForTesting(4);
  struct LossOff {
    ~LossOff() { rtc::impl::setOutgoingLossForTesting(0); }
  } lossOff;
  for (size_t i = 0; i < kCount; ++i)
    offerer.channel(kUnreliable)->send(rtc::binary(100, std::byte(i)));
  // Retransmissions would come after SCTP's minimum timeout of one second; none may come.
  size_t seen = 0;
  for (auto quiet = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - quiet < 1200ms;) {
    std::this_thread::sleep_for(50ms);
    if (size_t now = count(kUnreliable); now != seen) {
      seen = now;
      quiet = std::chrono::steady_clock::now();
    }
  }
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, kCount);

  for (size_t i = 0; i < kCount; ++i)
    offerer.channel(kReliable)->send(rtc::binary(100, std::byte(i)));
  EXPECT_TRUE(answerer.waitMessages(kReliable, kCount, 15s));
  auto reliable = answerer.board.read([&] { return answerer.channels[kReliable].binaries; });
  ASSERT_EQ(reliable.size(), kCount);
  for (size_t i = 0; i < kCount; ++i)
    EXPECT_EQ(reliable[i][0], std::byte(i)) << i;
}

TEST_F(RtcPeers, BacklogBeyondTheTransportIsReportedAndDrains) {
  Peer offerer, answerer;
  link(offerer, answerer);
  openGameChannels(offerer);
  ASSERT_TRUE(answerer.waitOpen(kReliable));
  ASSERT_TRUE(offerer.waitOpen(kReliable));
  auto channel = offerer.channel(kReliable);
  std::atomic<int> lows{0};
  channel->onBufferedAmountLow([&] { ++lows; });
  // Far more than the SCTP send buffer takes at once.
  constexpr int kCount = 3000;
  rtc::binary message(1200, std::byte(3));
  int queuedBehind = 0;
  for (int i = 0; i < kCount; ++i)
    queuedBehind += channel->send(message) ? 0 : 1;
  EXPECT_GT(queuedBehind, 0);
  EXPECT_GT(channel->bufferedAmount(), 0u);
  ASSERT_TRUE(answerer.waitMessages(kReliable, kCount, 20s));
  EXPECT_TRUE(offerer.board.waitFor([&] { return lows.load() > 0; }));
  EXPECT_EQ(channel->bufferedAmount(), 0u);
}

TEST_F(RtcPeers, AnswererChannelOpensInTheOtherDirection) {
  Peer offerer, answerer;
  link(offerer, answerer);
  openGameChannels(offerer);
  ASSERT_TRUE(answerer.waitOpen(kReliable));
  ASSERT_TRUE(offerer.waitOpen(kReliable));
  // A quiet association: no incoming packet is left to carry the new channel's open along.
  std::this_thread::sleep_for(1500ms);
  auto extra = answerer.pc->createDataChannel("from_answerer");
  answerer.watch(extra);
  ASSERT_TRUE(offerer.board.waitFor([&] { return offerer.channels.count("from_answerer") > 0; }));
  ASSERT_TRUE(answerer.waitOpen("from_answerer"));
  extra->send(bytes({9, 9}));
  ASSERT_TRUE(offerer.waitMessages("from_answerer", 1));
  // Streams of the two sides never collide.
  EXPECT_NE(extra->id().value() % 2, offerer.channel(kReliable)->id().value() % 2);
}

TEST_F(RtcPeers, DestroyingWhileTrafficAndCandidatesArriveIsClean) {
  for (int round = 0; round < 3; ++round) {
    auto offerer = std::make_unique<Peer>();
    auto answerer = std::make_unique<Peer>();
    link(*offerer, *answerer);
    openGameChannels(*offerer);
    ASSERT_TRUE(answerer->waitOpen(kReliable));
    ASSERT_TRUE(offerer->waitOpen(kReliable));
    std::atomic<bool> stop{false};
    auto remote = answerer->channel(kReliable);
    std::thread sender([&] {
      rtc::binary message(1200, std::byte(1));
      while (!stop) {
        try {
          remote->send(message);
        } catch (const std::exception &) {
          break;
        }
        std::this_thread::sleep_for(200us);
      }
    });
    std::this_thread::sleep_for(30ms);
    // The offerer goes while messages still arrive (and, in round 0, before candidates are done).
    if (round == 1)
      offerer->pc->close();
    offerer.reset();
    std::this_thread::sleep_for(30ms);
    stop = true;
    sender.join();
    remote.reset();
    answerer.reset();
  }
}

TEST_F(RtcPeers, DestroyingDuringGatheringIsClean) {
  for (int i = 0; i < 3; ++i) {
    Peer offerer, answerer;
    link(offerer, answerer);
    openGameChannels(offerer);
    std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
  }
}

TEST(RtcCleanup, NoLayerThreadIsLeftAndTheLayerRestarts) {
  // Earlier tests in this process may have left the layer running.
  rtc::Cleanup().wait();
  ASSERT_EQ(settledThreads(layerThreads, 0), 0);
  int others = otherThreads();
  {
    Peer offerer, answerer;
    link(offerer, answerer);
    openGameChannels(offerer);
    ASSERT_TRUE(answerer.waitOpen(kReliable));
    EXPECT_GE(layerThreads(), 2);
    // Cleanup closes live connections; their objects stay usable and destroyable.
    rtc::Cleanup().wait();
    EXPECT_EQ(settledThreads(layerThreads, 0), 0);
    EXPECT_TRUE(offerer.channel(kReliable)->isClosed());
    EXPECT_THROW(offerer.channel(kReliable)->send(bytes({1})), std::runtime_error);
  }
  EXPECT_EQ(layerThreads(), 0);

  // A later connection starts the layer again.
  {
    Peer offerer, answerer;
    link(offerer, answerer);
    openGameChannels(offerer);
    ASSERT_TRUE(answerer.waitOpen(kReliable));
  }
  rtc::Cleanup().wait();
  EXPECT_EQ(settledThreads(layerThreads, 0), 0);
  EXPECT_EQ(settledThreads(otherThreads, others), others);
}

TEST(RtcCleanup, CleanupFromACallbackCompletes) {
  rtc::Cleanup().wait();
  std::shared_future<void> done;
  std::promise<void> called;
  std::once_flag once;
  {
    Peer offerer, answerer;
    link(offerer, answerer);
    offerer.pc->onGatheringStateChange([&](rtc::PeerConnection::GatheringState) {
      std::call_once(once, [&] {
        done = rtc::Cleanup();
        called.set_value();
      });
    });
    openGameChannels(offerer);
    ASSERT_EQ(called.get_future().wait_for(5s), std::future_status::ready);
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  }
  // The helper that stopped the layer completes the future as its last act, then ends.
  EXPECT_EQ(settledThreads(layerThreads, 0), 0);
}

} // namespace

// A peer that vanishes without a goodbye (no SCTP abort, no DTLS close) is found by the silence
// alone; one that is heard again in time is connected again; a live pair that sends no data at all
// for longer, and whose network thread stalls, stays connected. One run: the waits are long.
TEST_F(RtcPeers, SilentPeerFailsQuietPeerRecoversIdlePairStaysConnected) {
  using State = rtc::PeerConnection::State;
  using Clock = std::chrono::steady_clock;
  Peer idleOfferer, idleAnswerer;
  link(idleOfferer, idleAnswerer);
  openGameChannels(idleOfferer);
  Peer survivor, vanishing;
  link(survivor, vanishing);
  openGameChannels(survivor);
  Peer waiting, paused;
  link(waiting, paused);
  openGameChannels(waiting);
  for (Peer *peer : {&idleOfferer, &idleAnswerer, &survivor, &vanishing, &waiting, &paused}) {
    ASSERT_TRUE(peer->waitOpen(kReliable));
    ASSERT_TRUE(peer->waitOpen(kUnreliable));
  }
  auto idleSince = Clock::now();

  auto ufrag = vanishing.pc->localDescription()->iceUfrag();
  auto pausedUfrag = paused.pc->localDescription()->iceUfrag();
  ASSERT_TRUE(ufrag && pausedUfrag);
  ASSERT_TRUE(rtc::impl::setSilentForTesting(*ufrag, true));
  ASSERT_TRUE(rtc::impl::setSilentForTesting(*pausedUfrag, true));
  auto silentSince = Clock::now();

  // The paused peer talks again once its partner reports it disconnected, well before the loss.
  ASSERT_TRUE(waiting.board.waitFor([&] { return waiting.hasState(State::Disconnected); }, 15s));
  ASSERT_TRUE(rtc::impl::setSilentForTesting(*pausedUfrag, false));
  waiting.channel(kReliable)->send(bytes({5}));
  ASSERT_TRUE(paused.waitMessages(kReliable, 1));
  for (Peer *peer : {&waiting, &paused})
    EXPECT_TRUE(peer->board.waitFor([&] { return peer->states.back() == State::Connected; })) << "connected again";

  ASSERT_TRUE(survivor.board.waitFor([&] { return survivor.hasState(State::Failed); }, 15s));
  auto lostAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - silentSince);
  std::printf("silent peer reported failed after %lld ms\n", static_cast<long long>(lostAfter.count()));
  RecordProperty("silent_peer_failed_after_ms", static_cast<int>(lostAfter.count()));
  EXPECT_TRUE(survivor.board.waitFor(
      [&] { return survivor.channels[kReliable].closed && survivor.channels[kUnreliable].closed; }));
  auto states = survivor.board.read([&] { return survivor.states; });
  auto disconnected = std::find(states.begin(), states.end(), State::Disconnected);
  auto failed = std::find(states.begin(), states.end(), State::Failed);
  EXPECT_LT(disconnected, failed) << "disconnected before failed";
  EXPECT_EQ(std::count(states.begin(), states.end(), State::Failed), 1);
  EXPECT_EQ(std::count(states.begin(), states.end(), State::Closed), 0);
  EXPECT_THROW(survivor.channel(kReliable)->send(bytes({1})), std::runtime_error);

  for (Peer *peer : {&waiting, &paused}) {
    auto seen = peer->board.read([&] { return peer->states; });
    // The paused side heard nothing either: it may have counted its own quiet limit out before it
    // was let talk again, or not.
    const auto disconnections = std::count(seen.begin(), seen.end(), State::Disconnected);
    if (peer == &waiting)
      EXPECT_EQ(disconnections, 1);
    else
      EXPECT_LE(disconnections, 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), State::Failed), 0);
    EXPECT_EQ(seen.back(), State::Connected);
  }

  // A network thread that could not run for longer than the quiet limit (a starved process) heard
  // nothing meanwhile: that is no silence of the peer.
  rtc::impl::stallNetworkForTesting(4s);
  // Longer than the loss window without a single message on the idle pair.
  std::this_thread::sleep_until(std::max(idleSince + 8s, Clock::now() + 1s));
  for (Peer *peer : {&idleOfferer, &idleAnswerer}) {
    auto seen = peer->board.read([&] { return peer->states; });
    for (State bad : {State::Disconnected, State::Failed, State::Closed})
      EXPECT_EQ(std::count(seen.begin(), seen.end(), bad), 0) << bad;
    EXPECT_EQ(peer->pc->state(), State::Connected);
    EXPECT_FALSE(peer->board.read([&] { return peer->channels[kReliable].closed; }));
  }
  idleOfferer.channel(kReliable)->send(bytes({7}));
  idleAnswerer.channel(kReliable)->send(bytes({8}));
  EXPECT_TRUE(idleAnswerer.waitMessages(kReliable, 1));
  EXPECT_TRUE(idleOfferer.waitMessages(kReliable, 1));
}
