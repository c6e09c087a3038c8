// Armour records and armour templates: keys, levels and the two copy keys.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "equipment/armour.h"
#include "equipment/armour_template.h"
#include "item_fixture.h"

namespace {

// fill() sets these keys with a single value, while the keys of ArmourLevels get a value for each
// level, so their size follows the count under key 11.
const std::vector<int> ArmourScalars = {65, 541, 23, 241, 242, 243, 54};
const std::vector<int> ArmourLevels = {31, 32, 368};

// set() writes to the store's current record, and insert() makes its new record the current one,
// so the order of insert, fill and set decides which record changes.
class Armours : public equipment_test::ItemRecords {
protected:
  static std::map<std::pair<int, int>, int> values(const equipment::BaseEquipment &r) {
    return ItemRecords::values(r, ArmourScalars, ArmourLevels);
  }
  // Gives the current record a value of its own under every armour key, offset by `base`.
  void fill(int base) {
    set(11, 2);
    // Key 23 reads back -1 for a number past the images, so it gets base % 3: 1 for base 1000 and
    // 2 for base 2000, still different for the two.
    for (int key : ArmourScalars)
      set(key, key == 23 ? base % 3 : base + key);
    // Levels 0 to 2 exist because key 11 was set to 2 first. With base 1000, key 31 at level 2
    // gets 1000 + 310 + 2 = 1312.
    for (int key : ArmourLevels)
      for (int level = 0; level <= 2; ++level)
        set(key, level, base + 10 * key + level);
  }
};

TEST_F(Armours, KeysAndLevelsOfAnArmour) {
  // Each step gives the kind of record, whether a value is written first, the key, that value and
  // the reading expected.
  checkSteps({
      {"fresh 65", 2, false, 65, 0, 0},
      {"fresh 541", 2, false, 541, 0, 10000},
      {"fresh 54", 2, false, 54, 0, 0},
      {"fresh 23", 2, false, 23, 0, -1},
      {"fresh 243", 2, false, 243, 0, 0},
      {"offset", 2, true, 241, -7, -7},
      {"image", 2, true, 23, 1, 1},
      {"past the images", 2, true, 23, 40, -1},
      {"pose", 2, true, 54, 3, 3},
      {"template 541", 202, false, 541, 0, 10000},
      {"template 305", 202, false, 305, 0, 0},
      {"template 478", 202, true, 478, 8, 8},
      {"template pose", 202, true, 54, 2, 2},
  });
  // Checked before the unknown keys below are tried, as those put this very text into the log.
  EXPECT_EQ(log.count("not implemeted"), 0);

  const Record a = insert(2, 1, "levels");
  set(11, 3);
  for (int key : ArmourLevels)
    for (int level = 0; level <= 3; ++level)
      EXPECT_EQ(a->getField(key, level), 0) << key;
  set(31, 2, 9);
  set(368, 1, 4);
  EXPECT_EQ(a->getField(31, 2), 9);
  EXPECT_EQ(a->getField(31, 1), 0);
  set(11, 1);
  // A count of 1 keeps levels 0 and 1, two entries, hence the array size of 2 in the message when
  // level 2 is asked for.
  EXPECT_EQ(a->getField(368, 1), 4);
  EXPECT_EQ(a->getField(31, 2), 0) << "level 2 dropped";
  EXPECT_TRUE(log.has("equipment::Armor::getField_impl requesting fieldKey = 31  num = 2,  out of array size = 2 !"));
  set(11, 3);
  EXPECT_EQ(a->getField(31, 2), 0) << "raised again: new levels are 0";

  // Key 294 is a command that copies a template when set, with no value to read back.
  EXPECT_EQ(a->getField(294, 0), -1);
  EXPECT_TRUE(log.has("equipment::Armor::getField_impl not implemeted get for fieldKey = 294 !", core::LOG_WARNING));
  set(600, 1);
  EXPECT_TRUE(log.has("equipment::Armor::setField_impl not implemeted set for fieldKey = 600 !", core::LOG_WARNING));
  // A template passes a key it does not know on to the armour layer, whose name the message
  // carries.
  insert(202, 1, "t");
  set(601, 1);
  EXPECT_TRUE(log.has("equipment::Armor::setField_impl not implemeted set for fieldKey = 601 !"));
}

TEST_F(Armours, AnArmourTakesATemplateAndKeepsItsIdentity) {
  const Record tpl = insert(202, 41, "tpl");
  fill(1000);
  const Record a = insert(2, 40, "a");
  fill(2000);
  set(11, 5);
  // Key 294 names its source by category and index, here 41 and 0. The count of 5 set just before
  // must fall back to the template's 2.
  const auto hash = a->hash();
  set(294, 41, 0);
  EXPECT_EQ(values(*a), values(*tpl));
  EXPECT_EQ(a->getField(11, 0), 2);
  EXPECT_EQ(a->getStringField(44, 0), "a");
  EXPECT_EQ(a->hash(), hash);
  EXPECT_EQ(a->kind(), 2);
  EXPECT_EQ(a->category(), 40);
  EXPECT_EQ(a->getTypeName(), "armor");
  EXPECT_EQ(store.getIndexByName(40, STRING("a")), 0);
  EXPECT_EQ(store.getCurrentItem(), a);

  // A source of the wrong kind is refused with an error and the record keeps what it had.
  insert(27, 42, "boots");
  const Record b = insert(2, 40, "b");
  set(65, 3);
  set(294, 42, 0);
  EXPECT_TRUE(log.has("type != Type::Undefined", core::LOG_ERROR)) << "boots are no armour";
  EXPECT_EQ(b->getField(65, 0), 3);
}

TEST_F(Armours, ArmourTemplatesAndTheirCopyKeys) {
  const Record parent = insert(202, 5, "parent");
  fill(100);
  for (int key : {305, 306, 477, 478})
    set(key, key + 1);
  // Key 219 takes an index in the record's own category: 0 is the parent itself here, and the
  // child's source further down.
  const auto before = values(*parent);
  set(219, 0);
  EXPECT_EQ(values(*parent), before) << "a template naming itself is unchanged";
  EXPECT_EQ(parent->getField(305, 0), 306);
  EXPECT_EQ(parent->getStringField(44, 0), "parent");

  const Record child = insert(202, 5, "child");
  set(219, 0);
  EXPECT_EQ(values(*child), before);
  for (int key : {305, 306, 477, 478})
    EXPECT_EQ(child->getField(key, 0), key + 1) << key;
  EXPECT_EQ(child->getStringField(44, 0), "child");

  const Record armour = insert(2, 6, "armour");
  fill(300);
  const Record t = insert(202, 7, "t");
  set(238, 12); // a template-layer value
  set(65, 1);   // an armour value, lost to the copy
  set(305, 2);
  set(294, 6, 0);
  set(541, 5); // set after the copy: stays
  EXPECT_EQ(t->getField(238, 0), 12) << "the template layer stays";
  EXPECT_EQ(t->getField(305, 0), 2) << "the template's own keys stay";
  EXPECT_EQ(t->getField(65, 0), armour->getField(65, 0));
  EXPECT_EQ(t->getField(541, 0), 5);
  // No level count was set on this template; the copy brought it, so level 2 exists and reads 300
  // + 310 + 2 = 612.
  EXPECT_EQ(t->getField(31, 2), armour->getField(31, 2));
  EXPECT_EQ(t->kind(), 202);
  EXPECT_EQ(t->getTypeName(), "template_armor");
}

} // namespace
