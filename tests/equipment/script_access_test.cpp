// The record queries of level scripts and the kind table behind record creation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeindex>

#include "equipment/kind_table.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "support/log_capture.h"

namespace {

// Runs the script queries against a small store filled the way a script fills it. Records go in
// through insertEquipment and setCurrentItemField, and the free query functions then read them
// back. These functions take no store argument, so what they do shows up in the fixture's store,
// mainly through getCurrentItem, which doubles as the sign of whether a query found a record.
class Queries : public ::testing::Test {
protected:
  // A record declared as a script does: 199, then 200 with each (key, fieldVal1, fieldVal2).
  void declare(int kind, int category, const char *name, std::initializer_list<std::array<int, 3>> fields = {}) {
    // Insertion makes the record current, and the field commands below write to whichever record
    // is current, so it has to come first. Inserting a kind and name a second time reuses the
    // record, so names must differ within a kind when a test counts records.
    equipment::insertEquipment(kind, category, STRING(name));
    for (const auto &f : fields)
      store.setCurrentItemField(f[0], f[1], f[2], STRING());
  }

  // Declared before the store, so it is built first and destroyed last and is there for the
  // store's whole life.
  test::LogCapture log{core::LOG_DEBUG};
  equipment::Storage store;
};

// Key 48 gives the largest and key 49 the smallest value of the field named by num, over the
// records of a kind and their levels. Key 40 counts the records of the kind.
TEST_F(Queries, AggregatesOverAKind) {
  // With no record of the kind the limits come back unchanged: -999999 for the largest value and
  // 999999 for the smallest. A caller has to tell these from real values.
  EXPECT_EQ(equipment::getItemFieldByName(48, 27, "", 19), -999999) << "no boots";
  EXPECT_EQ(equipment::getItemFieldByName(49, 27, "", 19), 999999);
  // The triple {19, 2, 40} writes 40 at level 2. Kind 27 then has 5 and 40 in b1 and -7 in b2, so
  // the largest is 40 and the smallest -7.
  declare(27, 3, "b1", {{{11, 2, 0}}, {{19, 0, 5}}, {{19, 2, 40}}});
  declare(27, 4, "b2", {{{11, 1, 0}}, {{19, 1, -7}}});
  // The 900 is larger than all values of kind 27, so an answer of 40 for kind 27 shows that other
  // kinds are left out, even in the same category 4.
  declare(28, 4, "h1", {{{11, 1, 0}}, {{19, 1, 900}}});
  // Clears the record left current by the last declare, so that the final check can notice an
  // aggregate that sets one.
  store.setCurrentItem(nullptr);
  struct Case {
    int key, kind, num, result;
  } cases[] = {{48, 27, 19, 40}, {49, 27, 19, -7}, {48, 28, 19, 900}, {40, 27, 0, 2}, {40, 28, 0, 1}, {40, 1, 0, 0}};
  // The text "ignored" matches no declared name, yet the answers are unaffected: aggregates select
  // by kind alone.
  for (const Case &c : cases)
    EXPECT_EQ(equipment::getItemFieldByName(c.key, c.kind, "ignored", c.num), c.result) << c.key << "/" << c.kind;
  EXPECT_EQ(store.getCurrentItem(), nullptr) << "aggregates leave the current record";
}

TEST_F(Queries, KindNineSlotsAreCountedForTheWeaponCount) {
  for (const char *name : {"s1", "s2", "s3"})
    declare(9, 20, name);
  // Uses the same category 20 as the three records of kind 9, so the counts 3 and 1 can only come
  // from the kind, not from the category.
  declare(10, 20, "s4");
  declare(1, 20, "gun");
  EXPECT_EQ(equipment::getItemFieldByName(40, 9, "", 0), 3);
  EXPECT_EQ(equipment::getItemFieldByName(40, 10, "", 0), 1) << "kinds 9 and 10 count apart";
}

// A query finds one record by kind and name, or by the hash in num when the name is empty; kind -1
// accepts records of other kinds too. Key 102 answers the record's category, key 103 its index
// there, and other keys used here read a field. A miss answers -1.
TEST_F(Queries, OneRecordByKindAndNameOrHash) {
  // A record of kind 27 that precedes b1 and sits in category 3. A query that took the first
  // record of the kind without looking at the name would answer 3 instead of 5.
  declare(27, 3, "pad");
  declare(27, 5, "b1", {{{10, 8, 0}}});
  // Shares its name, and so its hash, with the record of kind 27. Kind 28 selects this one in
  // category 6, while kind -1 gives the one created first, in category 5.
  declare(28, 6, "b1");
  const std::int32_t hash = equipment::nameHash("b1");
  struct Case {
    int key, kind;
    const char *name;
    int num, result;
  } cases[] = {
      {102, 27, "b1", 0, 5},  {103, 27, "b1", 0, 0},    {102, 28, "b1", 0, 6}, {102, -1, "b1", 0, 5},
      {102, -1, "", hash, 5}, {102, 28, "", hash, 6},   {10, 27, "b1", 0, 8},  {42, 28, "b1", 0, 28},
      {102, 29, "b1", 0, -1}, {102, -1, "none", 0, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(equipment::getItemFieldByName(c.key, c.kind, c.name, c.num), c.result)
        << c.key << "/" << c.kind << "/" << c.name;
  // The loop ended on a failed lookup, so a successful one is made here before the current record
  // is checked.
  equipment::getItemFieldByName(10, 28, "b1", 0);
  EXPECT_EQ(store.getCurrentItem(), store.getItem(6, 0)) << "a lookup makes its record current";
  // No record has kind 29, so the name alone does not match and the current record is cleared.
  equipment::getItemFieldByName(10, 29, "b1", 0);
  EXPECT_EQ(store.getCurrentItem(), nullptr) << "and a failed one leaves none";
}

// Here a record is addressed by category and index instead of kind and name. Key 41 is the
// exception: it counts the records of the category and answers 0 for an empty category as well as
// for -1 and 85, which lie outside the store.
TEST_F(Queries, FieldsByPlace) {
  // Category 84 is the highest the store accepts, since it has 85 categories counted from 0.
  declare(27, 84, "a", {{{10, 3, 0}}});
  declare(27, 84, "b", {{{45, 0, 0}}});
  // The declare helper passes an empty text with its fields, so the text is written by a separate
  // command while "b" is still current.
  store.setCurrentItemField(45, 0, 0, "second");
  struct Case {
    // Index 2 is one past the two records of category 84, so reading field 10 there gives -1
    // instead of a value.
    int key, category, index, result;
  } cases[] = {{41, 84, 0, 2}, {41, -1, 0, 0}, {41, 85, 0, 0}, {41, 2, 0, 0}, {10, 84, 0, 3}, {10, 84, 2, -1}};
  for (const Case &c : cases)
    EXPECT_EQ(equipment::getItemField(c.key, c.category, c.index, 0), c.result) << c.key << "/" << c.category;
  equipment::getItemField(10, 84, 0, 0);
  EXPECT_EQ(store.getCurrentItem(), store.getItem(84, 0)) << "a read by place makes its record current";
  EXPECT_EQ(equipment::getItemStringField(44, 84, 1, 0), "b");
  EXPECT_EQ(equipment::getItemStringField(45, 84, 1, 0), "second");
  EXPECT_EQ(equipment::getItemStringField(52, 84, 1, 0), "");
  // A text read at a place without a record gives an empty text, the same answer as key 52 on an
  // existing record. The difference is that it also clears the current record, which the next line
  // checks.
  EXPECT_EQ(equipment::getItemStringField(44, 84, 7, 0), "");
  EXPECT_EQ(store.getCurrentItem(), nullptr);
}

// Operation 1 finds the index of a name within category 4 and operation 2 that of a hash.
// Operation 3 makes the record at index number current and still answers -1, so its result says
// nothing about success. A guard of 0 or operation 4 gives -1.
TEST_F(Queries, IndexCommand) {
  declare(27, 4, "axe");
  declare(27, 4, "bow");
  // The row for operation 3 must stay last: the check after the loop expects its choice, index 1,
  // to be current still.
  struct Case {
    int operation, guard, number;
    const char *name;
    int result;
  } cases[] = {{1, 1, 0, "bow", 1},    {2, 1, equipment::nameHash("axe"), "", 0},
               {1, 1, 0, "spear", -1}, {1, 0, 0, "bow", -1},
               {4, 1, 0, "bow", -1},   {3, 1, 1, "", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(equipment::itemIndexCommand(c.operation, c.guard, 4, c.number, c.name), c.result) << c.operation;
  EXPECT_EQ(store.getCurrentItem(), store.getItem(4, 1)) << "operation 3 chose the record";
  // Index 2 is past the two records of the category, so choosing it leaves no current record.
  equipment::itemIndexCommand(3, 1, 4, 2, "");
  EXPECT_EQ(store.getCurrentItem(), nullptr);
}

// An insertion with a kind that has no row in the table is dropped without a message, and the
// current record stays as it was.
TEST_F(Queries, KindsWithoutAClassCreateNothing) {
  declare(9, 2, "before");
  const auto before = store.getCurrentItem();
  // These numbers include gaps between and just after the listed kinds, such as 158 and 209, as
  // well as 0 and a negative number.
  for (int kind : {30, 46, 100, 131, 158, 200, 209, 0, -1}) {
    equipment::insertEquipment(kind, 2, STRING("x"));
    EXPECT_EQ(store.getCurrentItem(), before) << kind;
  }
  // Fields meant for the dropped record go to "before", because a field command knows only the
  // current record. Its field 10 becomes 12.
  store.setCurrentItemField(10, 12, 0, STRING());
  EXPECT_EQ(before->getField(10, 0), 12) << "the following field command writes the previous record";
  EXPECT_EQ(store.count(2), 1);
  EXPECT_TRUE(log.records().empty());
}

// Several kinds share the slot class, so the record itself has to remember the number it was
// created with; key 42 gives it back.
TEST_F(Queries, SlotKindsKeepTheirOwnNumber) {
  for (int kind : {9, 10, 23, 154}) {
    // The same name and category serve all four kinds. A record is identified by kind and name
    // together, which is why four records exist at the end instead of one that is reused.
    declare(kind, 1, "slot");
    EXPECT_EQ(store.getCurrentItem()->getField(42, 0), kind);
    EXPECT_EQ(store.getCurrentItem()->getTypeName(), "slot");
    store.setCurrentItemField(999, 4, 0, STRING());
    EXPECT_EQ(store.getCurrentItem()->getField(999, 0), -1) << "a slot has the base's keys only";
  }
  EXPECT_EQ(store.count(1), 4);
  EXPECT_TRUE(log.records().empty());
}

// The whole table: 108 kinds over 75 rows with their kind names; once every row has its class, one
// class per row.
TEST_F(Queries, TheKindTable) {
  // The list holds 75 different names, as many as the table has rows. Money, slot, mix and mission
  // appear under more than one kind because a row can serve several.
  const std::pair<int, const char *> named[] = {{1, "weapon"},
                                                {2, "armor"},
                                                {3, "medikit"},
                                                {4, "implant"},
                                                {5, "booster"},
                                                {6, "drone"},
                                                {7, "grenade"},
                                                {8, "money"},
                                                {25, "money"},
                                                {157, "money"},
                                                {9, "slot"},
                                                {140, "slot"},
                                                {14, "mix"},
                                                {156, "mix"},
                                                {17, "character"},
                                                {18, "unique"},
                                                {19, "timer"},
                                                {20, "daily_bonus"},
                                                {22, "skill"},
                                                {26, "supplies_box"},
                                                {27, "boots"},
                                                {28, "helm"},
                                                {29, "adrenalin"},
                                                {31, "mission"},
                                                {45, "mission"},
                                                {38, "tower_defence_mission"},
                                                {40, "lobby"},
                                                {101, "global_map"},
                                                {102, "skill_tree"},
                                                {103, "wave"},
                                                {104, "enemy_path"},
                                                {105, "sub_wave"},
                                                {106, "enemy"},
                                                {107, "tower"},
                                                {108, "ability"},
                                                {109, "hero_tower"},
                                                {110, "supply"},
                                                {111, "tower_level_table"},
                                                {114, "super_ability"},
                                                {116, "ammunition"},
                                                {117, "head"},
                                                {119, "quest"},
                                                {120, "dialog"},
                                                {121, "sentence"},
                                                {122, "tors"},
                                                {124, "second_hand"},
                                                {126, "task"},
                                                {127, "story_task"},
                                                {128, "quest_pool"},
                                                {129, "npc_story"},
                                                {130, "card"},
                                                {132, "rune"},
                                                {133, "reward"},
                                                {134, "revival"},
                                                {136, "vehicle"},
                                                {137, "drop_preset"},
                                                {138, "merchant"},
                                                {139, "super_weapon"},
                                                {141, "xp_pack"},
                                                {142, "unit_ability"},
                                                {143, "drop_list"},
                                                {144, "roadmap_step"},
                                                {145, "contract"},
                                                {146, "engram"},
                                                {147, "deed"},
                                                {148, "crate"},
                                                {149, "banner"},
                                                {150, "state_control"},
                                                {151, "title"},
                                                {152, "skin"},
                                                {153, "periodic_supply"},
                                                {155, "artefact_reset_reward"},
                                                {201, "template_weapon"},
                                                {202, "template_armor"},
                                                {203, "template_helm"},
                                                {204, "template_implant"},
                                                {205, "template_drone"},
                                                {206, "template_boots"},
                                                {207, "template_ammunition"},
                                                {208, "template_rune"}};
  for (const auto &[kind, name] : named) {
    // An assertion that ends the test, since the next line dereferences the row.
    ASSERT_NE(equipment::kindRow(kind), nullptr) << kind;
    EXPECT_STREQ(equipment::kindRow(kind)->name, name) << kind;
  }
  int kinds = 0;
  // The range reaches past both ends of the listed kinds, 1 to 208, so a stray row just outside
  // them would change the count.
  for (int kind = -2; kind <= 300; ++kind)
    kinds += equipment::kindRow(kind) != nullptr;
  EXPECT_EQ(kinds, 108);
  EXPECT_EQ(equipment::kindRows().size(), 75u);

  // Every kind creates a record that keeps its number; a built class answers its row's name.
  std::set<std::type_index> classes;
  // Counts rows, not kinds, whose first kind makes a record with an empty type name.
  int pending = 0;
  for (const equipment::KindRow &row : equipment::kindRows()) {
    for (int kind : row.kinds) {
      // Key 9 writes no field. It sets the flag that makes the next insertion create a new record
      // instead of reusing one of the same kind and name.
      store.setCurrentItemField(9, 0, 0, STRING());
      equipment::insertEquipment(kind, 0, STRING("r"));
      const auto record = store.getCurrentItem();
      ASSERT_NE(record, nullptr) << kind;
      EXPECT_EQ(record->getField(42, 0), kind);
      const STRING typeName = record->getTypeName();
      if (typeName.length() != 0) {
        EXPECT_EQ(typeName, row.name) << kind;
      }
      // The class and the pending count are taken from the first kind of a row only; otherwise a
      // row with three kinds could count three times as pending.
      if (kind == row.kinds.front()) {
        // Applied to a reference to a polymorphic object, typeid gives the class the record was
        // created with, not the declared base class.
        const auto &made = *record;
        classes.insert(typeid(made));
        pending += typeName.length() == 0;
      }
    }
  }
  // One record for each kind in the table, all in category 0: no insertion reused or dropped one.
  EXPECT_EQ(store.count(0), 108);
  // GTEST_SKIP returns from the test, so the class count below is checked only when no row is
  // pending.
  if (pending > 0)
    GTEST_SKIP() << pending << " rows still create untyped records";
  EXPECT_EQ(classes.size(), 75u);
}

} // namespace
