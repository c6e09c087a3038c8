// Wave, enemy-path, sub-wave and enemy records: the one length key of each class, the lists it
// governs, and the keys each class refuses.
#include <gtest/gtest.h>

#include "equipment/wave.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace wave_records_test {

// The records are made in the tests themselves, without a storage, and the helper writes to
// whichever record it is given. One fixture can so serve four classes.
class WaveRecords : public ::testing::Test {
protected:
  static void set(equipment::BaseEquipment &r, int key, int v1, int v2 = 0, const char *text = "") {
    r.setField(key, v1, v2, text);
  }
  bool logged(const std::string &text) const { return log.has(text, core::LOG_WARNING); }

  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

// Key 144 sizes the lists together. The test fills entries 0 and 2 of three, cuts the count to one
// and then looks for what is left.
TEST_F(WaveRecords, EnemyVariantsShareOneCount) {
  equipment::Enemy enemy;
  EXPECT_EQ(enemy.getTypeName(), "enemy");
  EXPECT_EQ(enemy.getField(144, 0), 0);
  for (int count : {0, -2}) {
    set(enemy, 144, count);
    EXPECT_EQ(enemy.getField(144, 0), 0) << count;
  }
  // Only the low end is silent: the oversized count further down is refused with a warning.
  EXPECT_TRUE(log.records().empty()) << "a count below 1 is ignored without a message";

  const int plainKeys[] = {157, 158, 159, 160, 555, 180, 474, 543, 510, 511,
                           260, 267, 289, 290, 291, 292, 293, 532, 597, 161};
  set(enemy, 144, 3);
  EXPECT_EQ(enemy.getField(144, 0), 3);
  // Entry 0 gets the key number and entry 2 its negative. Neither equals the default 0, so a kept
  // entry and a dropped one can be told apart after the cut.
  for (int key : plainKeys) {
    EXPECT_EQ(enemy.getField(key, 2), 0) << key;
    set(enemy, key, 0, key);
    set(enemy, key, 2, -key);
  }
  // These lists hold images, so an entry never written reads -1, where the plain lists give 0.
  for (int key : {162, 163, 259}) {
    EXPECT_EQ(enemy.getField(key, 2), -1) << key << ": an image never written";
    set(enemy, key, 0, 2);
  }
  for (int key : {215, 606}) {
    EXPECT_EQ(enemy.getField(key, 2), 0) << key;
    set(enemy, key, 0, 1);
  }
  EXPECT_TRUE(log.records().empty()) << "three entries in every list";

  set(enemy, 144, 1);
  for (int key : plainKeys) {
    EXPECT_EQ(enemy.getField(key, 0), key) << key << ": entry 0 stays";
    // The negative number written there is gone. The read gives 0 and its warning names the key,
    // the index and the new size.
    EXPECT_EQ(enemy.getField(key, 2), 0) << key;
    EXPECT_TRUE(logged("equipment::Enemy::getField_impl requesting key " + std::to_string(key) +
                       "  num = 2,  out of array size = 1 !"))
        << key;
  }
  for (int key : {162, 163, 259})
    EXPECT_EQ(enemy.getField(key, 0), 2) << key;
  EXPECT_EQ(enemy.getField(215, 0), 1);
  EXPECT_EQ(enemy.getField(606, 0), 1);

  set(enemy, 144, 65537);
  EXPECT_TRUE(logged("equipment::Enemy::setField_implIncorrect parameters key 144 fieldVal1 = 65537,  fieldVal2 = 0"));
  // The refused count leaves the old one in force, so index 1 in the next write is still past the
  // end.
  EXPECT_EQ(enemy.getField(144, 0), 1);
  set(enemy, 157, 1, 4);
  EXPECT_TRUE(logged("Incorrect parameters key 157 fieldVal1 = 1,  fieldVal2 = 4"));
}

TEST_F(WaveRecords, EnemyBitsAndImages) {
  equipment::Enemy enemy;
  set(enemy, 144, 2);
  set(enemy, 215, 1, 2);
  set(enemy, 606, 1, 2);
  // The same value 2 is written to both keys with opposite results: 215 tests for equality with 1,
  // and 606 tests for being different from 0.
  EXPECT_EQ(enemy.getField(215, 1), 0) << "key 215 takes only 1 for true";
  EXPECT_EQ(enemy.getField(606, 1), 1) << "key 606 takes any value but 0";
  set(enemy, 606, 1, 0);
  EXPECT_EQ(enemy.getField(606, 1), 0);
  set(enemy, 162, 0, 77);
  // Entry 0 takes 77, which is not an image of the test table, and the read gives -1 instead of
  // the number written.
  EXPECT_EQ(enemy.getField(162, 0), -1) << "a number that names no image gives the default image";
  EXPECT_EQ(enemy.getStringField(162, 0), "");
  set(enemy, 150, 1);
  EXPECT_TRUE(logged("equipment::Enemy::setField_impl not implemeted set for fieldKey = 150 !"));
  EXPECT_EQ(enemy.getField(150, 0), -1);
  EXPECT_TRUE(logged("equipment::Enemy::getField_impl not implemeted get for fieldKey = 150 !"));
}

// Key 152 sizes the list of texts under key 153, while 185, 186 and 187 are single integers taken
// from the first operand.
TEST_F(WaveRecords, WaveTexts) {
  equipment::Wave wave;
  EXPECT_EQ(wave.getTypeName(), "wave");
  set(wave, 152, 2);
  set(wave, 153, 1, 0, "abc");
  EXPECT_EQ(wave.getStringField(153, 1), "abc");
  EXPECT_EQ(wave.getStringField(153, 0), "");
  // A text entry has no integer form, so the read gives -1 and a warning although the entry exists
  // and is filled.
  EXPECT_EQ(wave.getField(153, 1), -1);
  EXPECT_TRUE(logged("equipment::Wave::getField_impl not implemeted get for fieldKey = 153 !"));
  set(wave, 152, 0);
  // A count of 0 is ignored and both texts stay, so a wave that has texts cannot lose its last one
  // through this key.
  EXPECT_EQ(wave.getField(152, 0), 2) << "the list is never emptied";
  set(wave, 185, 4);
  set(wave, 187, -5);
  EXPECT_EQ(wave.getField(185, 0), 4);
  EXPECT_EQ(wave.getField(186, 0), 0);
  EXPECT_EQ(wave.getField(187, 0), -5);
  EXPECT_EQ(wave.getStringField(185, 0), "");
  EXPECT_TRUE(logged("equipment::Wave::getStringField_impl not implemeted get for fieldKey = 185 !"));
  set(wave, 153, 2, 0, "past");
  // Two entries allow the indexes 0 and 1. The text itself is not part of the warning, which shows
  // fieldVal2 = 0.
  EXPECT_TRUE(logged("equipment::Wave::setField_implIncorrect parameters key 153 fieldVal1 = 2,  fieldVal2 = 0"));
}

// A sub-wave uses key 144 for its count as the enemy does, but its lists are under other keys,
// such as 145 and 146. The path has single values, plus a text under 151.
TEST_F(WaveRecords, SubWaveAndEnemyPath) {
  equipment::SubWave sub;
  EXPECT_EQ(sub.getTypeName(), "sub_wave");
  set(sub, 144, 2);
  set(sub, 146, 1, 7);
  EXPECT_EQ(sub.getField(146, 1), 7);
  EXPECT_EQ(sub.getField(145, 1), 0);
  EXPECT_EQ(sub.getField(144, 0), 2);
  set(sub, 155, 9);
  EXPECT_EQ(sub.getField(155, 0), 9);
  // Starts from an empty log, so that the check for silence covers just the two text reads.
  log.clear();
  EXPECT_EQ(sub.getStringField(146, 0), "");
  // Even a key that none of these tests uses elsewhere gives an empty string without a message,
  // unlike the wave and the enemy path, which warn.
  EXPECT_EQ(sub.getStringField(999, 0), "");
  EXPECT_TRUE(log.records().empty()) << "a sub-wave's text reads are silent";

  equipment::EnemyPath path;
  EXPECT_EQ(path.getTypeName(), "enemy_path");
  set(path, 148, 5);
  set(path, 156, 6);
  EXPECT_EQ(path.getField(148, 0), 5);
  EXPECT_EQ(path.getField(156, 0), 6);
  set(path, 149, 1);
  set(path, 151, 0, 0, "road");
  EXPECT_EQ(path.getStringField(151, 0), "road");
  EXPECT_EQ(path.getField(149, 0), 1);
  set(path, 150, 1);
  // The path refuses key 150 in three ways, and each message names the function that refused: the
  // write, the integer read and the text read.
  EXPECT_TRUE(logged("equipment::EnemyPath::setField_impl not implemeted set for fieldKey = 150 !"));
  EXPECT_EQ(path.getField(150, 0), -1);
  EXPECT_TRUE(logged("equipment::EnemyPath::getField_impl not implemeted get for fieldKey = 150 !"));
  EXPECT_EQ(path.getStringField(150, 0), "");
  EXPECT_TRUE(logged("equipment::EnemyPath::getStringField_impl not implemeted get for fieldKey = 150 !"));
}

} // namespace wave_records_test
