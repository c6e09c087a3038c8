// Body-part records and the boots and helm templates: keys, levels and the template copy key.
#include <gtest/gtest.h>

#include <string>

#include "equipment/body_part_templates.h"
#include "equipment/body_parts.h"
#include "item_fixture.h"

namespace {

// Checks how body-part records store values under numeric keys, and how helms and boots keep
// per-level tables and take values from templates. A record comes from insert, which also makes it
// current, and set writes to whichever record is current, so the writes for one record must come
// before the next insert. Reads go to the returned record itself, which stays usable after later
// inserts. Refused keys and indexes are seen through the log, searched by wording.
class BodyParts : public equipment_test::ItemRecords {};

TEST_F(BodyParts, KeysOfEveryBodyPart) {
  // A row holds a label, the kind, whether to write first, the key, the value written and the
  // value read back. The narrow keys keep just the low bits: 300 - 256 = 44 for 8 bits, 70000 -
  // 65536 = 4464 for 16.
  checkSteps({
      {"head image", 117, false, 23, 0, -1},
      {"head x", 117, false, 241, 0, 0},
      {"head y", 117, false, 242, 0, 0},
      {"head z", 117, false, 243, 0, 0},
      {"offset as float", 117, true, 241, -7, -7},
      {"offset z", 122, true, 243, 123456, 123456},
      {"an image", 124, true, 23, 2, 2},
      {"past the image table", 139, true, 23, 40, -1},
      {"skin low 8 bits", 152, true, 542, 300, 44},
      {"skin low 16 bits", 152, true, 591, 70000, 4464},
      {"skin 238", 152, true, 238, -5, -5},
      {"skin offset", 152, true, 242, 9, 9},
      {"helm 541", 28, false, 541, 0, 10000},
      {"helm 65", 28, false, 65, 0, 0},
      {"helm ignores 54", 28, true, 54, 5, 0},
      {"boots 54", 27, true, 54, 5, 5},
      {"boots 65", 27, true, 65, 8, 8},
      {"boots image", 27, true, 23, 1, 1},
  });
  // The spelling matches the logged text. Spelled correctly, the search would find nothing and the
  // check would pass whatever the records did.
  EXPECT_EQ(log.count("not implemeted"), 0) << "every key above is accepted";
  const char *names[][2] = {{"117", "head"},         {"122", "tors"},          {"124", "second_hand"},
                            {"139", "super_weapon"}, {"152", "skin"},          {"27", "boots"},
                            {"28", "helm"},          {"203", "template_helm"}, {"206", "template_boots"}};
  for (const auto &n : names)
    EXPECT_EQ(insert(std::stoi(n[0]), 2, "n")->getTypeName(), n[1]);
}

TEST_F(BodyParts, BootsAndHelmLevelsAndKeysOfTheOther) {
  const Record boots = insert(27, 1, "boots");
  set(11, 2);
  // The value encodes both key and level, so 31 at level 2 holds 3102 and a mix-up between tables
  // or levels would show.
  for (int key : {31, 32, 34})
    for (int level = 0; level <= 2; ++level)
      set(key, level, 100 * key + level);
  for (int key : {31, 32, 34})
    EXPECT_EQ(boots->getField(key, 2), 100 * key + 2) << key;
  set(35, 0, 1);
  EXPECT_TRUE(
      log.has("equipment::BaseBodyPart::setField_impl not implemeted set for fieldKey = 35 !", core::LOG_WARNING));
  set(11, 0);
  // A level count of 0 still leaves one entry, level 0, which is why the message gives an array
  // size of 1.
  for (int key : {31, 32, 34}) {
    EXPECT_EQ(boots->getField(key, 0), 100 * key) << "level 0 stays";
    EXPECT_EQ(boots->getField(key, 1), 0) << "level 1 dropped";
    EXPECT_TRUE(log.has("equipment::Boots::getField_impl requesting fieldKey = " + std::to_string(key) +
                        "  num = 1,  out of array size = 1 !"));
  }
  set(11, 2);
  // Level 2 held 3402 before the count was lowered; raising the count does not bring it back.
  EXPECT_EQ(boots->getField(34, 2), 0) << "raised again: new levels are 0";

  const Record helm = insert(28, 1, "helm");
  set(35, 0, 4);
  // The same write to 35 succeeds at level 1 once key 11 has been set. The missing space after
  // setField_impl is part of the message.
  EXPECT_TRUE(log.has("equipment::Helm::setField_implIncorrect parameters fieldKey = 35 fieldVal1 = 0"))
      << "no levels before the level count";
  set(11, 1);
  set(35, 1, 4);
  set(368, 1, 6);
  EXPECT_EQ(helm->getField(35, 1), 4);
  EXPECT_EQ(helm->getField(368, 1), 6);
  set(34, 0, 1);
  EXPECT_TRUE(
      log.has("equipment::BaseBodyPart::setField_impl not implemeted set for fieldKey = 34 !", core::LOG_WARNING));
  // 294 is the copy key: it can be written, as the template test does, but a read gives -1 and a
  // warning.
  EXPECT_EQ(helm->getField(294, 0), -1);
  EXPECT_TRUE(
      log.has("equipment::BaseBodyPart::getField_impl not implemeted get for fieldKey = 294 !", core::LOG_WARNING));
}

TEST_F(BodyParts, HelmAndBootsTakeATemplate) {
  const Record tpl = insert(203, 7, "tpl");
  set(11, 1);
  set(35, 1, 9);
  set(541, 50);
  set(23, 2);
  set(241, 3);
  const Record helm = insert(28, 8, "h");
  set(65, 4);
  set(294, 7, 0);
  // The 7 written to 294 is the template's category, not the helm's own, which is 8.
  EXPECT_EQ(helm->getField(35, 1), 9);
  EXPECT_EQ(helm->getField(541, 0), 50);
  EXPECT_EQ(helm->getField(23, 0), 2);
  EXPECT_EQ(helm->getField(241, 0), 3);
  EXPECT_EQ(helm->getField(65, 0), 0) << "the template's value replaces the helm's";
  // Kind, category and name identify the helm itself and must survive the copy.
  EXPECT_EQ(helm->kind(), 28);
  EXPECT_EQ(helm->category(), 8);
  EXPECT_EQ(helm->getStringField(44, 0), "h");
  EXPECT_EQ(store.getCurrentItem(), helm);

  insert(27, 9, "boots of another class");
  const Record helm2 = insert(28, 8, "h2");
  set(541, 3);
  set(294, 9, 0);
  // Category 9 holds a boots record and no helm template, so the lookup fails with an error and
  // the helm keeps its 3.
  EXPECT_TRUE(log.has("type != Type::Undefined", core::LOG_ERROR));
  EXPECT_EQ(helm2->getField(541, 0), 3) << "nothing copied from boots";
}

TEST_F(BodyParts, TemplatesTakeTheirOwnKeysFromTheParent) {
  const Record parent = insert(203, 5, "parent");
  const int own[] = {305, 306, 477, 478};
  for (int key : own)
    set(key, key + 1);
  set(541, 77);
  const Record child = insert(203, 5, "child");
  set(219, 0);
  // Writing 219 copied these from the parent in the child's own category. Each value is its key
  // plus 1, so 305 holds 306.
  for (int key : own)
    EXPECT_EQ(child->getField(key, 0), key + 1) << key;
  EXPECT_EQ(child->getField(541, 0), 77);
  EXPECT_EQ(child->getStringField(44, 0), "child");
  EXPECT_EQ(parent->getField(305, 0), 306);

  insert(206, 6, "boots parent");
  set(305, 1);
  set(306, 2);
  const Record bootsChild = insert(206, 6, "boots child");
  set(219, 0);
  EXPECT_EQ(bootsChild->getField(305, 0), 1);
  EXPECT_EQ(bootsChild->getField(306, 0), 2);
  set(221, 1);
  EXPECT_TRUE(log.has("equipment::BaseBodyPart::setField_impl not implemeted set for fieldKey = 221 !"));
  insert(203, 6, "helm");
  set(221, 1);
  // The log is not cleared in between, so 2 means one refusal from the boots template and one from
  // the helm template.
  EXPECT_EQ(log.count("equipment::BaseBodyPart::setField_impl not implemeted set for fieldKey = 221 !"), 2);
}

} // namespace
