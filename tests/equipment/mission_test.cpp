// Mission records: modes and their guarded lists, lists that grow or are cut on writing, plain
// values and images, the row table, and refused keys, indexes and lengths.
#include <gtest/gtest.h>

#include "equipment/mission.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace mission_records_test {

// Drives a mission record through numbered keys and checks the values it returns, the messages it
// logs and the way its lists change length. Some lists are sized by a length key, some grow to fit
// a write, and some are also cut by one. Out-of-range reads give 0 in the lists tested here, with
// a warning for some keys and silently for others. Where a check needs silence or an exact count
// of messages, the log is cleared first.
class MissionRecord : public ::testing::Test {
protected:
  void set(int key, int v1, int v2 = 0, const char *text = "") { mission.setField(key, v1, v2, text); }
  int get(int key, int num = 0) const { return mission.getField(key, num); }
  bool logged(const std::string &text) const { return log.has(text, core::LOG_WARNING); }

  test::LogCapture log{core::LOG_DEBUG};
  // Declared before the mission, so the image look-up is in place while the mission is built and
  // until it is destroyed.
  equipment_test::FakeImages images;
  equipment::Mission mission;
};

TEST_F(MissionRecord, ModesAcceptOnlyExistingModes) {
  EXPECT_EQ(mission.getTypeName(), "mission");
  EXPECT_EQ(get(550), 0);
  // With no modes even index 0 is outside the list.
  EXPECT_EQ(get(551, 0), 0);
  EXPECT_TRUE(
      logged("equipment::Mission::getField_impl requesting EQUIPMENT_MODE_ID  num = 0,  out of array size = 0 !"));

  set(550, 3);
  set(552, 2, 90);
  EXPECT_EQ(get(550), 3);
  EXPECT_EQ(get(552, 2), 90);
  EXPECT_EQ(get(552, 0), 0);
  EXPECT_EQ(get(552, 1), 0);
  set(552, 3, 5);
  // Three modes have indexes 0 to 2. A write does not extend the mode lists, unlike the list of
  // key 97.
  EXPECT_TRUE(logged("equipment::Mission::setField_implIncorrect parameters EQUIPMENT_MODE_TIME_LIMIT fieldVal1 = 3,  "
                     "fieldVal2 = 5"));
  EXPECT_FALSE(logged("fieldVal2 = 5 !")) << "the refused write's message has no closing mark";
  EXPECT_EQ(get(550), 3) << "a refused write does not add a mode";

  set(550, 1);
  set(550, 3);
  // Going down to 1 discards modes 1 and 2, so the 90 written earlier is gone when the count
  // returns to 3.
  EXPECT_EQ(get(552, 2), 0) << "a dropped mode comes back empty";

  // Every named mode list answers for the modes only, with its own name.
  struct Named {
    int key;
    const char *name;
  } named[] = {{551, "EQUIPMENT_MODE_ID"},
               {552, "EQUIPMENT_MODE_TIME_LIMIT"},
               {553, "EQUIPMENT_MODE_LIGHT"},
               {554, "EQUIPMENT_MODE_LIGHT_REWARD"},
               {556, "EQUIPMENT_MODE_EFFECTIVE_LIGHT"},
               {615, "EQUIPMENT_MODE_DIFFICULTY_PARAM"}};
  for (const Named &n : named) {
    set(n.key, 1, 40 + n.key);
    // The value depends on the key, 591 for key 551 and 592 for key 552, so lists sharing storage
    // with the wrong key would not go unnoticed here.
    EXPECT_EQ(get(n.key, 1), 40 + n.key) << n.key;
    EXPECT_EQ(get(n.key, -1), 0) << n.key;
    // The two spaces after the name matter: without them EQUIPMENT_MODE_LIGHT would also match the
    // message for EQUIPMENT_MODE_LIGHT_REWARD.
    EXPECT_TRUE(logged(std::string(" requesting ") + n.name + "  num = -1,  out of array size = 3 !")) << n.key;
    set(n.key, -1, 7);
    EXPECT_TRUE(logged(std::string("Incorrect parameters ") + n.name + " fieldVal1 = -1,  fieldVal2 = 7")) << n.key;
  }
}

TEST_F(MissionRecord, ModifiersHaveTheirOwnCountAndStartAtMinusOne) {
  set(614, 2);
  EXPECT_EQ(get(614), 2);
  // Unwritten modifiers read -1, where the mode lists above read 0.
  EXPECT_EQ(get(598, 0), -1);
  EXPECT_EQ(get(598, 1), -1);
  EXPECT_EQ(get(550), 0) << "the mode count is not touched";
  set(598, 2, 1);
  EXPECT_TRUE(logged("Incorrect parameters EQUIPMENT_MODE_MODIFIER fieldVal1 = 2,  fieldVal2 = 1"));
  set(598, 1, 6);
  EXPECT_EQ(get(598, 1), 6);
  set(550, 4);
  EXPECT_EQ(get(614), 2) << "the mode count leaves the modifiers alone";
}

TEST_F(MissionRecord, ListsGrowOrAreCutOnWriting) {
  set(97, 4, 7);
  // Writing index 4 of an empty list makes it five long and fills the gap before it with zeros.
  for (int num = 0; num < 4; ++num)
    EXPECT_EQ(get(97, num), 0) << num;
  EXPECT_EQ(get(97, 4), 7);
  EXPECT_EQ(get(550), 0) << "the list of key 97 grows alone";
  set(550, 2);
  // Setting the mode count also resizes this list, here from five entries to two, so the 7 is
  // lost.
  EXPECT_EQ(get(97, 4), 0) << "the mode count cuts it";
  EXPECT_EQ(get(97, 2), 0);

  // A new record is needed because the fixture's mission already has two modes. Key 73 and entry 0
  // of key 97 show the same value, and writing it adds no mode.
  equipment::Mission fresh;
  fresh.setField(73, 5, 0, "");
  EXPECT_EQ(fresh.getField(97, 0), 5);
  EXPECT_EQ(fresh.getField(73, 0), 5);
  EXPECT_EQ(fresh.getField(550, 0), 0);

  for (int key : {82, 83, 84, 561}) {
    set(key, 5, 9);
    set(key, 2, 4);
    // A write to index n leaves the list n + 1 long: index 5 makes six entries, index 2 then cuts
    // them to three. Such lists have to be written in ascending order to keep their entries.
    EXPECT_EQ(get(key, 2), 4) << key;
    EXPECT_EQ(get(key, 5), 0) << key << ": the write to entry 2 cut the list";
  }
  for (int key : {321, 366}) {
    set(key, 3, 8);
    set(key, 1, 2);
    EXPECT_EQ(get(key, 3), 8) << key << ": a write never shrinks the list";
    EXPECT_EQ(get(key, 1), 2) << key;
  }
  log.clear();
  EXPECT_EQ(get(82, 100), 0);
  EXPECT_EQ(get(321, -3), 0);
  EXPECT_TRUE(log.records().empty()) << "these reads answer 0 outside the list without a message";

  // An index that would need a list past the longest one, or a negative one, is refused.
  for (int key : {97, 321, 82}) {
    set(key, 65536, 1);
    set(key, -1, 1);
  }
  // The longest list has 65536 entries, so 65535 is the last index; index 65536 would need 65537.
  EXPECT_TRUE(logged("equipment::Mission::setField_implIncorrect parameters key 97 fieldVal1 = 65536,  fieldVal2 = 1"));
  EXPECT_TRUE(logged("Incorrect parameters key 82 fieldVal1 = -1,  fieldVal2 = 1"));
  EXPECT_EQ(get(97, 65535), 0);
  set(321, 65535, 3);
  EXPECT_EQ(get(321, 65535), 3) << "the last index is allowed";
}

TEST_F(MissionRecord, PlainValuesFlagsAndImages) {
  struct Case {
    int key, value;
  } fresh[] = {{472, 999999}, {467, 1}, {473, 1}, {92, 0}, {343, 0}, {435, 0},
               {557, 0},      {558, 0}, {590, 0}, {71, 0}, {78, 0},  {322, -1}};
  for (const Case &c : fresh)
    EXPECT_EQ(get(c.key), c.value) << c.key;

  set(467, 2);
  EXPECT_EQ(get(467), 0) << "a flag is set by 1 only";
  set(92, 1);
  EXPECT_EQ(get(92), 1);
  set(590, 65537);
  // The value is kept as an unsigned 16-bit number: 65537 - 65536 = 1, and -1 wraps to 65535.
  EXPECT_EQ(get(590), 1);
  set(590, -1);
  EXPECT_EQ(get(590), 65535);
  for (int key : {68, 221, 567, 204, 365}) {
    set(key, -123456, 9);
    // These keys keep a negative number beyond 16 bits whole, unlike key 590.
    EXPECT_EQ(get(key), -123456) << key;
  }
  set(71, 50);
  EXPECT_EQ(get(71), -1) << "a number past the table names the default image";
  set(78, 2);
  // Entry 2 exists in the fake table, so its own number comes back.
  EXPECT_EQ(get(78), 2);
  set(78, 3);
  EXPECT_EQ(get(78), -1) << "an empty entry names the default image";
}

TEST_F(MissionRecord, ListsOfALengthKey) {
  set(85, 2);
  EXPECT_EQ(get(85), 2);
  // Key 85 sizes the lists of both 86 and 87; entries of 86 are images and start at the default
  // image's -1.
  EXPECT_EQ(get(86, 1), -1) << "an image never written";
  set(86, 1, 2);
  set(87, 1, 33);
  EXPECT_EQ(get(86, 1), 2);
  EXPECT_EQ(get(87, 1), 33);

  set(547, 3);
  for (int key : {546, 549, 573, 574, 575}) {
    set(key, 2, key);
    // Key 547 sizes all five of these lists, so index 2 is the last entry in each.
    EXPECT_EQ(get(key, 2), key) << key;
  }
  set(547, 1);
  EXPECT_EQ(get(547), 1);
  EXPECT_EQ(get(546, 2), 0);
  EXPECT_TRUE(logged("equipment::Mission::getField_impl requesting key 546  num = 2,  out of array size = 1 !"));

  set(206, 2);
  set(207, 1, 5);
  set(208, 1, 6);
  EXPECT_EQ(get(207, 1), 5);
  EXPECT_EQ(get(208, 1), 6);
  set(338, 1);
  set(339, 0, 8);
  EXPECT_EQ(get(339, 0), 8);
  // Clears the warning for key 546, which would spoil the silence check below.
  log.clear();
  EXPECT_EQ(get(207, 2), 0);
  EXPECT_EQ(get(208, -1), 0);
  EXPECT_EQ(get(339, 1), 0);
  EXPECT_TRUE(log.records().empty()) << "keys 207, 208 and 339 read 0 outside without a message";

  set(74, 2);
  set(76, 1, 0, "abc");
  EXPECT_EQ(mission.getStringField(76, 1), "abc");
  EXPECT_EQ(mission.getStringField(76, 0), "");
  EXPECT_EQ(get(74), 2);
  set(76, 2, 0, "lost");
  EXPECT_TRUE(logged("Incorrect parameters key 76 fieldVal1 = 2,  fieldVal2 = 0"));

  // Lengths outside 0..65536 are refused and the lists stay as they were.
  for (int length : {-1, 65537}) {
    set(114, length);
    set(550, length);
    set(614, length);
  }
  // Both lengths were tried on lists that are still empty, so an accepted one would show as
  // something other than 0.
  EXPECT_EQ(get(114), 0);
  EXPECT_EQ(get(550), 0);
  EXPECT_TRUE(logged("equipment::Mission::setField_implIncorrect parameters key 114 fieldVal1 = -1,  fieldVal2 = 0"));
  EXPECT_TRUE(logged("Incorrect parameters EQUIPMENT_MODE_COUNT fieldVal1 = 65537,  fieldVal2 = 0"));
  EXPECT_TRUE(logged("Incorrect parameters EQUIPMENT_MODE_MODIFIER_COUNT fieldVal1 = -1,  fieldVal2 = 0"));
}

TEST_F(MissionRecord, RowTable) {
  EXPECT_EQ(get(1000, 0), 0);
  EXPECT_TRUE(logged("requesting key 1000  num = 0,  out of array size = 0 !")) << "no rows before key 322";
  set(1000, 0, 1);
  EXPECT_TRUE(logged("Incorrect parameters key 1000 fieldVal1 = 0,  fieldVal2 = 1"));

  set(322, 2);
  set(323, 1, 4);
  set(1001, 3, 5);
  set(1101, 0, 6);
  // Key 322 takes the highest row number, so 2 makes rows 0, 1 and 2. Key 323 gives a row its
  // length, and keys from 1000 and from 1100 address two separate sets of cells by row: 1001 with
  // index 3 is row 1, cell 3.
  EXPECT_EQ(get(1001, 3), 5);
  EXPECT_EQ(get(1001, 0), 0) << "plain cells start at 0";
  EXPECT_EQ(get(1101, 0), 6);
  EXPECT_EQ(get(1101, 1), 0);
  EXPECT_EQ(get(323, 1), 4);
  EXPECT_EQ(get(323, 0), 0);
  EXPECT_EQ(get(323, 2), 0);
  EXPECT_EQ(get(322), 2);

  // Rows past the highest, cells past the row and bad lengths are refused.
  log.clear();
  set(1003, 0, 1);
  set(1001, 4, 1);
  set(1199, 0, 1);
  set(323, 3, 1);
  set(323, 0, -1);
  set(323, 0, 65537);
  // One message for each write above: row 3, cell 4 of a four-cell row, row 99, the length of row
  // 3, and the lengths -1 and 65537. Counted before the reads below, so they cannot add to it.
  EXPECT_EQ(log.count("Incorrect parameters key ", core::LOG_WARNING), 6);
  EXPECT_EQ(get(1003, 0), 0);
  EXPECT_EQ(get(1101, 4), 0);
  EXPECT_EQ(get(323, 3), 0);
  EXPECT_EQ(get(323, 0), 0);

  set(323, 1, 4);
  // The length was 4 before as well; writing the same length again still clears the cells.
  EXPECT_EQ(get(1001, 3), 0) << "a new length makes new cells";
  set(1001, 3, 5);
  set(322, 2);
  // Key 322 was also written with its old value, and the row lengths are lost all the same. Rows
  // must be sized and filled after it.
  EXPECT_EQ(get(323, 1), 0) << "key 322 empties every row";
  EXPECT_EQ(get(1001, 3), 0);
  set(322, -2);
  set(322, 65536);
  EXPECT_EQ(get(322), 2);
  set(322, -1);
  // -1 is a valid value meaning no rows, which is also the state of a new mission; -2 is refused.
  EXPECT_EQ(get(322), -1);
}

TEST_F(MissionRecord, KeysOutsideTheRecordAreRefused) {
  // 999 and 1200 lie just outside the row table's keys, and 76 is a text key that has no number to
  // read.
  struct Case {
    int key;
    const char *text;
  } cases[] = {{1200, "equipment::Mission::getField_impl not implemeted get for fieldKey = 1200 !"},
               {20, "equipment::Mission::getField_impl not implemeted get for fieldKey = 20 !"},
               {76, "equipment::Mission::getField_impl not implemeted get for fieldKey = 76 !"},
               {999, "equipment::Mission::getField_impl not implemeted get for fieldKey = 999 !"}};
  for (const Case &c : cases) {
    EXPECT_EQ(get(c.key), -1) << c.key;
    EXPECT_TRUE(logged(c.text)) << c.key;
  }
  set(1200, 1, 1);
  EXPECT_TRUE(logged("equipment::Mission::setField_impl not implemeted set for fieldKey = 1200 !"));
  EXPECT_EQ(mission.getStringField(77, 0), "");
  EXPECT_TRUE(logged("equipment::Mission::getStringField_impl not implemeted get for fieldKey = 77 !"));
}

} // namespace mission_records_test
