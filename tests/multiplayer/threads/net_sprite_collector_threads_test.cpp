// The net sprite collector across threads: packets queued by receive threads while the game loop
// drains them, participant lists replaced by event threads while the game loop copies them, a
// shared value queued while the collector's mutex is held, and shared values received on several
// threads within the room's bounds.
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/session_fixture.h"
#include "packetwriter/packet_writer.h"

namespace multiplayer_test {
namespace {

class ActivePort : public multiplayer::NetSpritePort {
public:
  bool multiplayerActive() override { return true; }
};

class CollectorThreads : public SessionTest {
protected:
  // The local participant joins as index 0 and as host, so the tests use other indexes for the
  // remote senders.
  CollectorThreads() {
    session.onParticipantJoined({0, true, true});
    registry.setInt("multiplayer.session.active", 1);
  }
  multiplayer::Session session;
  // Declared before the collector, which is given its address, so the port is destroyed after it.
  ActivePort port;
  multiplayer::NetSpriteCollector collector{&port};
};

TEST_F(CollectorThreads, ReceivedTicksKeepTheirOrderPerSender) {
  collector.registerPacketHandlers();
  ASSERT_FALSE(collector.packetHandlersPending);
  constexpr int Senders = 3, PerSender = 200;
  std::vector<std::thread> senders;
  for (int s = 0; s < Senders; ++s)
    senders.emplace_back([this, s] {
      for (int i = 0; i < PerSender; ++i)
        deliver(session, std::uint8_t(s + 1),
                packetwriter::serialize({100, std::uint64_t(i), false, packetwriter::pingAny(std::uint32_t(i))}));
    });
  // The next time expected from each sender, indexed by sender. Senders are numbered 1 to 3, hence
  // the extra slot for 0.
  std::vector<int> next(Senders + 1, 0);
  int drained = 0;
  bool ordered = true;
  // Ends only once all 600 packets were taken, so getting past the loop already shows that none
  // was lost.
  while (drained < Senders * PerSender) {
    std::deque<std::shared_ptr<multiplayer::Message>> taken;
    {
      // The lock covers just the swap; receive threads can go on queueing while the batch is
      // checked outside it.
      std::lock_guard lock(collector.mutex);
      taken.swap(collector.tickQueue);
    }
    for (const auto &message : taken) {
      // Each sender counts its packet times from 0, so its first packet must carry 0, the next 1
      // and so on. Packets of different senders may mix freely.
      ordered = ordered && int(message->packet.time()) == next[message->senderIndex]++;
      ++drained;
    }
    std::this_thread::yield();
  }
  for (std::thread &t : senders)
    t.join();
  EXPECT_TRUE(ordered);
}

TEST_F(CollectorThreads, TheGameLoopAppliesAndSendsWhileReceiveThreadsQueueAndLeave) {
  collector.registerPacketHandlers();
  collector.gameMode = 2;
  registry.setInt("temp.multiplayer.is.team.wipe", 0);
  constexpr std::uint32_t Ticks = 300;
  std::atomic<bool> done{false};
  std::atomic<std::uint32_t> delivered{0};
  std::thread receiver([&] {
    for (std::uint32_t i = 1; i <= Ticks; ++i) {
      collector.onParticipantJoined(3, false, false);
      collector.onParticipantLeft(4);
      packetwriter::Fields tick;
      tick.message(packetwriter::game::TickSyncInfo, packetwriter::Fields().number(1, 5000 + i));
      // The changing `i` makes each damage distinct, which is why 300 applied entries are expected
      // at the end.
      tick.message(packetwriter::game::TickDamagedSprites, packetwriter::damagedSprite(10, i, 1000));
      deliver(session, 3, packetwriter::serialize({100, i, false, packetwriter::gameAny("Tick", tick)}));
      // Counted after the delivery, so the clock does not run ahead of the packets; it ends at
      // 100000 + 20 * 300 = 106000.
      ++delivered;
    }
    done = true;
  });
  // The clock follows the deliveries, not the loop's turns: however the threads are scheduled, the run spans
  // 6 s of game clock, inside the 10 s for which applied damages are kept.
  while (!done) {
    fakeNow = 100000 + 20 * delivered.load();
    collector.inTact();
    collector.outTact();
  }
  receiver.join();
  // Packets delivered after the loop's last turn may still be queued, so one more turn applies
  // them before the checks.
  collector.inTact();
  EXPECT_EQ(collector.lastRemoteTime[3], 5000 + Ticks) << "every Tick applied, in order";
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.appliedDamages.size(), std::size_t(Ticks));
}

TEST_F(CollectorThreads, ListsChangeOnEventThreadsWhileTheGameLoopCopies) {
  std::atomic<bool> done{false};
  std::thread events([&] {
    // Indexes run from 0 to 249 and then 0 to 49 come again. The lists are expected to hold 300
    // entries, so a participant who leaves twice is listed twice.
    for (int i = 0; i < 300; ++i) {
      collector.onParticipantJoined(std::uint8_t(i % 250), false, false);
      collector.onParticipantLeft(std::uint8_t(i % 250));
      collector.onSessionOpened(true);
    }
    done = true;
  });
  // The reads only race with the event thread's writes; what they see does not matter.
  [[maybe_unused]] std::size_t seen = 0;
  while (!done) {
    // The copy is taken before this loop locks the mutex, not under it.
    seen += collector.remoteParticipantsCopy().size();
    std::lock_guard lock(collector.mutex);
    seen += collector.leftParticipants.size();
  }
  events.join();
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.leftParticipants.size(), 300u);
  EXPECT_EQ(collector.recreateParticipants.size(), 300u);
}

TEST_F(CollectorThreads, ASharedValueQueuesWhileTheCollectorIsLocked) {
  std::lock_guard lock(collector.mutex);
  // Queueing must not need the collector's mutex, which the main thread holds until the test ends;
  // if it did, the join below would never return. The queued values have a mutex of their own.
  std::thread script([this] { EXPECT_TRUE(collector.queueSharedInt("temp.multiplayer.shared.stage", 3)); });
  script.join();
  std::lock_guard values(collector.sharedValuesMutex);
  EXPECT_EQ(collector.sharedInts.size(), 1u);
}

TEST_F(CollectorThreads, SharedKeysFromSeveralSendersStayWithinTheRoomsBound) {
  using Ledger = multiplayer::detail::SharedValueLedger;
  collector.registerPacketHandlers();
  constexpr int Senders = 3, Packets = 4, PerPacket = 100;
  // The 3 * 4 * 100 = 1200 keys must exceed the limit, or the test would never reach the bound.
  static_assert(Senders * Packets * PerPacket > int(Ledger::KeyLimit));
  // Sender, packet and position all go into the key, as in s0p1k7, so no two are equal and each
  // one counts against the limit.
  const auto key = [](int sender, int packet, int i) {
    return "temp.multiplayer.shared.s" + std::to_string(sender) + "p" + std::to_string(packet) + "k" +
           std::to_string(i);
  };
  std::vector<std::thread> senders;
  for (int s = 0; s < Senders; ++s)
    senders.emplace_back([&, s] {
      for (int p = 0; p < Packets; ++p) {
        std::vector<std::pair<std::string, std::int32_t>> ints;
        for (int i = 0; i < PerPacket; ++i)
          ints.emplace_back(key(s, p, i), i);
        deliver(session, std::uint8_t(s + 1),
                packetwriter::serialize({101, 0, true, packetwriter::gameAny("SyncKeyValues",
                                                                              packetwriter::syncKeyValues(ints, {}))}));
      }
    });
  for (std::thread &t : senders)
    t.join();
  std::size_t present = 0;
  for (int s = 0; s < Senders; ++s)
    for (int p = 0; p < Packets; ++p)
      for (int i = 0; i < PerPacket; ++i)
        present += registry.contains(STRING(key(s, p, i).c_str())) ? 1 : 0;
  // Equality checks both sides: concurrent senders neither pass the limit nor leave part of it
  // unused.
  EXPECT_EQ(present, Ledger::KeyLimit);
  // Kept in a named variable so that the hold lasts while the count is read.
  const auto hold = session.sharedValues().hold();
  EXPECT_EQ(session.sharedValues().keyCount(), Ledger::KeyLimit);
}

} // namespace
} // namespace multiplayer_test
