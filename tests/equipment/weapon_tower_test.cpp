// Towers, hero towers and tower level tables: their keys, levels, the tower copy and the hero link.
#include <gtest/gtest.h>

#include <string>

#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "equipment/weapon_tower.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace {

using Record = equipment::Storage::Record;

// The tests drive equipment records by numeric field keys: insert adds a record, which becomes the
// storage's current one, and set writes to whichever record is current at that moment. Some
// writes, such as key 211, change the current record, so a test that still needs the earlier one
// keeps its handle and calls setField on that directly.
class Towers : public ::testing::Test {
protected:
  Record insert(int kind, int category, const char *name) {
    equipment::insertEquipment(kind, category, STRING(name));
    return store.getCurrentItem();
  }
  void set(int key, int v1, int v2 = 0, const char *text = "") { store.setCurrentItemField(key, v1, v2, STRING(text)); }

  equipment::Storage store;
  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

TEST_F(Towers, KeysOfATower) {
  const Record t = insert(107, 60, "t");
  EXPECT_EQ(t->getTypeName(), "tower");
  // Rows run in order on one record, so later rows build on earlier writes. A write passes v1 and
  // v2, and the read then uses num as its index. For list keys v1 is the entry and v2 the value:
  // 237 with 9 and 44 reads 44 at num 9. Key 258 differs: v1 reads back at num 0 and v2 at num 1.
  struct Step {
    const char *what;
    bool write;
    int key, v1, v2, num, value;
  } steps[] = {
      {"fresh 244", false, 244, 0, 0, 0, 1},
      {"fresh 266", false, 266, 0, 0, 0, -1},
      {"fresh 237 at 0", false, 237, 0, 0, 0, 0},
      {"fresh 237 at 9", false, 237, 0, 0, 9, 0},
      {"fresh 178", false, 178, 0, 0, 0, 0},
      {"fresh 125", false, 125, 0, 0, 0, 0},
      {"fresh 182", false, 182, 0, 0, 0, -1},
      {"fresh 195", false, 195, 0, 0, 0, -1},
      {"fresh 196", false, 196, 0, 0, 0, -1},
      {"fresh 199", false, 199, 0, 0, 0, -1},
      {"fresh 209", false, 209, 0, 0, 0, -1},
      {"fresh 258", false, 258, 0, 0, 0, -1},
      {"fresh 183", false, 183, 0, 0, 0, -1},
      {"weapon default 443", false, 443, 0, 0, 0, 10000},
      {"258 index 3 on 2 directions", true, 258, 1, 3, 1, 0},
      {"258 index 1", true, 258, 1, 1, 1, 1},
      {"258 image", false, 258, 0, 0, 0, 1},
      {"237 entry 9", true, 237, 9, 44, 9, 44},
      {"266 hidden", true, 266, 5, 0, 0, 5},
      {"244 only 1", true, 244, 2, 0, 0, 0},
      {"178 opens the list", true, 178, 4, 0, 0, 4},
      {"179 entry 3", true, 179, 3, 8, 3, 8},
      {"183 an image", true, 183, 2, 0, 0, 2},
      {"172", true, 172, 6, 0, 0, 6},
  };
  for (const Step &s : steps) {
    if (s.write)
      set(s.key, s.v1, s.v2);
    EXPECT_EQ(t->getField(s.key, s.num), s.value) << s.what;
  }
  // The text must keep the exact spelling of the logged message, and the count must come before
  // the read of key 130 below, which logs it.
  EXPECT_EQ(log.count("not implemeted"), 0) << "every key above is the tower's";
  set(11, 2);
  EXPECT_EQ(t->getField(179, 3), 8) << "the int list does not follow the level count";
  EXPECT_EQ(t->getField(178, 0), 4);
  // A level count of 2 makes index 2 usable, so the levels run from 0 to the count inclusive.
  for (int key : {141, 174, 220, 222, 223, 224, 12, 17})
    EXPECT_EQ(t->getField(key, 2), 0) << key;
  set(174, 1, 6);
  set(17, 1, 7);
  // Key 218 is computed from two other keys at the same level: 6 x 7 = 42 at level 1.
  EXPECT_EQ(t->getField(218, 1), 42) << "174 x 17";
  set(223, 2, -3);
  EXPECT_EQ(t->getField(223, 2), -3);
  set(125, 2);
  set(126, 1, 0, "second");
  set(233, 0, 0, "name text");
  EXPECT_EQ(t->getStringField(126, 1), "second");
  EXPECT_EQ(t->getStringField(233, 0), "name text");
  EXPECT_EQ(t->getStringField(130, 0), "");
  EXPECT_TRUE(
      log.has("equipment::Tower::getStringField_impl not implemeted get for fieldKey = 130 !", core::LOG_WARNING));
}

// Key 219 takes an index within the current record's own category and copies that record's fields
// into the current one. The source is at index 0, the copy at 1, the hero tower at 2 and u at 3.
// The name is not copied, and the current record stays the same.
TEST_F(Towers, TowerCopyFromItsCategory) {
  insert(107, 60, "source");
  set(11, 2);
  set(172, 9);
  set(174, 2, 5);
  set(126, 0, 0, "x");
  set(125, 1);
  set(126, 0, 0, "kept text");
  const Record t = insert(107, 60, "copy");
  set(219, 5);
  EXPECT_EQ(t->getField(11, 0), 0) << "an index past the end changes nothing";
  EXPECT_EQ(t->getField(172, 0), 0);
  set(219, 0);
  EXPECT_EQ(t->getField(11, 0), 2) << "the level count came along";
  EXPECT_EQ(t->getField(172, 0), 9);
  EXPECT_EQ(t->getField(174, 2), 5);
  EXPECT_EQ(t->getStringField(126, 0), "kept text");
  EXPECT_EQ(t->name(), "copy");
  EXPECT_EQ(store.getCurrentItem(), t);

  insert(109, 60, "hero");
  const Record u = insert(107, 60, "u");
  set(219, 2);
  EXPECT_TRUE(log.has("childType == type", core::LOG_ERROR)) << "a hero tower is no tower";
  EXPECT_EQ(u->getField(11, 0), 0);
  EXPECT_EQ(store.getCurrentItem(), u);
}

// Key 211 links a hero tower to a record by category and index, and reads back the index alone.
// Some keys, such as 12 and 244, are then answered by the linked record, while 172, 23 and the
// level count stay the hero tower's own.
TEST_F(Towers, HeroTowerReadsThroughItsLinkOneLevelOnly) {
  insert(107, 60, "tower");
  set(11, 1);
  set(12, 1, 30);
  set(244, 0);
  set(172, 5);
  set(23, 1);
  const Record h = insert(109, 61, "hero");
  EXPECT_EQ(h->getTypeName(), "hero_tower");
  EXPECT_EQ(h->getField(12, 0), -1) << "no link";
  EXPECT_EQ(h->getField(211, 0), -1);
  // This must precede the string read at the end, which does log the message.
  EXPECT_EQ(log.count("not implemeted"), 0) << "an unlinked read is silent";
  set(172, 8);
  set(23, 2);
  set(211, 60, 0);
  EXPECT_EQ(store.getCurrentItem(), store.getItem(60, 0)) << "the linked record became current";
  EXPECT_EQ(h->getField(211, 0), 0);
  EXPECT_EQ(h->getField(12, 1), 30);
  // A fresh tower reads 1 here, so the 0 set above shows the value comes from the linked tower.
  EXPECT_EQ(h->getField(244, 0), 0);
  EXPECT_EQ(h->getField(172, 0), 8) << "its own";
  EXPECT_EQ(h->getField(23, 0), 2) << "its own image";
  EXPECT_EQ(h->levelCount(), 0) << "base keys stay the hero tower's";

  // Called on h itself, because the link made the tower current and set would write there.
  h->setField(211, 60, 7, STRING());
  EXPECT_EQ(h->getField(211, 0), -1) << "past the end clears the link";
  EXPECT_EQ(h->getField(12, 1), -1);
  EXPECT_EQ(store.getCurrentItem(), nullptr);
  set(172, 1);
  EXPECT_EQ(h->getField(172, 0), 8) << "no current record: the set lands nowhere";

  // Hero is at index 0 of category 61 and other at index 1, so the two links form a circle.
  // Reading key 12 has to stop after one link and give -1 instead of going round forever.
  const Record other = insert(109, 61, "other");
  other->setField(211, 61, 0, STRING());
  h->setField(211, 61, 1, STRING());
  EXPECT_EQ(h->getField(12, 0), -1) << "linked to a hero tower linked back";
  h->setField(211, 61, 0, STRING());
  EXPECT_EQ(h->getField(211, 0), 0);
  EXPECT_EQ(h->getField(12, 0), -1) << "linked to itself";

  EXPECT_EQ(h->getStringField(233, 0), "");
  EXPECT_TRUE(
      log.has("equipment::HeroTower::getStringField_impl not implemeted get for fieldKey = 233 !", core::LOG_WARNING));
}

TEST_F(Towers, TowerLevelTable) {
  const Record t = insert(111, 62, "levels");
  EXPECT_EQ(t->getTypeName(), "tower_level_table");
  set(11, 2);
  // Level 2 is the last one after a count of 2, and level 1 still reading 0 shows that the write
  // touched one level only.
  for (int key : {12, 174, 13, 20, 141, 193, 234}) {
    set(key, 2, key);
    EXPECT_EQ(t->getField(key, 2), key);
    EXPECT_EQ(t->getField(key, 1), 0);
  }
  set(235, 1);
  EXPECT_EQ(t->getField(235, 0), 1);
  EXPECT_EQ(t->getField(236, 0), 0);
  EXPECT_EQ(log.count("not implemeted"), 0);
  set(600, 1);
  EXPECT_TRUE(log.has("equipment::TowerLevelTable::setField_impl not implemeted set for fieldKey = 600 !"));
  // This read produces the warning checked next, so it has to come first.
  EXPECT_EQ(t->getField(600, 0), -1);
  EXPECT_TRUE(
      log.has("equipment::TowerLevelTable::getField_impl not implemeted get for fieldKey = 600 !", core::LOG_WARNING));
}

} // namespace
