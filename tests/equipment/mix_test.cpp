// Mix records: names and buy counts under one length, the index guard of both, and plain values.
#include <gtest/gtest.h>

#include "equipment/mix.h"
#include "support/log_capture.h"

namespace {

using equipment::Mix;

// Checks a mix through its numbered keys: a list of names with a buy count beside each, and a set
// of single values. Key 51 sizes names and counts together, so it has to be written before key 52
// or key 101 can take an entry. A bad index or length is refused with a warning and leaves the
// record as it was.
class Mixes : public ::testing::Test {
protected:
  void set(Mix &m, int key, int v1, int v2 = 0, const char *text = "") { m.setField(key, v1, v2, STRING(text)); }

  test::LogCapture log{core::LOG_DEBUG};
};

TEST_F(Mixes, AFreshMixReadsItsDefaults) {
  const Mix m;
  EXPECT_EQ(m.getTypeName(), "mix");
  const struct {
    int key, value;
  } rows[] = {{46, 1}, {51, 0}, {104, 0}, {238, 0}, {364, -1}, {594, 0}, {595, 0}, {620, -1}, {621, 0}};
  for (const auto &row : rows)
    EXPECT_EQ(m.getField(row.key, 0), row.value) << row.key;
  // Has to precede the read of key 101, which warns.
  EXPECT_TRUE(log.records().empty());
  // A new mix has length 0, so index 0 is already out of range.
  EXPECT_EQ(m.getField(101, 0), 0);
  EXPECT_TRUE(
      log.has("equipment::Mix::getField_impl requesting EQUIPMENT_BUY_COUNT_MIX  num = 0,  out of array size = 0 !",
              core::LOG_WARNING));
}

TEST_F(Mixes, BuyCountsBelongToTheNames) {
  Mix m;
  set(m, 101, 0, 5);
  EXPECT_TRUE(
      log.has("equipment::Mix::setField_implIncorrect parameters EQUIPMENT_BUY_COUNT_MIX fieldVal1 = 0,  fieldVal2 = 5",
              core::LOG_WARNING));
  set(m, 51, 3);
  EXPECT_EQ(m.getField(51, 0), 3);
  // Setting the length alone creates the entries, with empty names and counts of 0.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.getStringField(52, i), "");
    EXPECT_EQ(m.getField(101, i), 0);
  }
  // Drops the warning from the refused write at the top, so that the silence check below covers
  // just the four writes and their reads.
  log.clear();
  set(m, 101, 2, 5);
  set(m, 52, 2, 0, "rifle");
  set(m, 101, 0, 8);
  set(m, 52, 0, 0, "shells");
  // The count at index 2 was written before its name and the one at index 0 before "shells"; once
  // the length is set, the order of the two keys does not matter.
  EXPECT_EQ(m.getField(101, 2), 5);
  EXPECT_EQ(m.getStringField(52, 2), "rifle");
  EXPECT_TRUE(log.records().empty());
  // Both sides of the range: 3 is the first index past the end, -1 the first below it.
  for (int index : {3, -1}) {
    set(m, 101, index, 5);
    EXPECT_TRUE(log.has("equipment::Mix::setField_implIncorrect parameters EQUIPMENT_BUY_COUNT_MIX fieldVal1 = " +
                            std::to_string(index) + ",  fieldVal2 = 5",
                        core::LOG_WARNING));
  }

  set(m, 51, 2);
  set(m, 51, 3);
  // The length went from 3 to 2 and back, which discards entry 2 with its count of 5 and the name
  // "rifle".
  EXPECT_EQ(m.getField(101, 2), 0) << "entry 2 came back empty";
  EXPECT_EQ(m.getStringField(52, 2), "");
  EXPECT_EQ(m.getField(101, 0), 8) << "entries 0 and 1 are kept";
  EXPECT_EQ(m.getStringField(52, 0), "shells");
}

TEST_F(Mixes, BadLengthsAndNameIndexesAreRefused) {
  Mix m;
  set(m, 51, 2);
  set(m, 52, 1, 0, "kept");
  log.clear();
  set(m, 51, -1);
  EXPECT_TRUE(log.has("equipment::Mix::setField_implIncorrect parameters EQUIPMENT_MIX_LENGTH fieldVal1 = -1",
                      core::LOG_WARNING));
  EXPECT_EQ(m.getField(51, 0), 2) << "a negative length changes nothing";
  EXPECT_EQ(m.getStringField(52, 1), "kept");
  set(m, 52, 2, 0, "lost");
  EXPECT_TRUE(log.has("equipment::Mix::setField_implIncorrect parameters EQUIPMENT_MIX_NAME fieldVal1 = 2"));
  // The refused name was not appended: the read is out of range too and gives an empty text.
  EXPECT_EQ(m.getStringField(52, 2), "");
  EXPECT_TRUE(
      log.has("equipment::Mix::getStringField_impl requesting EQUIPMENT_MIX_NAME  num = 2,  out of array size = 2 !"));
}

TEST_F(Mixes, ValuesAndRefusedKeys) {
  Mix m;
  const struct {
    // Key 594 keeps 8 bits without a sign: 300 - 256 = 44, and -1 reads 255. Key 595 is a flag
    // that 1 sets; the 2 is written after the 1, so its 0 shows that other values clear it.
    int key, written, readBack;
  } rows[] = {{46, -4, -4},    {104, 6, 6},    {238, 7, 7},    {364, 8, 8}, {620, 9, 9},
              {621, -10, -10}, {594, 300, 44}, {594, -1, 255}, {595, 1, 1}, {595, 2, 0}};
  for (const auto &row : rows) {
    set(m, row.key, row.written);
    EXPECT_EQ(m.getField(row.key, 0), row.readBack) << row.key;
  }
  EXPECT_TRUE(log.records().empty());
  // Key 52 holds texts and key 46 a number, so reading either through the other kind of read is
  // refused.
  EXPECT_EQ(m.getField(52, 0), -1);
  EXPECT_TRUE(log.has("equipment::Mix::getField_impl not implemeted get for fieldKey = 52 !", core::LOG_WARNING));
  EXPECT_EQ(m.getStringField(46, 0), "");
  EXPECT_TRUE(log.has("equipment::Mix::getStringField_impl not implemeted get for fieldKey = 46 !", core::LOG_WARNING));
  set(m, 17, 1);
  EXPECT_TRUE(log.has("equipment::Mix::setField_impl not implemeted set for fieldKey = 17 !", core::LOG_WARNING));
}

} // namespace
