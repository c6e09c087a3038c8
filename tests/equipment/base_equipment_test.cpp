// The record base: its own keys, the level count, the guarded arrays, image keys and the name hash.
#include <gtest/gtest.h>

#include "equipment/base_equipment.h"
#include "equipment/storage.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace {

using equipment::BaseEquipment;

// A class that answers keys 600 and 601 itself and counts its level-count hook.
class Plain : public BaseEquipment {
public:
  // The counts passed to the hook, in order, so a test can tell a refused count (no new entry)
  // from an accepted one.
  std::vector<int> hookCalls;

protected:
  void setLevelCount_impl(int n) override { hookCalls.push_back(n); }
  void setField_impl(int key, int fieldVal1, int, const STRING &) override {
    if (key == 600)
      own = fieldVal1;
  }
  int getField_impl(int key, int) const override { return key == 600 ? own : -1; }

private:
  int own = 0;
};

class RecordBase : public ::testing::Test {
protected:
  void set(BaseEquipment &r, int key, int v1, int v2 = 0, const char *text = "") { r.setField(key, v1, v2, text); }
  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

TEST_F(RecordBase, AFreshRecordReadsTheDefaults) {
  const BaseEquipment fresh;
  struct Case {
    // For key 26, num picks the part to read: 0 is the image number and 1 its direction.
    int key, num, value;
  } cases[] = {{11, 0, -1}, {42, 0, -1},  {43, 0, 0}, {47, 0, -1}, {107, 0, 1}, {10, 0, 0},  {26, 0, -1}, {27, 0, -1},
               {50, 0, -1}, {317, 0, -1}, {26, 1, 0}, {212, 0, 0}, {465, 0, 0}, {464, 0, 0}, {476, 0, 0}, {999, 0, -1}};
  for (const Case &c : cases)
    EXPECT_EQ(fresh.getField(c.key, c.num), c.value) << c.key;
  EXPECT_EQ(fresh.getStringField(44, 0), "");
  EXPECT_EQ(fresh.getTypeName(), "");
  EXPECT_TRUE(log.records().empty()) << "an unknown key reads -1 without a message";
}

TEST_F(RecordBase, CostsFollowTheLevelCountAndBadLevelsAreRefused) {
  Plain r;
  set(r, 11, 3);
  EXPECT_EQ(r.getField(11, 0), 3);
  // A count of 3 gives four costs, levels 0 to 3: 5, 15, 25 and 35. Level 4 is the first one
  // refused.
  for (int level = 0; level <= 3; ++level)
    set(r, 19, level, 10 * level + 5);
  EXPECT_EQ(r.getField(19, 3), 35);
  set(r, 19, 4, 7);
  EXPECT_TRUE(
      log.has("equipment::BaseEquipment::setFieldIncorrect parameters EQUIPMENT_COST fieldVal1 = 4,  fieldVal2 = 7",
              core::LOG_WARNING));
  // The refused write stored nothing, and reading outside the array gives 0 with a warning instead
  // of the -1 of an unknown key.
  EXPECT_EQ(r.getField(19, 4), 0);
  EXPECT_TRUE(log.has("equipment::BaseEquipment::getField requesting EQUIPMENT_COST  num = 4,  out of array size = 4 !",
                      core::LOG_WARNING));
  EXPECT_EQ(r.getField(19, -1), 0);
  set(r, 19, 2, 50);
  set(r, 11, 1);
  set(r, 11, 3);
  // The count went to 1 and back to 3 in two steps: the first cut the array to levels 0 and 1, the
  // second added new entries at 0, so the 50 is gone.
  EXPECT_EQ(r.getField(19, 2), 0) << "lowering the count dropped level 2";
  EXPECT_EQ(r.getField(19, 1), 15) << "kept levels keep their cost";
  EXPECT_EQ(r.hookCalls, (std::vector<int>{3, 1, 3})) << "the class's hook follows every count";
}

TEST_F(RecordBase, LevelCountsOutsideTheAcceptedRangeChangeNothing) {
  // The accepted range is -1 to 65536, both ends included, and -1 is also what a fresh record
  // reads. The last case is the smallest int, written as a subtraction because 2147483648 does not
  // fit an int.
  struct Case {
    int count;
    bool accepted;
  } cases[] = {{-1, true}, {0, true}, {65536, true}, {-2, false}, {65537, false}, {-2147483647 - 1, false}};
  for (const Case &c : cases) {
    // A new record for each case, first given a count of 2: a refused count then still reads 2 and
    // leaves one hook call, an accepted one makes it two.
    Plain r;
    set(r, 11, 2);
    set(r, 11, c.count);
    EXPECT_EQ(r.getField(11, 0), c.accepted ? c.count : 2) << c.count;
    EXPECT_EQ(r.hookCalls.size(), c.accepted ? 2u : 1u) << c.count;
  }
  EXPECT_TRUE(
      log.has("equipment::BaseEquipment::setLevelCountIncorrect parameters EQUIPMENT_LEVEL_COUNT fieldVal1 = -2"));
}

TEST_F(RecordBase, PlainHiddenFlagAndTextKeys) {
  Plain r;
  // Key 107 is a flag that reads 1 after 1 is written, and 0 after 2 or -1. Key 600 shows that a
  // key of the derived class passes through the same setField and getField.
  struct Case {
    int key, value, readBack;
  } cases[] = {{10, 4, 4},    {47, -8, -8}, {464, 9, 9}, {476, 11, 11}, {212, 13, 13},
               {465, -5, -5}, {107, 1, 1},  {107, 2, 0}, {107, -1, 0},  {600, 77, 77}};
  for (const Case &c : cases) {
    set(r, c.key, c.value);
    EXPECT_EQ(r.getField(c.key, 0), c.readBack) << c.key << " = " << c.value;
  }
  set(r, 45, 0, 0, "abc");
  EXPECT_EQ(r.getStringField(45, 0), "abc");
  set(r, 42, 5);
  set(r, 43, 5);
  // The writes of 5 above are dropped, so both keys still read their defaults.
  EXPECT_EQ(r.getField(42, 0), -1) << "the kind is read only";
  EXPECT_EQ(r.getField(43, 0), 0) << "the name hash is read only";
}

TEST_F(RecordBase, TheKey53TableIsGuarded) {
  equipment::Storage store;
  store.insert<Plain>(27, 3, "b1");
  // insert() has made b1 the current record. The store owns the test's access to it, so the
  // reference is used while the store is in scope.
  BaseEquipment &r = *store.getCurrentItem();
  set(r, 53, 9, 4);
  // The table has ten entries, so 9 is the last index taken; 10 and -3 read 0 and are logged.
  EXPECT_EQ(r.getField(53, 9), 4);
  set(r, 53, 10, 6);
  EXPECT_TRUE(
      log.has("equipment::BaseEquipment::setFieldIncorrect parameters EQUIPMENT_TABLE fieldVal1 = 10,  fieldVal2 = 6"));
  EXPECT_EQ(r.getField(53, 10), 0);
  EXPECT_EQ(r.getField(53, -3), 0);
  EXPECT_TRUE(
      log.has("equipment::BaseEquipment::getField requesting EQUIPMENT_TABLE  num = -3,  out of array size = 10 !"));
}

TEST_F(RecordBase, ImagesAreKeptByNumberWithTheirDirection) {
  Plain r;
  // (number, direction) written in turn; what key 26 reads back after each.
  struct Case {
    int number, direction, readNumber, readDirection;
  } cases[] = {
      {2, 5, 2, 5},   // image 2 has 8 directions
      {2, 8, 2, 5},   // an index equal to the count keeps the old one
      {1, -4, 1, -4}, // signed comparison: a negative index is stored
      {7, 0, -1, 0},  // past the table: the default image
      {3, 0, -1, 0},  // an empty entry: the default image
      {-5, 1, -1, 0}, // the default image has one direction
  };
  // The cases run on one record and lean on each other: {2, 8} reads direction 5 because the step
  // before stored it, and {-5, 1} reads 0 because index 1 is not below the default image's single
  // direction.
  for (const Case &c : cases) {
    set(r, 26, c.number, c.direction);
    EXPECT_EQ(r.getField(26, 0), c.readNumber) << c.number << "/" << c.direction;
    EXPECT_EQ(r.getField(26, 1), c.readDirection) << c.number << "/" << c.direction;
  }
  set(r, 317, 1, 1);
  // Key 317 holds an image of its own, so setting it leaves key 27 at its default.
  EXPECT_EQ(r.getField(317, 0), 1);
  EXPECT_EQ(r.getField(27, 0), -1) << "the image keys are apart";
}

// The hash so far is multiplied by 0x1003F (65599) and the next byte added as a signed char,
// wrapping at 32 bits. For "abc": 97, then 97 * 65599 + 98 = 6363201, then 6363201 * 65599 + 99,
// which wraps to 807794786. The byte 0xE9 counts as 233 - 256 = -23. The last two names differ but
// share a hash, so an equal hash does not prove an equal name.
TEST(RecordNameHash, SignedBytesAndWrapping) {
  struct Case {
    const char *name;
    std::int32_t hash;
  } cases[] = {{"", 0},
               {"abc", 807794786},
               {"\xe9", -23},
               {"a\x80", 97 * 0x1003F - 128},
               {"\xe3\x83\xe3\x80", 2098184381},
               {"\x80\x80\x80=", 2098184381}};
  for (const Case &c : cases)
    EXPECT_EQ(equipment::nameHash(c.name), c.hash) << c.name;
}

} // namespace
