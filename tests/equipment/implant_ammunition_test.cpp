// Implant, ammunition and rune records with their templates: keys, levels and the copy keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "equipment/ammunition_rune.h"
#include "equipment/implant.h"
#include "item_fixture.h"

namespace {

// Checks implants, ammunition, runes and their templates through numbered keys alone. An insert
// makes its record the storage's current one, so the set calls after it write to the record
// inserted last, while reads go through the handle kept from the insert. The copy checks therefore
// depend on order: a template is filled straight after its own insert, and keys 294 and 219 later
// copy from it into whichever record is current by then.
class SmallItems : public equipment_test::ItemRecords {};

TEST_F(SmallItems, KeysOfImplantsAmmunitionAndRunes) {
  // Each row gets a record of its own, so no row sees another's write. With the write flag false
  // the last number is the key's default; otherwise it is what the key reads after v1 was written.
  checkSteps({
      {"implant 65", 4, false, 65, 0, 0},
      {"implant 116", 4, false, 116, 0, -1},
      {"implant 116 set", 4, true, 116, 3, 3},
      {"implant template image", 204, false, 23, 0, -1},
      {"implant template 307", 204, false, 307, 0, 0},
      {"implant template 116", 204, false, 116, 0, -1},
      {"implant template 499", 204, true, 499, 4, 4},
      {"implant template loaded image", 204, true, 23, 2, 2},
      {"ammunition 109", 116, false, 109, 0, -1},
      {"ammunition 28", 116, false, 28, 0, 0},
      {"ammunition 29", 116, false, 29, 0, 0},
      {"ammunition 56", 116, false, 56, 0, 0},
      {"ammunition 216", 116, false, 216, 0, 0},
      {"hidden negative", 116, true, 216, -3, -3},
      {"rune 367", 132, false, 367, 0, -1},
      {"rune template 367", 208, false, 367, 0, -1},
      {"ammunition template 109", 207, false, 109, 0, -1},
  });
  // Has to stand before the refusals provoked below, as the log gathers messages through the whole
  // test.
  EXPECT_EQ(log.count("not implemeted"), 0);
  const char *names[][2] = {{"4", "implant"}, {"204", "template_implant"},    {"116", "ammunition"},
                            {"132", "rune"},  {"207", "template_ammunition"}, {"208", "template_rune"}};
  for (const auto &n : names)
    EXPECT_EQ(insert(std::stoi(n[0]), 2, "n")->getTypeName(), n[1]);

  const Record implant = insert(4, 1, "implant");
  set(23, 1);
  // Image 1 exists in the fake table, so it is the key that an implant refuses, not the number.
  EXPECT_TRUE(log.has("equipment::Implant::setField_impl not implemeted set for fieldKey = 23 !", core::LOG_WARNING));
  EXPECT_EQ(implant->getField(23, 0), -1);
  EXPECT_TRUE(log.has("equipment::Implant::getField_impl not implemeted get for fieldKey = 23 !", core::LOG_WARNING));
  const Record ammo = insert(116, 1, "ammo");
  set(28, 7);
  set(28, 9);
  EXPECT_EQ(ammo->getField(28, 0), 9);
  insert(208, 1, "rune template");
  set(1000, 1);
  // The template's unknown keys are reported under the name Rune, so a search for the template's
  // type name would miss them.
  EXPECT_TRUE(log.has("equipment::Rune::setField_impl not implemeted set for fieldKey = 1000 !", core::LOG_WARNING));
  insert(207, 1, "ammo template");
  set(1000, 1);
  EXPECT_TRUE(log.has("equipment::Ammunition::setField_impl not implemeted set for fieldKey = 1000 !"));
}

TEST_F(SmallItems, LevelCounts) {
  const Record implant = insert(4, 1, "implant");
  set(11, 1);
  // Level count 1 gives two levels, 0 and 1.
  for (int key : {33, 34, 35, 56})
    for (int level = 0; level <= 1; ++level)
      EXPECT_EQ(implant->getField(key, level), 0) << key;
  set(56, 1, 8);
  EXPECT_EQ(implant->getField(56, 1), 8);
  set(33, 2, 8);
  // Level 2 is the first one past a level count of 1; the write is dropped and the read gives 0.
  EXPECT_TRUE(log.has("equipment::Implant::setField_implIncorrect parameters fieldKey = 33 fieldVal1 = 2"));
  EXPECT_EQ(implant->getField(33, 2), 0);

  for (int kind : {116, 132}) {
    const Record r = insert(kind, 1, "item");
    set(11, 2);
    set(19, 2, 5);
    EXPECT_EQ(r->getField(19, 2), 5) << "the base's cost array follows the level count";
    EXPECT_EQ(r->getField(kind == 116 ? 109 : 367, 0), -1);
  }
}

TEST_F(SmallItems, CopyKeys) {
  const Record tpl = insert(204, 3, "tpl");
  set(23, 2);
  set(11, 1);
  set(34, 1, 6);
  set(65, 5);
  // The key number doubles as the value, so a copy that mixed up two keys would show: 308 landing
  // in 309 would read 308.
  for (int key : {307, 308, 309, 310, 311, 312, 498, 499})
    set(key, key);
  // Key 294 takes a category and an index, here 3 and 0, which is the template above.
  const Record implant = insert(4, 4, "implant");
  set(294, 3, 0);
  EXPECT_EQ(implant->getField(34, 1), 6);
  EXPECT_EQ(implant->getField(65, 0), 5);
  EXPECT_EQ(implant->getField(23, 0), -1) << "the image stays with the template";
  EXPECT_EQ(implant->kind(), 4);
  EXPECT_EQ(implant->getStringField(44, 0), "implant");

  // Key 219 takes just an index and looks in the child's own category. Unlike the copy by key 294,
  // this one brings the image along.
  const Record child = insert(204, 3, "child");
  set(219, 0);
  EXPECT_EQ(child->getField(23, 0), 2);
  for (int key : {307, 308, 309, 310, 311, 312, 498, 499})
    EXPECT_EQ(child->getField(key, 0), key);
  EXPECT_EQ(child->getField(34, 1), 6);

  insert(207, 5, "ammo tpl");
  set(109, 3);
  set(28, 4);
  set(29, 5);
  set(56, 6);
  set(216, 7);
  const Record ammo = insert(116, 6, "ammo");
  set(294, 5, 0);
  for (auto [key, value] : {std::pair{109, 3}, {28, 4}, {29, 5}, {56, 6}, {216, 7}})
    EXPECT_EQ(ammo->getField(key, 0), value) << key;
  EXPECT_EQ(ammo->kind(), 116);
  EXPECT_EQ(ammo->getStringField(44, 0), "ammo");

  insert(208, 7, "rune tpl");
  set(367, 9);
  // Second record in category 7, so index 1. The rune below copies from it, which shows that a
  // copied value can be copied on.
  const Record runeChild = insert(208, 7, "rune child");
  set(219, 0);
  EXPECT_EQ(runeChild->getField(367, 0), 9);
  const Record rune = insert(132, 8, "rune");
  set(294, 5, 0);
  // Category 5, index 0 holds the ammunition template. The kinds do not match, so an error is
  // logged and the rune keeps its -1.
  EXPECT_TRUE(log.has("type != Type::Undefined", core::LOG_ERROR)) << "an ammunition template is no rune";
  EXPECT_EQ(rune->getField(367, 0), -1);
  set(294, 7, 1);
  EXPECT_EQ(rune->getField(367, 0), 9);
  EXPECT_EQ(rune->kind(), 132);
}

} // namespace
