// Roadmap steps and deeds: slots of named records with amounts, where those records lie, a deed's
// fields, and the state control underneath.
#include <gtest/gtest.h>

#include "counter_store.h"
#include "equipment/script_access.h"
#include "support/log_capture.h"

namespace {

using equipment::BaseEquipment;

// Records of kind 144 (roadmap step) and 147 (deed) are made through a CounterStore and judged by
// their numbered fields alone, written with setField and read with getField or getStringField.
// Both kinds have three slots with an amount under key 46 and a name under key 98; keys 99 and 100
// turn that name into a place when they are read. The last two tests cover the fields a deed adds
// and the keys that fall through to the state control. The captured log counts as a result too: an
// empty one shows that a key was accepted or a write dropped silently.
constexpr int RoadmapKind = 144;
constexpr int DeedKind = 147;
constexpr int SlotKind = 23;

class RoadmapSteps : public ::testing::Test {
protected:
  // Slot keys take the slot number in v1 and the amount in v2 or the name in text; plain keys such
  // as 562 use v1 alone, so the other arguments have defaults.
  void set(BaseEquipment &r, int key, int v1, int v2 = 0, const char *text = "") {
    r.setField(key, v1, v2, STRING(text));
  }

  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::CounterStore world;
};

TEST_F(RoadmapSteps, AmountsAndNamesHoldThreeSlots) {
  for (int kind : {RoadmapKind, DeedKind}) {
    SCOPED_TRACE(kind);
    const auto r = world.make(kind, 2, "step");
    for (int num : {0, 1, 2})
      EXPECT_EQ(r->getField(46, num), 1);
    for (int num : {3, -1})
      EXPECT_EQ(r->getField(46, num), 0);
    // For these three keys a slot outside 0..2 reads the same as an empty one, so the value alone
    // doesn't tell a caller which it was. Key 46 differs: it gives 1 for a fresh slot and 0
    // outside.
    for (int num : {-1, 0, 1, 2, 3}) {
      EXPECT_EQ(r->getStringField(98, num), "");
      EXPECT_EQ(r->getField(99, num), -1);
      EXPECT_EQ(r->getField(100, num), -1);
    }
    EXPECT_EQ(r->getField(562, 0), 0);
    EXPECT_EQ(r->getField(566, 0), 0);

    set(*r, 46, 3, 9);
    set(*r, 46, -1, 9);
    set(*r, 98, 3, 0, "far");
    set(*r, 98, -1, 0, "far");
    for (int num : {0, 1, 2})
      EXPECT_EQ(r->getField(46, num), 1) << "slots outside 0..2 change nothing";
    EXPECT_TRUE(log.records().empty());

    set(*r, 46, 2, 40);
    set(*r, 98, 0, 0, "gold");
    set(*r, 562, -7);
    set(*r, 566, 12);
    EXPECT_EQ(r->getField(46, 2), 40);
    EXPECT_EQ(r->getStringField(98, 0), "gold");
    EXPECT_EQ(r->getField(562, 0), -7);
    EXPECT_EQ(r->getField(566, 0), 12);
  }
}

TEST_F(RoadmapSteps, NamedRecordsAreLookedUpAtEveryRead) {
  // Category 12 holds records 0..4; the one at index 4 is "target".
  for (const char *name : {"a", "b", "c", "d", "target"})
    world.make(SlotKind, 12, name);
  const auto step = world.make(RoadmapKind, 2, "step");
  set(*step, 98, 1, 0, "target");
  EXPECT_EQ(step->getField(99, 1), 12);
  EXPECT_EQ(step->getField(100, 1), 4);
  EXPECT_EQ(world.storage.getCurrentItem(), step) << "the look-up leaves the script's current record";
  EXPECT_EQ(step->getField(99, 0), -1) << "an empty slot names nothing";
  EXPECT_EQ(world.storage.getCurrentItem(), step);

  set(*step, 98, 1, 0, "nobody");
  EXPECT_EQ(step->getField(99, 1), -1);
  EXPECT_EQ(step->getField(100, 1), -1);
  const auto late = world.make(SlotKind, 30, "nobody");
  // Making a record also makes it the current one, so step is put back before the script call and
  // the last check, which both rely on it.
  world.storage.setCurrentItem(step);
  EXPECT_EQ(step->getField(99, 1), 30) << "a record made later is found";
  // "nobody" is the first record of category 30, hence index 0.
  EXPECT_EQ(step->getField(100, 1), 0);

  // Through the script's query built-in, which reads the record at its place.
  EXPECT_EQ(equipment::getItemField(99, 2, 0, 1), 30);
  EXPECT_EQ(world.storage.getCurrentItem(), step);
}

TEST_F(RoadmapSteps, ADeedAddsItsOwnFields) {
  const auto deed = world.make(DeedKind, 2, "deed");
  EXPECT_EQ(deed->getTypeName(), "deed");
  // The rows write to one deed in turn, while the default is read from a newly made record, so an
  // earlier write can't hide a wrong default. Key 612 is a flag that starts at 1 and stays set for
  // a written 1; 2 and -1 both read back as 0.
  const struct {
    int key, fresh, written, readBack;
  } rows[] = {{73, 0, 5, 5},  {599, 0, -6, -6}, {618, 0, 7, 7}, {578, 1, 8, 8},
              {605, 0, 9, 9}, {612, 1, 2, 0},   {612, 1, 1, 1}, {612, 1, -1, 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.key);
    const auto fresh = world.make(DeedKind, 2, "fresh");
    EXPECT_EQ(fresh->getField(row.key, 0), row.fresh);
    set(*deed, row.key, row.written);
    EXPECT_EQ(deed->getField(row.key, 0), row.readBack);
  }
  EXPECT_TRUE(log.records().empty());
  const auto step = world.make(RoadmapKind, 2, "plain step");
  set(*step, 73, 5);
  EXPECT_TRUE(log.has("equipment::StateControl::setField_impl not implemeted set for fieldKey = 73 !"))
      << "a roadmap step has no deed fields";
}

TEST_F(RoadmapSteps, OtherKeysAreTheStateControls) {
  for (int kind : {RoadmapKind, DeedKind}) {
    SCOPED_TRACE(kind);
    log.clear();
    const auto r = world.make(kind, 2, "counting");
    set(*r, 563, 0, 0, "temp.steps");
    set(*r, 568, 0);
    EXPECT_EQ(r->getField(565, 0), 1);
    EXPECT_EQ(world.registry.getInt(STRING("temp.steps"), 0), 1);
    // The registry outlives the loop's turn. Without this reset the deed would start from the 1
    // left by the roadmap step and the check above would see 2.
    world.registry.setInt(STRING("temp.steps"), 0);

    EXPECT_EQ(r->getField(98, 0), -1);
    EXPECT_TRUE(
        log.has("equipment::StateControl::getField_impl not implemeted get for fieldKey = 98 !", core::LOG_WARNING));
    set(*r, 99, 1);
    EXPECT_TRUE(
        log.has("equipment::StateControl::setField_impl not implemeted set for fieldKey = 99 !", core::LOG_WARNING));
    // The text getter reports a wrong key under RoadmapStep, while the numeric getter and the
    // setter report theirs under StateControl.
    EXPECT_EQ(r->getStringField(46, 0), "");
    EXPECT_TRUE(log.has("equipment::RoadmapStep::getStringField_impl not implemeted get for fieldKey = 46 !",
                        core::LOG_WARNING));
  }
}

} // namespace
