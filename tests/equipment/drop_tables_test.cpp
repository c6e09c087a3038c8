// Drop lists, drop presets, crates and engrams: list lengths, entry writes and the guards.
#include <gtest/gtest.h>

#include "record_commands.h"

namespace {

using equipment_test::RecordCommands;
using DropTables = RecordCommands;
using Entries = std::vector<int>;

// Checks four record kinds that hold lists of entries and differ in how a list gets its length. A
// drop list, a crate and an engram take their length from a count key, and entries are written
// within it, while writing a drop preset entry itself sets the length of that list. Starting from
// fresh, empty records, the tests set lengths, write entries and read them back, then try counts
// and indexes outside the limits and look for the refusal in the log.
TEST_F(DropTables, FreshTablesAreEmpty) {
  struct Case {
    int kind;
    const char *name;
    int lengthKey;
  } cases[] = {{143, "drop_list", 548}, {137, "drop_preset", 422}, {148, "crate", 422}, {146, "engram", 422}};
  for (const Case &c : cases) {
    equipment::BaseEquipment &r = make(c.kind);
    EXPECT_EQ(r.getTypeName(), c.name);
    EXPECT_EQ(r.getField(c.lengthKey, 0), 0) << c.name;
    // For a crate 98 is a text per variant, and a fresh crate has no variants yet.
    if (c.kind != 148) {
      EXPECT_EQ(r.getStringField(98, 0), "") << c.name;
    }
    if (c.kind == 148 || c.kind == 146) {
      EXPECT_EQ(r.getField(238, 0), 0);
      set(r, 238, -123456);
      EXPECT_EQ(r.getField(238, 0), -123456) << "stored as given";
    }
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(DropTables, PresetEntriesSetTheirListsLength) {
  equipment::BaseEquipment &r = make(137);
  set(r, 423, 3, 4);
  set(r, 424, 2, 7);
  // Writing entry i makes the list exactly i + 1 long, so index 2 gives three entries with zeros
  // before the 7.
  EXPECT_EQ(entries(r, 424, 3), (Entries{0, 0, 7}));
  set(r, 424, 0, 5);
  // The same rule also shortens: writing index 0 cuts the three entries down to one.
  EXPECT_EQ(entries(r, 424, 1), (Entries{5}));
  EXPECT_EQ(r.getField(424, 1), 0);
  EXPECT_TRUE(log.has(" requesting fieldKey 424  num = 1,  out of array size = 1 !")) << "the list is [5]";
  EXPECT_EQ(entries(r, 423, 4), (Entries{0, 0, 0, 4})) << "423 keeps its length";
  // The four lists have lengths of their own, and a read of 422 reports just the one of 423.
  EXPECT_EQ(r.getField(422, 0), 4) << "422 reads the 423 list";

  set(r, 422, 3);
  // Writing 422 resizes all four lists together. 423 shrinks from 4 to 3 and loses its last entry,
  // the 4, while the shorter ones are padded with zeros.
  for (int key : {423, 424, 425, 426})
    EXPECT_EQ(r.getField(key, 2), 0) << key;
  EXPECT_EQ(entries(r, 424, 3), (Entries{5, 0, 0})) << "kept entries keep their values";
  EXPECT_EQ(entries(r, 423, 3), (Entries{0, 0, 0}));
  set(r, 422, 0);
  EXPECT_EQ(r.getField(422, 0), 0) << "0 empties the lists";

  log.clear();
  set(r, 425, -1, 8);
  set(r, 425, 65536, 8);
  // The valid indexes run from 0 to 65535, so these two writes lie just outside either end.
  EXPECT_EQ(log.count("equipment::DropPreset::setField_implIncorrect parameters fieldKey 425"), 2);
  set(r, 425, 65535, 8);
  EXPECT_EQ(r.getField(425, 65535), 8) << "the longest list there is";
}

TEST_F(DropTables, DropListLengthAndEntries) {
  equipment::BaseEquipment &r = make(143);
  set(r, 548, 3);
  set(r, 544, 1, 11);
  set(r, 545, 2, 12);
  EXPECT_EQ(entries(r, 544, 3), (Entries{0, 11, 0}));
  EXPECT_EQ(entries(r, 545, 3), (Entries{0, 0, 12}));
  set(r, 548, 2);
  EXPECT_EQ(r.getField(548, 0), 2);
  set(r, 544, 2, 13);
  // Unlike a preset, a drop list does not grow on an entry write: with length 2, index 2 is
  // refused.
  EXPECT_TRUE(
      log.has("equipment::DropList::setField_implIncorrect parameters fieldKey 544 fieldVal1 = 2,  fieldVal2 = 13"));
  // The 12 written here earlier went away when the length dropped to 2.
  EXPECT_EQ(r.getField(545, 2), 0);
  set(r, 548, 0);
  EXPECT_EQ(r.getField(548, 0), 0);
}

TEST_F(DropTables, CrateVariantsCanBeAddedButNeverCleared) {
  equipment::BaseEquipment &r = make(148);
  // A crate drops such counts silently, whereas an engram logs a negative one and accepts 0.
  for (int count : {0, -5}) {
    set(r, 422, count);
    EXPECT_EQ(r.getField(422, 0), 0) << count;
  }
  EXPECT_TRUE(log.records().empty()) << "a low count is ignored without a message";
  set(r, 422, 2);
  EXPECT_EQ(entries(r, 87, 2), (Entries{0, 0}));
  EXPECT_EQ(r.getStringField(98, 1), "");
  set(r, 87, 1, 40);
  set(r, 98, 1, 0, "medkit");
  set(r, 98, 0, 0, "ammo");
  EXPECT_EQ(r.getField(87, 1), 40);
  EXPECT_EQ(r.getStringField(98, 1), "medkit");
  set(r, 422, 1);
  // Lowering the count cuts from the end, so the first variant keeps its text.
  EXPECT_EQ(r.getField(422, 0), 1);
  EXPECT_EQ(r.getStringField(98, 0), "ammo");
  EXPECT_EQ(r.getStringField(98, 1), "") << "the second variant is gone";
  EXPECT_EQ(r.getField(87, 1), 0);
  set(r, 422, 70000);
  EXPECT_EQ(r.getField(422, 0), 1) << "too many variants are refused";

  log.clear();
  // 87 is a number and 98 a text. Each getter refuses the other's key with its own default, an
  // empty string or -1.
  EXPECT_EQ(r.getStringField(87, 0), "");
  EXPECT_EQ(
      log.count("equipment::Crate::getStringField_impl not implemeted get for fieldKey = 87 !", core::LOG_WARNING), 1);
  EXPECT_EQ(r.getField(98, 0), -1);
  EXPECT_TRUE(log.has("equipment::Crate::getField_impl not implemeted get for fieldKey = 98 !"));
}

TEST_F(DropTables, EngramGuardsItsVariants) {
  equipment::BaseEquipment &r = make(146);
  set(r, 422, 3);
  set(r, 87, 2, 60);
  set(r, 425, 0, 4);
  EXPECT_EQ(entries(r, 87, 3), (Entries{0, 0, 60}));
  EXPECT_EQ(entries(r, 425, 3), (Entries{4, 0, 0}));
  EXPECT_TRUE(log.records().empty());

  // A case writes 9 at the index or reads it, and gives the full message expected. The wording for
  // the same key differs between writing and reading.
  struct Case {
    bool write;
    int key, index;
    const char *text;
  } cases[] = {
      {true, 87, 3,
       "equipment::Engram::setField_implIncorrect parameters EQUIPMENT_DROP_CHANCE fieldVal1 = 3,  fieldVal2 = 9"},
      {true, 425, -1,
       "equipment::Engram::setField_implIncorrect parameters EQUIPMENT_DROP_VARIANT_QUALITY_LEVEL fieldVal1 = -1,  "
       "fieldVal2 = 9"},
      {false, 425, -1,
       "equipment::Engram::getField_impl requesting EQUIPMENT_QUALITY  num = -1,  out of array size = 3 !"},
      {false, 87, 3, "equipment::Engram::getField_impl requesting EQUIPMENT_CHANCE  num = 3,  out of array size = 3 !"},
  };
  for (const Case &c : cases) {
    log.clear();
    if (c.write)
      set(r, c.key, c.index, 9);
    else
      EXPECT_EQ(r.getField(c.key, c.index), 0);
    // Compares the whole log, which is why it is cleared before each case: one line and nothing
    // else.
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.text});
  }
  EXPECT_EQ(entries(r, 87, 3), (Entries{0, 0, 60})) << "refused writes changed nothing";
  EXPECT_EQ(r.getField(238, 0), 0);

  log.clear();
  set(r, 422, -2);
  // The refused count leaves the three variants in place; the 0 below is valid and removes them.
  EXPECT_EQ(r.getField(422, 0), 3) << "a negative count is refused";
  EXPECT_TRUE(log.has("equipment::Engram::setField_implIncorrect parameters fieldKey 422 fieldVal1 = -2"));
  set(r, 422, 0);
  EXPECT_EQ(r.getField(422, 0), 0);
  EXPECT_EQ(r.getStringField(98, 0), "") << "an engram has no string keys";
  set(r, 600, 1);
  EXPECT_TRUE(log.has("equipment::Engram::setField_impl not implemeted set for fieldKey = 600 !"));
}

} // namespace
