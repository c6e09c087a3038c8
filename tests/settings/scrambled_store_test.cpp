// The in-memory store: hidden integers, queued writes from other threads, and the per-frame apply.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "core/game_thread.h"
#include "settings/scrambled_store.h"
#include "support/settings_support.h"

namespace {

using test_support::GameThreadScope;

// Runs the work on another thread and returns only when it has finished. Tests thus get writes
// from outside the game-loop thread in a fixed order, with no race against the checks that follow.
void onWorker(const std::function<void()> &work) {
  std::thread worker(work);
  worker.join();
}

TEST(ScrambledInt, KeepsItsValueAndNeverHoldsItPlain) {
  // Covers both ends of the int range. 0x80000000 does not fit an int, so it is written as
  // unsigned and cast to the lowest value.
  for (int value : {0, 1, -1, 42, 0x7FFFFFFF, static_cast<int>(0x80000000u)}) {
    ScrambledInt hidden(value);
    EXPECT_EQ(hidden.value(), value);
    EXPECT_NE(hidden.storedBits(), static_cast<std::uint32_t>(value));
  }
  ScrambledInt hidden(7);
  std::set<std::uint32_t> bits{hidden.storedBits()};
  // Each assignment moves to the next slot, even for an equal value, and the index wraps from
  // SLOTS - 1 to 0. Three extra rounds make sure the wrap happens wherever the index started.
  for (unsigned i = 0; i < ScrambledInt::SLOTS + 3; ++i) {
    const std::uint16_t before = hidden.slotIndex();
    hidden = 7;
    EXPECT_EQ(hidden.slotIndex(), (before + 1) % ScrambledInt::SLOTS);
    EXPECT_EQ(static_cast<int>(hidden), 7);
    EXPECT_NE(hidden.storedBits(), 7u);
    bits.insert(hidden.storedBits());
  }
  // Each slot has its own random mask, so the stored bits of one value keep changing.
  EXPECT_GT(bits.size(), ScrambledInt::SLOTS / 2);
  // A copy hides its value on its own: writing -123 to it leaves the original at 7.
  ScrambledInt copy = hidden;
  copy = -123;
  EXPECT_EQ(copy.value(), -123);
  EXPECT_EQ(hidden.value(), 7);
}

TEST(PendingValue, MadeFromIntTextOrNothing) {
  // An empty pending value means removal, so a default-made entry in a queue deletes and does not
  // write 0.
  EXPECT_EQ(PendingValue().kind, PendingValue::REMOVAL);
  PendingValue number(5);
  EXPECT_EQ(number.kind, PendingValue::INT_WRITE);
  EXPECT_EQ(number.intValue, 5);
  PendingValue text(STRING("t"));
  EXPECT_EQ(text.kind, PendingValue::TEXT_WRITE);
  EXPECT_EQ(text.intValue, 0);
  // Assignment takes over the kind as well as the content, turning the integer entry into a text
  // entry.
  number = text;
  EXPECT_EQ(number.kind, PendingValue::TEXT_WRITE);
  EXPECT_EQ(number.text, STRING("t"));
}

// One name can hold an integer and a text at once, and neither is converted to the other: the text
// "5" leaves an integer read at its default 7.
TEST(ScrambledStore, IntegerAndTextAreIndependent) {
  GameThreadScope game;
  core::ScrambledStore store;
  store.setInt("temp.n", 3);
  store.setString("temp.n", "three");
  EXPECT_EQ(store.getInt("temp.n", 0), 3);
  EXPECT_EQ(store.getString("temp.n", "x"), STRING("three"));
  store.setString("temp.s", "5");
  EXPECT_EQ(store.getInt("temp.s", 7), 7);
  // One removal takes the text and leaves the integer 3, so the name still exists; a second
  // removal is needed to clear it.
  store.remove("temp.n");
  EXPECT_EQ(store.getString("temp.n", "x"), STRING("x"));
  EXPECT_EQ(store.getInt("temp.n", 0), 3);
  EXPECT_TRUE(store.contains("temp.n"));
  store.remove("temp.n");
  EXPECT_FALSE(store.contains("temp.n"));
  // With the game scope active on this thread, writes and removals are applied directly and
  // nothing is queued.
  EXPECT_EQ(store.pendingCount(), 0u);
}

TEST(ScrambledStore, WorkerWritesAreSeenAtOnceAndAppliedPerFrame) {
  GameThreadScope game;
  core::ScrambledStore store;
  onWorker([&] { store.setInt("temp.a", 5); });
  EXPECT_EQ(store.pendingCount(), 1u);
  EXPECT_EQ(store.getInt("temp.a", 0), 5);
  EXPECT_TRUE(store.contains("temp.a"));
  int seenByWorker = 0;
  // Queued values are visible to other threads too, not just to the game-loop thread.
  onWorker([&] { seenByWorker = store.getInt("temp.a", 0); });
  EXPECT_EQ(seenByWorker, 5);
  store.applyPending();
  EXPECT_EQ(store.pendingCount(), 0u);
  EXPECT_EQ(store.getInt("temp.a", 0), 5);

  // A write on the game-loop thread to a queued name stays behind the queued one.
  onWorker([&] { store.setInt("temp.a", 6); });
  // If this write went straight to the store, applying the queued 6 afterwards would overwrite the
  // newer 8.
  store.setInt("temp.a", 8);
  EXPECT_EQ(store.getInt("temp.a", 0), 8);
  store.applyPending();
  EXPECT_EQ(store.getInt("temp.a", 0), 8);
}

// No game scope exists yet, so even this thread's write is queued, though it can be read at once.
// The scope is opened halfway on purpose, just before the queue is applied.
TEST(ScrambledStore, StartUpWritesWaitForTheFirstFrame) {
  core::ScrambledStore store;
  store.setInt("temp.early", 1);
  EXPECT_EQ(store.pendingCount(), 1u);
  EXPECT_EQ(store.getInt("temp.early", 0), 1);
  GameThreadScope game;
  store.applyPending();
  EXPECT_EQ(store.pendingCount(), 0u);
  EXPECT_EQ(store.getInt("temp.early", 0), 1);
}

// Queued operations of one name, applied in one frame, end as if applied one by one.
struct QueueCase {
  const char *name;
  bool startText, startInt;
  std::vector<std::function<void(core::ScrambledStore &)>> worker;
  const char *text; // null: absent
  // Since -1 marks an absent integer and is also the read's default, no case may store -1.
  int number;       // -1: absent
};

class ScrambledQueue : public ::testing::TestWithParam<QueueCase> {};

// The reads use "-" and -1 as defaults, so an absent value shows up as exactly that, and contains
// must agree with the two reads.
void expectState(core::ScrambledStore &store, const QueueCase &c, const char *when) {
  SCOPED_TRACE(when);
  if (c.text)
    EXPECT_EQ(store.getString("temp.k", "-"), STRING(c.text));
  else
    EXPECT_EQ(store.getString("temp.k", "-"), STRING("-"));
  EXPECT_EQ(store.getInt("temp.k", -1), c.number);
  EXPECT_EQ(store.contains("temp.k"), c.text != nullptr || c.number != -1);
}

TEST_P(ScrambledQueue, MatchesOneByOne) {
  const QueueCase &c = GetParam();
  GameThreadScope game;
  core::ScrambledStore store;
  // Start values are written on the game-loop thread and so sit in the store itself, while the
  // case's operations all come from one worker and keep their order in the queue.
  if (c.startText)
    store.setString("temp.k", "old");
  if (c.startInt)
    store.setInt("temp.k", 1);
  onWorker([&] {
    for (const auto &op : c.worker)
      op(store);
  });
  // The same expectation is checked before and after applying: reading through the queue must
  // already give the final state.
  expectState(store, c, "queued");
  store.applyPending();
  expectState(store, c, "applied");
}

// The closure keeps only the pointer, so the text must outlive the case; string literals do.
const auto setText = [](const char *t) { return [t](core::ScrambledStore &s) { s.setString("temp.k", t); }; };
const auto setNumber = [](int v) { return [v](core::ScrambledStore &s) { s.setInt("temp.k", v); }; };
const auto removal = [](core::ScrambledStore &s) { s.remove("temp.k"); };

// A removal takes the text if there is one at that moment, otherwise the integer. In
// IntThenRemoveWithText the stored "old" is taken and the queued 4 stays; in
// IntThenRemoveWithoutText there is no text, so the 4 itself goes. In QueuedTextThenRemove the
// queued "t" is taken and the stored 1 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrambledQueue,
    ::testing::Values(QueueCase{"TextThenIntKeepsBoth", false, false, {setText("t"), setNumber(3)}, "t", 3},
                      QueueCase{"IntThenTextKeepsBoth", false, false, {setNumber(3), setText("t")}, "t", 3},
                      QueueCase{"RemoveTakesTextFirst", true, true, {removal}, nullptr, 1},
                      QueueCase{"RemoveTakesIntWithoutText", false, true, {removal}, nullptr, -1},
                      QueueCase{"TwoRemovesTakeBoth", true, true, {removal, removal}, nullptr, -1},
                      QueueCase{"QueuedTextThenRemove", false, true, {setText("t"), removal}, nullptr, 1},
                      QueueCase{"RemoveThenInt", true, true, {removal, setNumber(9)}, nullptr, 9},
                      QueueCase{"IntThenRemoveWithText", true, false, {setNumber(4), removal}, nullptr, 4},
                      QueueCase{"IntThenRemoveWithoutText", false, false, {setNumber(4), removal}, nullptr, -1},
                      QueueCase{"LastIntWins", false, false, {setNumber(1), setNumber(2)}, nullptr, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScrambledStore, KeysByPrefixListsIntegersOnly) {
  GameThreadScope game;
  core::ScrambledStore store;
  store.setInt("temp.a.1", 1);
  store.setInt("temp.a.2", 2);
  store.setString("temp.a.text", "t");
  store.setInt("temp.b", 3);
  onWorker([&] {
    store.setInt("temp.a.1", 10);
    store.remove("temp.a.2");
    store.setInt("temp.a.new", 4);
  });
  auto list = store.keysByPrefix("temp.a.");
  // Queued changes show only for names already in the store: temp.a.1 reads as 10 and temp.a.2 is
  // gone, but temp.a.new is not listed until the queue is applied.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().first, STRING("temp.a.1"));
  EXPECT_EQ(list->front().second, 10);
  store.applyPending();
  EXPECT_EQ(store.keysByPrefix("temp.a.")->size(), 2u);
  // An empty prefix matches every integer name: temp.a.1, temp.a.new and temp.b. The text is still
  // left out.
  EXPECT_EQ(store.keysByPrefix("")->size(), 3u);
}

TEST(ScrambledStore, RemoveMatchingAndByPrefix) {
  GameThreadScope game;
  core::ScrambledStore store;
  store.setInt("temp.x.1", 1);
  store.setString("temp.x.2", "2");
  store.setInt("temp.y", 3);
  // Queued before the pattern removal, so it must be caught too; applying the queue afterwards
  // would otherwise bring temp.x.3 back.
  onWorker([&] { store.setInt("temp.x.3", 3); });
  store.removeMatching("temp.x.*");
  store.applyPending();
  EXPECT_FALSE(store.contains("temp.x.1"));
  EXPECT_FALSE(store.contains("temp.x.2"));
  EXPECT_FALSE(store.contains("temp.x.3"));
  EXPECT_TRUE(store.contains("temp.y"));

  store.setInt("temp.cache.a", 1);
  store.setString("temp.cache.a", "a");
  // An empty prefix removes nothing here, although for keysByPrefix it matches everything.
  store.removeByPrefix("");
  EXPECT_TRUE(store.contains("temp.cache.a"));
  // Takes the integer and the text of the name in one call, where remove would need two.
  store.removeByPrefix("temp.cache.");
  EXPECT_FALSE(store.contains("temp.cache.a"));
  EXPECT_TRUE(store.contains("temp.y"));
  onWorker([&] { store.setInt("temp.z", 1); });
  // Here "*" stands for everything, including the queued temp.z: the queue is empty without a call
  // to applyPending.
  store.removeByPrefix("*");
  EXPECT_EQ(store.pendingCount(), 0u);
  EXPECT_FALSE(store.contains("temp.y"));
  EXPECT_FALSE(store.contains("temp.z"));
}

TEST(ScrambledStoreDeathTest, GameThreadOnlyOperationsAssert) {
  // The statements start threads, so each child process is a fresh run of the test program. The
  // failing assertion ends that child, not this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  core::ScrambledStore store;
  EXPECT_DEATH(onWorker([&] { store.removeByPrefix("temp."); }), "isMainThread\\(\\)");
  EXPECT_DEATH(onWorker([&] { store.applyPending(); }), "isMainThread\\(\\)");
}

// Reads on other threads while the game-loop thread changes the maps (run under the sanitizers).
TEST(ScrambledStore, ReadsAreSafeAgainstGameThreadChanges) {
  GameThreadScope game;
  core::ScrambledStore store;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      store.getInt("temp.n.5", 0);
      store.getString("temp.t.5", "");
      store.contains("temp.n.7");
      store.keysByPrefix("temp.n.");
      // Each of the reader's writes goes into the queue that the loop below empties once a round,
      // so queueing and applying also run against each other.
      store.setInt("temp.w", 1);
    }
  });
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 20; ++i) {
      STRING name = STRING("temp.n.") + STRING(std::to_string(i).c_str());
      store.setInt(name, round);
      store.setString(STRING("temp.t.") + STRING(std::to_string(i).c_str()), "v");
    }
    // Erases the very texts the reader may be looking up at that moment.
    store.removeByPrefix("temp.t.");
    store.applyPending();
  }
  // Must come before the join, since the reader loops until it sees the flag.
  stop.store(true);
  reader.join();
  // The last of the 200 rounds writes 199, and the reader never writes this name, so the result
  // does not depend on timing.
  EXPECT_EQ(store.getInt("temp.n.19", 0), 199);
}

} // namespace
