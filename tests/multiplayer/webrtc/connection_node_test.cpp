// Our connection against an independent peer (node-datachannel), either side offering: both
// channels carry binary both ways, and the peer closing its connection is one lost peer.
#include "multiplayer/webrtc/webrtc_fixture.h"
#include "platform/rtc/rtc_test_util.hpp"
#include "platform/rtc/node_peer.hpp"
#include "sdpwriter/sdp_writer.h"

namespace webrtc_test {
namespace {

// Our connection and a node peer whose signalling lines reach it (and ours reach the node peer).
class NodeLink {
public:
  // Our connection is made before the node peer, because fromNode() passes the node's lines on to
  // it. If the node peer cannot be created, the exception leaves this constructor and the test is
  // skipped.
  NodeLink() {
    ours = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &observer);
    node = std::make_unique<rtctest::NodePeer>([this](const picojson::object &m) { fromNode(m); });
    observer.relay.description = [this](const std::string &sdp) {
      // The observer has already recorded the description when it is relayed: when we offer,
      // offers to answers is 1 to 0, when we answer it is 0 to 1.
      const bool offer = observer.offers.size() > observer.answers.size();
      node->command({{"type", picojson::value(offer ? "offer" : "answer")}, {"sdp", picojson::value(sdp)}});
    };
    observer.relay.candidate = [this](const std::string &json) {
      node->command({{"type", picojson::value("candidate")},
                     {"candidate", picojson::value(candidateSdp(json))},
                     {"mid", picojson::value("0")}});
    };
  }
  // Sets closing first so that further lines from the node are ignored, then cuts our signalling
  // to it, and only then destroys the two ends.
  ~NodeLink() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    observer.relay.clear();
    ours.reset();
    node.reset();
  }

  std::unique_ptr<webrtc::WebRTCConnection> ours;
  std::unique_ptr<rtctest::NodePeer> node;
  RecordingObserver observer;

private:
  void fromNode(const picojson::object &m) {
    // Held for the whole message, so the destructor cannot get past its own lock, and so cannot
    // destroy ours, while a line is being handled.
    std::lock_guard lock(mutex);
    if (closing)
      return;
    const std::string type = rtctest::str(m, "type");
    if (type == "offer")
      ours->setRemoteOffer(rtctest::str(m, "sdp"));
    else if (type == "answer")
      ours->setRemoteAnswer(rtctest::str(m, "sdp"));
    else if (type == "candidate")
      ours->addRemoteCandidate(sdpwriter::candidateJson(rtctest::str(m, "candidate"), rtctest::str(m, "mid")));
  }

  std::mutex mutex;
  bool closing = false;
};

// The parameter tells who offers: true for our side, false for the node peer.
class NodeTest : public WebRTCTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NodeTest, BinaryBothWaysAndOneLeaveWhenTheNodeSideCloses) {
  std::unique_ptr<NodeLink> link;
  try {
    link = std::make_unique<NodeLink>();
  } catch (const std::exception &e) {
    // The node peer is an outside program, so a failure to set it up skips the test with its
    // reason and does not fail it.
    GTEST_SKIP() << e.what();
  }
  const bool weOffer = GetParam();
  if (weOffer)
    ASSERT_TRUE(link->ours->createOffer());
  else
    link->node->command({{"cmd", picojson::value("offer")}});
  ASSERT_TRUE(link->observer.waitJoin()) << log.text();
  // The node peer greets on each channel as it opens, then echoes what we send.
  const auto reliable = bytesOf("ours reliable"), unreliable = bytesOf("ours unreliable");
  link->ours->sendReliableMessage(reliable.data(), unsigned(reliable.size()));
  link->ours->sendUnreliableMessage(unreliable.data(), unsigned(unreliable.size()));
  // Four messages are expected in any order: a greeting and an echo on each channel, each with the
  // right reliable flag. A duplicate would bring the sum to 5 and miss the condition.
  ASSERT_TRUE(link->observer.board.waitFor([&] {
    int seen = 0;
    for (const Received &m : link->observer.messages)
      seen += (m.bytes == reliable && m.reliable) + (m.bytes == unreliable && !m.reliable) +
              (m.bytes == bytesOf("hello from node on reliable_data") && m.reliable) +
              (m.bytes == bytesOf("hello from node on unreliable_data") && !m.reliable);
    return seen == 4;
  })) << log.text();
  EXPECT_EQ(link->observer.joinCount(), 1);
  link->node->command({{"cmd", picojson::value("close")}});
  ASSERT_TRUE(link->observer.waitLeave()) << log.text();
  // Leaves time for a second leave, which the two closing channels and the closing connection
  // could otherwise cause unnoticed.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(link->observer.leaveList(), std::vector<bool>{true});
}

// Runs the test once for each offering side and names the runs WeOffer and NodeOffers.
INSTANTIATE_TEST_SUITE_P(EitherSideOffers, NodeTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "WeOffer" : "NodeOffers"; });

} // namespace
} // namespace webrtc_test
