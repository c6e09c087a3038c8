// A writer of multi-key records killed at random moments: the SQLite store keeps every record whole.
#include "win/core/registry_p_win.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>

#include <unistd.h>

#include "core/game_thread.h"
#include "core/log.h"
#include "support/config_home.h"
#include "support/killed_writer.h"
#include "support/settings_support.h"
#include "winapi/winreg.h"

namespace core {

struct RegistryPrivateTest {
  // Waits until the worker has taken every pending write into a transaction.
  static void waitTaken(RegistryPrivate &b) {
    std::unique_lock<std::mutex> lock(b.mutex);
    b.written.wait(lock, [&] { return b.pending.empty(); });
  }
};

} // namespace core

namespace {

constexpr int CRASH_FRIEND_LIMIT = 20;

class CrashDelegate : public core::EngineDelegate {
public:
  STRING programName() const override { return "Korvane"; }
};

std::string recordField(int index, const char *name) { return "friends.data." + std::to_string(index) + "." + name; }
std::string recordUid(unsigned generation, int index) {
  return "g" + std::to_string(generation) + "-" + std::to_string(index);
}

// One frame of the child: the lobby replaces the friend list as one locked step (as its settings
// batch does), the game writes its frame counter, and the frame's end replays the queue.
void writeFrame(core::Registry &registry, unsigned frame, int count) {
  registry.lock();
  registry.removeMatching("friends.data.*");
  for (int i = 0; i < count; ++i) {
    registry.setString(recordField(i, "uid").c_str(), recordUid(frame, i).c_str());
    registry.setString(recordField(i, "nickname").c_str(), ("nick " + recordUid(frame, i)).c_str());
    registry.setInt(recordField(i, "online").c_str(), i % 2);
  }
  registry.setInt("friends.count", count);
  registry.setInt("friends.generation", static_cast<int>(frame));
  registry.unlock();
  registry.setInt("frame", static_cast<int>(frame));
  registry.afterTact();
}

[[noreturn]] void runWriter(int ackFd, unsigned seed) {
  core::setGameThread();
  CrashDelegate delegate;
  core::Registry registry;
  registry.initialize(delegate);
  auto *backEnd = dynamic_cast<core::RegistryPrivate *>(registry.privatePtr());
  if (!backEnd)
    _exit(6);
  std::mt19937 random(seed);
  for (unsigned frame = 1;; ++frame) {
    // Full lists and short ones, so that a list cut short or a record left over shows.
    const int count = random() % 3 == 0 ? CRASH_FRIEND_LIMIT : 1 + static_cast<int>(random() % CRASH_FRIEND_LIMIT);
    writeFrame(registry, frame, count);
    // A frame is acknowledged once its writes are on their way to the database: a kill may lose
    // the transaction under way, never what an earlier one took.
    core::RegistryPrivateTest::waitTaken(*backEnd);
    if (write(ackFd, &frame, sizeof frame) != sizeof frame)
      _exit(5);
  }
}

class RegistryCrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    winapi::registryClose();
    test_support::useTestKeyMaterial();
  }
  void TearDown() override { winapi::registryClose(); }
};

TEST_F(RegistryCrashTest, KilledWriterOfRecordsLeavesEveryRecordWholeAndLosesOnlyTheLastTransaction) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::ConfigHome home;
    winapi::registryClose();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const unsigned seed = random();
    const int frames = 5 + static_cast<int>(random() % 40);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      runWriter(pipeFds[1], seed);
    }
    close(pipeFds[1]);
    unsigned last = 0;
    ASSERT_NO_FATAL_FAILURE(test::killAfterAcknowledged(child, pipeFds[0], frames, last));

    CrashDelegate delegate;
    core::Registry again;
    again.initialize(delegate);
    const int count = again.getInt("friends.count", -1);
    const unsigned generation = static_cast<unsigned>(again.getInt("friends.generation", -1));
    ASSERT_GE(count, 1);
    ASSERT_LE(count, CRASH_FRIEND_LIMIT);
    // The first record that is not whole, if any: its keys must all be of the list's generation.
    std::string torn;
    for (int i = 0; i < count && torn.empty(); ++i) {
      const std::string id = again.getString(recordField(i, "uid").c_str(), "lost").c_str();
      const std::string nickname = again.getString(recordField(i, "nickname").c_str(), "lost").c_str();
      const int online = again.getInt(recordField(i, "online").c_str(), -1);
      if (id != recordUid(generation, i) || nickname != "nick " + recordUid(generation, i) || online != i % 2)
        torn = "record " + std::to_string(i) + " of list " + std::to_string(generation) + ": uid " + id +
               ", nickname " + nickname + ", online " + std::to_string(online);
    }
    for (int i = count; i < CRASH_FRIEND_LIMIT && torn.empty(); ++i)
      if (again.contains(recordField(i, "uid").c_str()))
        torn = "record " + std::to_string(i) + " beyond the count " + std::to_string(count);
    EXPECT_EQ(torn, "");
    EXPECT_GE(generation + 1, last) << "friend list of frame " << generation << ", last frame acknowledged " << last;
    const unsigned frame = static_cast<unsigned>(again.getInt("frame", 0));
    EXPECT_GE(frame + 1, last) << "frame counter " << frame << ", last frame acknowledged " << last;
    if (HasFailure())
      return;
  }
}

} // namespace
