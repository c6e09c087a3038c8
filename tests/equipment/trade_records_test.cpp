// Money, periodic supplies, merchants and contracts.
#include <gtest/gtest.h>

#include "record_commands.h"

namespace {

using equipment_test::RecordCommands;
using Trade = RecordCommands;
using Entries = std::vector<int>;

// Kinds 8, 25 and 157 share the money class and 153 is a periodic supply. Their key sets overlap
// without being equal, so each class is tested with its own table and then with a key of the
// other.
TEST_F(Trade, MoneyOfEveryKindAndPeriodicSupply) {
  for (int kind : {8, 25, 157, 153}) {
    equipment::BaseEquipment &r = make(kind);
    EXPECT_EQ(r.getTypeName(), kind == 153 ? "periodic_supply" : "money");
    EXPECT_EQ(r.getField(42, 0), kind);
    struct Case {
      int key, fresh;
    } money[] = {{46, 0}, {596, 0}, {621, 0}, {257, 0}, {594, 0}, {595, 0}, {619, -1}, {620, -1}},
      periodic[] = {{46, 0}, {593, 0}, {594, 0}, {595, 0}};
    // Reads the fresh value first and then writes the negated key number, which differs from the
    // fresh values 0 and -1. The extra operand 4 and the read index 3 must have no effect, as
    // these keys hold a single value.
    const auto check = [&](const auto &cases) {
      for (const Case &c : cases) {
        EXPECT_EQ(r.getField(c.key, 0), c.fresh) << kind << "/" << c.key;
        // Keys 594 and 595 are left out because a negative number does not survive there; the
        // table of small values below covers them.
        if (c.key != 594 && c.key != 595) {
          set(r, c.key, -c.key, 4);
          EXPECT_EQ(r.getField(c.key, 3), -c.key) << kind << "/" << c.key;
        }
      }
    };
    if (kind == 153)
      check(periodic);
    else
      check(money);
    struct Small {
      int key, value, readBack;
    } small[] = {{594, 300, 44}, {594, -1, 255}, {595, 2, 0}, {595, 1, 1}, {595, -1, 0}};
    // One byte holds key 594, so 300 leaves 44 and -1 leaves 255. Key 595 compares with 1, which
    // makes both 2 and -1 read as 0.
    for (const Small &c : small) {
      set(r, c.key, c.value);
      EXPECT_EQ(r.getField(c.key, 0), c.readBack) << kind << "/" << c.key << " = " << c.value;
    }
    EXPECT_EQ(r.getStringField(98, 0), "");
    EXPECT_TRUE(log.records().empty()) << kind;
  }
  // Kind 153 comes last in the loop, so the current item is still the periodic supply. Reordering
  // the kinds would hand these checks a money record.
  equipment::BaseEquipment &periodic = *store.getCurrentItem();
  set(periodic, 596, 1);
  // Key 596 belongs to money and key 593 to the periodic supply, and each class refuses the
  // other's key with a warning and a read of -1.
  EXPECT_TRUE(log.has("equipment::PeriodicSupply::setField_impl not implemeted set for fieldKey = 596 !"));
  EXPECT_EQ(periodic.getField(596, 0), -1);
  EXPECT_TRUE(log.has("equipment::PeriodicSupply::getField_impl not implemeted get for fieldKey = 596 !"));
  equipment::BaseEquipment &money = make(8, "coins");
  set(money, 593, 1);
  EXPECT_EQ(money.getField(593, 0), -1);
  EXPECT_TRUE(log.has("equipment::Money::setField_impl not implemeted set for fieldKey = 593 !"));
  EXPECT_TRUE(log.has("equipment::Money::getField_impl not implemeted get for fieldKey = 593 !"));
}

// Key 488 sizes the five lists 489 to 493 together, while 485, 486 and 487 hold single values
// outside them.
TEST_F(Trade, MerchantEntriesResizeTogether) {
  equipment::BaseEquipment &r = make(138);
  EXPECT_EQ(r.getTypeName(), "merchant");
  EXPECT_EQ(r.getField(487, 0), 100);
  EXPECT_EQ(r.getField(488, 0), 0);
  EXPECT_EQ(r.getField(485, 0), 0);
  set(r, 486, 12);
  EXPECT_EQ(r.getField(486, 0), 12);
  set(r, 488, 4);
  set(r, 491, 2, 9);
  // Writing entry 2 of one list leaves its other entries at 0, and the loop below shows that the
  // other four lists are untouched.
  EXPECT_EQ(entries(r, 491, 4), (Entries{0, 0, 9, 0}));
  for (int key : {489, 490, 492, 493})
    EXPECT_EQ(entries(r, key, 4), (Entries{0, 0, 0, 0})) << key;
  EXPECT_TRUE(log.records().empty());
  set(r, 488, 2);
  EXPECT_EQ(r.getField(488, 0), 2);
  for (int key : {489, 490, 491, 492, 493}) {
    // Cleared for each key, so that exactly one line must come from the read past the end.
    log.clear();
    EXPECT_EQ(r.getField(key, 2), 0) << key;
    EXPECT_EQ(log.lines().size(), 1u) << key << ": entry 2 is gone";
  }
  set(r, 488, 4);
  // The 9 stored before the cut must not return when the count goes back up.
  EXPECT_EQ(r.getField(491, 2), 0) << "a regained entry starts at 0";

  log.clear();
  for (int count : {-1, 65537}) {
    set(r, 488, count);
    EXPECT_EQ(r.getField(488, 0), 4) << count;
  }
  set(r, 493, 4, 1);
  // Three refused writes give three lines in the order they were made. With four entries the last
  // valid index is 3, so index 4 is refused too.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "equipment::Merchant::setField_implIncorrect parameters fieldKey 488 fieldVal1 = -1,  fieldVal2 = 0",
                "equipment::Merchant::setField_implIncorrect parameters fieldKey 488 fieldVal1 = 65537,  fieldVal2 = 0",
                "equipment::Merchant::setField_implIncorrect parameters fieldKey 493 fieldVal1 = 4,  fieldVal2 = 1"}));
  set(r, 488, 0);
  // Zero is a valid count here, and just the negative and the oversized ones above are refused.
  EXPECT_EQ(r.getField(488, 0), 0) << "0 empties the lists";
}

TEST_F(Trade, Contract) {
  equipment::BaseEquipment &r = make(145);
  EXPECT_EQ(r.getTypeName(), "contract");
  for (int key : {570, 571, 572}) {
    EXPECT_EQ(r.getField(key, 0), 0);
    set(r, key, key * 2, 1);
    // The value is the first operand, so key 570 reads back 1140 and the 1 passed as the second
    // operand is ignored.
    EXPECT_EQ(r.getField(key, 0), key * 2);
  }
  EXPECT_TRUE(log.records().empty());
  set(r, 573, 1);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"equipment::Contract::setField_impl not implemeted set for fieldKey = 573 !"});
  // After the refused write, an integer read gives -1 and a text read gives an empty string.
  EXPECT_EQ(r.getField(573, 0), -1);
  EXPECT_TRUE(log.has("equipment::Contract::getField_impl not implemeted get for fieldKey = 573 !"));
  EXPECT_EQ(r.getStringField(573, 0), "");
}

} // namespace
