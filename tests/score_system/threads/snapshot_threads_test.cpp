// Snapshots on the worker pool while the game loop goes on: saves, fetches and loads side by side.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "core/thread_pool.h"
#include "score_system/score_fixture.h"
#include "slotwriter/slot_writer.h"
#include "support/log_capture.h"

namespace score_test {
namespace {

class PooledSnapshots : public ScoreFixture {
protected:
  void SetUp() override {
    start();
    scores->setThreadPool(&pool);
    intCommand(1);
  }
  void TearDown() override {
    if (scores)
      scores->setThreadPool(nullptr);
  }
  // Tacts until `name` has fired `times` times; the events seen.
  std::vector<Fired> tactUntil(const std::string &name, int times) {
    std::vector<Fired> all;
    for (int i = 0; i < 2000 && count(all, name) < times; ++i) {
      queue.waitForTasks(1);
      for (Fired &f : tact())
        all.push_back(std::move(f));
      // The game loop keeps playing meanwhile.
      intCommand(13, text("Gold"), num(i));
      intCommand(14, text("Gold"), num(0));
    }
    return all;
  }

  core::ThreadPool pool{4};
};

TEST_F(PooledSnapshots, SavesFetchesAndLoadsRunOnWorkersWhileTheGameLoopPlays) {
  intCommand(5, text("Gold"), num(1));
  setTotalTime(5230);
  ASSERT_EQ(intCommand(19), 1);
  setTotalTime(5231);
  ASSERT_EQ(intCommand(19), 1);
  std::vector<Fired> fired = tactUntil("on_snapshot_saved", 2);
  ASSERT_EQ(count(fired, "on_snapshot_saved"), 2);
  EXPECT_EQ(registry.getInt("temp.snapshot.saved.ok", -1), 1);

  ASSERT_EQ(intCommand(21), 1);
  fired = tactUntil("on_snapshot_fetched", 1);
  const Fired *fetched = find(fired, "on_snapshot_fetched");
  ASSERT_NE(fetched, nullptr);
  const int time = fetched->arguments[1].toInt();
  EXPECT_TRUE(time == 5230 || time == 5231) << time;
  script::StackObject id = fetched->arguments[0];
  EXPECT_EQ(std::string(id.toString().c_str()), slotwriter::deviceId(time));

  ASSERT_EQ(intCommand(20), 1);
  fired = tactUntil("on_snapshot_loaded", 1);
  EXPECT_EQ(count(fired, "on_snapshot_loaded"), 1);
  EXPECT_EQ(intCommand(14, text("total_time_stat"), num(0)), time);
  EXPECT_EQ(registry.getString("cloud.snapshot", ""), slotwriter::deviceId(time).c_str());
}

TEST_F(PooledSnapshots, OtherSlotsMetadataArrivesFromAWorker) {
  intCommand(24, num(4));
  setTotalTime(321);
  intCommand(19);
  tactUntil("on_snapshot_saved", 1);
  intCommand(24, num(0));
  intCommand(26, num(4));
  // No event reports the end of the read.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (registry.getInt("temp.slot4.metadata.total_time_stat", 0) == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(intCommand(27, num(4)), 321);
}

// The game ends right after a save: the score system is deinitialized (the application does that to
// every component before it destroys any, the settings store among them) or destroyed while its dump
// still waits for a worker. It waits for the dump and the file write, so the save is on disk before
// it returns and no task uses it after it has gone.
class PooledSnapshotsAtTheEnd : public PooledSnapshots, public ::testing::WithParamInterface<bool> {};

TEST_P(PooledSnapshotsAtTheEnd, ASaveQueuedJustBeforeIsWrittenBeforeTheScoreSystemReturns) {
  const bool deinitialize = GetParam();
  test::LogCapture log(core::LOG_DEBUG);
  core::ThreadPool single{1};
  scores->setThreadPool(&single);
  // The one worker is held until the score system is ending, so the save is still queued then.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::once_flag once;
  auto open = [&] { std::call_once(once, [&] { gate.set_value(); }); };
  single.submit([opened] { opened.wait_for(std::chrono::seconds(60)); });
  setTotalTime(4321);
  ASSERT_EQ(intCommand(19), 1);
  const std::filesystem::path file = folder() / "autosave.dat";

  std::atomic<bool> returned{false};
  std::thread opener([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!returned.load() && !log.has("ScoreSystem: waiting for") && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    open();
  });
  if (deinitialize)
    scores->deinitialize();
  else
    scores.reset();
  const bool writtenOnReturn = std::filesystem::exists(file);
  returned.store(true);
  open();
  opener.join();
  // Everything queued before this has ended.
  single.submit([] {}).wait();

  EXPECT_TRUE(writtenOnReturn);
  EXPECT_TRUE(log.has("ScoreSystem: waiting for 1 pool task(s) before closing"));
  const std::string saved = readFile(file);
  EXPECT_EQ(saved.substr(0, saved.find('\0')), slotwriter::deviceId(4321)) << file;
  EXPECT_EQ(registry.getString("cloud.snapshot", ""), slotwriter::deviceId(4321).c_str());
  if (scores)
    scores->setThreadPool(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ends, PooledSnapshotsAtTheEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Deinitialized" : "Destroyed");
                         });

} // namespace
} // namespace score_test
