// Tests of the settings back end over the registry stand-in: loading, queued writes, direct mode, migration.
#include "win/core/registry_p_win.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

} // namespace
