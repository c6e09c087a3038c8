// Our peer against an independent WebRTC implementation (node-datachannel), offering and answering.
#include <gtest/gtest.h>

#include <set>

#include "rtc_test_util.hpp"
#include "node_peer.hpp"

using namespace rtctest;

namespace {

// Connects our peer to the node peer, once with each side offering, and checks channel settings
// and messages. Lines from the child arrive on the NodePeer's reader thread, where the handler
// either passes them on as signalling or records them in NodeSide. The test body waits on that
// record through its board, and on our own peer's board for what reached us. Both tests link the
// peers before any offer is made, then share exchange() for the traffic.
const char *kLabels[] = {"reliable_data", "unreliable_data"};

// What the node peer reported, by label.
struct NodeSide {
  // Guards the fields below, which the reader thread fills while the test reads them.
  Board board;
  std::map<std::string, int> ids;
  std::set<std::string> open;
  std::map<std::string, std::vector<std::string>> received; // hex
};

class RtcAgainstNode : public ::testing::Test {
protected:
  void TearDown() override { rtc::Cleanup().wait(); }

  // Both directions on both channels: node's greeting reaches us, our messages reach node and
  // come back echoed.
  void exchange(Peer &ours, NodeSide &node) {
    // A failed ASSERT leaves only this function; the calling test goes on with its own checks.
    for (const char *label : kLabels) {
      ASSERT_TRUE(ours.waitOpen(label, 10s)) << label;
      ASSERT_TRUE(node.board.waitFor([&] { return node.open.count(label) > 0; }, 10s)) << label;
    }
    std::vector<rtc::binary> sent;
    for (const char *label : kLabels) {
      for (int i = 0; i < 5; ++i) {
        rtc::binary message = bytesOf(std::string(label) + " #" + std::to_string(i));
        // A zero and a 0xff byte show that the payload travels as binary, not as text that ends at
        // a zero or must be valid UTF-8.
        message.push_back(std::byte(0));
        message.push_back(std::byte(0xff));
        ours.channel(label)->send(message);
        sent.push_back(message);
      }
    }
    for (const char *label : kLabels) {
      // The greeting plus five echoes.
      ASSERT_TRUE(ours.waitMessages(label, 6, 10s)) << label;
      ASSERT_TRUE(node.board.waitFor([&] { return node.received[label].size() >= 5; }, 10s)) << label;
      auto received = ours.board.read([&] { return ours.channels[label].binaries; });
      EXPECT_EQ(received[0], bytesOf(std::string("hello from node on ") + label));
      // Multisets compare content and number but not order, since the unreliable channel may
      // reorder messages.
      std::multiset<std::string> echoed, expected, atNode;
      for (size_t i = 1; i < received.size(); ++i)
        echoed.insert(toHex(received[i]));
      // The label must stand at the very start: the hex of "reliable_data" also occurs in that of
      // "unreliable_data", but at position 4, after the two bytes of "un".
      for (const auto &message : sent)
        if (toHex(message).find(toHex(bytesOf(label))) == 0)
          expected.insert(toHex(message));
      node.board.read([&] {
        atNode.insert(node.received[label].begin(), node.received[label].end());
        return 0;
      });
      EXPECT_EQ(echoed, expected) << label;
      EXPECT_EQ(atNode, expected) << label;
    }
  }

  // The handler keeps references, so ours and node are declared before the NodePeer and destroyed
  // after it.
  NodePeer::Handler handlerFor(Peer &ours, NodeSide &node) {
    return [&ours, &node](const picojson::object &m) {
      if (nodeSignalling(ours, m))
        return;
      std::string event = str(m, "event"), label = str(m, "label");
      node.board.change([&] {
        if (event == "channel")
          node.ids[label] = int(m.at("id").get<double>());
        else if (event == "open")
          node.open.insert(label);
        else if (event == "message")
          node.received[label].push_back(str(m, "hex"));
      });
    };
  }
};

TEST_F(RtcAgainstNode, NodeOffersAndWeAnswer) {
  Peer ours;
  NodeSide node;
  NodePeer peer(handlerFor(ours, node));
  linkNode(ours, peer);
  // Sent only after linkNode(), so that our answer and candidates already have a way to the child.
  peer.command({{"cmd", picojson::value("offer")}});
  exchange(ours, node);
  auto announced = ours.board.read([&] { return ours.announced; });
  std::map<std::string, uint16_t> ids(announced.begin(), announced.end());
  ASSERT_EQ(ids.size(), 2u);
  auto reliability = ours.channel("unreliable_data")->reliability();
  EXPECT_TRUE(reliability.unordered);
  // A missing lifetime counts as 99 and fails the check; only an explicit 0 passes.
  EXPECT_EQ(reliability.maxPacketLifeTime.value_or(std::chrono::milliseconds(99)).count(), 0);
}

TEST_F(RtcAgainstNode, WeOfferAndNodeAnswers) {
  Peer ours;
  NodeSide node;
  NodePeer peer(handlerFor(ours, node));
  linkNode(ours, peer);
  ours.watch(ours.pc->createDataChannel("reliable_data"));
  rtc::DataChannelInit init;
  init.reliability.unordered = true;
  init.reliability.maxPacketLifeTime = std::chrono::milliseconds(0);
  ours.watch(ours.pc->createDataChannel("unreliable_data", init));
  ours.pc->setLocalDescription(rtc::Description::Type::Offer);
  exchange(ours, node);
  // Node learned our channels with the stream ids we chose.
  for (const char *label : kLabels)
    EXPECT_EQ(node.board.read([&] { return node.ids[label]; }), ours.channel(label)->id().value()) << label;
}

} // namespace
