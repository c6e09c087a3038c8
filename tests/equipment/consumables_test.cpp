// Medikits, adrenalin, grenades and revivals: images, plain values, per-level tables, the keys that
// read a fixed value, and what each class refuses.
#include <gtest/gtest.h>

#include <memory>

#include "equipment/consumables.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace {

using equipment::BaseEquipment;

// Runs the same checks over four consumable classes, with a table describing where they differ. A
// row supplies the class name, a factory, the per-level keys and two flags for keys that not all
// of them answer. Records are made directly and written through setField, with no storage
// involved, while one log collects the warnings of a whole test. Loops that count messages or
// expect none must therefore clear that log between classes when an earlier class has left
// warnings behind.
struct Class {
  const char *name;
  std::shared_ptr<BaseEquipment> (*make)();
  std::vector<int> tables;
  bool hidden148;
  bool fixed17And324;
};

// Gives each row a plain function pointer that builds its class behind the common base pointer.
template <class T>
std::shared_ptr<BaseEquipment> make() {
  return std::make_shared<T>();
}

// The name must equal the C++ class name, because the expected log messages are built from it. The
// grenade's image table 22 is left to its own test, since its entries start at -1 and not at 0.
const Class Classes[] = {
    {"Medikit", make<equipment::Medikit>, {31, 503}, true, true},
    {"Adrenalin", make<equipment::Adrenalin>, {501, 502, 34, 56}, true, false},
    {"Grenade", make<equipment::Grenade>, {12, 13}, false, true},
    {"Revival", make<equipment::Revival>, {31}, true, false},
};

class Consumables : public ::testing::Test {
protected:
  void set(BaseEquipment &r, int key, int v1, int v2 = 0) { r.setField(key, v1, v2, STRING()); }
  // Adds no space after the method name: some messages continue with a space and others do not, so
  // callers supply it.
  std::string where(const Class &c, const char *op) { return std::string("equipment::") + c.name + "::" + op; }

  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

TEST_F(Consumables, FreshRecordsReadTheirDefaults) {
  for (const Class &c : Classes) {
    SCOPED_TRACE(c.name);
    const auto r = c.make();
    const struct {
      int key, num, value;
    } rows[] = {{23, 0, -1}, {238, 0, 0}, {258, 0, -1}, {258, 1, 0}, {495, 0, 0}, {496, 0, 999999}, {466, 0, 1}};
    for (const auto &row : rows)
      EXPECT_EQ(r->getField(row.key, row.num), row.value) << row.key << " at " << row.num;
    // The flags keep unsupported keys from being read here; such a read would log a warning and
    // break the empty-log check below.
    if (c.hidden148) {
      EXPECT_EQ(r->getField(148, 0), 0);
    }
    if (c.fixed17And324) {
      EXPECT_EQ(r->getField(17, 0), 1);
      EXPECT_EQ(r->getField(324, 0), 0);
    }
    EXPECT_TRUE(log.records().empty());
  }
  EXPECT_EQ(equipment::Medikit().getTypeName(), "medikit");
  EXPECT_EQ(equipment::Adrenalin().getTypeName(), "adrenalin");
  EXPECT_EQ(equipment::Grenade().getTypeName(), "grenade");
  EXPECT_EQ(equipment::Revival().getTypeName(), "revival");
}

TEST_F(Consumables, ImagesFollowTheMapsRule) {
  for (const Class &c : Classes) {
    SCOPED_TRACE(c.name);
    const auto r = c.make();
    set(*r, 23, 1);
    EXPECT_EQ(r->getField(23, 0), 1);
    set(*r, 23, 500);
    EXPECT_EQ(r->getField(23, 0), -1) << "past the table: the default image";
    set(*r, 258, 2, 5);
    // For 258 the first value is the image and the second an index into its directions, read back
    // at 0 and 1.
    EXPECT_EQ(r->getField(258, 0), 2);
    EXPECT_EQ(r->getField(258, 1), 5);
    set(*r, 258, 2, 9);
    // Eight directions give the indexes 0 to 7, so 9 is refused and the earlier 5 remains.
    EXPECT_EQ(r->getField(258, 1), 5) << "beyond the image's eight directions";
    set(*r, 258, 0, 3);
    EXPECT_EQ(r->getField(258, 0), 0);
    EXPECT_EQ(r->getField(258, 1), 5) << "the index stays with a one-direction image";
    set(*r, 23, 1);
    set(*r, 238, 4);
    EXPECT_EQ(r->getField(238, 0), 4);
    EXPECT_EQ(r->getField(23, 0), 1) << "the quality level changes no image";
    // 23 and 258 hold separate images: setting 23 to 1 left 258 at image 0.
    EXPECT_EQ(r->getField(258, 0), 0);
    set(*r, 495, 8);
    set(*r, 496, -3);
    EXPECT_EQ(r->getField(495, 0), 8);
    EXPECT_EQ(r->getField(496, 0), -3);
  }
}

TEST_F(Consumables, TablesFollowTheLevelCount) {
  for (const Class &c : Classes) {
    SCOPED_TRACE(c.name);
    // The previous class ended with deliberate warnings, and the check further down expects an
    // empty log.
    log.clear();
    const auto r = c.make();
    set(*r, 11, 3);
    for (int key : c.tables) {
      // A level count of 3 gives four entries, 0 to 3.
      for (int level = 0; level <= 3; ++level)
        EXPECT_EQ(r->getField(key, level), 0) << key;
      set(*r, key, 3, 70 + key);
      set(*r, key, 1, 10 + key);
      EXPECT_EQ(r->getField(key, 3), 70 + key);
    }
    set(*r, 11, 1);
    set(*r, 11, 3);
    // Lowering the count to 1 kept entries 0 and 1 and dropped 2 and 3. Raising it again adds
    // fresh zeros, so 70 + key is gone while 10 + key is still there.
    for (int key : c.tables) {
      EXPECT_EQ(r->getField(key, 1), 10 + key) << "kept below the lowered count";
      EXPECT_EQ(r->getField(key, 3), 0) << "dropped above it";
    }
    EXPECT_TRUE(log.records().empty());

    // Indexes outside the levels are refused by the index guard.
    const int key = c.tables.front();
    set(*r, key, 4, 9);
    // With four entries, index 4 is the first one past the end.
    EXPECT_TRUE(log.has(where(c, "setField_impl") + "Incorrect parameters EQUIPMENT_TABLE_" + std::to_string(key) +
                            " fieldVal1 = 4,  fieldVal2 = 9",
                        core::LOG_WARNING));
    set(*r, key, -1, 9);
    EXPECT_EQ(r->getField(key, -1), 0);
    EXPECT_TRUE(log.has(where(c, "getField_impl") + " requesting EQUIPMENT_TABLE_" + std::to_string(key) +
                            "  num = -1,  out of array size = 4 !",
                        core::LOG_WARNING));
    set(*r, 11, -1);
    // The table has one entry more than the level count, so a count of -1 leaves it empty and even
    // level 0 reads as 0.
    EXPECT_EQ(r->getField(key, 0), 0) << "no levels, no entries";
  }
}

TEST_F(Consumables, TheGrenadesOwnKeys) {
  equipment::Grenade g;
  set(g, 11, 3);
  for (int level = 0; level <= 3; ++level)
    EXPECT_EQ(g.getField(22, level), -1) << "image entries start empty";
  set(g, 12, 2, 77);
  // 94 has no value of its own to write; a direct write to it is refused below.
  EXPECT_EQ(g.getField(94, 2), 77) << "94 reads table 12";
  set(g, 22, 1, 2);
  set(g, 22, 2, 400);
  EXPECT_EQ(g.getField(22, 1), 2);
  EXPECT_EQ(g.getField(22, 2), -1) << "an unknown number gives the default image";
  set(g, 11, 5);
  // Raising the count from 3 to 5 appends entries without an image and leaves the existing ones as
  // they were.
  EXPECT_EQ(g.getField(22, 5), -1);
  EXPECT_EQ(g.getField(22, 1), 2);
  EXPECT_EQ(g.getField(109, 0), 102);
  EXPECT_TRUE(log.records().empty());
  set(g, 109, 3);
  EXPECT_TRUE(log.has("equipment::Grenade::setField_impl not implemeted set for fieldKey = 109 !", core::LOG_WARNING));
  EXPECT_EQ(g.getField(109, 0), 102);
  set(g, 94, 1, 5);
  EXPECT_TRUE(log.has("equipment::Grenade::setField_impl not implemeted set for fieldKey = 94 !"));
  // The other three classes answer 148 with 0; the grenade does not know the key.
  EXPECT_EQ(g.getField(148, 0), -1);
  EXPECT_TRUE(log.has("equipment::Grenade::getField_impl not implemeted get for fieldKey = 148 !"));
}

TEST_F(Consumables, RefusedKeysWarnAndChangeNothing) {
  for (const Class &c : Classes) {
    SCOPED_TRACE(c.name);
    log.clear();
    const auto r = c.make();
    set(*r, 466, 0);
    EXPECT_TRUE(log.has(where(c, "setField_impl") + " not implemeted set for fieldKey = 466 !", core::LOG_WARNING));
    EXPECT_EQ(r->getField(466, 0), 1);
    for (int key : {17, 324}) {
      log.clear();
      // Medikit and grenade answer these keys with fixed values, so only the other two classes are
      // expected to warn.
      if (c.fixed17And324)
        continue;
      EXPECT_EQ(r->getField(key, 0), -1);
      EXPECT_TRUE(
          log.has(where(c, "getField_impl") + " not implemeted get for fieldKey = " + std::to_string(key) + " !",
                  core::LOG_WARNING));
    }
    log.clear();
    set(*r, 999, 1);
    EXPECT_EQ(r->getField(999, 0), -1);
    // One message comes from the refused write and one from the refused read. The string read
    // below must add none.
    EXPECT_EQ(log.records().size(), 2u);
    EXPECT_EQ(r->getStringField(23, 0), "") << "no text keys, no message";
    EXPECT_EQ(log.records().size(), 2u);
  }
}

} // namespace
