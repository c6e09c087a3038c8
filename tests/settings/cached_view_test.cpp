// The cached view of the settings store: what it serves, what it writes, and when it is stale.
#include <gtest/gtest.h>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/settings_support.h"

namespace {

// Runs a settings store held in memory and checks its cached view against it. Tests write through
// the view or straight to the registry, then compare what both return. The view keeps its copies
// in that same registry under "temp.cache." names, so a direct registry read can inspect them.
// gtest builds a new fixture for each test, so no entries carry over.
class CachedView : public ::testing::Test {
protected:
  void SetUp() override { test_support::useTestKeyMaterial(); }

  // The cast holds because the factory given to registry makes a MemoryRegistryPrivate.
  unsigned writes() { return static_cast<core::MemoryRegistryPrivate *>(registry.privatePtr())->writes(); }

  test_support::GameThreadScope game;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::Cacheable &view = registry.cache;
};

TEST_F(CachedView, RepeatedReadsAreServedFromTheCache) {
  registry.setString("name", "hero");
  EXPECT_EQ(view.getString("name", ""), STRING("hero"));
  EXPECT_EQ(registry.getString("temp.cache.name", "-"), STRING("hero"));
  // A later change past the view is not seen until the cache is cleared.
  registry.setString("name", "villain");
  EXPECT_EQ(view.getString("name", ""), STRING("hero"));
  registry.clearCache();
  EXPECT_EQ(view.getString("name", ""), STRING("villain"));
}

TEST_F(CachedView, FirstDefaultIsCached) {
  EXPECT_EQ(view.getString("absent", "a"), STRING("a"));
  // The first call cached "a", so the second default is ignored.
  EXPECT_EQ(view.getString("absent", "b"), STRING("a"));
  EXPECT_EQ(view.getInt("absent.n", 3), 3);
  EXPECT_EQ(view.getInt("absent.n", 4), 3);
}

TEST_F(CachedView, UnchangedWritesCostNothing) {
  view.setInt("level", 5);
  const unsigned after = writes();
  view.setInt("level", 5);
  // The read must not add a write either, so it sits before the count is compared.
  view.getInt("level", 0);
  EXPECT_EQ(writes(), after);
  view.setInt("level", 6);
  EXPECT_EQ(writes(), after + 1);
  EXPECT_EQ(registry.getInt("level", 0), 6);
}

TEST_F(CachedView, IntegerAndTextEntriesAreIndependent) {
  registry.setInt("count", 5);
  EXPECT_EQ(view.getInt("count", 0), 5);
  view.setString("count", "7");
  // The 5 cached by the integer read outlives the text write of "7".
  EXPECT_EQ(view.getInt("count", 0), 5);
  EXPECT_EQ(view.getString("count", ""), STRING("7"));
}

TEST_F(CachedView, SentinelValuesAreNeverServedNorLost) {
  view.setInt("odd", -999999);
  EXPECT_EQ(registry.getInt("odd", 0), -999999);
  registry.setInt("odd", 1);
  // The direct change to 1 shows without clearCache(), so the earlier -999999 was not served from
  // a cached copy.
  EXPECT_EQ(view.getInt("odd", 0), 1);
  view.setString("odd.text", "x__non_exist__x");
  EXPECT_EQ(registry.getString("odd.text", ""), STRING("x__non_exist__x"));
}

TEST_F(CachedView, RemoveAndMemoryKeys) {
  view.setString("gone", "v");
  view.remove("gone");
  EXPECT_FALSE(registry.contains("gone"));
  EXPECT_FALSE(registry.scrambledStore().contains("temp.cache.gone"));
  view.setInt("temp.direct", 2);
  EXPECT_FALSE(registry.scrambledStore().contains("temp.cache.temp.direct"));
  EXPECT_EQ(view.getInt("temp.direct", 0), 2);
  view.setInt("quest.a", 1);
  view.setString("quest.b", "t");
  auto list = view.keysByPrefix("quest.");
  // Only the integer quest.a is listed, under its cache name; the text entry quest.b is not.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().first, STRING("temp.cache.quest.a"));
  EXPECT_EQ(view.keysByPrefix("temp.direct")->size(), 1u);
}

} // namespace
