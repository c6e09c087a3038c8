// State controls, banners and titles: counters under script-named settings keys through the
// settings store's cached view.
#include <gtest/gtest.h>

#include "counter_store.h"
#include "support/log_capture.h"

namespace {

using equipment::BaseEquipment;

constexpr int StateControlKind = 150;
constexpr int BannerKind = 149;
constexpr int TitleKind = 151;

// Drives state control records through their numeric keys and compares the answers with the
// settings store behind them. Key 563 names the setting that holds the value and key 600 the one
// that holds a snapshot; the other keys read or change what is stored under these names. The
// record keeps the names, while the numbers live in the store.
class StateControls : public ::testing::Test {
protected:
  void set(BaseEquipment &r, int key, int v1 = 0, const char *text = "") { r.setField(key, v1, 0, STRING(text)); }
  int get(const BaseEquipment &r, int key) { return r.getField(key, 0); }

  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::CounterStore world;
};

TEST_F(StateControls, EveryKindNameIsAStateControl) {
  const struct {
    int kind;
    const char *name;
  } kinds[] = {{StateControlKind, "state_control"}, {BannerKind, "banner"}, {TitleKind, "title"}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.name);
    const auto r = world.make(k.kind, 5, k.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTypeName(), k.name);
    EXPECT_EQ(get(*r, 42), k.kind);

    // Unnamed: reads are 0 and writes touch nothing, all without a message.
    for (int key : {563, 565, 577, 600, 602, 604})
      EXPECT_EQ(get(*r, key), 0) << key;
    EXPECT_EQ(r->getStringField(563, 0), "") << "no texts to read, and no message";
    // Creating the records may already have written, so only the difference across the five writes
    // below is judged.
    const unsigned writesBefore = world.persistedWrites();
    for (int key : {564, 568, 569, 601, 603})
      set(*r, key, 9);
    EXPECT_EQ(world.persistedWrites(), writesBefore);
    EXPECT_TRUE(log.records().empty());

    // Keys a state control does not take carry the state control's name whatever the kind.
    set(*r, 565, 1);
    EXPECT_TRUE(
        log.has("equipment::StateControl::setField_impl not implemeted set for fieldKey = 565 !", core::LOG_WARNING));
    // Reading and writing the value use separate keys: 565 only reads and 564 only writes, so each
    // warns when used the other way.
    EXPECT_EQ(r->getField(564, 0), -1);
    EXPECT_TRUE(
        log.has("equipment::StateControl::getField_impl not implemeted get for fieldKey = 564 !", core::LOG_WARNING));
    // The next kind expects an empty log before its own warnings.
    log.clear();
  }
}

TEST_F(StateControls, CountersLiveInTheSettingsStoreUnderTheirNames) {
  // A persisted name, one that lives for the run and one held hidden in memory.
  for (const char *name : {"abc", "temp.counter", "scrambled.counter"}) {
    SCOPED_TRACE(name);
    const auto r = world.make(StateControlKind, 5, name);
    set(*r, 563, 0, name);
    // Reading key 563 tells whether a name is set, 1 or 0, and not the name itself.
    EXPECT_EQ(get(*r, 563), 1);
    EXPECT_EQ(get(*r, 565), 0) << "nothing stored yet";
    set(*r, 568);
    // The fallback of -5 is a value this counter does not reach here, so a setting that was not
    // stored would show.
    EXPECT_EQ(world.registry.getInt(STRING(name), -5), 1);
    for (int i = 0; i < 3; ++i)
      set(*r, 569);
    // Key 568 adds one and key 569 subtracts one: 1 - 3 = -2, so a counter may go below zero.
    EXPECT_EQ(get(*r, 565), -2);
    EXPECT_EQ(world.registry.getInt(STRING(name), -5), -2);
    set(*r, 564, 2147483647);
    set(*r, 568);
    // One more than 2147483647 becomes -2147483648. That is written as a subtraction because
    // 2147483648 does not fit an int literal.
    EXPECT_EQ(get(*r, 565), -2147483647 - 1) << "32-bit wrap";
  }
  const auto r = world.make(StateControlKind, 5, "hash");
  set(*r, 563, 0, "abc");
  // The number belongs to the text "abc" given as value key; with an empty text it is 0.
  EXPECT_EQ(get(*r, 577), 807794786);
  set(*r, 563, 0, "");
  EXPECT_EQ(get(*r, 563), 0) << "an empty text unnames the value key";
  EXPECT_EQ(get(*r, 565), 0);
  EXPECT_EQ(get(*r, 577), 0);
  set(*r, 568);
  // The loop above left "abc" at the wrapped value, and it must still be there.
  EXPECT_EQ(world.registry.getInt(STRING("abc"), -5), -2147483647 - 1) << "an unnamed record increments nothing";
}

// Key 601 writes the snapshot directly, key 603 copies the current value into it, key 602 reads
// it, and key 604 gives the value minus the snapshot.
TEST_F(StateControls, SnapshotsMeasureProgress) {
  const auto r = world.make(StateControlKind, 5, "snap");
  set(*r, 600, 0, "temp.snapshot");
  EXPECT_EQ(get(*r, 600), 1);
  set(*r, 601, 4);
  EXPECT_EQ(get(*r, 602), 4) << "the snapshot key alone";
  set(*r, 603);
  EXPECT_EQ(get(*r, 602), 4) << "no snapshot without a value key";
  // Without a value key the progress is 0, not 0 - 4.
  EXPECT_EQ(get(*r, 604), 0);

  set(*r, 563, 0, "progress.value");
  set(*r, 564, 7);
  set(*r, 603);
  EXPECT_EQ(get(*r, 602), 7);
  EXPECT_EQ(get(*r, 604), 0);
  set(*r, 568);
  set(*r, 568);
  // Two increments take the value from 7 to 9, and 9 - 7 = 2. The snapshot stays at 7 until it is
  // taken again.
  EXPECT_EQ(get(*r, 604), 2);
  EXPECT_EQ(get(*r, 602), 7);
}

TEST_F(StateControls, RecordsNamingOneKeyShareItsCounter) {
  const auto first = world.make(BannerKind, 5, "first");
  const auto second = world.make(TitleKind, 6, "second");
  set(*first, 563, 0, "shared.count");
  set(*second, 563, 0, "shared.count");
  set(*first, 568);
  set(*second, 568);
  set(*first, 568);
  // Three increments through two records of different kinds and categories add up, because both
  // work on the one stored number and hold no copy of it.
  EXPECT_EQ(get(*first, 565), 3);
  EXPECT_EQ(get(*second, 565), 3);
  EXPECT_EQ(get(*second, 577), get(*first, 577));
}

} // namespace
