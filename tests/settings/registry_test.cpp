// The settings store: routing by prefix, typed access, the persisted queue, enciphered names, threads.
#include <gtest/gtest.h>

#include <thread>

#include "core/crypto/crypt_engine.h"
#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/settings_support.h"

namespace {

using test_support::GameThreadScope;
using test_support::LogCollector;

// Each test gets a fresh store over an in-memory back end. The registry member is built before
// SetUp runs, so the key material arrives after construction but before the test body enciphers
// its first name or value.
class Settings : public ::testing::Test {
protected:
  void SetUp() override { test_support::useTestKeyMaterial(); }

  // The unchecked cast holds only because the factory passed to the registry below makes a
  // MemoryRegistryPrivate; change both together.
  core::MemoryRegistryPrivate &backEnd() { return *static_cast<core::MemoryRegistryPrivate *>(registry.privatePtr()); }

  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
};

struct RouteCase {
  const char *key;
  bool inMemory;
};

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routing, ByPrefix) { EXPECT_EQ(core::Registry::isMemoryKey(GetParam().key), GetParam().inMemory); }

// The prefix counts only at the start of the key, with its dot and in lower case: "temp." alone is
// a memory key, while "temp", "tempo.a", "Temp.a" and "level.temp.a" go to the persisted side.
INSTANTIATE_TEST_SUITE_P(Keys, Routing,
                         ::testing::Values(RouteCase{"temp.a", true}, RouteCase{"scrambled.a", true},
                                           RouteCase{"temp.", true}, RouteCase{"Temp.a", false},
                                           RouteCase{"temp", false}, RouteCase{"scrambled", false},
                                           RouteCase{"tempo.a", false}, RouteCase{"", false},
                                           RouteCase{"level.temp.a", false}));

// Shows both sides of the routing through the back end's snapshot: two memory writes leave it
// empty, then two persisted writes give exactly two entries.
TEST_F(Settings, MemoryKeysNeverReachTheBackEnd) {
  GameThreadScope game;
  registry.setInt("temp.a", 1);
  registry.setString("scrambled.b", "b");
  EXPECT_TRUE(backEnd().snapshot().empty());
  registry.setInt("level", 2);
  registry.setString("name", "player one");
  const auto stored = backEnd().snapshot();
  ASSERT_EQ(stored.size(), 2u);
  for (const auto &entry : stored) {
    // Limiting rfind to position 0 makes it a starts-with test.
    EXPECT_EQ(std::string(entry.first.c_str()).rfind("KEY//", 0), 0u);
    EXPECT_EQ(std::string(entry.second.c_str()).find("player"), std::string::npos);
    // The integer 2 and the ten-character text are both stored as 108 characters, so the stored
    // length does not tell these two values apart.
    EXPECT_EQ(entry.second.length(), 108u);
  }
}

// Typed access: what a read gives after a write of the other kind, or of odd texts.
struct TypedCase {
  const char *name;
  const char *key;
  const char *storedText; // written with setString when not null
  // Because 0 means that nothing is written, a row cannot test a stored integer 0 through this
  // field.
  int storedInt;          // written with setInt when storedText is null and this is not 0
  int intDefault;
  int expectInt;
  const char *textDefault;
  const char *expectText;
};

// Settings already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TypedAccess : public Settings, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedAccess, Reads) {
  GameThreadScope game;
  const TypedCase &c = GetParam();
  // With no text and a 0 integer neither branch runs, which is how the AbsentGivesDefaults row
  // reaches both reads with the key missing.
  if (c.storedText)
    registry.setString(c.key, c.storedText);
  else if (c.storedInt != 0)
    registry.setInt(c.key, c.storedInt);
  EXPECT_EQ(registry.getInt(c.key, c.intDefault), c.expectInt);
  EXPECT_EQ(registry.getString(c.key, c.textDefault), STRING(c.expectText));
}

// A persisted text is parsed when read as an integer: "0x1F" gives 31, "12abc" gives 12, and an
// empty text gives 0 instead of the default 7. Memory keys do not convert: the text "5" under
// temp.a leaves an integer read at its default 7, and the integer 5 under temp.b leaves a text
// read at "x".
INSTANTIATE_TEST_SUITE_P(Table, TypedAccess,
                         ::testing::Values(TypedCase{"HexText", "p.hex", "0x1F", 0, 7, 31, "", "0x1F"},
                                           TypedCase{"LeadingDigits", "p.lead", "12abc", 0, 7, 12, "", "12abc"},
                                           TypedCase{"EmptyTextIsZero", "p.empty", "", 0, 7, 0, "d", ""},
                                           TypedCase{"AbsentGivesDefaults", "p.absent", nullptr, 0, -5, -5, "d", "d"},
                                           TypedCase{"IntAsDecimalText", "p.int", nullptr, -42, 7, -42, "", "-42"},
                                           TypedCase{"MemoryTextIsNoInt", "temp.a", "5", 0, 7, 7, "", "5"},
                                           TypedCase{"MemoryIntIsNoText", "temp.b", nullptr, 5, 7, 5, "x", "x"},
                                           TypedCase{"ScrambledInt", "scrambled.c", nullptr, 9, 0, 9, "x", "x"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Settings, RemoveContainsAndKeysByPrefix) {
  GameThreadScope game;
  registry.setInt("a.one", 1);
  registry.setInt("temp.list.1", 1);
  registry.setInt("temp.list.2", 2);
  registry.setString("temp.list.text", "t");
  EXPECT_TRUE(registry.contains("a.one"));
  EXPECT_FALSE(registry.contains("a.two"));
  registry.remove("a.one");
  EXPECT_FALSE(registry.contains("a.one"));
  EXPECT_EQ(registry.getInt("a.one", 3), 3);
  // Only integers are listed, so temp.list.text is left out and the count is 2, not 3.
  auto list = registry.keysByPrefix("temp.list.");
  EXPECT_EQ(list->size(), 2u);
  for (const auto &pair : *list)
    EXPECT_EQ(std::string(pair.first.c_str()).rfind("temp.list.", 0), 0u);
  // Persisted prefixes list what passed through the cached view, under its names.
  EXPECT_TRUE(registry.keysByPrefix("a.")->empty());
  // Reading an absent key through the cached view records its default, here 4, as an integer under
  // temp.cache. That record is what the persisted prefix "a." then finds, although a.cached itself
  // was never written.
  registry.cache.getInt("a.cached", 4);
  list = registry.keysByPrefix("a.");
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().first, STRING("temp.cache.a.cached"));
  EXPECT_EQ(list->front().second, 4);
}

TEST_F(Settings, RemoveMatchingIsRoutedByThePattern) {
  GameThreadScope game;
  registry.setInt("x.1", 1);
  registry.setInt("y.1", 1);
  registry.setInt("temp.x.1", 1);
  // Goes straight to the back end, so the name is stored as it stands and not enciphered. It must
  // outlive even the "*" pattern below.
  backEnd().setString("plain-legacy-name", "v");
  registry.removeMatching("x.*");
  EXPECT_FALSE(registry.contains("x.1"));
  EXPECT_TRUE(registry.contains("y.1"));
  // A bare "*" covers the persisted keys only. Both temp.x.1 and the plain name stay, and the
  // memory key goes only once the pattern itself starts with "temp.".
  registry.removeMatching("*");
  EXPECT_FALSE(registry.contains("y.1"));
  EXPECT_TRUE(registry.contains("temp.x.1"));
  EXPECT_EQ(backEnd().snapshot().count("plain-legacy-name"), 1u);
  registry.removeMatching("temp.*");
  EXPECT_FALSE(registry.contains("temp.x.1"));
}

// A pattern removal has to act on stored keys and on queued writes alike, at its own place in the
// order of operations.
TEST_F(Settings, RemoveMatchingTakesWritesStillQueued) {
  GameThreadScope game;
  registry.setString("f.0.kept", "old");
  registry.lock();
  registry.setString("f.1.queued", "v");
  registry.setInt("f.2.queued", 2);
  registry.removeMatching("f.*");
  // Written after the removal and matching the same pattern, so it must survive: the removal takes
  // what came before it, not what follows.
  registry.setString("f.0.new", "n");
  registry.unlock();
  // The checks come after the queue has been flushed, so a queued write that had escaped the
  // removal would show up here as a key that came back.
  registry.flushPermanent();
  for (const char *gone : {"f.0.kept", "f.1.queued", "f.2.queued"})
    EXPECT_FALSE(registry.contains(gone)) << gone;
  EXPECT_EQ(registry.getString("f.0.new", ""), STRING("n"));
  // The same rule inside a batch: the write is queued, removed by pattern, and must not appear
  // when the batch ends.
  registry.beginBatch();
  registry.setString("f.3.batched", "v");
  registry.removeMatching("f.3.*");
  registry.endBatch();
  EXPECT_FALSE(registry.contains("f.3.batched"));
}

// An empty key is dropped without an error for both kinds of value, and nothing reaches the back
// end.
TEST_F(Settings, EmptyKeyIsNotStored) {
  registry.setString("", "v");
  registry.setInt("", 3);
  EXPECT_TRUE(backEnd().snapshot().empty());
}

TEST_F(Settings, WritesWhileLockedAreQueuedAndReadsWarn) {
  GameThreadScope game;
  registry.setString("gold", "10");
  const auto before = backEnd().snapshot();
  // The flag is set directly instead of through lock(), and the snapshot taken just before is the
  // reference for every later check that the back end has not moved.
  registry.locked = true;
  registry.setInt("gold", 20);
  EXPECT_EQ(backEnd().snapshot(), before);
  LogCollector log;
  // The integer read is answered from the queue, giving 20, while the back end still holds the
  // enciphered "10".
  EXPECT_EQ(registry.getInt("gold", 0), 20);
  // The queued integer write is not a text.
  EXPECT_EQ(registry.getString("gold", ""), STRING("10"));
  EXPECT_TRUE(log.contains("REG: Read string from registry when locked (gold)"));
  {
    // The text handed out while locked is recorded under its plain key. The map has its own mutex,
    // which must be held while looking at it.
    auto &reads = registry.lockedReads();
    std::lock_guard<std::mutex> guard(reads.mutex);
    EXPECT_EQ(reads.values[STRING("gold")], STRING("10"));
  }
  // The warning may name the key but not its value, so no collected line may contain "10".
  for (const std::string &line : log.lines())
    EXPECT_EQ(line.find("10"), std::string::npos) << "a value reached the log: " << line;
  // A queued removal hides the stored value at once: the read gives its default -1 and contains is
  // false, although the snapshot is still the same.
  registry.remove("gold");
  EXPECT_EQ(registry.getInt("gold", -1), -1);
  EXPECT_FALSE(registry.contains("gold"));
  EXPECT_EQ(backEnd().snapshot(), before);

  // After the lock, a write of a key still queued replaces the queued operation.
  registry.locked = false;
  registry.setInt("gold", 30);
  EXPECT_EQ(registry.getInt("gold", 0), 30);
  EXPECT_EQ(backEnd().snapshot(), before);
  // Once unlocked, the removal takes effect in the back end immediately, unlike the write of 30
  // just before it, which stayed queued.
  registry.remove("gold");
  EXPECT_TRUE(backEnd().snapshot().empty());
}

// What a store gave out while locked is its own record: another store's restore check neither
// sees it nor compares it with its own values.
TEST_F(Settings, LockedReadsBelongToTheirStore) {
  GameThreadScope game;
  core::Registry other{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  registry.setInt("gold", 10);
  other.setInt("gold", 30);
  LogCollector log;
  registry.locked = true;
  // Reading under the lock is what records gold as 10 in this store's locked reads; the other
  // store holds 30, so a shared record would show up as a mismatch.
  EXPECT_EQ(registry.getInt("gold", 0), 10);
  registry.locked = false;
  {
    std::lock_guard<std::mutex> guard(other.lockedReads().mutex);
    EXPECT_TRUE(other.lockedReads().values.empty());
  }
  // Setting the flag makes the next afterTact run the restore check.
  other.isNeedClearCache = true;
  other.afterTact();
  EXPECT_FALSE(log.contains("invalid value read when registry was blocked"));
  {
    // The other store's check must also leave this record in place, since the last step still
    // needs it.
    std::lock_guard<std::mutex> guard(registry.lockedReads().mutex);
    EXPECT_EQ(registry.lockedReads().values.size(), 1u);
  }
  // The value changed behind the lock: only its own store notices.
  registry.setInt("gold", 11);
  // The record says 10 and the store now holds 11, so this check reports the key.
  registry.isNeedClearCache = true;
  registry.afterTact();
  EXPECT_TRUE(log.contains("REG: invalid value read when registry was blocked. Key == gold"));
}

// Each store answers from its own values, not from whichever store is the singleton.
TEST_F(Settings, MigrationVersionIsReadFromItsOwnStore) {
  GameThreadScope game;
  EXPECT_EQ(registry.getMigrationVersion(), 1) << "the default";
  registry.setInt("migration.version", 3);
  // Building a second store makes it the singleton, which the next assertion confirms. Without
  // that, reading the version through the singleton would give the same answers and the test would
  // prove nothing.
  core::Registry other{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  ASSERT_EQ(core::Registry::instancePtr(), &other);
  other.setInt("migration.version", 5);
  EXPECT_EQ(registry.getMigrationVersion(), 3);
  EXPECT_EQ(other.getMigrationVersion(), 5);
}

TEST_F(Settings, BatchQueuesPersistedWritesOnly) {
  GameThreadScope game;
  // The batch is opened by its flag and never ended, so the persisted write stays queued to the
  // end of the test.
  registry.batchOpen = true;
  registry.setString("quest", "open");
  registry.setInt("temp.frame", 1);
  // The back end is empty for two reasons: quest waits in the queue, and temp.frame is a memory
  // key. Both can still be read.
  EXPECT_TRUE(backEnd().snapshot().empty());
  EXPECT_EQ(registry.getString("quest", ""), STRING("open"));
  EXPECT_TRUE(registry.contains("quest"));
  EXPECT_EQ(registry.getInt("temp.frame", 0), 1);
}

// Lookups encipher the key again and search for the result, so the same name must give the same
// text each time. A name without the "KEY//" prefix is handed back unchanged by decodeName.
TEST_F(Settings, NamesAreEncipheredDeterministically) {
  const STRING name = registry.encodeName("migration.version");
  EXPECT_EQ(std::string(name.c_str()).rfind("KEY//", 0), 0u);
  EXPECT_EQ(registry.encodeName("migration.version"), name);
  EXPECT_NE(registry.encodeName("migration.versio"), name);
  EXPECT_EQ(registry.decodeName(name), STRING("migration.version"));
  EXPECT_EQ(registry.decodeName("abc"), STRING("abc"));
  EXPECT_EQ(registry.decodeName(registry.encodeName("a")), STRING("a"));
}

TEST_F(Settings, UndecipherableValueReadsAsDefault) {
  // The name is enciphered properly but the value is not, so the key is found and only deciphering
  // fails. Both reads then give their defaults, unlike an empty text, which reads as the integer
  // 0.
  backEnd().setString(registry.encodeName("broken"), "bm90IGEgdmFsdWU=");
  EXPECT_EQ(registry.getString("broken", "d"), STRING("d"));
  EXPECT_EQ(registry.getInt("broken", 4), 4);
}

TEST_F(Settings, LazyMigrationMovesLegacyNames) {
  const STRING legacy = core::crypto::CryptEngine::instance()->legacyName("hero.level");
  // Places an enciphered value under the legacy form of the name, as the starting point for the
  // migration.
  registry.writeEnciphered(legacy, "12");
  EXPECT_TRUE(registry.contains("hero.level"));
  EXPECT_EQ(registry.getInt("hero.level", 0), 12);
  // By now the entry has moved: the legacy name is gone and the current name holds it, so a later
  // read needs no legacy lookup.
  const auto stored = backEnd().snapshot();
  EXPECT_EQ(stored.count(legacy), 0u);
  EXPECT_EQ(stored.count(registry.encodeName("hero.level")), 1u);
  EXPECT_EQ(registry.getString("hero.level", ""), STRING("12"));

  registry.writeEnciphered(legacy, "5");
  // With migration off the legacy entry "5" is ignored. The read gives 12 from the current name,
  // and after the removal it gives the default 0, not 5.
  registry.lazyMigration = false;
  EXPECT_EQ(registry.getInt("hero.level", 0), 12);
  EXPECT_FALSE(registry.contains("other"));
  registry.remove("hero.level");
  EXPECT_FALSE(registry.contains("hero.level"));
  EXPECT_EQ(registry.getInt("hero.level", 0), 0);
}

TEST_F(Settings, WorkerWritesAreAppliedAfterTheTact) {
  GameThreadScope game;
  // The join makes both writes complete before the reads, so the pending count of 2 is exact.
  std::thread([&] {
    registry.setInt("temp.network.status", 3);
    registry.setString("temp.network.peer", "p");
  }).join();
  EXPECT_EQ(registry.getInt("temp.network.status", 0), 3);
  EXPECT_EQ(registry.getString("temp.network.peer", ""), STRING("p"));
  EXPECT_EQ(registry.scrambledStore().pendingCount(), 2u);
  LogCollector log;
  // The queued values were already readable; this call moves them into the store, empties the
  // queue and logs how many there were.
  registry.afterTact();
  EXPECT_EQ(registry.scrambledStore().pendingCount(), 0u);
  EXPECT_TRUE(log.contains("Flush pending (temporary) registry operations: 2"));
  EXPECT_EQ(registry.getInt("temp.network.status", 0), 3);
}

// Unlike worker writes to memory keys, this needs no afterTact before the value is checked.
TEST_F(Settings, PersistedWritesFromAnyThread) {
  std::thread([&] { registry.setInt("stats.kills", 7); }).join();
  EXPECT_EQ(registry.getInt("stats.kills", 0), 7);
}

TEST(SettingsDeathTest, CacheClearOffTheGameThreadAsserts) {
  // The statement starts a thread, so the child process is made by running the test program again
  // instead of by a bare fork. The store is built inside the statement and so exists only in that
  // child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test_support::useTestKeyMaterial();
  EXPECT_DEATH(
      {
        core::Registry registry(
            [](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
        std::thread([&] { registry.clearCache(); }).join();
      },
      "isMainThread\\(\\)");
}

TEST_F(Settings, IsTheSingleton) {
  EXPECT_EQ(core::Registry::instancePtr(), &registry);
  EXPECT_TRUE(registry.isRequired());
}

} // namespace
