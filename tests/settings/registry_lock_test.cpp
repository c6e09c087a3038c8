// Tests of the settings store's dump lock, batches, queue replay, clearing, first run and persistence.
#include "settings/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/game_thread.h"
#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "support/config_home.h"
#include "support/killed_writer.h"
#include "support/settings_support.h"
#include "winapi/winreg.h"

namespace {

using Collector = test_support::LogCollector;

// A memory back end that runs a hook when a value is written.
class HookedBackEnd : public core::MemoryRegistryPrivate {
public:
  using MemoryRegistryPrivate::MemoryRegistryPrivate;
  // The hook runs ahead of the real write, so during the first call nothing of the replay has
  // reached the back end yet.
  void setString(const STRING &name, const STRING &value) override {
    if (hook)
      hook();
    MemoryRegistryPrivate::setString(name, value);
  }
  std::function<void()> hook;
};

// A thread that holds the store's lock until told to let go (lock and unlock on one thread).
class LockHolder {
public:
  // The constructor returns once the new thread reports that it holds the lock, so a test can rely
  // on the store being locked from the next line on.
  explicit LockHolder(core::Registry &store)
      : thread([this, &store] {
          store.lock();
          std::unique_lock<std::mutex> lock(mutex);
          held = true;
          changed.notify_all();
          // The predicate covers spurious wake-ups and a release() that comes before this wait
          // begins.
          changed.wait(lock, [this] { return letGo; });
          lock.unlock();
          store.unlock();
        }) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return held; });
  }
  ~LockHolder() { release(); }
  // Can be called by the test and again by the destructor. The second call finds the thread
  // already joined and does nothing more.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      letGo = true;
    }
    changed.notify_all();
    if (thread.joinable())
      thread.join();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool letGo = false;
  // Declared last on purpose: the thread starts during construction and uses the mutex, the
  // condition and both flags, which must exist by then.
  std::thread thread;
};

class RegistryLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    winapi::registryClose();
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
    test_support::useTestKeyMaterial();
    core::setGameThread();
    store = std::make_unique<core::Registry>([this](core::Registry *r) {
      auto backEnd = std::make_unique<HookedBackEnd>(r);
      memory = backEnd.get();
      return backEnd;
    });
  }
  void TearDown() override {
    // The store goes first, while this thread is still the game thread, because destroying it can
    // still write queued operations.
    store.reset();
    core::clearGameThread();
    core::Logger::setDefaultLevel(core::LOG_NONE);
    winapi::registryClose();
  }

  // Whether the back end holds the key, past the store's queue.
  bool stored(const char *key) { return memory->contains(store->encodeName(key)); }

  test::ConfigHome home_;
  HookedBackEnd *memory = nullptr;
  std::unique_ptr<core::Registry> store;
};

TEST_F(RegistryLockTest, LockedWritesQueueReadsSeeThemAndTheFrameAfterUnlockStoresThem) {
  Collector log;
  store->setInt("score", 1);
  store->lock();
  EXPECT_EQ(log.count("REG: registry locked"), 1);
  store->setInt("score", 2);
  store->setString("name", "queued");
  EXPECT_EQ(store->getInt("score", 0), 2);
  EXPECT_EQ(store->getString("name", ""), "queued");
  EXPECT_FALSE(stored("name"));
  // A persisted read reaching the back end while locked is reported by key.
  EXPECT_EQ(store->getString("score", "?"), "1");
  EXPECT_EQ(log.count("REG: Read string from registry when locked (score)"), 1);

  store->endBatch(); // while locked: the queue waits for the lock's end
  EXPECT_FALSE(store->batchOpen.load());
  EXPECT_FALSE(stored("name"));
  store->unlock();
  EXPECT_EQ(log.count("REG: registry unlocked"), 1);
  EXPECT_FALSE(stored("name"));
  EXPECT_EQ(store->getInt("score", 0), 2);

  store->afterTact();
  EXPECT_TRUE(stored("name"));
  // Two operations, the new score and the name. The first setInt ran before the lock and was
  // stored at once.
  EXPECT_EQ(log.count("REG: Flush pending (permanent) registry operations: 2"), 1);
  EXPECT_EQ(store->getString("score", ""), "2");
}

TEST_F(RegistryLockTest, BatchQueuesUntilItEndsAndKeepsTheLastOperation) {
  store->setString("gone", "before");
  store->beginBatch();
  store->setString("k", "written");
  // The removal replaces the queued write, so at the end of the batch "k" is not stored even for a
  // moment.
  store->remove("k");
  store->setInt("n", 1);
  store->setInt("n", 2);
  store->remove("gone");
  // The back end still has the key while the store already denies it, because contains() looks at
  // the queued removal first.
  EXPECT_TRUE(stored("gone"));
  EXPECT_FALSE(store->contains("gone"));
  EXPECT_EQ(store->getInt("n", 0), 2);
  store->endBatch();
  EXPECT_FALSE(stored("k"));
  EXPECT_FALSE(stored("gone"));
  EXPECT_EQ(store->getInt("n", 0), 2);

  // A batch never outlives its frame.
  store->beginBatch();
  store->setInt("m", 3);
  store->afterTact();
  EXPECT_FALSE(store->batchOpen.load());
  EXPECT_TRUE(stored("m"));
}

TEST_F(RegistryLockTest, WriteAfterTheLockReplacesTheQueuedOperation) {
  // The lock is held by another thread, so the write on this one goes to the queue.
  LockHolder holder(*store);
  store->setInt("k", 1);
  holder.release();
  store->setInt("k", 2); // still queued from the lock: replaced, not overwritten by the replay
  store->afterTact();
  EXPECT_EQ(store->getInt("k", 0), 2);
  store->remove("k");
  EXPECT_FALSE(store->contains("k"));
}

// A lock asked for during the replay (a dump beginning) waits for its end and sees all of it.
TEST_F(RegistryLockTest, LockAskedForDuringTheReplayWaitsForItsEnd) {
  store->beginBatch();
  store->setString("a", "1");
  store->setString("b", "2");
  std::thread locker;
  std::atomic<bool> sawWholeReplay{false};
  memory->hook = [&] {
    // The hook runs for both replayed writes, and the locker must be started once. Assigning to a
    // std::thread that is still joinable would end the process.
    if (!locker.joinable())
      locker = std::thread([&] {
        store->lock();
        sawWholeReplay = stored("a") && stored("b");
        store->unlock();
      });
  };
  store->endBatch(); // must neither deadlock nor queue again
  memory->hook = nullptr;
  // Shows that the hook ran at all. Without a started thread, join() would throw.
  ASSERT_TRUE(locker.joinable());
  locker.join();
  EXPECT_TRUE(stored("a"));
  EXPECT_TRUE(stored("b"));
  EXPECT_TRUE(sawWholeReplay.load());
}

TEST_F(RegistryLockTest, LockFromTheThreadHoldingTheDumpMutexIsRefused) {
  Collector log;
  ASSERT_TRUE(store->dumpMutex.try_lock()); // as the map's scripted tact does
  store->lock();
  EXPECT_FALSE(store->locked.load());
  EXPECT_EQ(log.count("REG: lock refused"), 1);
  // A refused lock needs no unlock. An unlock that comes anyway must be refused as well and must
  // not release the mutex this test took itself.
  store->unlock();
  EXPECT_EQ(log.count("REG: unlock refused"), 1);
  store->dumpMutex.unlock();
  store->lock();
  EXPECT_TRUE(store->locked.load());
  store->unlock();
  EXPECT_FALSE(store->locked.load());
  // Success here proves that unlock() gave the mutex back and did not merely clear the flag.
  EXPECT_TRUE(store->dumpMutex.try_lock());
  store->dumpMutex.unlock();
}

TEST_F(RegistryLockTest, ValueChangedByARestoreWhileReadIsReportedByKeyOnly) {
  Collector log;
  store->setString("changed", "secret-before");
  store->setString("same", "kept");
  LockHolder holder(*store);
  // Reads on another thread while a restore holds the lock.
  std::thread reader([&] {
    EXPECT_EQ(store->getString("changed", ""), "secret-before");
    EXPECT_EQ(store->getString("same", ""), "kept");
  });
  reader.join();
  // Goes straight to the back end although the lock is held, where setString would queue.
  store->writePersisted("changed", "secret-after"); // what the restore writes
  // Set by hand because no dump is loaded here; loadDump sets the same flag after a restore.
  store->isNeedClearCache = true;
  holder.release();
  store->afterTact();
  EXPECT_EQ(log.count("REG: invalid value read when registry was blocked. Key == changed"), 1) << log.text();
  // This key was read under the lock too, but its value did not change, so it must not be
  // reported.
  EXPECT_EQ(log.count("Key == same"), 0);
  EXPECT_EQ(log.count("secret"), 0) << "a value reached the log";
  EXPECT_FALSE(store->isNeedClearCache.load());
  // A second frame adds no record: what was read under the lock is compared once and then
  // forgotten.
  store->afterTact();
  EXPECT_EQ(log.count("REG: invalid value read when registry was blocked"), 1) << log.text();
}

TEST_F(RegistryLockTest, ClearKeepsLocalAndMemoryKeysButNotTheCache) {
  store->setString("progress", "1");
  store->setString("local", "2");
  store->localKeys.insert("local");
  store->setInt("temp.session", 3);
  // Asking the cache with a default leaves that default behind under temp.cache., as the next line
  // shows. That gives clear() something to drop although other memory keys stay.
  store->cache.getInt("cached", 4);
  EXPECT_EQ(store->getInt("temp.cache.cached", -1), 4);
  store->clear();
  EXPECT_FALSE(store->contains("progress"));
  EXPECT_EQ(store->getString("local", ""), "2");
  EXPECT_EQ(store->getInt("temp.session", 0), 3);
  EXPECT_EQ(store->getInt("temp.cache.cached", -1), -1);
}

TEST_F(RegistryLockTest, FirstRunOfANewInstallationTurnsLegacyNamesOff) {
  struct Row {
    const char *what;
    bool carriedFirstRun;
    bool lazyAfter;
  } rows[] = {{"new installation", false, false}, {"older installation", true, true}};
  for (const Row &row : rows) {
    // From here on `memory` points to a back end that is gone, so stored() must not be used in
    // this test.
    store.reset();
    store = std::make_unique<core::Registry>(
        [](core::Registry *r) { return std::make_unique<core::MemoryRegistryPrivate>(r); });
    if (row.carriedFirstRun)
      store->setInt("FirstRun", 1);
    store->firstRun();
    EXPECT_EQ(store->getInt("migration.version", 0), 1) << row.what;
    EXPECT_EQ(store->lazyMigration, row.lazyAfter) << row.what;
    EXPECT_EQ(store->getInt("disable.lazymigration", 0), row.lazyAfter ? 0 : 1) << row.what;
    EXPECT_FALSE(store->contains("FirstRun")) << row.what;
    if (row.carriedFirstRun) {
      // The default 1 differs from the expected 0, so a missing key would fail the check.
      EXPECT_EQ(store->getInt("first.run", 1), 0) << row.what;
    }
  }
}

// Supplies the program name, which forms the last part of the registry path the test below opens.
class Delegate : public core::EngineDelegate {
public:
  STRING programName() const override { return "Korvane"; }
};

bool isBase64(const std::string &text) {
  if (text.empty() || text.size() % 4)
    return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
      return false;
  return true;
}

TEST_F(RegistryLockTest, PersistedSettingsSurviveARestartEncipheredOnly) {
  Delegate delegate;
  // The fixture's memory store is not needed. This test uses stores over the real back end, and
  // the block below destroys the first one before the entries are looked at.
  store.reset();
  {
    core::Registry registry;
    registry.initialize(delegate);
    registry.setString("player.name", "Ann");
    registry.setInt("player.level", 12);
    registry.setInt("temp.run", 1);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Korvane", 0, KEY_READ, &key), ERROR_SUCCESS);
  int count = 0;
  for (DWORD i = 0;; ++i) {
    char name[512];
    // RegEnumValueA overwrites both sizes with what it returned, so they are set anew for each
    // entry.
    DWORD length = 511;
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &length, nullptr, &type, reinterpret_cast<BYTE *>(data), &size) != ERROR_SUCCESS)
      break;
    ++count;
    EXPECT_EQ(std::string(name, 5), "KEY//");
    // The returned name length leaves out the terminator, so what follows the five characters of
    // the prefix is exactly the encoded name.
    EXPECT_TRUE(isBase64(std::string(name + 5, length - 5))) << name;
    EXPECT_EQ(type, REG_SZ);
    ASSERT_GT(size, 0u);
    // For a REG_SZ value the size includes the terminating zero, which is checked here and left
    // out of the Base64 test.
    EXPECT_EQ(data[size - 1], 0);
    EXPECT_TRUE(isBase64(std::string(data, size - 1))) << data;
    EXPECT_EQ(std::string(data).find("Ann"), std::string::npos);
  }
  RegCloseKey(key);
  // Three settings were written and two are found: temp.run lives in memory and ends with its
  // store.
  EXPECT_EQ(count, 2);

  core::Registry again;
  again.initialize(delegate);
  EXPECT_EQ(again.getString("player.name", ""), "Ann");
  EXPECT_EQ(again.getInt("player.level", 0), 12);
  EXPECT_EQ(again.getInt("temp.run", 0), 0);
}

} // namespace

// A process killed while it writes settings in direct mode loses none whose write returned.
TEST_F(RegistryLockTest, KilledWriterLosesNoReturnedSetting) {
  Delegate delegate;
  store.reset();
  winapi::registryClose();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child keeps the writing end alone. If the parent goes away, its next write fails instead
    // of blocking on a full pipe.
    close(pipeFds[0]);
    core::Registry registry;
    registry.initialize(delegate);
    registry.privatePtr()->beginDirectWrites();
    for (unsigned i = 0;; ++i) {
      registry.setString(("crash." + std::to_string(i)).c_str(), std::to_string(i * 7).c_str());
      // The index is sent after setString has returned, so each number the parent reads stands for
      // a setting that must survive the kill.
      if (write(pipeFds[1], &i, sizeof i) != sizeof i)
        _exit(5);
    }
  }
  // With its own copy of the writing end closed, the parent sees the end of the pipe once the
  // child is dead.
  close(pipeFds[1]);
  unsigned last = 0;
  ASSERT_NO_FATAL_FAILURE(test::killAfterAcknowledged(child, pipeFds[0], 100, last));

  core::Registry again;
  again.initialize(delegate);
  // Checks up to and including the last acknowledged index. Later settings may or may not have
  // been stored, so nothing is asked of them.
  for (unsigned i = 0; i <= last; ++i)
    ASSERT_EQ(again.getString(("crash." + std::to_string(i)).c_str(), "lost"), std::to_string(i * 7).c_str()) << i;
}

TEST_F(RegistryLockTest, OperationsQueuedAtTheEndAreStoredByDestruction) {
  Delegate delegate;
  store.reset();
  {
    core::Registry registry;
    registry.initialize(delegate);
    // Stored before the batch opens, so the removal queued below has something to remove. Were the
    // queue dropped at destruction, "gone" would still be there.
    registry.setString("gone", "x");
    // No endBatch and no frame follow, which leaves the destructor as the one place where these
    // operations can be stored.
    registry.beginBatch();
    registry.setString("late", "kept");
    registry.remove("gone");
  }
  core::Registry again;
  again.initialize(delegate);
  EXPECT_EQ(again.getString("late", ""), "kept");
  EXPECT_FALSE(again.contains("gone"));
}
