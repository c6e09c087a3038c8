// Tower-defence mission records: their own keys, the names looked up in the storage, and the
// mission keys they pass on.
#include <gtest/gtest.h>

#include <climits>

#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "equipment/tower_defence_mission.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace tower_defence_records_test {

// Tests a record that stands alone, without a storage, so the helpers call it directly. The log
// and the images are declared before the record, so they are built before it and destroyed after
// it.
class TowerDefenceRecord : public ::testing::Test {
protected:
  // What v1 and v2 mean depends on the key: a count such as 164 is taken from v1, while a list key
  // takes its index from v1 and its value from v2.
  void set(int key, int v1, int v2 = 0, const char *text = "") { td.setField(key, v1, v2, text); }
  int get(int key, int num = 0) const { return td.getField(key, num); }
  bool logged(const std::string &text) const { return log.has(text, core::LOG_WARNING); }

  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
  equipment::TowerDefenceMission td;
};

TEST_F(TowerDefenceRecord, FreshValues) {
  EXPECT_EQ(td.getTypeName(), "tower_defence_mission");
  // For keys that hold a pair, num picks the part: 190 has one number at 0 and another at 1, and
  // 199 has its image at 0 and its direction at 1.
  struct Case {
    int key, num, value;
  } cases[] = {{169, 0, 1},  {168, 0, 0},  {239, 0, 0}, {240, 0, 0},      {230, 0, 0}, {231, 0, 0}, {253, 0, 999999},
               {227, 0, -1}, {228, 0, -1}, {164, 0, 0}, {190, 0, 0},      {190, 1, 0}, {191, 0, 0}, {191, 1, 0},
               {189, 1, 0},  {199, 0, -1}, {199, 1, 0}, {472, 0, 999999}, {550, 0, 0}, {251, 0, 0}, {255, 0, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(get(c.key, c.num), c.value) << c.key << " at " << c.num;
  EXPECT_EQ(td.getStringField(98, 0), "");
  EXPECT_TRUE(log.records().empty());
}

TEST_F(TowerDefenceRecord, ValuesFromTheSecondOperandPointsAndRectangle) {
  set(227, 5, 8);
  // The value comes from the second operand, so the 5 is not what is read back. Key 230 works the
  // same way, while 168 takes its value from the first.
  EXPECT_EQ(get(227), 8);
  set(230, 0, 12);
  EXPECT_EQ(get(230), 12);
  set(168, -4);
  EXPECT_EQ(get(168), -4);

  set(190, 10, 20);
  set(191, 30, 40);
  EXPECT_EQ(get(191, 0), 30);
  EXPECT_EQ(get(191, 1), 40);
  EXPECT_EQ(get(190, 0), 10);
  EXPECT_EQ(get(190, 1), 20);
  set(190, 0, 0);
  // Key 191 is written and read as a size, but the opposite corner is what stays fixed. That
  // corner is 10 + 30 = 40 and 20 + 40 = 60, so moving the first corner to (0, 0) makes the size
  // 40 by 60.
  EXPECT_EQ(get(191, 0), 40);
  EXPECT_EQ(get(191, 1), 60);

  set(189, 3, -7);
  EXPECT_EQ(get(189, 0), 3);
  EXPECT_EQ(get(189, 1), -7);

  // Corners and points at the ends of the integer range read back without overflow.
  set(190, INT_MAX, INT_MIN);
  set(191, 1, -1);
  // As plain int sums the opposite corner would be INT_MAX + 1 and INT_MIN - 1, and signed
  // overflow is undefined in C++. The size still has to come back exactly.
  EXPECT_EQ(get(191, 0), 1);
  EXPECT_EQ(get(191, 1), -1);
  set(192, INT_MAX, INT_MIN);
  EXPECT_EQ(get(192, 0), INT_MAX);
  EXPECT_EQ(get(192, 1), INT_MIN);

  set(199, 2, 5);
  EXPECT_EQ(get(199, 0), 2);
  EXPECT_EQ(get(199, 1), 5);
  set(199, 1, 2);
  // The image changes to 1 even though the direction given with it is refused, so the two parts
  // are not accepted or rejected together.
  EXPECT_EQ(get(199, 0), 1);
  EXPECT_EQ(get(199, 1), 5) << "an index not below the direction count keeps the old one";
  set(199, 1, -3);
  // A negative direction is below the count, so it passes the check and is stored unchanged.
  EXPECT_EQ(get(199, 1), -3);
}

TEST_F(TowerDefenceRecord, EntryListsShareOneCount) {
  set(164, 2);
  set(166, 1, 1);
  EXPECT_EQ(get(166, 1), 1);
  EXPECT_EQ(get(166, 0), 0);
  set(166, 1, 2);
  EXPECT_EQ(get(166, 1), 0) << "a bit is set by 1 only";
  // Index 1 is the last entry under the count of 2 set through key 164.
  for (int key : {167, 245, 246, 247, 248, 254}) {
    set(key, 1, key);
    EXPECT_EQ(get(key, 1), key) << key;
  }
  set(249, 0, 1);
  set(165, 1, 0, "tower");
  EXPECT_EQ(td.getStringField(165, 1), "tower");
  EXPECT_EQ(get(165, 1), -1);
  // The warning names Mission because this class hands keys it does not answer to its base. Index
  // errors on its own keys name TowerDefenceMission instead.
  EXPECT_TRUE(logged("equipment::Mission::getField_impl not implemeted get for fieldKey = 165 !"));

  set(164, 1);
  EXPECT_EQ(get(164), 1);
  // Cutting the count from 2 to 1 keeps entry 0 and drops entry 1, so the 167 written there reads
  // as 0.
  EXPECT_EQ(get(249, 0), 1);
  EXPECT_EQ(get(167, 1), 0);
  EXPECT_TRUE(
      logged("equipment::TowerDefenceMission::getField_impl requesting key 167  num = 1,  out of array size = 1 !"));
  set(248, 1, 3);
  EXPECT_TRUE(logged("equipment::TowerDefenceMission::setField_implIncorrect parameters key 248 fieldVal1 = 1,  "
                     "fieldVal2 = 3"));
  set(164, -1);
  EXPECT_EQ(get(164), 1) << "a negative count is refused";

  set(255, 3);
  set(256, 2, 11);
  // Key 255 sizes this list on its own: index 2 is valid although the count under key 164 is 1.
  EXPECT_EQ(get(256, 2), 11);
  EXPECT_EQ(get(255), 3);

  set(98, 0, 0, "map");
  EXPECT_EQ(td.getStringField(98, 0), "map");
  EXPECT_EQ(get(98), -1);
  EXPECT_EQ(td.getStringField(250, 0), "");
  // The text keys 165 and 98 can be read back, but 250 cannot. What was written there is seen
  // through key 252, as a record index.
  EXPECT_TRUE(logged("equipment::Mission::getStringField_impl not implemeted get for fieldKey = 250 !"));
}

// Key 250 stores a name for an entry, and key 252 reads the index of the record with that name in
// NamedRecordCategory. The records t0 to t4 are inserted in order, so their indexes are 0 to 4.
TEST_F(TowerDefenceRecord, NamesAreLookedUpInCategory23) {
  equipment::Storage store;
  for (const char *name : {"t0", "t1", "t2", "t3", "t4"})
    equipment::insertEquipment(9, equipment::TowerDefenceMission::NamedRecordCategory, STRING(name));
  // The name exists in the storage but under category 22, so a lookup that ignored the category
  // would find it.
  equipment::insertEquipment(9, 22, STRING("elsewhere"));

  set(251, 1);
  set(250, 0, 0, "t4");
  EXPECT_EQ(get(252, 0), 4);
  set(250, 0, 0, "elsewhere");
  EXPECT_EQ(get(252, 0), -1) << "a record of another category";
  set(250, 0, 0, "t2");
  EXPECT_EQ(get(252, 0), 2);
  // Outside the list the answer is -1, not the 0 of the integer lists, because 0 is a valid record
  // index.
  EXPECT_EQ(get(252, 1), -1) << "an entry outside the list names no record";
  EXPECT_TRUE(logged("requesting key 252  num = 1,  out of array size = 1 !"));
  set(252, 0, 0);
  // Key 252 is read-only; the link is changed by writing a name through 250.
  EXPECT_TRUE(logged("equipment::Mission::setField_impl not implemeted set for fieldKey = 252 !"));
}

// The counts are written before their entries: key 550 is set to 3 so that entry 2 of key 552
// exists.
TEST_F(TowerDefenceRecord, MissionKeysPassThrough) {
  set(550, 3);
  set(552, 2, 90);
  EXPECT_EQ(get(552, 2), 90);
  set(322, 0);
  set(323, 0, 2);
  set(1100, 1, 7);
  EXPECT_EQ(get(1100, 1), 7);
  set(74, 1);
  set(76, 0, 0, "name");
  EXPECT_EQ(td.getStringField(76, 0), "name");
  // Neither this class nor its base answers 1200, so the read ends in the base's warning and -1.
  EXPECT_EQ(get(1200), -1);
  EXPECT_TRUE(logged("equipment::Mission::getField_impl not implemeted get for fieldKey = 1200 !"));
}

} // namespace tower_defence_records_test
