// Peer packets: frames and compression, the receive path and its damaged input, dispatch by kind,
// the pool and the send path's network simulation.
#include <zlib.h>

#include "multiplayer/packet_codec.h"
#include "multiplayer/session_fixture.h"

namespace multiplayer_test {
namespace {

using multiplayer::Packet;
using multiplayer::Session;

// Follows peer packets through a session in both directions, with the fake lobby standing at the
// network end. On the way out, the tests compare the bytes the lobby got with the packets given to
// send(), including compression, size limits, pooling and simulated loss. On the way in, they
// deliver raw frames and check who hears the result: a handler for the kind, the listeners, or
// only the log. Sends complete in the background, so waitUntilSent() precedes each look at the
// lobby's list or the pool.
class Transport : public PacketTest {};

std::string inflated(const std::vector<std::uint8_t> &frame) {
  std::string out(1 << 20, '\0');
  uLongf size = uLongf(out.size());
  // Skips the four tag bytes; size goes in as the capacity of the buffer and comes back as the
  // inflated length, to which the string is then cut.
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &size, frame.data() + 4, uLong(frame.size() - 4)), Z_OK);
  out.resize(size);
  return out;
}

TEST_F(Transport, LongPacketsGoCompressed) {
  const std::shared_ptr<Packet> exact = sized(100, 1024), over = sized(100, 1025);
  // The bytes are taken before send(), because sent packets can return to the session's pool for
  // reuse.
  const std::string exactBytes = exact->SerializeAsString(), overBytes = over->SerializeAsString();
  session.send(3, exact);
  session.send(3, over);
  session.waitUntilSent();
  const auto sent = lobby().sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::string(sent[0].bytes.begin(), sent[0].bytes.end()), exactBytes) << "1024 bytes go unchanged";
  EXPECT_EQ(sent[0].mode, multiplayer::detail::Reliable);
  ASSERT_GT(sent[1].bytes.size(), 4u);
  // One byte above 1024 switches to the compressed form: the tag, then a zlib stream of the whole
  // serialized packet.
  EXPECT_EQ(std::string(sent[1].bytes.begin(), sent[1].bytes.begin() + 4), "CMP1");
  EXPECT_EQ(inflated(sent[1].bytes), overBytes);
  EXPECT_EQ(sent[1].index, 3);
}

TEST_F(Transport, PacketsNoReceiverCanInflateAreDropped) {
  const std::size_t limit = multiplayer::detail::InflateBufferSize;
  // The limit applies to the serialized size, before compression, so 196609 bytes are dropped
  // however well they would compress. The drop does not hold up the next packet.
  session.send(3, sized(100, limit + 1));
  session.send(4, sized(101, limit));
  session.waitUntilSent();
  const auto sent = lobby().sent();
  ASSERT_EQ(sent.size(), 1u) << "the largest a receiver inflates still goes";
  EXPECT_EQ(sent[0].index, 4);
  EXPECT_TRUE(
      log.has("Multiplayer: packet of kind 100 dropped, serialized size 196609 is above 196608", core::LOG_ERROR))
      << log.text();
}

TEST_F(Transport, DamagedFramesAreDroppedWithTheirReason) {
  RecordingListener heard;
  session.listeners().addListener(&heard);
  const std::string good = packetwriter::frame(packetwriter::packetOfSize(100, true, 3000));
  struct Row {
    const char *name;
    std::string frame;
    const char *line;
  };
  // A frame counts as compressed only when bytes follow the tag, so the bare tag goes to the
  // parser as a plain packet. The bomb's 200000 is above the inflate limit of 196608.
  const Row rows[] = {
      {"plain four-byte tag", "CMP1", "Multiplayer: can't parse input packet for 2"},
      {"bomb", packetwriter::bomb(200000), "Multiplayer: not enouth buffet to decompress input packet for 2"},
      {"bad checksum", packetwriter::badChecksum(good), "Multiplayer: can't decompress input packet for 2"},
      {"truncated", packetwriter::truncated(good, 40), "Multiplayer: can't decompress input packet for 2"},
      {"not a packet", std::string("\xff\xff\xff", 3), "Multiplayer: can't parse input packet for 2"},
  };
  for (const Row &row : rows) {
    // Clears the lines of the row before, since several rows expect the same text.
    log.clear();
    deliver(session, 2, row.frame);
    EXPECT_TRUE(log.has(row.line, core::LOG_ERROR)) << row.name << "\n" << log.text();
    if (row.frame.size() == 4) {
      EXPECT_FALSE(log.has("decompress")) << "four bytes are never a compressed frame";
    }
  }
  EXPECT_TRUE(heard.events().empty()) << "nothing damaged is dispatched";
  // Sent after all the damaged frames, to show that none of them leaves the session unable to
  // receive.
  deliver(session, 2, good);
  EXPECT_EQ(heard.events(), std::vector<std::string>{"message 100"}) << "a whole compressed frame arrives";
  session.listeners().removeListener(&heard);
}

TEST_F(Transport, HandlersPendingAndUnknownKinds) {
  RecordingListener heard;
  session.listeners().addListener(&heard);
  std::vector<std::uint64_t> first, second;
  const auto numberedFrame = [](std::uint64_t kind, std::uint64_t number) {
    // The number travels in the packet's time field, which the handlers below read back with
    // packet.time().
    return packetwriter::serialize({kind, number, false, std::nullopt});
  };
  for (std::uint64_t n = 1; n <= 3; ++n)
    deliver(session, 1, numberedFrame(101, n)); // before any handler
  deliver(session, 1, numberedFrame(50, 9));    // a kind nobody handles
  session.addPacketHandler(101,
                           [&](const std::shared_ptr<multiplayer::Message> &m) { first.push_back(m->packet.time()); });
  // A second handler for the same kind does not replace the first: messages of kind 101 keep going
  // to the first one.
  session.addPacketHandler(101,
                           [&](const std::shared_ptr<multiplayer::Message> &m) { second.push_back(m->packet.time()); });
  session.addPacketHandler(50,
                           [&](const std::shared_ptr<multiplayer::Message> &m) { second.push_back(m->packet.time()); });
  // Kind 2 is handled inside the session, so neither this handler nor the listeners hear it.
  session.addPacketHandler(2,
                           [&](const std::shared_ptr<multiplayer::Message> &m) { second.push_back(m->packet.time()); });
  // Messages that came before their handler wait until this call; number 4 below reaches the
  // handler without it.
  session.dispatchPendingMessages();
  EXPECT_EQ(first, (std::vector<std::uint64_t>{1, 2, 3})) << "early messages, in order";
  deliver(session, 1, numberedFrame(101, 4));
  deliver(session, 1, numberedFrame(2, 5)); // ready: the session's own
  EXPECT_EQ(first.back(), 4u);
  EXPECT_TRUE(second.empty()) << "second handler, dropped kind 50 and kind 2 reach no handler";
  EXPECT_EQ(heard.count("message 50"), 1) << "unknown kinds are still heard";
  EXPECT_EQ(heard.count("message 2"), 0);
  session.listeners().removeListener(&heard);
}

TEST_F(Transport, PendingMessagesAreBounded) {
  // Each message beyond the limit pushes out the oldest and logs one warning, so numbers 1 to 5
  // are lost and 6 is the first left.
  for (std::uint64_t n = 1; n <= Session::PendingLimit + 5; ++n)
    deliver(session, 1, packetwriter::serialize({102, n, false, std::nullopt}));
  EXPECT_EQ(log.count("Multiplayer: pending messages full", core::LOG_WARNING), 5);
  std::vector<std::uint64_t> got;
  session.addPacketHandler(102,
                           [&](const std::shared_ptr<multiplayer::Message> &m) { got.push_back(m->packet.time()); });
  session.dispatchPendingMessages();
  ASSERT_EQ(got.size(), Session::PendingLimit);
  EXPECT_EQ(got.front(), 6u) << "the oldest went";
}

TEST_F(Transport, PoolKeepsAtMostTen) {
  {
    // All twelve exist before the first is sent, so none can be a recycled one and twelve separate
    // packets come back to a pool that keeps ten.
    std::vector<std::shared_ptr<Packet>> made;
    for (int i = 0; i < 12; ++i)
      made.push_back(session.createPacket(100, false));
    // Moving hands over the test's own reference, so no packet is still held here when the session
    // is done with it.
    for (auto &packet : made)
      session.send(1, std::move(packet));
  }
  session.waitUntilSent();
  EXPECT_EQ(session.pooledPackets(), 10u);
  const auto again = session.createPacket(7, true);
  EXPECT_EQ(again->kind(), 7u);
  EXPECT_TRUE(again->reliable());
  EXPECT_EQ(again->time(), fakeNow.load());
  EXPECT_FALSE(again->has_payload()) << "a recycled packet comes back empty";
}

TEST_F(Transport, NoOutTrafficSendsNothing) {
  openWith({{"temp.network.noOutTraffic", 1}});
  std::vector<std::shared_ptr<Packet>> made;
  // Alternates unreliable and reliable, so both sorts are shown to be held back and still
  // recycled.
  for (int i = 0; i < 3; ++i)
    made.push_back(session.createPacket(100, i % 2));
  for (auto &packet : made)
    session.send(1, std::move(packet));
  session.waitUntilSent();
  EXPECT_TRUE(lobby().sent().empty());
  EXPECT_EQ(session.pooledPackets(), 3u) << "every packet went back to the pool";
}

TEST_F(Transport, DropChanceTakesReliablePacketsOnly) {
  openWith({{"temp.network.dropUnreliablePacketsChance", 101}});
  // The even numbers are reliable. At a chance of 101 all of them are dropped, while the
  // unreliable 1, 3 and 5 go out.
  for (std::uint64_t n = 1; n <= 6; ++n)
    session.send(1, numbered(100, n % 2 == 0, n));
  session.waitUntilSent();
  EXPECT_EQ(sentNumbers(), (std::vector<std::uint64_t>{1, 3, 5}));
}

} // namespace
} // namespace multiplayer_test
