// Character records: pose tables, point tables, lists, levels and their warnings.
#include <gtest/gtest.h>

#include "equipment/character.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace {

using Record = equipment::Storage::Record;

// Checks the character record: its starting values, the fixed ten-entry tables, the lists that a
// length key opens, and the per-level tables sized by key 11. Each test inserts one record, which
// becomes the store's current item, then writes through the store and reads from the record.
// Writes therefore need an insert first, and list or level entries need their length or level
// count set before them.
class Characters : public ::testing::Test {
protected:
  Record insert() {
    equipment::insertEquipment(17, 13, STRING("body"));
    return store.getCurrentItem();
  }
  void set(int key, int v1, int v2 = 0, const char *text = "") { store.setCurrentItemField(key, v1, v2, STRING(text)); }

  equipment::Storage store;
  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

TEST_F(Characters, FreshValues) {
  const Record c = insert();
  EXPECT_EQ(c->getTypeName(), "character");
  for (int key : {57, 58, 505, 431, 432, 512})
    for (int entry = 0; entry <= 9; ++entry)
      EXPECT_EQ(c->getField(key, entry), -1) << key << " at " << entry;
  // Index 9 is the tenth and last entry of these tables.
  for (int key = 295; key <= 303; ++key)
    EXPECT_EQ(c->getField(key, 9), 0) << key;
  for (int key : {125, 513, 515, 517, 519, 521, 523, 525, 508, 509, 304, 340, 433, 506, 344, 434})
    EXPECT_EQ(c->getField(key, 0), 0) << key;
  EXPECT_EQ(c->getField(591, 0), 17);
  // An unhandled key can also read as -1, so the values above do not prove by themselves that the
  // keys are known.
  EXPECT_EQ(log.count("not implemeted"), 0);
}

TEST_F(Characters, KeysAndLevels) {
  const Record c = insert();
  // A step optionally writes v1 and v2 under the key, then reads the key at index num. For tables
  // and lists v1 is the entry and v2 the value.
  struct Step {
    const char *what;
    bool write;
    int key, v1, v2, num, value;
  } steps[] = {
      {"513 opens its list", true, 513, 3, 0, 0, 3},
      {"514 entry 2", false, 514, 0, 0, 2, 0},
      {"514 entry 1", true, 514, 1, 9, 1, 9},
      {"525 is the last list", true, 525, 2, 0, 0, 2},
      {"526 entry 1", true, 526, 1, 4, 1, 4},
      {"515 stays empty", false, 515, 0, 0, 0, 0},
      {"296 point 4", true, 296, 4, -3, 4, -3},
      {"303 point 9", true, 303, 9, 7, 9, 7},
      {"58 entry 0 an image", true, 58, 0, 2, 0, 2},
      {"58 entry 1 names no image", true, 58, 1, 40, 1, -1},
      {"433 a name hash", true, 433, 123, 0, 0, 123},
      {"level count 4", true, 11, 4, 0, 0, 4},
      {"56 at 4", true, 56, 4, 8, 4, 8},
      {"33 at 4", false, 33, 0, 0, 4, 0},
      {"pose tables keep ten entries", false, 57, 0, 0, 9, -1},
  };
  // All steps share one record and depend on their order: 513 set to 3 opens the list that 514
  // indexes, and 11 set to 4 makes index 4 valid for 56.
  for (const Step &s : steps) {
    if (s.write)
      set(s.key, s.v1, s.v2);
    EXPECT_EQ(c->getField(s.key, s.num), s.value) << s.what;
  }
  EXPECT_EQ(log.count("not implemeted"), 0);
  for (int key : {33, 34, 35, 55, 56})
    EXPECT_EQ(c->getField(key, 4), key == 56 ? 8 : 0) << key;
  // Ten entries end at index 9, so index 10 is the first one refused.
  EXPECT_EQ(c->getField(57, 10), -1);
  EXPECT_TRUE(
      log.has("equipment::Character::getField_impl requesting fieldKey = 57  num = 10,  out of array size = 10 !"))
      << "pose tables keep ten entries after the level count";

  set(591, 1);
  EXPECT_TRUE(
      log.has("equipment::Character::setField_impl not implemeted set for fieldKey = 591 !", core::LOG_WARNING));
  // 591 reads the record's kind, 17, and the refused write leaves it alone.
  EXPECT_EQ(c->getField(591, 0), 17);
  set(125, 2);
  set(126, 1, 0, "entry");
  EXPECT_EQ(c->getStringField(44, 0), "body");
  // 125 was set to 2, so entry 1 is the last of that list; its text travels in the fourth argument
  // of set.
  EXPECT_EQ(c->getStringField(126, 1), "entry");
  EXPECT_EQ(c->getStringField(127, 0), "");
  EXPECT_TRUE(
      log.has("equipment::Character::getStringField_impl not implemeted get for fieldKey = 127 !", core::LOG_WARNING));
}

} // namespace
