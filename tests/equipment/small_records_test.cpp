// Boosters, XP packs, uniques and slots.
#include <gtest/gtest.h>

#include <memory>

#include "equipment/kind_table.h"
#include "equipment/slot.h"
#include "equipment/small_records.h"
#include "equipment/storage.h"
#include "support/log_capture.h"

namespace {

using equipment::BaseEquipment;

// Checks the small record classes first directly, on records built without a store, and then
// through the kind table. A value goes in with setField and is read back with getField, and the
// log shows whether the class accepted the key.
class SmallRecords : public ::testing::Test {
protected:
  void set(BaseEquipment &r, int key, int v1) { r.setField(key, v1, 0, STRING()); }

  test::LogCapture log{core::LOG_DEBUG};
};

TEST_F(SmallRecords, EachClassKeepsItsValues) {
  // Each row owns a new record, so the fresh value is the class's own default and no row sees what
  // another wrote. Key 46 starts at 1 in a booster but at 0 in an XP pack.
  const struct {
    const char *name;
    std::shared_ptr<BaseEquipment> record;
    // Field 594 keeps the low 8 bits: 300 - 256 = 44, and -1 reads back as 255. Field 595 is 1
    // only after writing exactly 1; writing 2 or -1 gives 0.
    int key, fresh, written, readBack;
  } rows[] = {
      {"booster", std::make_shared<equipment::Booster>(), 36, 0, 5, 5},
      {"booster", std::make_shared<equipment::Booster>(), 37, 0, -5, -5},
      {"booster", std::make_shared<equipment::Booster>(), 38, 0, 6, 6},
      {"booster", std::make_shared<equipment::Booster>(), 39, 0, 7, 7},
      {"booster", std::make_shared<equipment::Booster>(), 375, 0, 8, 8},
      {"booster", std::make_shared<equipment::Booster>(), 46, 1, 300, 300},
      {"xp_pack", std::make_shared<equipment::XPPack>(), 46, 0, 9, 9},
      {"xp_pack", std::make_shared<equipment::XPPack>(), 594, 0, 300, 44},
      {"xp_pack", std::make_shared<equipment::XPPack>(), 594, 0, -1, 255},
      {"xp_pack", std::make_shared<equipment::XPPack>(), 595, 0, 1, 1},
      {"xp_pack", std::make_shared<equipment::XPPack>(), 595, 0, 2, 0},
      {"xp_pack", std::make_shared<equipment::XPPack>(), 595, 0, -1, 0},
      {"unique", std::make_shared<equipment::Unique>(), 594, 0, 300, 44},
      {"unique", std::make_shared<equipment::Unique>(), 595, 0, 1, 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.key));
    EXPECT_EQ(row.record->getTypeName(), row.name);
    // Must be read before the write below, or the default is gone.
    EXPECT_EQ(row.record->getField(row.key, 0), row.fresh);
    set(*row.record, row.key, row.written);
    EXPECT_EQ(row.record->getField(row.key, 0), row.readBack);
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(SmallRecords, KeysAClassDoesNotTakeWarnWithItsName) {
  // The name here is the C++ class name that appears in the log message, not the type name. Each
  // key is one that another of these classes does take: 594 is unknown to a booster but known to
  // the other two.
  const struct {
    const char *name;
    std::shared_ptr<BaseEquipment> record;
    int key;
  } rows[] = {{"Booster", std::make_shared<equipment::Booster>(), 594},
              {"XPPack", std::make_shared<equipment::XPPack>(), 36},
              {"Unique", std::make_shared<equipment::Unique>(), 46}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string where = std::string("equipment::") + row.name + "::";
    const std::string key = std::to_string(row.key);
    set(*row.record, row.key, 3);
    EXPECT_TRUE(log.has(where + "setField_impl not implemeted set for fieldKey = " + key + " !", core::LOG_WARNING));
    // The read answers -1 and also logs the warning that the next line looks for, so the two must
    // stay in this order.
    EXPECT_EQ(row.record->getField(row.key, 0), -1);
    EXPECT_TRUE(log.has(where + "getField_impl not implemeted get for fieldKey = " + key + " !", core::LOG_WARNING));
  }
}

TEST_F(SmallRecords, ASlotKnowsItsKindAndNothingElse) {
  // The fixture has no store, and insertEquipment needs one to put its records in.
  equipment::Storage storage;
  // A slot kind must come last, since the checks after the loop use the record that is still
  // current.
  const struct {
    int kind;
    const char *name;
  } kinds[] = {{5, "booster"}, {141, "xp_pack"}, {18, "unique"}, {23, "slot"}, {154, "slot"}};
  for (const auto &k : kinds) {
    equipment::insertEquipment(k.kind, 4, STRING(k.name));
    ASSERT_NE(storage.getCurrentItem(), nullptr);
    EXPECT_EQ(storage.getCurrentItem()->getTypeName(), k.name) << k.kind;
    EXPECT_EQ(storage.getCurrentItem()->getField(42, 0), k.kind);
  }
  const auto slot = storage.getCurrentItem();
  set(*slot, 11, 2);
  // Writes 40 at level 2, after key 11 has raised the level count to 2.
  slot->setField(19, 2, 40, STRING());
  EXPECT_EQ(slot->getField(11, 0), 2);
  EXPECT_EQ(slot->getField(19, 2), 40);
  set(*slot, 46, 5);
  // Key 46 holds a value in boosters and XP packs, but a slot drops the write and answers -1.
  // Unlike those classes it logs no warning.
  EXPECT_EQ(slot->getField(46, 0), -1);
  EXPECT_EQ(slot->getField(594, 0), -1);
  EXPECT_TRUE(log.records().empty()) << "a slot ignores other keys silently";
}

} // namespace
