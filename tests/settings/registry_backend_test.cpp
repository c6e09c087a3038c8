// Tests of the settings back end over the registry stand-in: loading, queued writes, direct mode, migration,
// and the transactions the store's replays, batches and refused writes make.
#include "win/core/registry_p_win.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "support/config_home.h"
#include "support/settings_support.h"
#include "winapi/winreg.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace core {

// Looks at the queue while the worker is held up.
struct RegistryPrivateTest {
  static std::size_t unloadedCount(RegistryPrivate &b) {
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.unloaded.size();
  }
  static std::size_t pendingCount(RegistryPrivate &b) {
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.pending.size();
  }
  static bool pendingRemoval(RegistryPrivate &b, const STRING &name) {
    std::lock_guard<std::mutex> lock(b.mutex);
    auto found = b.pending.find(name);
    return found != b.pending.end() && found->second.remove;
  }
  static STRING pendingValue(RegistryPrivate &b, const STRING &name) {
    std::lock_guard<std::mutex> lock(b.mutex);
    auto found = b.pending.find(name);
    return found != b.pending.end() ? found->second.value : STRING("<none>");
  }
  static bool writing(RegistryPrivate &b) {
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.writing;
  }
  static unsigned failedStores(RegistryPrivate &b) {
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.failedStores;
  }
  static unsigned openBatches(RegistryPrivate &b) {
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.openBatches;
  }
  // Whether the worker has taken what is pending, or may not take it (a batch is held).
  static bool takenOrHeld(RegistryPrivate &b) {
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.pending.empty() || b.openBatches > 0;
  }
  // Waits until the worker has done all it may do now: no write in flight, and nothing pending
  // or a batch held.
  static bool waitSettled(RegistryPrivate &b) {
    std::unique_lock<std::mutex> lock(b.mutex);
    return b.written.wait_for(lock, std::chrono::seconds(10),
                              [&] { return !b.writing && (b.pending.empty() || b.openBatches > 0); });
  }
};

} // namespace core

namespace {

const char *const KEY_PATH = "SOFTWARE\\Quillfen\\Korvane";

class Delegate : public core::EngineDelegate {
public:
  STRING programName() const override { return "Korvane"; }
};

// The back end's log lines, awaited from its worker.
using Collector = test_support::LogCollector;

bool waitUntil(const std::function<bool()> &condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition())
      return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class RegistryBackEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    winapi::registryClose();
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
  }
  void TearDown() override {
    winapi::registryClose();
    core::Logger::setDefaultLevel(core::LOG_NONE);
  }

  std::unique_ptr<core::RegistryPrivate> start() {
    auto backEnd = std::make_unique<core::RegistryPrivate>(&owner_);
    backEnd->initialize(&delegate_);
    return backEnd;
  }

  static HKEY openKey(HKEY root = HKEY_CURRENT_USER, const char *path = KEY_PATH) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
  }
  static void store(const char *name, DWORD type, const std::string &bytes, HKEY root = HKEY_CURRENT_USER,
                    const char *path = KEY_PATH) {
    HKEY key = openKey(root, path);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE *>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void storeText(const std::string &name, const std::string &text, const char *path = KEY_PATH) {
    store(name.c_str(), REG_SZ, std::string(text.c_str(), text.size() + 1), HKEY_CURRENT_USER, path);
  }
  // The stored bytes of a value, or "<absent>".
  static std::string stored(const char *name, HKEY root = HKEY_CURRENT_USER, const char *path = KEY_PATH,
                            DWORD *type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "<absent>";
    char buffer[2048];
    DWORD size = sizeof buffer;
    LSTATUS rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buffer, size) : "<absent>";
  }

  // Holds the database's write lock, so that the worker's next write waits in the middle.
  class WriteBlocker {
  public:
    explicit WriteBlocker(const std::string &file) {
      EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteBlocker() { release(); }
    void release() {
      if (!db_)
        return;
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
      db_ = nullptr;
    }

  private:
    sqlite3 *db_ = nullptr;
  };

  // Another program that keeps the database to itself (exclusive locking mode): no other connection
  // can even read it until this one closes. Made while no other connection is open.
  class ExclusiveHolder {
  public:
    explicit ExclusiveHolder(const std::string &file) {
      EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db_, "SELECT count(*) FROM reg_values", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~ExclusiveHolder() { release(); }
    void release() {
      if (!db_)
        return;
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
      db_ = nullptr;
    }

  private:
    sqlite3 *db_ = nullptr;
  };

  std::string dbPath() const { return home_.path() + "/Korvane/registry.sqlite3"; }

  test::ConfigHome home_;
  Delegate delegate_;
  core::Registry owner_{[](core::Registry *r) { return std::make_unique<core::MemoryRegistryPrivate>(r); }};
};

TEST_F(RegistryBackEndTest, WithoutKeyDefaultsThenFirstWriteCreatesTerminatedText) {
  auto backEnd = start();
  std::list<STRING> names;
  backEnd->keys(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(backEnd->getString("KEY//a", "dflt"), "dflt");
  EXPECT_FALSE(backEnd->contains("KEY//a"));
  backEnd->setString("KEY//a", "value");
  EXPECT_EQ(backEnd->getString("KEY//a", "dflt"), "value");
  test_support::LogCollector log;
  backEnd->initialize(&delegate_);
  EXPECT_TRUE(log.contains("REG: the settings back end is already started"));
  backEnd.reset();
  DWORD type = 0;
  EXPECT_EQ(stored("KEY//a", HKEY_CURRENT_USER, KEY_PATH, &type), std::string("value\0", 6));
  EXPECT_EQ(type, REG_SZ);
}

TEST_F(RegistryBackEndTest, NamesAreListedBeforeStartReturnsAndValuesLoadInBatches) {
  Collector log;
  for (int i = 0; i < 120; ++i)
    storeText("KEY//n" + std::to_string(i), "v" + std::to_string(i));
  auto backEnd = start();
  std::list<STRING> names;
  backEnd->keys(names);
  EXPECT_EQ(names.size(), 120u);
  // 120 values are three batches of 50 with two 20 ms pauses between them.
  std::string line = log.waitFor("REG: Finish load initial values, run time ");
  unsigned int ms = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "REG: Finish load initial values, run time %u ms", &ms), 1) << line;
  EXPECT_GE(ms, 40u) << line;
  for (int i = 0; i < 120; ++i)
    EXPECT_EQ(backEnd->getString(("KEY//n" + std::to_string(i)).c_str(), ""), ("v" + std::to_string(i)).c_str());
}

TEST_F(RegistryBackEndTest, UnloadedValueAskedForIsReadAtOnceAndNotAgain) {
  Collector log;
  for (int i = 0; i < 300; ++i)
    storeText("KEY//n" + std::to_string(100 + i), "v");
  storeText("KEY//zz", "first");
  auto backEnd = start();
  // "KEY//zz" sorts last: the batches reach it only after several pauses.
  EXPECT_EQ(backEnd->getString("KEY//zz", "dflt"), "first");
  storeText("KEY//zz", "changed behind its back");
  ASSERT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::unloadedCount(*backEnd) == 0; }));
  EXPECT_EQ(backEnd->getString("KEY//zz", "dflt"), "first");
}

TEST_F(RegistryBackEndTest, StoredTypesReadAsText) {
  Collector log;
  struct Row {
    const char *name;
    DWORD type;
    std::string bytes;
    const char *expect; // nullptr: unreadable, gives the default and is forgotten
  } rows[] = {
      {"KEY//sz", REG_SZ, std::string("text\0", 5), "text"},
      {"KEY//empty", REG_SZ, std::string("\0", 1), ""},
      {"KEY//unterminated", REG_SZ, "abc", "abc"},
      {"KEY//dword", REG_DWORD, "\xFF\xFF\xFF\xFF", "-1"},
      {"KEY//binary", REG_BINARY, std::string("\x01\x02\x03\x04\x05", 5), "67305985"},
      {"KEY//short", REG_BINARY, "\x01\x02", nullptr},
      {"KEY//expand", REG_EXPAND_SZ, std::string("x\0", 2), nullptr},
      {"KEY//long", REG_SZ, std::string(600, 'L') + '\0', nullptr},
      {"plain", REG_SZ, std::string("legacy\0", 7), "legacy"},
  };
  for (const Row &row : rows)
    store(row.name, row.type, row.bytes);
  auto backEnd = start();
  for (const Row &row : rows) {
    EXPECT_EQ(backEnd->getString(row.name, "dflt"), row.expect ? row.expect : "dflt") << row.name;
    EXPECT_EQ(backEnd->contains(row.name), row.expect != nullptr) << row.name;
  }
  EXPECT_TRUE(log.contains("REG: a stored value is longer than 510 bytes"));
}

TEST_F(RegistryBackEndTest, WhatCannotBeReadBackIsRefusedAtWrite) {
  Collector log;
  auto backEnd = start();
  backEnd->setString("KEY//k", "old");
  std::string fits(510, 'f');
  backEnd->setString("KEY//fits", fits.c_str());
  struct Row {
    std::string name;
    std::string value;
  } rows[] = {{"KEY//k", std::string(511, 'v')}, {"KEY//" + std::string(506, 'n'), "v"}, {"", "v"}};
  for (const Row &row : rows)
    backEnd->setString(row.name.c_str(), row.value.c_str());
  EXPECT_TRUE(log.contains("REG: setting not stored"));
  EXPECT_EQ(backEnd->getString("KEY//k", ""), "old");
  EXPECT_FALSE(backEnd->contains(rows[1].name.c_str()));
  backEnd.reset();
  backEnd = start();
  EXPECT_EQ(backEnd->getString("KEY//k", ""), "old");
  EXPECT_EQ(backEnd->getString("KEY//fits", ""), fits.c_str());
  std::list<STRING> names;
  backEnd->keys(names);
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(RegistryBackEndTest, QueuedWritesKeepTheLastPerNameAndSetThenRemoveNeverWrites) {
  Collector log;
  storeText("KEY//loaded", "x");
  auto backEnd = start();
  // The load's run-time line appears only from 1 ms on: wait on the load itself.
  ASSERT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::unloadedCount(*backEnd) == 0; }));
  WriteBlocker blocker(dbPath());
  backEnd->setString("KEY//a", "1");
  ASSERT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::writing(*backEnd); }));
  backEnd->setString("KEY//a", "2");
  backEnd->setString("KEY//a", "3");
  backEnd->setString("KEY//b", "never stored");
  backEnd->remove("KEY//b");
  backEnd->setString("KEY//loaded", "x"); // the value it has: nothing queued
  backEnd->remove("KEY//neither");        // neither loaded nor unloaded: nothing queued
  EXPECT_EQ(core::RegistryPrivateTest::pendingCount(*backEnd), 2u);
  EXPECT_EQ(core::RegistryPrivateTest::pendingValue(*backEnd, "KEY//a"), "3");
  EXPECT_TRUE(core::RegistryPrivateTest::pendingRemoval(*backEnd, "KEY//b"));
  EXPECT_EQ(backEnd->getString("KEY//a", ""), "3");
  EXPECT_FALSE(backEnd->contains("KEY//b"));
  blocker.release();
  backEnd.reset();
  EXPECT_EQ(stored("KEY//a"), std::string("3\0", 2));
  EXPECT_EQ(stored("KEY//b"), "<absent>");
  EXPECT_FALSE(log.contains("REG: a setting was not"));
}

TEST_F(RegistryBackEndTest, DirectModeWaitsForTheWriteInFlightAndWritesAtOnce) {
  auto backEnd = start();
  WriteBlocker blocker(dbPath());
  backEnd->setString("KEY//a", "queued");
  ASSERT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::writing(*backEnd); }));
  backEnd->setString("KEY//b", "queued too");
  std::atomic<bool> begun{false};
  std::thread direct([&] {
    backEnd->beginDirectWrites();
    begun = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(begun.load()) << "direct mode began while a queued write was in flight";
  blocker.release();
  direct.join();
  EXPECT_EQ(core::RegistryPrivateTest::pendingCount(*backEnd), 0u);
  EXPECT_EQ(stored("KEY//b"), std::string("queued too\0", 11));
  backEnd->setString("KEY//a", "direct");
  EXPECT_EQ(stored("KEY//a"), std::string("direct\0", 7));
  backEnd->remove("KEY//b");
  EXPECT_EQ(stored("KEY//b"), "<absent>");
  backEnd->endDirectWrites();
  backEnd->setString("KEY//a", "queued again");
  backEnd.reset();
  EXPECT_EQ(stored("KEY//a"), std::string("queued again\0", 13));
}

TEST_F(RegistryBackEndTest, DestructionStoresEveryPendingWrite) {
  auto backEnd = start();
  WriteBlocker blocker(dbPath());
  backEnd->setString("KEY//a", "1");
  ASSERT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::writing(*backEnd); }));
  for (int i = 0; i < 5; ++i)
    backEnd->setString(("KEY//p" + std::to_string(i)).c_str(), "pending");
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    blocker.release();
  });
  backEnd.reset();
  releaser.join();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(stored(("KEY//p" + std::to_string(i)).c_str()), std::string("pending\0", 8)) << i;
}

TEST_F(RegistryBackEndTest, RegPathChoosesRootAndSubKey) {
  core::Configuration config;
  struct Row {
    const char *regPath; // nullptr: not configured
    HKEY root;
    const char *subKey;
  } rows[] = {
      {nullptr, HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Korvane"},
      {"HKEY_LOCAL_MACHINE\\Software\\T", HKEY_LOCAL_MACHINE, "Software\\T"},
      {"HKEY_USERS\\U", HKEY_USERS, "U"},
      {"HKEY_CURRENT_CONFIG\\C", HKEY_CURRENT_CONFIG, "C"},
      {"HKEY_CLASSES_ROOT\\R", HKEY_CLASSES_ROOT, "R"},
      {"HKEY_CURRENT_USER\\Mine", HKEY_CURRENT_USER, "Mine"},
      {"HKEY_LOCAL_MACHINE", HKEY_CURRENT_USER, "HKEY_LOCAL_MACHINE"},
      {"hkey_local_machine\\lower", HKEY_CURRENT_USER, "hkey_local_machine\\lower"},
  };
  for (const Row &row : rows) {
    if (row.regPath)
      config.setString("common", "RegPath", row.regPath);
    auto backEnd = start();
    backEnd->setString("KEY//where", "here");
    backEnd.reset();
    EXPECT_EQ(stored("KEY//where", row.root, row.subKey), std::string("here\0", 5)) << row.subKey;
    HKEY key = openKey(row.root, row.subKey);
    RegDeleteValueA(key, "KEY//where");
    RegCloseKey(key);
  }
}

TEST_F(RegistryBackEndTest, MigrateMovesKnownNamesUpAndDropsTheOldKey) {
  const std::string unnamed = std::string(KEY_PATH) + "\\Unnamed";
  // Nothing known: the old key stays.
  storeText("KEY//a", "old a", unnamed.c_str());
  {
    auto backEnd = start();
    backEnd->migrate(1);
  }
  EXPECT_EQ(stored("KEY//a", HKEY_CURRENT_USER, unnamed.c_str()), std::string("old a\0", 6));

  storeText("KEY//a", "new a");
  storeText("KEY//b", "b");
  storeText("KEY//z", "only in the old key", unnamed.c_str());
  auto backEnd = start();
  backEnd->setString("KEY//c", "set this run");
  storeText("KEY//c", "old c", unnamed.c_str());
  backEnd->migrate(1);
  EXPECT_EQ(backEnd->getString("KEY//a", ""), "old a");
  EXPECT_EQ(backEnd->getString("KEY//b", ""), "b");
  EXPECT_EQ(backEnd->getString("KEY//c", ""), "old c");
  EXPECT_FALSE(backEnd->contains("KEY//z"));
  // The moved values are stored before the old key goes.
  EXPECT_EQ(stored("KEY//a"), std::string("old a\0", 6));
  EXPECT_EQ(stored("KEY//c"), std::string("old c\0", 6));
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, unnamed.c_str(), 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryBackEndTest, UnusableDatabaseIsReportedNotSilent) {
  Collector log;
  std::string blocker = home_.path() + "/file";
  FILE *f = fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  winapi::registryClose();
  auto backEnd = start();
  EXPECT_TRUE(log.contains("REG: cannot open the registry key, error 1011: registry database '" + blocker));
  backEnd->setString("KEY//a", "lost?");
  backEnd.reset();
  EXPECT_TRUE(log.contains("REG: a setting was not stored, error 1011"));
}

TEST_F(RegistryBackEndTest, DamagedDatabaseAtStartIsKeptAsideWithOneErrorAndSettingsWorkAgain) {
  std::filesystem::create_directories(home_.path() + "/Korvane");
  { std::ofstream(dbPath(), std::ios::binary) << std::string(8192, 'x'); }
  Collector log;
  auto backEnd = start();
  backEnd->setString("KEY//a", "kept");
  backEnd.reset();
  int errors = 0;
  for (const auto &[level, text] : log.records()) {
    if (level != core::LOG_ERROR)
      continue;
    ++errors;
    EXPECT_NE(text.find("it is kept as '" + dbPath() + ".damaged-"), std::string::npos) << text;
    EXPECT_NE(text.find("a new database is started at '" + dbPath() + "'"), std::string::npos) << text;
  }
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(stored("KEY//a"), std::string("kept\0", 5));
}

// Every transaction that a connection of this process commits, as the ids of the values it wrote.
// Hooked into each connection as it opens, the store's own included.
class CommitLog {
public:
  static void install() {
    static const bool installed = [] {
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(&CommitLog::onOpen));
      return true;
    }();
    (void)installed;
  }
  static std::vector<std::vector<sqlite3_int64>> take() {
    std::lock_guard<std::mutex> lock(mutex());
    return std::exchange(committed(), {});
  }

private:
  struct Connection {
    std::vector<sqlite3_int64> rows;
  };
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::vector<sqlite3_int64>> &committed() {
    static std::vector<std::vector<sqlite3_int64>> c;
    return c;
  }
  static std::vector<std::unique_ptr<Connection>> &connections() {
    static std::vector<std::unique_ptr<Connection>> c;
    return c;
  }
  static int onOpen(sqlite3 *db, char **, const sqlite3_api_routines *) {
    std::lock_guard<std::mutex> lock(mutex());
    connections().push_back(std::make_unique<Connection>());
    Connection *c = connections().back().get();
    sqlite3_update_hook(db, &CommitLog::onUpdate, c);
    sqlite3_commit_hook(db, &CommitLog::onCommit, c);
    sqlite3_rollback_hook(db, &CommitLog::onRollback, c);
    return SQLITE_OK;
  }
  static void onUpdate(void *c, int operation, const char *, const char *table, sqlite3_int64 row) {
    if (operation != SQLITE_DELETE && std::strcmp(table, "reg_values") == 0)
      static_cast<Connection *>(c)->rows.push_back(row);
  }
  static int onCommit(void *c) {
    auto *connection = static_cast<Connection *>(c);
    if (!connection->rows.empty()) {
      std::lock_guard<std::mutex> lock(mutex());
      committed().push_back(std::exchange(connection->rows, {}));
    }
    return 0;
  }
  static void onRollback(void *c) { static_cast<Connection *>(c)->rows.clear(); }
};

// A back end whose first replayed write waits until the worker has taken it, unless a batch holds
// the worker: a replay outside a batch then shows as more than one transaction.
class PacingBackEnd : public core::RegistryPrivate {
public:
  using RegistryPrivate::RegistryPrivate;
  void setString(const STRING &name, const STRING &value) override {
    if (fail)
      throw std::runtime_error("the write failed");
    RegistryPrivate::setString(name, value);
    if (pace.exchange(false)) {
      EXPECT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::takenOrHeld(*this); }));
    }
  }
  void remove(const STRING &name) override {
    if (fail)
      throw std::runtime_error("the removal failed");
    RegistryPrivate::remove(name);
  }
  void beginBatch() override {
    // Held until the frame's end has begun on the game thread (and a little beyond), as a begin on
    // another thread may be.
    if (holdBegin.exchange(false)) {
      inBegin = true;
      while (!frameEnding.load())
        std::this_thread::yield();
      for (int i = 0; i < 1000 && !frameEnded.load(); ++i)
        std::this_thread::yield();
    }
    RegistryPrivate::beginBatch();
  }

  std::atomic<bool> pace{false};
  std::atomic<bool> fail{false};
  std::atomic<bool> holdBegin{false};
  std::atomic<bool> inBegin{false};
  std::atomic<bool> frameEnding{false};
  std::atomic<bool> frameEnded{false};
};

class RegistryTransactionTest : public RegistryBackEndTest {
protected:
  void SetUp() override {
    RegistryBackEndTest::SetUp();
    test_support::useTestKeyMaterial();
    CommitLog::install();
    // The key is there: a transaction the database refuses is the one of the values.
    HKEY key = openKey();
    RegCloseKey(key);
    CommitLog::take();
  }
  void TearDown() override {
    store_.reset();
    winapi::registrySetBusyTimeout(5000);
    RegistryBackEndTest::TearDown();
  }

  core::Registry &startStore() {
    store_ =
        std::make_unique<core::Registry>([](core::Registry *owner) { return std::make_unique<PacingBackEnd>(owner); });
    store_->initialize(delegate_);
    return *store_;
  }
  PacingBackEnd &backEnd() { return *static_cast<PacingBackEnd *>(store_->privatePtr()); }

  // The settings keys the database holds, read by a connection of its own.
  std::map<sqlite3_int64, std::string> storedKeys() {
    std::map<sqlite3_int64, std::string> keys;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT id, name FROM reg_values", -1, &q, nullptr), SQLITE_OK);
    while (q && sqlite3_step(q) == SQLITE_ROW) {
      const char *name = reinterpret_cast<const char *>(sqlite3_column_text(q, 1));
      keys[sqlite3_column_int64(q, 0)] = owner_.decodeName(name).c_str();
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return keys;
  }
  // The committed transactions, each as the settings keys it wrote.
  std::vector<std::set<std::string>> transactions() {
    const auto keys = storedKeys();
    std::vector<std::set<std::string>> result;
    for (const auto &rows : CommitLog::take()) {
      std::set<std::string> written;
      for (sqlite3_int64 row : rows) {
        auto found = keys.find(row);
        written.insert(found != keys.end() ? found->second : "<row " + std::to_string(row) + ">");
      }
      result.push_back(written);
    }
    return result;
  }
  static std::string describe(const std::vector<std::set<std::string>> &list) {
    std::string text;
    for (const auto &t : list) {
      text += "[";
      for (const auto &k : t)
        text += k + " ";
      text += "] ";
    }
    return text;
  }

  // Settings stored by an earlier run; the connection is closed, so the next start opens it anew.
  void storeEarlierRun(const std::map<std::string, int> &values) {
    core::Registry &earlier = startStore();
    for (const auto &[key, value] : values)
      earlier.setInt(key.c_str(), value);
    store_.reset();
    winapi::registryClose();
  }

  bool storedWhileRunning(const std::string &key) {
    return waitUntil([&] {
      for (const auto &[id, stored] : storedKeys())
        if (stored == key)
          return true;
      return false;
    });
  }

  std::unique_ptr<core::Registry> store_;
};

struct DumpSlot {
  void onDump(const std::shared_ptr<BaseStream> &stream) { last = stream; }
  std::shared_ptr<BaseStream> last;
};

TEST_F(RegistryTransactionTest, EveryReplayOfALockedListIsOneTransactionWhoeverMakesIt) {
  constexpr int FRIENDS = 30;
  const struct {
    const char *caller;
    std::function<void(std::unique_ptr<core::Registry> &)> replay;
  } callers[] = {
      {"the frame's end", [](auto &store) { store->afterTact(); }},
      {"an END_BATCH with no batch of its own", [](auto &store) { store->endBatch(); }},
      {"the score system's commit and the lost display", [](auto &store) { store->flushPermanent(); }},
      {"the store's destruction", [](auto &store) { store.reset(); }},
  };
  test_support::GameThreadScope game;
  for (const auto &row : callers) {
    core::Registry &store = startStore();
    store.lock();
    std::set<std::string> list{"friends.count"};
    for (int i = 0; i < FRIENDS; ++i) {
      list.insert("friends.data." + std::to_string(i) + ".uid");
      store.setString(("friends.data." + std::to_string(i) + ".uid").c_str(), row.caller);
    }
    store.setInt("friends.count", FRIENDS);
    store.unlock();
    backEnd().pace = true;
    row.replay(store_);
    // The destruction stores what the worker still has.
    store_.reset();
    const auto committed = transactions();
    EXPECT_TRUE(committed.size() == 1 && committed[0] == list) << row.caller << ": " << describe(committed);
  }
}

TEST_F(RegistryTransactionTest, ABatchBegunOnAnotherThreadAgainstTheFramesEndNeverStopsTheStore) {
  Collector log;
  test_support::GameThreadScope game;
  core::Registry &store = startStore();
  constexpr int ROUNDS = 20;
  for (int round = 0; round < ROUNDS; ++round) {
    PacingBackEnd &b = backEnd();
    b.inBegin = false;
    b.frameEnding = false;
    b.frameEnded = false;
    b.holdBegin = true;
    const std::string prefix = "pool." + std::to_string(round);
    // An asynchronous script call on a pool thread writes a record in a batch of its own.
    std::thread pool([&] {
      store.beginBatch();
      store.setInt((prefix + ".a").c_str(), round);
      store.setInt((prefix + ".b").c_str(), round);
      store.endBatch();
    });
    ASSERT_TRUE(waitUntil([&] { return b.inBegin.load(); }));
    store.setInt("frame", round);
    b.frameEnding = true;
    store.afterTact();
    b.frameEnded = true;
    pool.join();
  }
  ASSERT_TRUE(core::RegistryPrivateTest::waitSettled(backEnd()));
  EXPECT_EQ(core::RegistryPrivateTest::openBatches(backEnd()), 0u);
  // A plain write still reaches the database while the game runs.
  store.setInt("after.the.rounds", 1);
  EXPECT_TRUE(storedWhileRunning("after.the.rounds"));
  EXPECT_FALSE(log.has("REG: a settings batch ended that had not begun", core::LOG_ERROR)) << log.text();
  // Each record reached the database whole.
  for (const auto &written : transactions())
    for (int round = 0; round < ROUNDS; ++round) {
      const std::string prefix = "pool." + std::to_string(round);
      EXPECT_EQ(written.count(prefix + ".a"), written.count(prefix + ".b")) << describe({written});
    }
}

TEST_F(RegistryTransactionTest, NestedAndOverlappingBatchesAreEachStoredWhole) {
  Collector log;
  test_support::GameThreadScope game;
  core::Registry &store = startStore();
  // An inner batch, and a batch of a pool thread inside the frame's: neither ends the outer one.
  const struct {
    const char *what;
    std::function<void(core::Registry &)> inner;
  } cases[] = {
      {"an inner batch",
       [](core::Registry &s) {
         s.beginBatch();
         s.setInt("inner", 1);
         s.endBatch();
       }},
      {"another thread's batch",
       [](core::Registry &s) {
         std::thread pool([&] {
           s.beginBatch();
           s.setInt("inner", 2);
           s.endBatch();
         });
         pool.join();
       }},
  };
  for (const auto &row : cases) {
    store.beginBatch();
    store.setInt("outer.first", 1);
    row.inner(store);
    ASSERT_TRUE(core::RegistryPrivateTest::waitSettled(backEnd()));
    EXPECT_TRUE(transactions().empty()) << row.what << " ended the outer batch";
    store.setInt("outer.last", 1);
    store.endBatch();
    ASSERT_TRUE(core::RegistryPrivateTest::waitSettled(backEnd()));
    const auto committed = transactions();
    ASSERT_EQ(committed.size(), 1u) << row.what << ": " << describe(committed);
    EXPECT_EQ(committed[0], (std::set<std::string>{"outer.first", "inner", "outer.last"})) << row.what;
    store.remove("inner");
    store.remove("outer.first");
    store.remove("outer.last");
    ASSERT_TRUE(core::RegistryPrivateTest::waitSettled(backEnd()));
  }
  // The frame's end ends the game thread's batch; an END_BATCH after it ends nothing, and says so.
  store.beginBatch();
  store.setInt("frame.batch", 1);
  store.afterTact();
  EXPECT_FALSE(log.contains("REG: a settings batch ended that had not begun"));
  store.endBatch();
  EXPECT_TRUE(log.has("REG: a settings batch ended that had not begun on this thread", core::LOG_WARNING));
  store_.reset();
  EXPECT_FALSE(log.has("REG: a settings batch ended that had not begun", core::LOG_ERROR)) << log.text();
}

TEST_F(RegistryTransactionTest, WritesARefusedTransactionHadAreStoredOnceTheDatabaseTakesThem) {
  const struct {
    const char *when;
    bool atExit;
  } cases[] = {{"while the game runs", false}, {"at the exit", true}};
  test_support::GameThreadScope game;
  winapi::registrySetBusyTimeout(20);
  for (const auto &row : cases) {
    Collector log;
    core::Registry &store = startStore();
    {
      // A second game on the same settings folder holds the database's write lock.
      WriteBlocker blocker(dbPath());
      store.lock();
      for (int i = 0; i < 10; ++i)
        store.setInt(("locked." + std::to_string(i)).c_str(), 100 + i);
      store.unlock();
      store.afterTact();
      const std::string error = log.waitFor("REG: 10 settings were not stored, error ");
      EXPECT_NE(error.find(": registry database '" + dbPath() + "': cannot write: database is locked"),
                std::string::npos)
          << row.when << ": " << error;
    }
    if (!row.atExit) {
      EXPECT_TRUE(waitUntil([&] { return storedKeys().size() == 10; })) << row.when;
      EXPECT_TRUE(log.contains("REG: the settings kept after ")) << row.when;
    }
    store_.reset();
    winapi::registryClose();
    core::Registry &next = startStore();
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(next.getInt(("locked." + std::to_string(i)).c_str(), -1), 100 + i) << row.when << " " << i;
    EXPECT_FALSE(log.contains("settings are lost")) << row.when;
    for (int i = 0; i < 10; ++i)
      next.remove(("locked." + std::to_string(i)).c_str());
    store_.reset();
  }
}

TEST_F(RegistryTransactionTest, AFailureInsideAReplayAClearOrARestoreLeavesNoBatchOpen) {
  test_support::GameThreadScope game;
  core::Registry &store = startStore();
  store.setInt("kept", 1);
  DumpSlot receiver;
  store.dumpKey = "player-7";
  store.dumpCallback = core::method1(&receiver, &DumpSlot::onDump);
  store.generateDump();
  ASSERT_TRUE(receiver.last);
  const struct {
    const char *what;
    std::function<void()> run;
  } cases[] = {
      {"a replay",
       [&] {
         store.lock();
         store.setInt("queued", 2);
         store.unlock();
         backEnd().fail = true;
         store.afterTact();
       }},
      {"a clear",
       [&] {
         backEnd().fail = true;
         store.clear();
       }},
      {"a restore",
       [&] {
         receiver.last->seek(0);
         backEnd().fail = true;
         store.loadDump(receiver.last);
       }},
  };
  int n = 0;
  for (const auto &row : cases) {
    EXPECT_ANY_THROW(row.run()) << row.what;
    backEnd().fail = false;
    EXPECT_EQ(core::RegistryPrivateTest::openBatches(backEnd()), 0u) << row.what;
    const std::string key = "after." + std::to_string(n++);
    store.setInt(key.c_str(), 1);
    store.afterTact();
    EXPECT_TRUE(storedWhileRunning(key)) << row.what;
  }
}

// The way out of a lost display ends the process at once after it: what the settings held is in
// the database when the call returns, also when the database is busy for a moment.
TEST_F(RegistryTransactionTest, StoringNowLeavesNothingForTheWorker) {
  test_support::GameThreadScope game;
  winapi::registrySetBusyTimeout(60000);
  core::Registry &store = startStore();
  store.setInt("written", 1);
  ASSERT_TRUE(storedWhileRunning("written"));
  store.lock();
  for (int i = 0; i < 5; ++i)
    store.setInt(("locked." + std::to_string(i)).c_str(), i);
  store.unlock();
  std::set<std::string> kept;
  {
    WriteBlocker blocker(dbPath());
    std::thread release([&] {
      std::this_thread::sleep_for(200ms);
      blocker.release();
    });
    store.storeNow();
    for (const auto &[id, key] : storedKeys())
      kept.insert(key);
    release.join();
  }
  EXPECT_EQ(kept, (std::set<std::string>{"written", "locked.0", "locked.1", "locked.2", "locked.3", "locked.4"}));
}

// --- The store under a busy database ---

std::map<std::string, int> manyValues(int count) {
  std::map<std::string, int> values;
  for (int i = 0; i < count; ++i)
    values["stored." + std::to_string(i)] = 1000 + i;
  return values;
}

// A second game writing to the same settings folder as this one starts: the start reads what is
// stored, and the writes of this run reach the database once the other one lets it go.
TEST_F(RegistryTransactionTest, AStartWhileAnotherConnectionWritesReadsTheStoredSettings) {
  test_support::GameThreadScope game;
  winapi::registrySetBusyTimeout(50);
  storeEarlierRun({{"progress", 1234}, {"volume", 7}});
  WriteBlocker blocker(dbPath());
  core::Registry &store = startStore();
  EXPECT_EQ(store.getInt("progress", -1), 1234);
  EXPECT_EQ(store.getInt("volume", -1), 7);
  store.setInt("progress", store.getInt("progress", 0) + 1);
  store.afterTact();
  blocker.release();
  store_.reset();
  winapi::registryClose();
  core::Registry &next = startStore();
  EXPECT_EQ(next.getInt("progress", -1), 1235);
  EXPECT_EQ(next.getInt("volume", -1), 7);
}

// Another program keeps the database to itself as the game starts: nothing can be read. The store
// reads what is stored as soon as it can, and what the game wrote meanwhile over a stored value it
// could not read never replaces that value.
TEST_F(RegistryTransactionTest, AStoreThatCouldNotReadAtStartReadsOnceItCanAndNeverWritesOverWhatItHasNotRead) {
  test_support::GameThreadScope game;
  winapi::registrySetBusyTimeout(50);
  storeEarlierRun({{"progress", 1234}, {"volume", 7}});
  Collector log;
  ExclusiveHolder holder(dbPath());
  core::Registry &store = startStore();
  EXPECT_FALSE(log.waitFor("REG: the stored settings cannot be read yet").empty()) << log.text();
  // The game goes on: a value derived from the default it read, and a new one.
  store.setInt("progress", store.getInt("progress", 0) + 1);
  store.setInt("fresh", 5);
  store.afterTact();
  holder.release();
  EXPECT_TRUE(waitUntil([&] { return store.getInt("progress", -1) == 1234; })) << log.text();
  EXPECT_EQ(store.getInt("volume", -1), 7);
  EXPECT_EQ(store.getInt("fresh", -1), 5);
  EXPECT_TRUE(log.has("REG: 1 settings written before the stored settings could be read keep their stored values",
                      core::LOG_WARNING))
      << log.text();
  store_.reset();
  winapi::registryClose();
  core::Registry &next = startStore();
  EXPECT_EQ(next.getInt("progress", -1), 1234);
  EXPECT_EQ(next.getInt("volume", -1), 7);
  EXPECT_EQ(next.getInt("fresh", -1), 5);
  EXPECT_FALSE(log.contains("settings are lost")) << log.text();
}

// While the worker waits for the database another connection holds, the game thread reads values
// not loaded yet: each read is answered while the worker still waits.
TEST_F(RegistryTransactionTest, AFrameNeverWaitsForTheWorkersBusyWait) {
  test_support::GameThreadScope game;
  constexpr int STORED = 400;
  const auto values = manyValues(STORED);
  storeEarlierRun(values);
  // The worker's wait lasts as long as the other connection holds the database.
  winapi::registrySetBusyTimeout(600000);
  core::Registry &store = startStore();
  WriteBlocker blocker(dbPath());
  store.setInt("written.in.the.frame", 1);
  ASSERT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::writing(backEnd()); }));
  std::map<std::string, int> read;
  std::atomic<bool> done{false};
  std::thread frame([&] {
    for (const auto &[key, value] : values)
      read[key] = store.getInt(key.c_str(), -1);
    done = true;
  });
  const bool answered = waitUntil([&] { return done.load(); });
  EXPECT_TRUE(answered) << "the frame's reads waited for the worker";
  if (answered) {
    EXPECT_TRUE(core::RegistryPrivateTest::writing(backEnd()));
  }
  blocker.release();
  frame.join();
  EXPECT_EQ(read, values);
}

// A database busy past the wait: the worker keeps the writes and tries again, and meanwhile loads
// every stored value; a slow store is told once, not at every try.
TEST_F(RegistryTransactionTest, TheLoadGoesOnWhileRefusedWritesAreKeptAndASlowTryIsToldOnce) {
  test_support::GameThreadScope game;
  // 20 batches of the load: the write comes long before its end.
  constexpr int STORED = 1000;
  const auto values = manyValues(STORED);
  storeEarlierRun(values);
  winapi::registrySetBusyTimeout(30);
  Collector log;
  core::Registry &store = startStore();
  WriteBlocker blocker(dbPath());
  store.setInt("kept", 1);
  EXPECT_FALSE(log.waitFor("REG: a setting was not stored, error ").empty()) << log.text();
  EXPECT_FALSE(log.waitFor("REG: Finish load initial values").empty()) << "the load stopped while writes were kept";
  ASSERT_TRUE(waitUntil([&] { return core::RegistryPrivateTest::failedStores(backEnd()) >= 3; }));
  blocker.release();
  EXPECT_FALSE(log.waitFor("REG: the settings kept after ").empty()) << log.text();
  EXPECT_EQ(log.count("REG: pendig writes, run time"), 1) << log.text();
  for (const auto &[key, value] : values)
    EXPECT_EQ(store.getInt(key.c_str(), -1), value) << key;
  EXPECT_TRUE(storedWhileRunning("kept"));
}

// The way out of a lost display with the database busy: it waits one busy wait at most and says
// how many settings it could not store, rather than that they are kept.
TEST_F(RegistryTransactionTest, StoringNowUnderABusyDatabaseTellsWhatIsLost) {
  test_support::GameThreadScope game;
  winapi::registrySetBusyTimeout(100);
  Collector log;
  core::Registry &store = startStore();
  store.setInt("written", 1);
  ASSERT_TRUE(storedWhileRunning("written"));
  WriteBlocker blocker(dbPath());
  store.lock();
  for (int i = 0; i < 5; ++i)
    store.setInt(("locked." + std::to_string(i)).c_str(), i);
  store.unlock();
  store.storeNow();
  std::set<std::string> kept;
  for (const auto &[id, key] : storedKeys())
    kept.insert(key);
  EXPECT_EQ(kept, std::set<std::string>{"written"});
  EXPECT_TRUE(log.has("REG: 5 settings are lost: the database did not take them before the exit", core::LOG_ERROR))
      << log.text();
  blocker.release();
}

// A batch another thread still has open when the game thread stores now (the display lost), clears
// the settings or restores a dump: no path stores part of it; it lands whole when it ends.
TEST_F(RegistryTransactionTest, ABatchOpenOnAnotherThreadIsStoredWholeOrNotAtAllOnEveryPath) {
  test_support::GameThreadScope game;
  core::Registry &store = startStore();
  store.setInt("saved", 1);
  DumpSlot receiver;
  store.dumpKey = "player-7";
  store.dumpCallback = core::method1(&receiver, &DumpSlot::onDump);
  store.generateDump();
  ASSERT_TRUE(receiver.last);
  const struct {
    const char *path;
    std::function<void()> run;
    bool exits; // the process ends after it: the batch never ends
  } cases[] = {
      {"the lost display", [&] { store.storeNow(); }, true},
      {"a clear", [&] { store.clear(); }, false},
      {"a restore",
       [&] {
         receiver.last->seek(0);
         store.loadDump(receiver.last);
       },
       false},
  };
  int n = 0;
  for (const auto &row : cases) {
    const std::string first = "record." + std::to_string(n) + ".first";
    const std::string second = "record." + std::to_string(n) + ".second";
    ++n;
    std::atomic<bool> halfWritten{false};
    std::atomic<bool> goOn{false};
    // An asynchronous script call writes a record in a batch of its own.
    std::thread pool([&] {
      store.beginBatch();
      store.setInt(first.c_str(), n);
      halfWritten = true;
      while (!goOn.load())
        std::this_thread::yield();
      store.setInt(second.c_str(), n);
      store.endBatch();
    });
    ASSERT_TRUE(waitUntil([&] { return halfWritten.load(); }));
    store.afterTact();
    row.run();
    ASSERT_TRUE(core::RegistryPrivateTest::waitSettled(backEnd()));
    std::set<std::string> now;
    for (const auto &[id, key] : storedKeys())
      now.insert(key);
    EXPECT_EQ(now.count(first), 0u) << row.path << " stored part of the batch";
    goOn = true;
    pool.join();
    if (row.exits)
      continue;
    store.afterTact();
    ASSERT_TRUE(core::RegistryPrivateTest::waitSettled(backEnd()));
    now.clear();
    for (const auto &[id, key] : storedKeys())
      now.insert(key);
    // The batch ended after the clear or the restore: it lands after it, whole.
    EXPECT_EQ(now.count(first), 1u) << row.path;
    EXPECT_EQ(now.count(second), 1u) << row.path;
    EXPECT_EQ(store.getInt(first.c_str(), -1), n) << row.path;
  }
  // Each record reached the database in one transaction.
  for (const auto &written : transactions())
    for (int i = 0; i < n; ++i) {
      const std::string prefix = "record." + std::to_string(i);
      EXPECT_EQ(written.count(prefix + ".first"), written.count(prefix + ".second")) << describe({written});
    }
}

} // namespace
