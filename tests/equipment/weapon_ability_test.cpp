// Ability, unit ability and super ability records: their keys over the weapon's, levels and key 294.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equipment/weapon_ability.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace {

using Record = equipment::Storage::Record;

// Records are made through the kind table and held by the storage. The set helper writes to the
// current item, so it reaches whichever record was inserted last.
class Abilities : public ::testing::Test {
protected:
  // The kind number decides which class is built; 108, 142 and 114 give the three ability classes
  // tested here.
  Record insert(int kind, int category, const char *name) {
    equipment::insertEquipment(kind, category, STRING(name));
    return store.getCurrentItem();
  }
  void set(int key, int v1, int v2 = 0) { store.setCurrentItemField(key, v1, v2, STRING()); }

  equipment::Storage store;
  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

// The steps run in order and build on each other. A step with a kind makes a new record, and those
// after it with kind 0 go on with that record, so moving a step can change what later ones read.
TEST_F(Abilities, KeysOfTheThreeClasses) {
  struct Step {
    const char *what;
    int kind; // 0: the same record as the step before
    bool write;
    int key, v1, v2, num, value;
  } steps[] = {
      {"ability: weapon default 109", 108, false, 109, 0, 0, 0, -1},
      {"weapon default 443", 0, false, 443, 0, 0, 0, 10000},
      {"weapon default 345", 0, false, 345, 0, 0, 0, 1},
      {"weapon default 23", 0, false, 23, 0, 0, 0, -1},
      {"fresh 184", 0, false, 184, 0, 0, 0, 0},
      {"fresh 216", 0, false, 216, 0, 0, 0, 0},
      {"fresh 217", 0, false, 217, 0, 0, 0, 0},
      {"fresh 261", 0, false, 261, 0, 0, 0, 0},
      {"216 is the ability's", 0, true, 216, 77, 0, 0, 77},
      {"184 hidden", 0, true, 184, -9, 0, 0, -9},
      {"217 only 1", 0, true, 217, 2, 0, 0, 0},
      {"261", 0, true, 261, 1, 0, 0, 1},
      {"unit: 536 none", 142, false, 536, 0, 0, 0, -1},
      {"540 none", 0, false, 540, 0, 0, 0, -1},
      {"536 names no image", 0, true, 536, 40, 0, 0, -1},
      {"536 an image", 0, true, 536, 2, 0, 0, 2},
      {"241 own offset", 0, true, 241, 15, 0, 0, 15},
      {"243 truncated", 0, true, 243, -4, 0, 0, -4},
      {"262 cast", 0, true, 262, 500, 0, 0, 500},
      {"538 delay", 0, true, 538, 20, 0, 0, 20},
      {"264 recharge", 0, true, 264, 900, 0, 0, 900},
      {"539", 0, true, 539, 3, 0, 0, 3},
      {"533", 0, true, 533, 1, 0, 0, 1},
      {"537 only 1", 0, true, 537, 5, 0, 0, 0},
      {"unit keeps ability keys", 0, true, 216, 6, 0, 0, 6},
      {"super: 199 none", 114, false, 199, 0, 0, 0, -1},
      {"199 direction 0", 0, false, 199, 0, 0, 1, 0},
      {"263 none", 0, false, 263, 0, 0, 0, -1},
      {"199 image", 0, true, 199, 2, 5, 0, 2},
      {"199 direction", 0, false, 199, 0, 0, 1, 5},
      {"199 index = count keeps", 0, true, 199, 2, 8, 1, 5},
      {"263", 0, true, 263, 1, 0, 0, 1},
      {"262", 0, true, 262, 11, 0, 0, 11},
      {"265", 0, true, 265, 12, 0, 0, 12},
  };
  Record r;
  // Gives the records the names a0, a1 and a2. The names differ, so the three inserts make
  // separate records at the indexes 0, 1 and 2 of category 70, which the checks after the loop
  // rely on.
  int n = 0;
  for (const Step &s : steps) {
    if (s.kind != 0)
      r = insert(s.kind, 70, ("a" + std::to_string(n++)).c_str());
    if (s.write)
      set(s.key, s.v1, s.v2);
    // For key 199, num 0 reads the image and num 1 the direction. Writing direction 8 is refused
    // because it is not below the direction count, so the 5 from the earlier step is still read.
    EXPECT_EQ(r->getField(s.key, s.num), s.value) << s.what;
  }
  EXPECT_EQ(log.count("not implemeted"), 0) << "every key above is accepted";
  EXPECT_EQ(store.getItem(70, 0)->getTypeName(), "ability");
  EXPECT_EQ(store.getItem(70, 1)->getTypeName(), "unit_ability");
  EXPECT_EQ(store.getItem(70, 2)->getTypeName(), "super_ability");
  // The weapon part's own 216 and 241 stay 0: a plain weapon copy of the unit ability shows them.
  equipment::Weapon weaponPart = static_cast<const equipment::Weapon &>(*store.getItem(70, 1));
  // On the unit ability 216 was set to 6 and 241 to 15. The sliced copy reads 0 for both, so those
  // writes went to fields of the derived classes and not to the weapon's.
  EXPECT_EQ(static_cast<equipment::BaseEquipment &>(weaponPart).getField(216, 0), 0);
  EXPECT_EQ(static_cast<equipment::BaseEquipment &>(weaponPart).getField(241, 0), 0);

  // None of the classes knows key 600, so it falls through to the weapon. That is why the warnings
  // name Weapon, once for each of the three records.
  for (int i = 0; i < 3; ++i) {
    store.getItem(70, i)->setField(600, 1, 0, STRING());
    EXPECT_EQ(store.getItem(70, i)->getField(600, 0), -1);
  }
  EXPECT_EQ(log.count("equipment::Weapon::setField_impl not implemeted set for fieldKey = 600 !"), 3);
  EXPECT_EQ(log.count("equipment::Weapon::getField_impl not implemeted get for fieldKey = 600 !"), 3);
  // Key 294 is a command that copies from another record, so there is no value to return.
  EXPECT_EQ(store.getItem(70, 0)->getField(294, 0), -1) << "the copy key is never read";
}

TEST_F(Abilities, LevelCountSizesEveryArray) {
  const Record r = insert(114, 70, "s");
  set(11, 2);
  // A level count of 2 means the levels 0, 1 and 2, three entries in each array. Keys 21 and 22
  // hold images and start at -1, the others at 0.
  for (int key : {56, 141, 174, 12, 13, 14, 20, 15, 16, 17, 527, 534, 535, 18, 368, 175, 176, 193, 21, 22})
    for (int level = 0; level <= 2; ++level)
      EXPECT_EQ(r->getField(key, level), key == 21 || key == 22 ? -1 : 0) << key << " at " << level;
  set(56, 2, 7);
  set(141, 1, 300);
  EXPECT_EQ(r->getField(56, 2), 7);
  EXPECT_EQ(r->getField(141, 1), 300);
  EXPECT_EQ(log.count("not implemeted"), 0);
  set(11, 1);
  // A count of 1 leaves the levels 0 and 1, so the 300 at level 1 stays while the 7 at level 2 is
  // lost.
  EXPECT_EQ(r->getField(141, 1), 300) << "kept below the new count";
  EXPECT_EQ(r->getField(56, 2), 0) << "dropped with level 2";
}

// Key 294 takes the source's category and index. Weapon and ability values are overwritten, while
// the unit ability's own fields, its name and its class stay as they were.
TEST_F(Abilities, CopyOntoAUnitAbilityTakesWeaponAndAbilityParts) {
  insert(108, 70, "source");
  set(11, 2);
  set(109, 4);
  set(216, 50);
  set(217, 1);
  set(141, 0, 250);
  const Record u = insert(142, 70, "u");
  set(262, 100);
  set(264, 200);
  set(531, 1);
  set(216, 9);
  set(294, 70, 0);
  EXPECT_EQ(u->getField(11, 0), 2);
  EXPECT_EQ(u->getField(109, 0), 4);
  // The target had 9 here before the copy, so 50 can only have come from the source.
  EXPECT_EQ(u->getField(216, 0), 50);
  EXPECT_EQ(u->getField(217, 0), 1);
  EXPECT_EQ(u->getField(141, 0), 250);
  EXPECT_EQ(u->getField(262, 0), 100) << "own fields stay";
  EXPECT_EQ(u->getField(264, 0), 200);
  EXPECT_EQ(u->getField(531, 0), 1);
  EXPECT_EQ(u->name(), "u");
  EXPECT_EQ(u->getTypeName(), "unit_ability");
  // The copy must leave the target current, since the writes of a script go to the current item.
  EXPECT_EQ(store.getCurrentItem(), u);

  // A super ability is an ability too; a plain weapon is not and is refused.
  insert(114, 70, "super");
  set(109, 8);
  // Inserting the gun makes it the current item, so the copies below call setField on the unit
  // ability itself, at index 1 of category 70.
  insert(1, 71, "gun");
  set(109, 5);
  store.getItem(70, 1)->setField(294, 70, 2, STRING());
  // Index 2 of category 70 is the super ability, whose 109 was set to 8.
  EXPECT_EQ(u->getField(109, 0), 8);
  // Taken before the refused copy, so the test asks for exactly one new error whatever was logged
  // earlier.
  const int errors = log.count("type != Type::Undefined");
  store.getItem(70, 1)->setField(294, 71, 0, STRING());
  // The 8 from the last good copy remains, and the gun's 5 does not arrive.
  EXPECT_EQ(u->getField(109, 0), 8) << "a weapon is not an ability";
  EXPECT_EQ(log.count("type != Type::Undefined"), errors + 1);
}

} // namespace
