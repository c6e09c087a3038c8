// Connections linked in one process: channel slots by label, one join per side, what reaches the
// observer, sends the layer refuses, a lost peer, and destruction while the layer is busy.
#include <set>
#include <thread>

#include "multiplayer/webrtc/webrtc_fixture.h"
#include "sdpwriter/sdp_writer.h"

namespace webrtc_test {
namespace {

// A bare layer peer offering channels of its choice to one of our connections (answering).
struct BareOfferer {
  // Wires both ends together in memory: descriptions and candidates of the bare peer go straight
  // into our connection, and the observer's relay carries ours back.
  explicit BareOfferer(const std::vector<std::string> &labels) {
    rtc::Configuration config;
    config.bindAddress = "127.0.0.1";
    // Without this, adding a channel could start negotiation by itself; the offer is to go out
    // once, after all channels exist.
    config.disableAutoNegotiation = true;
    pc = std::make_shared<rtc::PeerConnection>(config);
    ours = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &observer);
    pc->onLocalDescription([this](rtc::Description d) {
      // The relay mutex guards ours against the destructor, which moves it away under the same
      // lock; a late callback then finds null and does nothing.
      std::lock_guard lock(observer.relay.mutex);
      if (ours)
        ours->setRemoteOffer(std::string(d));
    });
    pc->onLocalCandidate([this](rtc::Candidate c) {
      std::lock_guard lock(observer.relay.mutex);
      if (ours)
        ours->addRemoteCandidate(sdpwriter::candidateJson(std::string(c), c.mid()));
    });
    // The relay holds only a weak pointer, so it does not keep the peer alive and does nothing
    // once the peer is gone.
    std::weak_ptr<rtc::PeerConnection> weak = pc;
    observer.relay.description = [weak](const std::string &sdp) {
      if (auto p = weak.lock())
        p->setRemoteDescription(rtc::Description(sdp, rtc::Description::Type::Answer));
    };
    observer.relay.candidate = [weak](const std::string &json) {
      if (auto p = weak.lock())
        p->addRemoteCandidate(rtc::Candidate(candidateSdp(json), "0"));
    };
    for (const std::string &label : labels) {
      rtc::DataChannelInit init;
      if (label == "unreliable_data") {
        // Unordered with a lifetime of 0 ms means that a lost message is not sent again.
        init.reliability.unordered = true;
        init.reliability.maxPacketLifeTime = std::chrono::milliseconds(0);
      }
      auto channel = pc->createDataChannel(label, init);
      channel->onOpen([this, label] { board.change([&] { opened.insert(label); }); });
      channels[label] = channel;
    }
    // Starts the exchange last, when the callbacks, the relay and the channels are all in place.
    pc->setLocalDescription(rtc::Description::Type::Offer);
  }
  // Silences the bare peer first, since its callbacks use this object, then cuts the relay, and
  // only then gives up our connection.
  ~BareOfferer() {
    pc->resetCallbacks();
    for (auto &[label, channel] : channels)
      channel->resetCallbacks();
    {
      std::lock_guard lock(observer.relay.mutex);
      observer.relay.description = nullptr;
      observer.relay.candidate = nullptr;
    }
    // Declared outside the locked block so that the connection is destroyed after the mutex is
    // released; a callback still waiting for that mutex could otherwise block the destruction.
    std::unique_ptr<webrtc::WebRTCConnection> gone;
    {
      std::lock_guard lock(observer.relay.mutex);
      gone = std::move(ours);
    }
  }
  bool waitOpen(const std::string &label) {
    return board.waitFor([&] { return opened.count(label) > 0; });
  }
  void send(const std::string &label, const rtc::message_variant &message) { channels.at(label)->send(message); }

  std::shared_ptr<rtc::PeerConnection> pc;
  std::map<std::string, std::shared_ptr<rtc::DataChannel>> channels;
  Board board;
  // Filled from the layer's callbacks, so it is changed and read only through board.
  std::set<std::string> opened;
  RecordingObserver observer;
  // Holds a pointer to observer, which is declared earlier and therefore lives longer.
  std::unique_ptr<webrtc::WebRTCConnection> ours;
};

rtc::binary bareBytes(const std::string &text) {
  rtc::binary out;
  for (char c : text)
    out.push_back(std::byte(c));
  return out;
}

using LinkTest = WebRTCTest;

TEST_F(LinkTest, AnnouncedChannelsLandInTheirSlotsWhateverTheirIds) {
  // The channels are created in a different order each time, which varies their ids; the slot must
  // follow from the label alone.
  const std::vector<std::vector<std::string>> orders = {
      {"reliable_data", "unreliable_data", "x"},
      {"x", "unreliable_data", "reliable_data"},
      {"unreliable_data", "x", "reliable_data"},
  };
  for (const auto &labels : orders) {
    log.clear();
    BareOfferer peer(labels);
    ASSERT_TRUE(peer.observer.waitJoin()) << labels[0];
    // Our side's join does not show that the bare peer's channels are open, and sending on one
    // needs that.
    ASSERT_TRUE(peer.waitOpen("reliable_data") && peer.waitOpen("unreliable_data"));
    EXPECT_TRUE(log.has("WebRTC: got datachannel == x, id == ")) << labels[0];
    // Not kept, so closed again.
    EXPECT_TRUE(eventually([&] { return peer.channels.at("x")->isClosed(); }));
    // Five messages go out, but only the one-byte binaries R and U may arrive: text and empty
    // messages are dropped.
    peer.send("reliable_data", std::string("text"));
    peer.send("reliable_data", rtc::binary{});
    peer.send("unreliable_data", std::string("text"));
    peer.send("reliable_data", bareBytes("R"));
    peer.send("unreliable_data", bareBytes("U"));
    ASSERT_TRUE(peer.observer.waitMessages(2));
    // Anything dropped wrongly would have been delivered by now (ordered behind "R" on its stream).
    std::this_thread::sleep_for(100ms);
    auto messages = peer.observer.messageList();
    ASSERT_EQ(messages.size(), 2u) << "text, empty and unknown-label messages reach nothing";
    for (const Received &m : messages) {
      ASSERT_EQ(m.bytes.size(), 1u);
      EXPECT_EQ(m.reliable, m.bytes[0] == 'R') << "reliable on slot 1 only";
    }
    EXPECT_EQ(peer.observer.joinCount(), 1);
  }
}

TEST_F(LinkTest, OneJoinPerSideOverTwoHundredConnections) {
  constexpr int Batches = 25, AtOnce = 8;
  int joined = 0;
  // Each batch starts its eight offers before waiting for any, so the handshakes overlap; 25
  // batches of 8 pairs make 200 connections and 400 joins.
  for (int b = 0; b < Batches; ++b) {
    std::vector<std::unique_ptr<ConnectionPair>> pairs;
    for (int i = 0; i < AtOnce; ++i) {
      pairs.push_back(std::make_unique<ConnectionPair>());
      ASSERT_TRUE(pairs.back()->offerer->createOffer());
    }
    for (auto &pair : pairs) {
      ASSERT_TRUE(pair->offererObserver.waitJoin() && pair->answererObserver.waitJoin()) << log.text();
    }
    for (auto &pair : pairs) {
      // Two channels open on each side, yet the observer must hear of the peer just once.
      EXPECT_EQ(pair->offererObserver.joinCount(), 1);
      EXPECT_EQ(pair->answererObserver.joinCount(), 1);
      EXPECT_TRUE(pair->offererObserver.leaveList().empty());
      joined += 2;
    }
  }
  EXPECT_EQ(joined, 2 * Batches * AtOnce);
}

TEST_F(LinkTest, BinaryCrossesBothChannelsBothWays) {
  ConnectionPair pair;
  ASSERT_TRUE(pair.connect());
  const auto r = bytesOf("reliable"), u = bytesOf("unreliable");
  pair.offerer->sendReliableMessage(r.data(), unsigned(r.size()));
  pair.offerer->sendUnreliableMessage(u.data(), unsigned(u.size()));
  pair.answerer->sendReliableMessage(r.data(), unsigned(r.size()));
  pair.answerer->sendUnreliableMessage(u.data(), unsigned(u.size()));
  for (RecordingObserver *observer : {&pair.offererObserver, &pair.answererObserver}) {
    ASSERT_TRUE(observer->waitMessages(2));
    for (const Received &m : observer->messageList())
      EXPECT_EQ(m.reliable, m.bytes == r);
  }
}

TEST_F(LinkTest, AMessageLongerThanThePeerAcceptsIsLoggedNotThrown) {
  ConnectionPair pair;
  ASSERT_TRUE(pair.connect());
  // The peer accepts up to 262144 bytes (256 * 1024), and this is one more.
  const std::vector<unsigned char> big(262145, 7);
  log.clear();
  EXPECT_NO_THROW(pair.offerer->sendReliableMessage(big.data(), unsigned(big.size())));
  EXPECT_TRUE(log.hasPrefix("WebRTC: send error: ", core::LOG_ERROR)) << log.text();
  const std::vector<unsigned char> fits(262144, 7);
  // A message of exactly the limit goes over the same channel afterwards, which shows that the
  // refused send did not break it.
  pair.offerer->sendReliableMessage(fits.data(), unsigned(fits.size()));
  ASSERT_TRUE(pair.answererObserver.waitMessages(1));
  EXPECT_EQ(pair.answererObserver.messageList()[0].bytes.size(), fits.size());
}

TEST_F(LinkTest, AChannelClosedByThePeerEmptiesItsSlotAndLosesThePeerOnce) {
  BareOfferer peer({"reliable_data", "unreliable_data"});
  ASSERT_TRUE(peer.observer.waitJoin());
  peer.channels.at("reliable_data")->close();
  ASSERT_TRUE(peer.observer.waitLeave());
  // Slot 1 is the reliable channel. Waiting for this line makes sure the slot is empty before the
  // send below, which would otherwise race with the closing.
  ASSERT_FALSE(log.waitFor("WebRTC: setDataChannel(1) null data channel").empty());
  log.clear();
  const auto bytes = bytesOf("after close");
  peer.ours->sendReliableMessage(bytes.data(), unsigned(bytes.size()));
  EXPECT_EQ(log.count("WebRTC: send"), 0) << "a send on an emptied slot returns silently";
  peer.ours->sendUnreliableMessage(bytes.data(), unsigned(bytes.size()));
  // Closing the other channel and then the whole peer gives two more chances for a leave, and
  // neither may be reported.
  peer.channels.at("unreliable_data")->close();
  peer.pc->close();
  // The absence of a second leave cannot be waited for, so this gives a late one time to show up.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(peer.observer.leaveList(), std::vector<bool>{true}) << "one leave, dropped";
}

TEST_F(LinkTest, ADestroyedPeerIsReportedLostOnce) {
  ConnectionPair pair;
  ASSERT_TRUE(pair.connect());
  // Cuts the signalling both ways first, so that no late description or candidate is passed to the
  // connection about to be destroyed.
  pair.answererObserver.relay.clear();
  pair.offererObserver.relay.clear();
  pair.answerer.reset();
  ASSERT_TRUE(pair.offererObserver.waitLeave()) << log.text();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pair.offererObserver.leaveList(), std::vector<bool>{true});
  EXPECT_TRUE(pair.answererObserver.leaveList().empty()) << "a destroyed connection reports nothing";
}

TEST_F(LinkTest, StoppingTheLayerIsNoLoss) {
  ConnectionPair pair;
  ASSERT_TRUE(pair.connect());
  // Shuts the layer down while both connections still exist; this ends the link, but neither side
  // may take it for a lost peer.
  webrtc::WebRTCConnection::deinitialize();
  EXPECT_TRUE(pair.offererObserver.leaveList().empty());
  EXPECT_TRUE(pair.answererObserver.leaveList().empty());
  // Starts the layer again before pair is destroyed at the end of the test, and for the tests that
  // follow.
  webrtc::WebRTCConnection::initialize();
}

// Observers freed right after their connection: a late callback would touch freed memory.
TEST_F(LinkTest, DestructionAmidGatheringAndTrafficIsClean) {
  for (int round = 0; round < 10; ++round) {
    auto pair = std::make_unique<ConnectionPair>();
    ASSERT_TRUE(pair->offerer->createOffer());
    // Even rounds destroy both sides right after the offer, odd rounds only once the link is up
    // and carrying messages.
    if (round % 2 == 0) {
      pair.reset(); // while gathering
      continue;
    }
    ASSERT_TRUE(pair->offererObserver.waitJoin() && pair->answererObserver.waitJoin());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      const auto bytes = bytesOf(std::string(1000, 'f'));
      while (!stop) {
        pair->answerer->sendUnreliableMessage(bytes.data(), unsigned(bytes.size()));
        pair->answerer->sendReliableMessage(bytes.data(), unsigned(bytes.size()));
        std::this_thread::yield();
      }
    });
    // Ten received messages show that traffic is really flowing before the receiver is destroyed.
    ASSERT_TRUE(pair->offererObserver.waitMessages(10));
    pair->offererObserver.relay.clear();
    pair->answererObserver.relay.clear();
    // Only the receiving side goes here; the answerer must stay, because the flood thread is still
    // sending through it.
    pair->offerer.reset(); // while messages arrive
    stop = true;
    // The thread uses pair without holding it, so it has to end before pair is reset.
    flood.join();
    pair.reset();
  }
}

} // namespace
} // namespace webrtc_test
