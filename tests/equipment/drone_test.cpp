// Drone records and drone templates: keys, levels and the two copy keys.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "equipment/drone.h"
#include "equipment/drone_template.h"
#include "item_fixture.h"

namespace {

// Checks drones and drone templates by writing a whole set of keys and comparing complete
// snapshots. Two key lists drive this: plain values here, per-level tables in the next one. One
// helper fills the current record from a base number and another reads a record into a map, so a
// copy from a template or parent can be checked with a single comparison. Keys that only templates
// have lie outside the lists and are checked separately.
const std::vector<int> DroneScalars = {23,  24,  346, 347, 348, 459, 616, 25,  376, 377,
                                       463, 443, 458, 445, 607, 608, 609, 494, 613, 109};
const std::vector<int> DroneLevels = {31, 12, 13, 14, 20, 15, 16, 17, 18, 141, 142, 21, 22, 140, 94};

class Drones : public equipment_test::ItemRecords {
protected:
  // Maps pairs of numbers to values, so two records compare equal only if the snapshots agree
  // throughout.
  static std::map<std::pair<int, int>, int> values(const equipment::BaseEquipment &r) {
    return ItemRecords::values(r, DroneScalars, DroneLevels);
  }
  // Sets the level count first because level writes are refused without it. Image keys get a
  // remainder of 3 to stay within the image table; other values combine base and key, so with base
  // 1000, key 12 at level 1 holds 1000 + 120 + 1 = 1121. 109 and 94 are skipped because they
  // refuse writes.
  void fill(int base) {
    set(11, 2);
    for (int key : DroneScalars)
      if (key != 109)
        set(key, key == 23 || key == 24 ? base % 3 : base + key);
    for (int key : DroneLevels)
      for (int level = 0; level <= 2; ++level)
        if (key != 94)
          set(key, level, key == 21 || key == 22 || key == 140 ? (base + level) % 3 : base + 10 * key + level);
  }
};

TEST_F(Drones, KeysOfADrone) {
  // 607 to 609 keep the low 16 bits with their sign: 65535 reads as -1 and 65536 as 0.
  checkSteps({
      {"fresh 463", 6, false, 463, 0, 1},
      {"fresh 443", 6, false, 443, 0, 10000},
      {"fresh 458", 6, false, 458, 0, 10000},
      {"fresh 109", 6, false, 109, 0, 101},
      {"fresh 23", 6, false, 23, 0, -1},
      {"fresh 24", 6, false, 24, 0, -1},
      {"fresh 616", 6, false, 616, 0, 0},
      {"fresh 613", 6, false, 613, 0, 0},
      {"sign-extended", 6, true, 607, 65535, -1},
      {"low 16 bits", 6, true, 608, 65536, 0},
      {"negative", 6, true, 609, -2, -2},
      {"only 1 is true", 6, true, 494, 2, 0},
      {"flag", 6, true, 613, 1, 1},
      {"float", 6, true, 346, 5, 5},
      {"image", 6, true, 24, 2, 2},
      {"past the images", 6, true, 23, 40, -1},
      {"template 109", 205, false, 109, 0, 101},
      {"template 463", 205, false, 463, 0, 1},
      {"template 271", 205, false, 271, 0, 0},
      {"template 482", 205, true, 482, 6, 6},
  });
  EXPECT_EQ(log.count("not implemeted"), 0);
  EXPECT_EQ(insert(205, 1, "t")->getTypeName(), "template_drone");

  const Record d = insert(6, 1, "d");
  EXPECT_EQ(d->getTypeName(), "drone");
  for (int key : {109, 94}) {
    set(key, 7);
    EXPECT_TRUE(
        log.has("equipment::Drone::setField_impl not implemeted set for fieldKey = " + std::to_string(key) + " !",
                core::LOG_WARNING));
  }
  EXPECT_EQ(d->getField(109, 0), 101);
  EXPECT_EQ(d->getField(294, 0), -1);
  EXPECT_TRUE(log.has("equipment::Drone::getField_impl not implemeted get for fieldKey = 294 !"));
}

TEST_F(Drones, LevelsOfADrone) {
  const Record d = insert(6, 1, "d");
  set(17, 0, 3);
  EXPECT_TRUE(log.has("equipment::Drone::setField_implIncorrect parameters fieldKey = 17 fieldVal1 = 0"));
  set(11, 2);
  set(17, 1, 3);
  set(12, 1, 4);
  // 94 is computed on reading as table 12 times table 17 at that level, here 4 * 3.
  EXPECT_EQ(d->getField(94, 1), 12);
  EXPECT_EQ(d->getField(94, 2), 0);
  for (int key : {21, 22, 140})
    EXPECT_EQ(d->getField(key, 0), -1) << key;
  set(21, 0, 2);
  set(140, 2, 1);
  EXPECT_EQ(d->getField(21, 0), 2);
  EXPECT_EQ(d->getField(140, 2), 1);
  // A level count of 2 gives entries 0 to 2, so 3 is just outside.
  EXPECT_EQ(d->getField(142, 3), 0);
  EXPECT_TRUE(log.has("equipment::Drone::getField_impl requesting fieldKey = 142  num = 3,  out of array size = 3 !"));
  set(11, 0);
  set(11, 2);
  EXPECT_EQ(d->getField(140, 2), -1) << "dropped, then added again without an image";
  EXPECT_EQ(d->getField(12, 1), 0);
  set(12, 1, 2147483647);
  set(17, 1, 3);
  // 2147483647 * 3 is 6442450941; less 2^32 that leaves 2147483645.
  EXPECT_EQ(d->getField(94, 1), 2147483645) << "a 32-bit product";
}

TEST_F(Drones, ADroneTakesATemplateAndTemplatesTheirParent) {
  const Record tpl = insert(205, 30, "tpl");
  fill(1000);
  set(271, 5);
  const Record d = insert(6, 31, "d");
  // A different base and a higher level count make sure the match below can only come from the
  // copy.
  fill(2000);
  set(11, 4);
  set(294, 30, 0);
  EXPECT_EQ(values(*d), values(*tpl));
  // The copy also brings the template's level count, replacing the drone's 4.
  EXPECT_EQ(d->levelCount(), 2);
  EXPECT_EQ(d->getStringField(44, 0), "d");
  EXPECT_EQ(d->kind(), 6);
  EXPECT_EQ(d->category(), 31);
  EXPECT_EQ(store.getCurrentItem(), d);

  const Record child = insert(205, 30, "child");
  set(219, 0);
  EXPECT_EQ(values(*child), values(*tpl));
  // 271 is in neither key list, so the snapshot comparison does not cover it.
  EXPECT_EQ(child->getField(271, 0), 5);
  EXPECT_EQ(child->getStringField(44, 0), "child");
}

} // namespace
