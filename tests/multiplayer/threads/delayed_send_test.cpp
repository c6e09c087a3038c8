// Delayed sends: the send latency and the network simulation's held-back packets run on the timer
// thread, beside the session's sender thread.
#include <condition_variable>
#include <future>

#include "core/timer_service.h"
#include "multiplayer/session_fixture.h"

namespace multiplayer_test {
namespace {

using multiplayer::Packet;
using multiplayer::Session;

class DelayedSend : public PacketTest {};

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

TEST_F(DelayedSend, DelayHoldsThreeUnreliablePacketsPerPeriod) {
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

TEST_F(DelayedSend, LatencyDelaysThroughTheTimerThread) {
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
