// A writer of multi-key records killed at random moments: the SQLite store keeps every record whole.
#include "win/core/registry_p_win.h"

#include <gtest/gtest.h>

#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/byte_stream.h"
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

// The first record of the stored friend list that is not whole, or empty: every record of the
// count holds all its keys, of the list's generation, and none lies beyond the count.
std::string tornRecord(core::Registry &store, unsigned generation) {
  const int count = store.getInt("friends.count", -1);
  if (count < 1 || count > CRASH_FRIEND_LIMIT)
    return "count " + std::to_string(count);
  for (int i = 0; i < count; ++i) {
    const std::string id = store.getString(recordField(i, "uid").c_str(), "lost").c_str();
    const std::string nickname = store.getString(recordField(i, "nickname").c_str(), "lost").c_str();
    const int online = store.getInt(recordField(i, "online").c_str(), -1);
    if (id != recordUid(generation, i) || nickname != "nick " + recordUid(generation, i) || online != i % 2)
      return "record " + std::to_string(i) + " of list " + std::to_string(generation) + ": uid " + id + ", nickname " +
             nickname + ", online " + std::to_string(online);
  }
  for (int i = count; i < CRASH_FRIEND_LIMIT; ++i)
    if (store.contains(recordField(i, "uid").c_str()))
      return "record " + std::to_string(i) + " beyond the count " + std::to_string(count);
  return std::string();
}

// Receives the dumps the restoring writer makes for itself.
struct DumpKeeper {
  void onDump(const std::shared_ptr<BaseStream> &stream) { dumps.push_back(stream); }
  std::vector<std::shared_ptr<BaseStream>> dumps;
};

// Acknowledges each of its own registry writes beside the restores, so that the kill falls between
// any two registry calls of a restore rather than just after one ends.
void beat(int ackFd) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Beat", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    _exit(7);
  for (unsigned n = 1;; ++n) {
    if (RegSetValueExA(key, "beat", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&n), sizeof n) != ERROR_SUCCESS)
      _exit(7);
    if (write(ackFd, &n, sizeof n) != sizeof n)
      _exit(5);
  }
}

// Restores two save-game dumps in turn, a long list and a short one: a restore removes every
// setting and writes the dump's, in one step.
[[noreturn]] void runRestorer(int ackFd) {
  core::setGameThread();
  CrashDelegate delegate;
  core::Registry registry;
  registry.initialize(delegate);
  DumpKeeper keeper;
  registry.dumpKey = "player-7";
  registry.dumpCallback = core::method1(&keeper, &DumpKeeper::onDump);
  writeFrame(registry, 1, CRASH_FRIEND_LIMIT);
  registry.generateDump();
  writeFrame(registry, 2, 3);
  registry.generateDump();
  if (keeper.dumps.size() != 2 || !keeper.dumps[0] || !keeper.dumps[1])
    _exit(6);
  for (unsigned restore = 1;; ++restore) {
    const std::shared_ptr<BaseStream> &dump = keeper.dumps[restore % 2];
    dump->seek(0);
    registry.loadDump(dump);
    registry.afterTact();
    // From the first restore on, the database holds one dump whole.
    if (restore == 1)
      std::thread(beat, ackFd).detach();
  }
}

class RegistryCrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    winapi::registryClose();
    test_support::useTestKeyMaterial();
  }
  void TearDown() override { winapi::registryClose(); }

  // Forks a writer, kills it once it has acknowledged `count` steps and opens what it left.
  template <class Writer>
  void killAfter(int count, Writer writer, unsigned &last) {
    winapi::registryClose();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      writer(pipeFds[1]);
    }
    close(pipeFds[1]);
    ASSERT_NO_FATAL_FAILURE(test::killAfterAcknowledged(child, pipeFds[0], count, last));
    again = std::make_unique<core::Registry>();
    again->initialize(delegate);
  }

  CrashDelegate delegate;
  std::unique_ptr<core::Registry> again;
};

TEST_F(RegistryCrashTest, KilledWriterOfRecordsLeavesEveryRecordWholeAndLosesOnlyTheLastTransaction) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 8 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::ConfigHome home;
    const unsigned seed = random();
    unsigned last = 0;
    ASSERT_NO_FATAL_FAILURE(killAfter(
        5 + static_cast<int>(random() % 40), [seed](int fd) { runWriter(fd, seed); }, last));
    const unsigned generation = static_cast<unsigned>(again->getInt("friends.generation", -1));
    EXPECT_EQ(tornRecord(*again, generation), "");
    EXPECT_GE(generation + 1, last) << "friend list of frame " << generation << ", last frame acknowledged " << last;
    const unsigned frame = static_cast<unsigned>(again->getInt("frame", 0));
    EXPECT_GE(frame + 1, last) << "frame counter " << frame << ", last frame acknowledged " << last;
    again.reset();
  }
}

TEST_F(RegistryCrashTest, KilledRestoreLeavesOneDumpWhole) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 6 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::ConfigHome home;
    unsigned last = 0;
    ASSERT_NO_FATAL_FAILURE(killAfter(5 + static_cast<int>(random() % 200), runRestorer, last));
    const unsigned generation = static_cast<unsigned>(again->getInt("friends.generation", -1));
    EXPECT_TRUE(generation == 1 || generation == 2) << generation;
    EXPECT_EQ(tornRecord(*again, generation), "");
    again.reset();
  }
}

} // namespace
