// Peer packets: frames and compression, the receive path and its damaged input, dispatch by kind,
// the pool and the send path's network simulation.
#include <condition_variable>
#include <future>

#include <zlib.h>

#include "core/timer_service.h"
#include "multiplayer/session_fixture.h"

namespace multiplayer_test {
namespace {

using multiplayer::Packet;
using multiplayer::Session;

class Transport : public SessionTest {
protected:
  test::FakeLobby &lobby() { return network.lobby(0); }

  // A packet of the kind whose serialization has exactly `size` bytes.
  static std::shared_ptr<Packet> sized(std::uint64_t kind, std::size_t size) {
    auto packet = std::make_shared<Packet>();
    const std::string bytes = packetwriter::packetOfSize(kind, true, size);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(packet->ParseFromString(bytes));
    return packet;
  }
  // Packets told apart by their time field.
  std::shared_ptr<Packet> numbered(std::uint64_t kind, bool reliable, std::uint64_t number) {
    auto packet = session.createPacket(kind, reliable);
    packet->set_time(number);
    return packet;
  }
  static std::uint64_t numberOf(const test::FakeLobby::Sent &sent) {
    Packet packet;
    EXPECT_TRUE(packet.ParseFromArray(sent.bytes.data(), int(sent.bytes.size())));
    return packet.time();
  }
  std::vector<std::uint64_t> sentNumbers() {
    std::vector<std::uint64_t> out;
    for (const auto &sent : lobby().sent())
      out.push_back(numberOf(sent));
    return out;
  }
  void openWith(std::initializer_list<std::pair<const char *, int>> settings) {
    for (const auto &[key, value] : settings)
      registry.setInt(key, value);
    session.openRoom({});
  }

  Session session;
};

std::string inflated(const std::vector<std::uint8_t> &frame) {
  std::string out(1 << 20, '\0');
  uLongf size = uLongf(out.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &size, frame.data() + 4, uLong(frame.size() - 4)), Z_OK);
  out.resize(size);
  return out;
}

TEST_F(Transport, LongPacketsGoCompressed) {
  const std::shared_ptr<Packet> exact = sized(100, 1024), over = sized(100, 1025);
  const std::string exactBytes = exact->SerializeAsString(), overBytes = over->SerializeAsString();
  session.send(3, exact);
  session.send(3, over);
  session.waitUntilSent();
  const auto sent = lobby().sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::string(sent[0].bytes.begin(), sent[0].bytes.end()), exactBytes) << "1024 bytes go unchanged";
  EXPECT_EQ(sent[0].mode, multiplayer::detail::Reliable);
  ASSERT_GT(sent[1].bytes.size(), 4u);
  EXPECT_EQ(std::string(sent[1].bytes.begin(), sent[1].bytes.begin() + 4), "CMP1");
  EXPECT_EQ(inflated(sent[1].bytes), overBytes);
  EXPECT_EQ(sent[1].index, 3);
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
  const Row rows[] = {
      {"plain four-byte tag", "CMP1", "Multiplayer: can't parse input packet for 2"},
      {"bomb", packetwriter::bomb(200000), "Multiplayer: not enouth buffet to decompress input packet for 2"},
      {"bad checksum", packetwriter::badChecksum(good), "Multiplayer: can't decompress input packet for 2"},
      {"truncated", packetwriter::truncated(good, 40), "Multiplayer: can't decompress input packet for 2"},
      {"not a packet", std::string("\xff\xff\xff", 3), "Multiplayer: can't parse input packet for 2"},
  };
  for (const Row &row : rows) {
    log.clear();
    deliver(session, 2, row.frame);
    EXPECT_TRUE(log.has(row.line, core::LOG_ERROR)) << row.name << "\n" << log.text();
    if (row.frame.size() == 4)
      EXPECT_FALSE(log.has("decompress")) << "four bytes are never a compressed frame";
  }
  EXPECT_TRUE(heard.events().empty()) << "nothing damaged is dispatched";
  deliver(session, 2, good);
  EXPECT_EQ(heard.events(), std::vector<std::string>{"message 100"}) << "a whole compressed frame arrives";
  session.listeners().removeListener(&heard);
}

TEST_F(Transport, HandlersPendingAndUnknownKinds) {
  RecordingListener heard;
  session.listeners().addListener(&heard);
  std::vector<std::uint64_t> first, second;
  const auto numberedFrame = [](std::uint64_t kind, std::uint64_t number) {
    return packetwriter::serialize({kind, number, false, std::nullopt});
  };
  for (std::uint64_t n = 1; n <= 3; ++n)
    deliver(session, 1, numberedFrame(101, n)); // before any handler
  deliver(session, 1, numberedFrame(50, 9));     // a kind nobody handles
  session.addPacketHandler(101, [&](const std::shared_ptr<multiplayer::Message> &m) { first.push_back(m->packet.time()); });
  session.addPacketHandler(101, [&](const std::shared_ptr<multiplayer::Message> &m) { second.push_back(m->packet.time()); });
  session.addPacketHandler(50, [&](const std::shared_ptr<multiplayer::Message> &m) { second.push_back(m->packet.time()); });
  session.addPacketHandler(2, [&](const std::shared_ptr<multiplayer::Message> &m) { second.push_back(m->packet.time()); });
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
  for (std::uint64_t n = 1; n <= Session::PendingLimit + 5; ++n)
    deliver(session, 1, packetwriter::serialize({102, n, false, std::nullopt}));
  EXPECT_EQ(log.count("Multiplayer: pending messages full", core::LOG_WARNING), 5);
  std::vector<std::uint64_t> got;
  session.addPacketHandler(102, [&](const std::shared_ptr<multiplayer::Message> &m) { got.push_back(m->packet.time()); });
  session.dispatchPendingMessages();
  ASSERT_EQ(got.size(), Session::PendingLimit);
  EXPECT_EQ(got.front(), 6u) << "the oldest went";
}

TEST_F(Transport, PoolKeepsAtMostTen) {
  {
    std::vector<std::shared_ptr<Packet>> made;
    for (int i = 0; i < 12; ++i)
      made.push_back(session.createPacket(100, false));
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
  for (std::uint64_t n = 1; n <= 6; ++n)
    session.send(1, numbered(100, n % 2 == 0, n));
  session.waitUntilSent();
  EXPECT_EQ(sentNumbers(), (std::vector<std::uint64_t>{1, 3, 5}));
}

// Holds the timer thread in a callback until released, so delayed sends can be seen waiting.
class TimerGate {
public:
  explicit TimerGate(core::TimerService &timers) {
    auto running = started.get_future();
    timers.schedule(0, [this] {
      started.set_value();
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return open; });
      }
      finished.set_value();
    });
    running.wait();
  }
  ~TimerGate() {
    release();
    finished.get_future().wait();
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    wake.notify_all();
  }

private:
  std::promise<void> started, finished;
  std::mutex mutex;
  std::condition_variable wake;
  bool open = false;
};

// Waits (without a time limit that could fail a slow run) until n packets were sent.
void waitForSends(test::FakeLobby &lobby, std::size_t n) {
  while (lobby.sent().size() < n)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(Transport, DelayHoldsThreeUnreliablePacketsPerPeriod) {
  core::TimerService timers;
  openWith({{"temp.network.delayUnreliablePacketsCount", 3},
            {"temp.network.delayUnreliablePacketsAfterPeriod", 1000},
            {"temp.network.delayUnreliablePacketsTime", 200}});
  world.gameTime = 5000;
  {
    TimerGate gate(timers);
    for (std::uint64_t n = 1; n <= 5; ++n)
      session.send(1, numbered(100, false, n));
    session.send(1, numbered(100, true, 6));
    session.waitUntilSent();
    EXPECT_EQ(sentNumbers(), (std::vector<std::uint64_t>{4, 5, 6}))
        << "three held back; the fourth opens the next period; reliable ones never wait";
  }
  waitForSends(lobby(), 6);
  std::vector<std::uint64_t> held = sentNumbers();
  std::sort(held.begin() + 3, held.end());
  EXPECT_EQ(held, (std::vector<std::uint64_t>{4, 5, 6, 1, 2, 3}));

  world.gameTime = 6001; // a period later
  {
    TimerGate gate(timers);
    for (std::uint64_t n = 7; n <= 10; ++n)
      session.send(1, numbered(100, false, n));
    session.waitUntilSent();
    EXPECT_EQ(sentNumbers().back(), 10u);
    EXPECT_EQ(lobby().sent().size(), 7u);
  }
  waitForSends(lobby(), 10);
}

TEST_F(Transport, LatencyDelaysThroughTheTimerThread) {
  core::TimerService timers;
  session.setSendLatency(50);
  const auto before = std::chrono::steady_clock::now();
  {
    TimerGate gate(timers);
    session.send(1, numbered(100, true, 1));
    session.waitUntilSent();
    EXPECT_TRUE(lobby().sent().empty()) << "the send waits for the timer thread";
  }
  waitForSends(lobby(), 1);
  EXPECT_GE(lobby().sent()[0].when - before, std::chrono::milliseconds(50));
}

} // namespace
} // namespace multiplayer_test
