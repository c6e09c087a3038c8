// Weapon records and weapon templates: their keys, levels, the template layer and the two copy keys.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "equipment/copy_rule.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "equipment/weapon.h"
#include "equipment/weapon_template.h"
#include "image_table.h"
#include "support/log_capture.h"

namespace {

using equipment::BaseEquipment;
using Record = equipment::Storage::Record;

// A record of another class under the armour's kind.
class Armour : public BaseEquipment {
public:
  // The class derives straight from the record base and not from the weapon, which makes it a
  // source that key 294 must refuse.
  STRING getTypeName() const override { return STRING("armor"); }
};

// A class of the weapon family that is neither the weapon nor its template.
class TowerLike : public equipment::Weapon {};

// Every integer key a weapon answers, and the per-level ones among them.
const std::vector<int> WeaponScalars = {109, 459, 64,  23,  462, 241, 242, 243, 346, 347, 348, 24,  25,  376, 377, 28,
                                        29,  216, 30,  194, 177, 443, 458, 460, 461, 445, 497, 607, 608, 609, 610, 611,
                                        345, 429, 457, 470, 494, 504, 613, 10,  47,  464, 476, 107, 212, 465, 11};
// Key 94 is listed for reading only: its value is computed from keys 17 and 12, so the filling
// helper skips it.
const std::vector<int> WeaponLevels = {12, 13,  14, 20, 15,  16,  17,  527, 534, 535,
                                       18, 368, 21, 22, 175, 176, 193, 19,  94};
// A copy through key 219 carries these keys between templates, while key 294 leaves them alone.
const std::vector<int> OwnTemplateKeys = {271, 272, 273, 477, 478, 479, 480, 481, 482, 588};
// Single values of the layer between the weapon and its template class. The layer's rows and
// per-level lists are tested apart.
const std::vector<int> LayerScalars = {238, 427, 620, 621, 360, 385, 428, 274, 275, 276,
                                       483, 484, 324, 542, 318, 320, 386, 466, 617};

// Records are inserted through the kind table, written through the current item and compared as
// snapshots. The values helper reads a record into a map, so one comparison covers a whole copy.
class Weapons : public ::testing::Test {
protected:
  // A new record of the kind in the category; it becomes current.
  Record insert(int kind, int category, const char *name) {
    equipment::insertEquipment(kind, category, STRING(name));
    return store.getCurrentItem();
  }
  void set(int key, int v1, int v2 = 0) { store.setCurrentItemField(key, v1, v2, STRING()); }
  // Every value of the keys at levels 0 to the level count (scalars at 0).
  static std::map<std::pair<int, int>, int> values(const BaseEquipment &r, const std::vector<int> &scalars,
                                                   const std::vector<int> &levels = {}) {
    // The map is keyed by key and level, so two records with different level counts give maps of
    // different sizes and compare as unequal.
    std::map<std::pair<int, int>, int> out;
    for (int key : scalars)
      out[{key, 0}] = r.getField(key, 0);
    // The upper bound is included, as a level count of 2 stands for the three levels 0 to 2.
    for (int key : levels)
      for (int level = 0; level <= r.levelCount(); ++level)
        out[{key, level}] = r.getField(key, level);
    return out;
  }
  // Gives the current record a value of its own under every weapon key, offset by `base`.
  void fillWeapon(int base) {
    set(11, 2);
    // The level count was set just above because per-level writes are refused without it. Key 11
    // is skipped so that this loop does not resize the lists, and the other four skipped keys get
    // small numbers in the next loop.
    for (int key : WeaponScalars)
      if (key != 11 && key != 23 && key != 24 && key != 177 && key != 462)
        set(key, base + key);
    // Keys 23 and 462 take image numbers, so the value has to stay small. The bases 1000, 2000 and
    // 3000 give 1, 2 and 0, so records filled from different bases still differ here.
    for (int key : {23, 24, 177, 462})
      set(key, base % 3);
    for (int level = 0; level <= 2; ++level) {
      // The level is part of the value, so a copy that mixed up levels would show: with base 1000,
      // key 12 holds 1120, 1121 and 1122.
      for (int key : WeaponLevels)
        if (key != 94)
          set(key, level, key == 21 || key == 22 ? (base + level) % 3 : base + 10 * key + level);
    }
    store.getCurrentItem()->setField(45, 0, 0, STRING(("text " + std::to_string(base)).c_str()));
  }

  equipment::Storage store;
  test::LogCapture log{core::LOG_DEBUG};
  equipment_test::FakeImages images;
};

// The steps first read the values of an untouched weapon and then write to the same record, so the
// fresh reads have to stay in front.
TEST_F(Weapons, KeysOfAWeapon) {
  const Record w = insert(1, 3, "rifle");
  EXPECT_EQ(w->getTypeName(), "weapon");
  EXPECT_EQ(w->getStringField(44, 0), "rifle");
  // Operations in order: a set (key, v1, v2) when `write`, then the read (key, num) and its value.
  struct Step {
    const char *what;
    bool write;
    int key, v1, v2, num, value;
  } steps[] = {
      {"fresh 109", false, 109, 0, 0, 0, -1},
      {"fresh 194", false, 194, 0, 0, 0, -1},
      {"fresh 443", false, 443, 0, 0, 0, 10000},
      {"fresh 458", false, 458, 0, 0, 0, 10000},
      {"fresh 460", false, 460, 0, 0, 0, 10000},
      {"fresh 461", false, 461, 0, 0, 0, 10000},
      {"fresh 345", false, 345, 0, 0, 0, 1},
      {"fresh 23", false, 23, 0, 0, 0, -1},
      {"fresh 24", false, 24, 0, 0, 0, -1},
      {"fresh 177", false, 177, 0, 0, 0, -1},
      {"fresh 462", false, 462, 0, 0, 0, -1},
      {"fresh 30", false, 30, 0, 0, 0, 0},
      {"fresh 216", false, 216, 0, 0, 0, 0},
      {"fresh 611", false, 611, 0, 0, 0, 0},
      {"fresh 613", false, 613, 0, 0, 0, 0},
      {"345 only 1 is true", true, 345, 2, 0, 0, 0},
      {"345 = 1", true, 345, 1, 0, 0, 1},
      {"offsets are floats", true, 241, -7, 0, 0, -7},
      {"348 truncates", true, 348, 2147483647, 0, 0, 2147483647},
      {"low 16 bits", true, 607, 70000, 0, 0, 4464},
      {"sign-extended", true, 607, 65535, 0, 0, -1},
      {"an image", true, 23, 2, 0, 0, 2},
      {"past the image table", true, 23, 40, 0, 0, -1},
      {"an empty entry", true, 462, 3, 0, 0, -1},
      {"hidden 28", true, 28, 123456, 0, 0, 123456},
      {"pose", true, 30, 7, 0, 0, 7},
      {"weapon number", true, 109, 4, 0, 0, 4},
  };
  for (const Step &s : steps) {
    if (s.write)
      set(s.key, s.v1, s.v2);
    // Key 607 keeps 16 bits with a sign, so 70000 reads as 70000 - 65536 = 4464 and 65535 as -1.
    // Key 462 takes 3, an entry of the image table that is empty, and reads -1 like a number past
    // the table.
    EXPECT_EQ(w->getField(s.key, s.num), s.value) << s.what;
  }
  EXPECT_EQ(log.count("not implemeted"), 0) << "every key above is the weapon's";

  set(600, 1);
  EXPECT_TRUE(log.has("equipment::Weapon::setField_impl not implemeted set for fieldKey = 600 !", core::LOG_WARNING));
  EXPECT_EQ(w->getField(600, 0), -1);
  EXPECT_TRUE(log.has("equipment::Weapon::getField_impl not implemeted get for fieldKey = 600 !", core::LOG_WARNING));
  // Both keys start a copy when written. Reading them ends in the weapon's warning for unknown
  // keys.
  for (int key : {294, 219}) {
    EXPECT_EQ(w->getField(key, 0), -1) << "copy keys are never read";
    EXPECT_TRUE(log.has("equipment::Weapon::getField_impl not implemeted get for fieldKey = " + std::to_string(key)));
  }
}

TEST_F(Weapons, LevelsOfAWeapon) {
  const Record w = insert(1, 3, "rifle");
  set(12, 0, 5);
  // Until key 11 is written the lists are empty, so even level 0 is out of range.
  EXPECT_TRUE(log.has("equipment::Weapon::setField_implIncorrect parameters fieldKey = 12 fieldVal1 = 0"))
      << "no per-level entries before the level count";
  EXPECT_EQ(w->getField(12, 0), 0);
  set(11, 3);
  for (int key : WeaponLevels)
    for (int level = 0; level <= 3; ++level)
      EXPECT_EQ(w->getField(key, level), key == 21 || key == 22 ? -1 : 0) << key << " at " << level;
  set(12, 2, 50);
  set(17, 2, 3);
  // Computed from the current values at level 2, 3 x 50.
  EXPECT_EQ(w->getField(94, 2), 150) << "key 17 x key 12";
  set(21, 1, 2);
  set(22, 1, 40);
  EXPECT_EQ(w->getField(21, 1), 2);
  EXPECT_EQ(w->getField(22, 1), -1) << "a number that names no image";
  // Earlier steps have already logged such warnings, so the check looks for one more instead of a
  // fixed number.
  const int warnings = log.count("Incorrect parameters");
  set(535, 4, 9);
  EXPECT_EQ(log.count("Incorrect parameters"), warnings + 1) << "level 4 is past the count";
  EXPECT_EQ(w->getField(535, 4), 0);
  // The array size is one more than the level count of 3, because level 0 has an entry of its own.
  EXPECT_TRUE(log.has("equipment::Weapon::getField_impl requesting fieldKey = 535  num = 4,  out of array size = 4 !"));
  set(12, 3, 60);
  set(12, 1, 9);
  set(11, 1);
  EXPECT_EQ(w->getField(12, 1), 9) << "levels that remain keep their values";
  EXPECT_EQ(w->getField(12, 2), 0) << "dropped with the levels above 1";
  set(11, 3);
  // Level 2 held 50 and level 3 held 60 before the cut. Neither returns when the count is raised
  // again.
  EXPECT_EQ(w->getField(12, 2), 0) << "raised again: the new levels are 0";
  EXPECT_EQ(w->getField(12, 3), 0);
  EXPECT_EQ(w->getField(12, 1), 9);
  set(12, 2, 2147483647);
  set(17, 2, 3);
  // The full product is 6442450941, and taking off 2 to the power 32, which is 4294967296, leaves
  // 2147483645.
  EXPECT_EQ(w->getField(94, 2), 2147483645) << "the product wraps as a 32-bit integer";
}

// Key 294 is written on a weapon with a weapon template as the source. The weapon values arrive,
// while the name, hash, kind, category and place in the storage stay the target's.
TEST_F(Weapons, AWeaponTakesATemplatesWeaponValuesAndKeepsItsIdentity) {
  const Record tpl = insert(201, 39, "tpl");
  fillWeapon(1000);
  set(11, 2);
  set(19, 1, 77);
  set(10, 5);
  set(212, 6);
  set(318, 0);
  const Record w = insert(1, 40, "w");
  // Fills the target from another base and then raises it to level 5, so a value left uncopied
  // differs from the template's and the level count has to shrink.
  fillWeapon(2000);
  set(11, 5);
  // Name and hash are read before the copy, to be compared with what the record holds after it.
  const auto name = w->name();
  const std::int32_t hash = w->hash();
  set(294, 39, 0);
  EXPECT_EQ(values(*w, WeaponScalars, WeaponLevels), values(*tpl, WeaponScalars, WeaponLevels));
  EXPECT_EQ(w->getField(11, 0), 2) << "the template's level count";
  EXPECT_EQ(w->getStringField(45, 0), "text 1000");
  EXPECT_EQ(w->name(), name);
  EXPECT_EQ(w->hash(), hash);
  EXPECT_EQ(w->kind(), 1);
  EXPECT_EQ(w->category(), 40);
  EXPECT_EQ(w->getTypeName(), "weapon");
  EXPECT_EQ(store.getCurrentItem(), w) << "the script goes on writing to the weapon";
  EXPECT_EQ(store.getIndexByName(40, STRING("w")), 0);
  // The template had key 318 written just before, but that key belongs to the template layer, and
  // a plain weapon does not answer it.
  EXPECT_EQ(w->getField(318, 0), -1) << "no template field reaches an item";
  EXPECT_TRUE(log.has("equipment::Weapon::getField_impl not implemeted get for fieldKey = 318 !"));

  tpl->setField(109, 77, 0, STRING());
  // The copy holds values and no link to the template: 1109 is the filling's 1000 + 109, and the
  // 77 arrives only when the copy is repeated.
  EXPECT_EQ(w->getField(109, 0), 1109) << "later template changes do not reach the item";
  set(294, 39, 0);
  EXPECT_EQ(w->getField(109, 0), 77) << "copied again: the new value";
}

TEST_F(Weapons, CopiesFromNowhereOrFromAnotherClassChangeNothing) {
  // The order of the inserts fixes the indexes in category 41 that the sources below use: 0 for
  // the plate, 1 for the tower and 2 for the gun.
  store.insert<Armour>(2, 41, STRING("plate"));
  store.insert<TowerLike>(107, 41, STRING("tower"));
  insert(1, 41, "gun");
  fillWeapon(3000);
  const Record w = insert(1, 40, "w");
  fillWeapon(2000);
  const auto before = values(*w, WeaponScalars, WeaponLevels);
  struct Source {
    const char *what;
    int category, index;
    bool error;
  } sources[] = {{"category 85", 85, 0, false},        {"category -1", -1, 0, false},
                 {"index past the end", 41, 3, false}, {"negative index", 41, -1, false},
                 {"an armour", 41, 0, true},           {"a class derived from the weapon", 41, 1, true}};
  for (const Source &s : sources) {
    const int errors = log.count("type != Type::Undefined");
    set(294, s.category, s.index);
    // The whole weapon is compared with the snapshot taken before the loop, so even a partly
    // applied copy would be noticed.
    EXPECT_EQ(values(*w, WeaponScalars, WeaponLevels), before) << s.what;
    EXPECT_EQ(store.getCurrentItem(), w) << s.what;
    EXPECT_EQ(log.count("type != Type::Undefined"), errors + (s.error ? 1 : 0)) << s.what;
  }
  EXPECT_TRUE(log.has("type != Type::Undefined", core::LOG_ERROR));
  set(294, 41, 2);
  // The gun was filled from base 3000, and 3000 + 109 = 3109.
  EXPECT_EQ(w->getField(109, 0), 3109) << "another weapon is a source of the weapon's class";
  set(294, 40, 0);
  EXPECT_EQ(w->getField(109, 0), 3109) << "a copy onto itself changes nothing";
}

// A record whose copy is abandoned half-way: the record base is already taken when it throws.
class Fragile : public BaseEquipment {
public:
  Fragile() = default;
  // The copy constructor stays the default, so just the assignment throws.
  Fragile(const Fragile &) = default;
  Fragile &operator=(const Fragile &other) {
    // Runs before the throw, so the target already holds the source's record base when the copy
    // breaks off, and there is an identity to restore.
    BaseEquipment::operator=(other);
    throw std::runtime_error("copy abandoned");
  }
};

// Both copy functions must put the target's identity back when the assignment throws, and the
// exception must still reach the caller.
TEST_F(Weapons, AnAbandonedCopyStillRestoresTheIdentity) {
  store.insert<Fragile>(2, 5, STRING("source"));
  store.insert<Fragile>(3, 6, STRING("target"));
  const Record target = store.getCurrentItem();
  const std::int32_t hash = target->hash();
  // Called directly because Fragile has no keys of its own. The arguments 5 and 0 are the source's
  // category and index.
  EXPECT_THROW(equipment::copyFromTemplate(static_cast<Fragile &>(*target), 5, 0), std::runtime_error);
  EXPECT_EQ(target->name(), "target");
  EXPECT_EQ(target->hash(), hash);
  EXPECT_EQ(target->kind(), 3);
  EXPECT_EQ(target->category(), 6);
  // The current item has to survive the exception too, or later writes would go to another record.
  EXPECT_EQ(store.getCurrentItem(), target);
  // This function takes just an index and looks in the target's own category. The target is alone
  // there, and the exception shows that the assignment runs even when a record is copied onto
  // itself.
  EXPECT_THROW(equipment::copyFromParent(static_cast<Fragile &>(*target), 0), std::runtime_error)
      << "same kind needed: the source at index 0 of category 6 is the target itself";
  EXPECT_EQ(target->name(), "target");
  EXPECT_EQ(store.getCurrentItem(), target);
}

// Key 219 copies a whole weapon template from an index in the target's own category. Besides the
// weapon values it carries the template's own keys and the template layer, which key 294 leaves
// out.
TEST_F(Weapons, AWeaponTemplateAndItsCopyFromAnotherTemplate) {
  const Record a = insert(201, 39, "a");
  EXPECT_EQ(a->getTypeName(), "template_weapon");
  for (int key : OwnTemplateKeys)
    EXPECT_EQ(a->getField(key, 0), key == 588 ? 1 : 0) << key;
  EXPECT_EQ(a->getField(109, 0), -1) << "the weapon's defaults";
  EXPECT_EQ(a->getField(443, 0), 10000);
  EXPECT_EQ(a->getField(23, 0), -1);
  fillWeapon(1000);
  for (int key : OwnTemplateKeys)
    set(key, key * 2);
  EXPECT_EQ(a->getField(588, 0), 1176);
  // Keys 318 and 466 start at 1, so they get 0 here; otherwise their written values could not be
  // told from fresh ones in the copy.
  for (int key : LayerScalars)
    set(key, key == 318 || key == 466 ? 0 : 1);
  set(277, 2);
  set(278, 1, 20);
  set(315, 1, 7);
  set(222, 2, 500);

  // The second insert in category 39 gets index 1, so index 0 in the copy below is the first
  // template.
  const Record b = insert(201, 39, "b");
  set(219, 0);
  EXPECT_EQ(values(*b, WeaponScalars, WeaponLevels), values(*a, WeaponScalars, WeaponLevels));
  EXPECT_EQ(values(*b, OwnTemplateKeys), values(*a, OwnTemplateKeys));
  EXPECT_EQ(values(*b, LayerScalars), values(*a, LayerScalars));
  // The row with the id 20 is row 1, where key 315 was set to 7, so the lookup by id works on the
  // copied rows.
  EXPECT_EQ(b->getField(283, 20), 7) << "the row table came along";
  EXPECT_EQ(b->getField(222, 2), 500);
  EXPECT_EQ(b->name(), "b");
  // The hash still belongs to the target's own name and not to the source's.
  EXPECT_EQ(b->hash(), equipment::nameHash(STRING("b")));
  EXPECT_EQ(store.getCurrentItem(), b);
  EXPECT_EQ(store.getIndexByName(39, STRING("b")), 1);

  const auto before = values(*b, OwnTemplateKeys);
  // Changes the source first, so a copy made by mistake from index 0 would show up as a different
  // value under key 271.
  a->setField(271, 5, 0, STRING());
  set(219, 7);
  EXPECT_EQ(values(*b, OwnTemplateKeys), before) << "an index past the end";
  EXPECT_EQ(store.getCurrentItem(), b);
  set(219, 1);
  EXPECT_EQ(values(*b, OwnTemplateKeys), before) << "a copy of itself";
  // A plain weapon may stand in the same category. It gets index 2, and the copy from there must
  // be refused because of its class.
  insert(1, 39, "plain");
  const Record c = insert(201, 39, "c");
  set(219, 2);
  EXPECT_TRUE(log.has("childType == type", core::LOG_ERROR)) << "a weapon is not a weapon template";
  // The weapon's default shows that nothing was taken from the refused source.
  EXPECT_EQ(c->getField(109, 0), -1);
  EXPECT_EQ(store.getCurrentItem(), c);
}

TEST_F(Weapons, KeyTemplateOnATemplateTakesOnlyTheWeaponPart) {
  insert(1, 41, "gun");
  fillWeapon(3000);
  const Record t = insert(201, 39, "t");
  set(271, 9);
  set(427, 4);
  set(294, 41, 0);
  // The value comes from a plain weapon filled from base 3000, so here key 294 works from a weapon
  // to a template, the reverse of the direction used for items.
  EXPECT_EQ(t->getField(109, 0), 3109);
  EXPECT_EQ(t->getField(271, 0), 9) << "own fields stay";
  EXPECT_EQ(t->getField(427, 0), 4) << "the template layer stays";
  EXPECT_EQ(t->kind(), 201);
  EXPECT_EQ(t->getTypeName(), "template_weapon");
}

TEST_F(Weapons, KeysNobodyTakesEndInTheWeaponsWarning) {
  const Record t = insert(201, 39, "t");
  set(221, 1);
  // A weapon template hands on a key it does not take, down to the weapon, so the warning carries
  // the weapon's class name and not the template's.
  EXPECT_TRUE(log.has("equipment::Weapon::setField_impl not implemeted set for fieldKey = 221 !", core::LOG_WARNING));
  EXPECT_EQ(t->getField(219, 0), -1);
  EXPECT_TRUE(log.has("equipment::Weapon::getField_impl not implemeted get for fieldKey = 219 !"));

  set(9, 0);
  // Key 9 sets a flag for the next insert and leaves the current record as it was.
  EXPECT_EQ(store.getCurrentItem(), t) << "key 9 touches no record";
  insert(201, 39, "t");
  // The name is already in the category, and the flag lets this one insert add a second record
  // under it.
  EXPECT_EQ(store.count(39), 2) << "one more record of the name";
  insert(201, 39, "t");
  EXPECT_EQ(store.count(39), 2) << "the flag is spent";
}

// One record goes through the steps in order, so the rows, ids and flags set early are what later
// steps read. A new step has to fit the state left by the one before it.
TEST_F(Weapons, TheTemplateLayer) {
  const Record t = insert(201, 39, "t");
  struct Step {
    const char *what;
    bool write;
    // The meaning of num depends on the key: an index for the lists, a row's id for 283 to 287,
    // and for 258 the image at 0 and the direction at 1.
    int key, v1, v2, num, value;
  } steps[] = {
      {"fresh 318", false, 318, 0, 0, 0, 1},
      {"fresh 466", false, 466, 0, 0, 0, 1},
      {"fresh 320", false, 320, 0, 0, 0, 0},
      {"fresh 620", false, 620, 0, 0, 0, -1},
      {"fresh 621", false, 621, 0, 0, 0, 0},
      {"fresh 258 image", false, 258, 0, 0, 0, -1},
      {"fresh 258 direction", false, 258, 0, 0, 1, 0},
      {"fresh 277", false, 277, 0, 0, 0, 0},
      {"fresh 369", false, 369, 0, 0, 0, 0},
      {"fresh 371", false, 371, 0, 0, 0, 0},
      {"fresh 288", false, 288, 0, 0, 0, 0},
      {"no rows: by id", false, 283, 0, 0, 5, 0},
      {"no rows: flag by id", false, 287, 0, 0, 5, 0},
      {"a byte", true, 274, 300, 0, 0, 44},
      {"a flag: only 1", true, 318, 2, 0, 0, 0},
      {"a flag", true, 318, 1, 0, 0, 1},
      {"hidden 621", true, 621, -5, 0, 0, -5},
      {"picture", true, 258, 2, 5, 0, 2},
      {"picture direction", false, 258, 0, 0, 1, 5},
      {"direction not below the count", true, 258, 2, 8, 1, 5},
      {"default picture", true, 258, -1, 0, 0, -1},
      {"level count 3", true, 11, 3, 0, 0, 3},
      {"220 entry 3", false, 220, 0, 0, 3, 0},
      {"222", true, 222, 2, 500, 2, 500},
      {"223 entry 3", true, 223, 3, -4, 3, -4},
      {"224 entry 3", false, 224, 0, 0, 3, 0},
      {"222 entry 1", true, 222, 1, 33, 1, 33},
      {"cut to 1", true, 11, 1, 0, 0, 1},
      {"222 entry 1 stays", false, 222, 0, 0, 1, 33},
      {"222 entry 2 gone", false, 222, 0, 0, 2, 0},
      {"rows", true, 277, 3, 0, 0, 3},
      {"279 only 1", true, 279, 0, 5, 0, 0},
      {"id 10", true, 278, 0, 10, 0, 10},
      {"id 20", true, 278, 1, 20, 1, 20},
      {"id 30", true, 278, 2, 30, 2, 30},
      {"315 row 0", true, 315, 0, 4, 0, 4},
      {"315 row 1", true, 315, 1, 7, 1, 7},
      {"by id 20", false, 283, 0, 0, 20, 7},
      {"by id 99: row 0", false, 283, 0, 0, 99, 4},
      {"313 by id", true, 313, 2, 8, 0, 0},
      {"284 by id 30", false, 284, 0, 0, 30, 8},
      {"314 by id", true, 314, 1, 6, 0, 0},
      {"285 by id 20", false, 285, 0, 0, 20, 6},
      {"279 by id", true, 279, 2, 1, 0, 0},
      {"286 by id 30", false, 286, 0, 0, 30, 1},
      {"589 byte", true, 589, 1, 257, 1, 1},
      {"row 2's 316", true, 316, 2, 9, 2, 9},
      {"no flag 280 yet", false, 288, 0, 0, 0, 0},
      {"flag 280 row 2", true, 280, 2, 1, 2, 1},
      {"288 follows", false, 288, 0, 0, 0, 1},
      {"287 by id 30", false, 287, 0, 0, 30, 1},
      {"flag 280 cleared", true, 280, 2, 0, 0, 0},
      {"288 again 0", false, 288, 0, 0, 0, 0},
      {"row 2 dropped", true, 277, 2, 0, 0, 2},
      {"rows back to 3", true, 277, 3, 0, 0, 3},
      {"row 2's id is 0", false, 278, 0, 0, 2, 0},
      {"row 2's 316 is 0", false, 316, 0, 0, 2, 0},
      {"row 2's 313 is 0", false, 313, 0, 0, 2, 0},
      {"lists B, C, D", true, 371, 2, 0, 0, 2},
      {"list A stays", false, 369, 0, 0, 0, 0},
      {"374 hidden", true, 374, 1, 99, 1, 99},
      {"373 entry 1", true, 373, 1, 3, 1, 3},
      {"372 entry 1", false, 372, 0, 0, 1, 0},
      {"list A", true, 369, 1, 0, 0, 1},
      {"370 entry 0", true, 370, 0, 11, 0, 11},
  };
  for (const Step &s : steps) {
    if (s.write)
      set(s.key, s.v1, s.v2);
    // With ids 10, 20 and 30 and the 315 values 4 and 7 in rows 0 and 1, key 283 gives 7 for id
    // 20. No row has id 99, so that lookup falls back to row 0 and gives 4. Steps that write a row
    // and then read index 0 depend on the next step to show the written value by id.
    EXPECT_EQ(t->getField(s.key, s.num), s.value) << s.what;
  }
  EXPECT_EQ(log.count("not implemeted"), 0) << "every key above is the layer's";
}

TEST_F(Weapons, TheTemplateLayerGuardsItsIndexesAndSizes) {
  const Record t = insert(201, 39, "t");
  set(277, 2);
  set(278, 5, 1);
  EXPECT_TRUE(log.has(
      "equipment::BaseTemplate::setField_implIncorrect parameters fieldKey = 278 fieldVal1 = 5,  fieldVal2 = 1"));
  // Two rows allow the indexes 0 and 1, so index 2 reads as 0 and logs the size.
  EXPECT_EQ(t->getField(278, 2), 0);
  EXPECT_TRUE(
      log.has("equipment::BaseTemplate::getField_impl requesting fieldKey = 278  num = 2,  out of array size = 2 !"));
  set(222, 0, 1);
  // Key 222 is sized by the weapon's level count and not by the row count, so the two rows made
  // above do not help.
  EXPECT_EQ(t->getField(222, 0), 0) << "no levels before the level count";
  for (int key : {277, 369, 371})
    for (int size : {-1, 65537}) {
      set(key, size);
      // Key 277 keeps the 2 set earlier, and the two list sizes stay at 0.
      EXPECT_EQ(t->getField(key, 0), key == 277 ? 2 : 0) << key << " refused " << size;
    }
  set(371, 65536);
  EXPECT_EQ(t->getField(371, 0), 65536) << "the largest size";
  set(374, 65535, 3);
  // The last index for a size of 65536, which shows that the entries really exist at the limit.
  EXPECT_EQ(t->getField(374, 65535), 3);
}

} // namespace
