// Tests of the settings store's value watchers and the bound two-argument member call.
#include "settings/value_trigger.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/config_home.h"
#include "support/settings_support.h"

namespace {

// Keeps the calls in the order they arrive, so a test can compare the whole history, including
// that nothing was told. The second member has the same signature and gives the equality table a
// different function on the same object.
struct Listener {
  std::vector<std::pair<int, int>> calls;
  void onChange(const int &oldValue, const int &newValue) { calls.emplace_back(oldValue, newValue); }
  void other(const int &, const int &) {}
};

// A listener that writes another watched key while it is told of a change.
struct Relay {
  core::Registry *store = nullptr;
  void onChange(const int &, const int &newValue) { store->setInt("temp.second", newValue * 10); }
};

class ValueTriggerTest : public ::testing::Test {
protected:
  // The store member is already constructed when this runs, so the key material and the game
  // thread are set before a test's first read or write, not before the store is made.
  void SetUp() override {
    test_support::useTestKeyMaterial();
    core::setGameThread();
  }
  void TearDown() override { core::clearGameThread(); }

  test::ConfigHome home_;
  // Members are built in declaration order: the config home exists before the store and outlives
  // it.
  core::Registry store{[](core::Registry *r) { return std::make_unique<core::MemoryRegistryPrivate>(r); }};
  Listener listener;
  // Holds the address of the listener above.
  core::method2<int, int> call{&listener, &Listener::onChange};
};

TEST(Method2Test, EqualWhenFunctionObjectAndInvokerAreEqual) {
  Listener a, b;
  core::method2<int, int> first(&a, &Listener::onChange);
  struct Row {
    const char *what;
    core::method2<int, int> other;
    bool equal;
  } rows[] = {
      {"same binding", core::method2<int, int>(&a, &Listener::onChange), true},
      {"deduced the same", core::method2(&a, &Listener::onChange), true},
      {"other object", core::method2<int, int>(&b, &Listener::onChange), false},
      {"other function", core::method2<int, int>(&a, &Listener::other), false},
      {"empty", core::method2<int, int>(), false},
  };
  for (const Row &row : rows)
    EXPECT_EQ(first == row.other, row.equal) << row.what;
  // The inner parentheses keep the comma of the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((core::method2<int, int>() == core::method2<int, int>()));

  int oldValue = 3, newValue = 4;
  // The call takes pointers while the member takes references, so the binding has to dereference
  // both.
  first(&oldValue, &newValue);
  EXPECT_EQ(a.calls, (std::vector<std::pair<int, int>>{{3, 4}}));
}

TEST_F(ValueTriggerTest, ChangesFireOncePerFrameWithOldAndNew) {
  store.addTrigger("temp.w", call);
  struct Step {
    const char *what;
    std::vector<int> writes;
    bool remove;
    // Each step starts from the value the last one left. Writes 2 and 3 on top of 1 give one call
    // with (2, 3): the old value is the one before the last write, not the one of the previous
    // frame. For the same reason 4 and then 3 on top of 3 still fires, as (4, 3). A removal tells
    // nothing.
    std::vector<std::pair<int, int>> fired;
  } steps[] = {
      {"one change", {1}, false, {{0, 1}}},           {"nothing since", {}, false, {}},
      {"the value it has", {1}, false, {}},           {"two changes in a frame", {2, 3}, false, {{2, 3}}},
      {"a change and back", {4, 3}, false, {{4, 3}}}, {"removal", {}, true, {}},
  };
  for (const Step &step : steps) {
    listener.calls.clear();
    for (int v : step.writes)
      store.setInt("temp.w", v);
    if (step.remove)
      store.remove("temp.w");
    store.fireTriggers();
    EXPECT_EQ(listener.calls, step.fired) << step.what;
  }
}

TEST_F(ValueTriggerTest, PersistedKeysAreWatchedToo) {
  store.addTrigger("level.best", call);
  store.setInt("level.best", 7);
  store.setInt("level.best", 7);
  store.fireTriggers();
  EXPECT_EQ(listener.calls, (std::vector<std::pair<int, int>>{{0, 7}}));
}

TEST_F(ValueTriggerTest, RegistrationIsOncePerListenerAndRemovalEmptiesIt) {
  store.addTrigger("temp.w", call);
  store.addTrigger("temp.w", call);
  store.setInt("temp.w", 1);
  store.fireTriggers();
  EXPECT_EQ(listener.calls.size(), 1u);
  store.removeTrigger("temp.w", call);
  // Removing from a key nobody watched has to be harmless.
  store.removeTrigger("temp.unknown", call);
  store.setInt("temp.w", 2);
  store.fireTriggers();
  EXPECT_EQ(listener.calls.size(), 1u) << "a watched key without listeners queues nothing";
}

TEST_F(ValueTriggerTest, NoWatchingMeansNoChangesUntilItIsBack) {
  store.addTrigger("temp.w", call);
  // The write still reaches the store but queues no change, and switching back on does not make up
  // for it. The next change reports 5 as its old value, not the 0 from before the pause.
  store.watching = false;
  store.setInt("temp.w", 5);
  store.fireTriggers();
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_EQ(store.getInt("temp.w", 0), 5);
  store.watching = true;
  store.fireTriggers();
  EXPECT_TRUE(listener.calls.empty());
  store.setInt("temp.w", 6);
  store.fireTriggers();
  EXPECT_EQ(listener.calls, (std::vector<std::pair<int, int>>{{5, 6}}));
}

TEST_F(ValueTriggerTest, AListenersOwnWriteFiresInTheNextFrame) {
  Relay relay{&store};
  Listener second;
  store.addTrigger("temp.first", core::method2<int, int>(&relay, &Relay::onChange));
  store.addTrigger("temp.second", core::method2<int, int>(&second, &Listener::onChange));
  store.setInt("temp.first", 2);
  // The relay is told of 2 and writes 20 from inside this call. That change has to wait for the
  // following call, so listeners that write to each other cannot keep one frame going forever.
  store.fireTriggers();
  EXPECT_TRUE(second.calls.empty());
  store.fireTriggers();
  EXPECT_EQ(second.calls, (std::vector<std::pair<int, int>>{{0, 20}}));
}

TEST_F(ValueTriggerTest, WritesFromOtherThreadsFireOnTheGameThread) {
  store.addTrigger("temp.w", call);
  store.addTrigger("net.w", call);
  // Writers on several threads while the game thread runs frames: every change is told, once.
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      // Threads 1 and 3 write temp.w, 0 and 2 write net.w. The values are distinct across threads
      // (thread 3 writes 3001 to 3100), so no write repeats the value already stored.
      for (int i = 1; i <= 100; ++i)
        store.setInt(t % 2 ? "temp.w" : "net.w", t * 1000 + i);
    });
  // The listener's vector has no lock, so this relies on calls being made by the thread that runs
  // fireTriggers.
  for (int frame = 0; frame < 50; ++frame) {
    store.afterTact();
    store.fireTriggers();
  }
  for (std::thread &w : writers)
    w.join();
  // Takes what was queued after the loop's last frame. How many calls came before depends on
  // timing, so they are cleared and one later write is checked, by its new value alone: the old
  // one depends on which writer finished last.
  store.afterTact();
  store.fireTriggers();
  listener.calls.clear();
  store.setInt("temp.w", -1);
  store.fireTriggers();
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0].second, -1);
}

} // namespace
