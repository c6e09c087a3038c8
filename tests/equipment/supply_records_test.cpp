// Supplies with their nine variant lists, and supply boxes.
#include <gtest/gtest.h>

#include "record_commands.h"

namespace {

using equipment_test::RecordCommands;
using Supplies = RecordCommands;
using Entries = std::vector<int>;

// Key 232 sets the number of variants, and the lists behind the other keys follow it. The test
// writes entry 2 of three, cuts the count to two and then raises it again, which shows what stays,
// what is dropped and what a regained entry holds.
TEST_F(Supplies, VariantCountSizesEveryList) {
  equipment::BaseEquipment &r = make(110);
  EXPECT_EQ(r.getTypeName(), "supply");
  EXPECT_EQ(r.getField(232, 0), 0);
  EXPECT_EQ(r.getField(238, 0), 0);
  // With no variants, index 0 already equals the size, so the read gives 0 and logs one line. The
  // whole log is compared, so reading key 232 itself must log nothing.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"equipment::Supply::getField_impl requesting EQUIPMENT_QUALITY_LEVEL  "
                                     "num = 0,  out of array size = 0 !"});
  // Drops the expected warning, so that the empty-log check below covers just the accesses within
  // the new count.
  log.clear();
  set(r, 232, 3);
  set(r, 231, 1, 10);
  // For a list key the first operand is the index and the second the value: entry 1 becomes 10 and
  // its neighbours stay 0.
  EXPECT_EQ(entries(r, 231, 3), (Entries{0, 10, 0}));
  const int keys[] = {227, 228, 238, 324, 229, 230, 109};
  for (int key : keys) {
    set(r, key, 2, key);
    EXPECT_EQ(r.getField(key, 2), key) << key;
  }
  set(r, 98, 2, 0, "crate");
  EXPECT_EQ(r.getStringField(98, 2), "crate");
  // An index past the end of a guarded list such as 238 logs a warning, so an empty log shows that
  // the new count reached those lists.
  EXPECT_TRUE(log.records().empty());

  set(r, 232, 2);
  EXPECT_EQ(r.getField(232, 0), 2);
  EXPECT_EQ(r.getField(231, 1), 10) << "entries below the count stay";
  for (int key : keys)
    EXPECT_EQ(r.getField(key, 2), 0) << key << ": index 2 is gone";
  EXPECT_EQ(r.getStringField(98, 2), "");
  // Both 0 and a negative count leave the two variants in place. A merchant's key 488 differs
  // here, because 0 empties its lists.
  for (int count : {0, -4}) {
    set(r, 232, count);
    EXPECT_EQ(r.getField(232, 0), 2) << count;
  }
  set(r, 232, 3);
  EXPECT_EQ(r.getField(231, 2), 0) << "a regained entry starts at 0";
  // The text written before the cut does not come back, so growing makes a fresh entry instead of
  // uncovering the old one.
  EXPECT_EQ(r.getStringField(98, 2), "");
}

// Five of the keys give a name in their warnings, where key 98 gives its number. The texts are
// compared exactly, down to the double spaces and the missing space after setField_impl, so
// rewording a message breaks this test.
TEST_F(Supplies, GuardedVariantKeysWarnInTheirOwnWords) {
  equipment::BaseEquipment &r = make(110);
  set(r, 232, 2);
  set(r, 230, 5, 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"equipment::Supply::setField_implIncorrect parameters "
                                                  "EQUIPMENT_MIN_QUANTITY fieldVal1 = 5,  fieldVal2 = 1"});
  // Index 5 is past the count of 2, so the write is dropped and neither existing entry changes.
  EXPECT_EQ(entries(r, 230, 2), (Entries{0, 0}));
  struct Case {
    int key;
    const char *name;
  } cases[] = {{238, "EQUIPMENT_QUALITY_LEVEL"},
               {324, "EQUIPMENT_GRADE_LEVEL"},
               {229, "EQUIPMENT_CHANCE"},
               {230, "EQUIPMENT_MIN_QUANTITY"},
               {231, "EQUIPMENT_MAX_QUANTITY"}};
  // Each round makes one refused write at index -1 and then one refused read at index 2, which
  // equals the count. Clearing the log first keeps the expected list at these two lines, in this
  // order.
  for (const Case &c : cases) {
    log.clear();
    set(r, c.key, -1, 6);
    EXPECT_EQ(r.getField(c.key, 2), 0);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{std::string("equipment::Supply::setField_implIncorrect parameters ") + c.name +
                                            " fieldVal1 = -1,  fieldVal2 = 6",
                                        std::string("equipment::Supply::getField_impl requesting ") + c.name +
                                            "  num = 2,  out of array size = 2 !"}));
  }
}

TEST_F(Supplies, NamesAreReadAsStringsOnly) {
  equipment::BaseEquipment &r = make(110);
  set(r, 232, 1);
  set(r, 98, 0, 0, "medkit");
  // An integer read of a text key gives -1 and a warning, and the stored text is unharmed.
  EXPECT_EQ(r.getField(98, 0), -1);
  EXPECT_EQ(log.count("equipment::Supply::getField_impl not implemeted get for fieldKey = 98 !", core::LOG_WARNING), 1);
  EXPECT_EQ(r.getStringField(98, 0), "medkit");
  // The reverse case: 227 is an integer list, so a text read gives an empty string and a warning.
  EXPECT_EQ(r.getStringField(227, 0), "");
  EXPECT_TRUE(log.has("equipment::Supply::getStringField_impl not implemeted get for fieldKey = 227 !"));
  set(r, 98, 1, 0, "past");
  // With one variant the first index past the end is 1. The write is refused, and the read falls
  // back to an empty string.
  EXPECT_EQ(r.getStringField(98, 1), "");
  EXPECT_TRUE(log.has("equipment::Supply::setField_implIncorrect parameters fieldKey 98 fieldVal1 = 1"));
  set(r, 232, 65537);
  EXPECT_EQ(r.getField(232, 0), 1) << "too many variants are refused";
  set(r, 600, 0);
  EXPECT_TRUE(log.has("equipment::Supply::setField_impl not implemeted set for fieldKey = 600 !"));
}

TEST_F(Supplies, SupplyBox) {
  equipment::BaseEquipment &r = make(26);
  EXPECT_EQ(r.getTypeName(), "supplies_box");
  struct Case {
    int key, value, readBack;
  } cases[] = {{594, 300, 44}, {594, -1, 255}, {595, 2, 0}, {595, 1, 1}, {257, -7, -7}};
  // The cases run in order on one record. Key 594 keeps the low eight bits, so 300 reads back as
  // 300 - 256 = 44 and -1 as 255. Key 595 is a flag that takes only 1 for true, and key 257 keeps
  // a negative number as it is.
  for (const Case &c : cases) {
    set(r, c.key, c.value);
    EXPECT_EQ(r.getField(c.key, 0), c.readBack) << c.key << " = " << c.value;
  }
  set(r, 225, 2);
  set(r, 226, 1, 0, "ammo");
  set(r, 225, 0);
  EXPECT_EQ(r.getField(225, 0), 2) << "a count of 0 leaves the list";
  EXPECT_EQ(r.getStringField(226, 1), "ammo");
  // Has to come before the reads below, which cause warnings on purpose.
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(r.getField(226, 0), -1);
  EXPECT_TRUE(log.has("equipment::SupplyBox::getField_impl not implemeted get for fieldKey = 226 !"));
  EXPECT_EQ(r.getStringField(98, 0), "");
  EXPECT_TRUE(log.has("equipment::SupplyBox::getStringField_impl not implemeted get for fieldKey = 98 !"));
  set(r, 226, 2, 0, "past");
  // A count of 2 allows the indexes 0 and 1, so 2 is the first one refused.
  EXPECT_TRUE(log.has("equipment::SupplyBox::setField_implIncorrect parameters fieldKey 226 fieldVal1 = 2"));
  set(r, 225, 1);
  EXPECT_EQ(r.getStringField(226, 1), "");
}

} // namespace
