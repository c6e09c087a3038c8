// Built-ins that read and write sprite-kind parameters by key.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "script/builtin_names.h"
#include "script/script.h"
#include "vid/least_image.h"
#include "vid/unit_rpg_parameters.h"
#include "vid/weapon_record.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {
namespace {

namespace id = script::builtin;

// Sets up image kinds 1, 2 and 5 and drives the parameter built-ins as a script would, through the
// operand stack. A write pushes kind, key and value; a read pushes kind and key, runs the built-in
// and drains the stack, so a test sees every value left behind and not just the top one. Results
// are then compared with the image's fields, its sprites and the log. Kind 1 is `first`, which
// starts with the fixture's own weapon record so that weapon keys have something to write to.
class VidBuiltins : public CollectorTest {
protected:
  VidBuiltins() {
    first = vid(1);
    first->weapon = &weapon;
    vid(2);
    vid(5);
  }
  SCRIPT &script() { return *map.script; }
  int stackSize() { return script().operandStack().size(); }
  void setVid(int number, int key, int value) {
    script().pushInt(number);
    script().pushInt(key);
    script().pushInt(value);
    map.ExecFunc(id::SetVid);
  }
  // The pushed values of one GetVid (none for an unknown key).
  std::vector<int> getVid(int number, int key, std::vector<int> below = {}) {
    for (int v : below)
      script().pushInt(v);
    script().pushInt(number);
    script().pushInt(key);
    map.ExecFunc(id::GetVid);
    std::vector<int> out(static_cast<std::size_t>(stackSize()));
    // The last value pushed is popped first, so filling from the back restores push order. Testing
    // before the decrement also handles an empty stack, where the unsigned index cannot go below
    // zero.
    for (std::size_t i = out.size(); i-- > 0;)
      out[i] = script().popInt();
    return out;
  }

  WeaponRecord weapon;
  VID *first = nullptr;
};

// One round trip: write `value` under setKey, read getKey, expect one number. The keys may differ,
// to show that two of them share storage. A negative setKey skips the write and reads the starting
// value.
struct KeyCase {
  const char *name;
  int setKey;
  int value;
  int getKey;
  int expected;
};

class VidKeys : public VidBuiltins, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(VidKeys, SetThenGet) {
  const KeyCase &c = GetParam();
  // A known base of 10 for the percent rows: growing by 50 gives 10 + 5 = 15, which keys 58 and
  // 149 must both read back.
  first->defaultAnimTime = 10;
  std::fill(std::begin(first->animTime), std::end(first->animTime), 10);
  if (c.setKey >= 0)
    setVid(1, c.setKey, c.value);
  EXPECT_EQ(getVid(1, c.getKey), std::vector<int>{c.expected});
  EXPECT_FALSE(log.has("Invalid SetVid")) << log.text();
  EXPECT_FALSE(log.has("Unknown GetVid")) << log.text();
}

// Rows read as set key, value, get key, expected. Key 1018 takes thousandths and 123 whole units,
// so 2500 comes back as 2 and 3 as 3000. Narrow fields keep only the low bits: 300 reads back as
// 300 - 256 = 44, and 70000 as 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(
    Table, VidKeys,
    ::testing::Values(
        KeyCase{"Valid", -1, 0, 0, 1}, KeyCase{"ValidToo", -1, 0, 245, 1},
        KeyCase{"UnlimitedRange", 48, 999999, 48, 999999}, KeyCase{"UnlimitedRangeSecond", 48, 999999, 148, 999999},
        KeyCase{"RangeInThousandths", 132, 2500, 148, 2500}, KeyCase{"ThousandthsReadWhole", 1018, 2500, 123, 2},
        KeyCase{"WholeReadInThousandths", 123, 3, 1018, 3000}, KeyCase{"FiftiethsOfThousandths", 326, 50000, 326, 50},
        KeyCase{"WeaponFloatInThousandths", 324, 3000, 324, 3}, KeyCase{"WeaponInt", 1005, 77, 1005, 77},
        KeyCase{"WeaponFlagLowBit", 152, 3, 152, 1}, KeyCase{"PerMillion", 428, 1500000, 428, 1500000},
        KeyCase{"PerMillionUnlimited", 429, 999999, 429, 999999}, KeyCase{"TableGrowsByPercent", 150, 50, 58, 15},
        KeyCase{"TableEntriesGrowToo", 150, 50, 149, 15}, KeyCase{"TableBaseSetsAll", 58, 40, 149, 40},
        KeyCase{"BitSetWithoutValue", 1013, 0, 1013, 8192}, KeyCase{"ClearBitInverted", 140, 0, 140, 0},
        KeyCase{"OptionBit", 57, 1, 57, 1}, KeyCase{"SecondWordBit", 1032, 1, 1032, 1},
        KeyCase{"RolePlayingFactor", 2028, 25, 2028, 25}, KeyCase{"RolePlayingFactorNegative", 2028, -40, 2028, -40},
        KeyCase{"RolePlayingType", 2002, 0, 2000, 2}, KeyCase{"RolePlayingTypeTest", 2003, 0, 2003, 1},
        KeyCase{"RolePlayingByteCut", 2022, 300, 2022, 44}, KeyCase{"ChildSlotInt", 95, -9, 95, -9},
        KeyCase{"ChildSlotFloat", 265, 12, 265, 12}, KeyCase{"ChildParameter", 293, 6, 293, 6},
        KeyCase{"ColourOffsetOfArmy5", 1015, 0x01020304, 1015, Gamma(0x01020304).pack()},
        KeyCase{"CollisionMask", 54, 0x30, 54, 0x30}, KeyCase{"ShortCut", 1034, 70000, 1034, 4464}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// Kind and key fail differently: a missing kind still gives the script a 0, while an unknown key
// leaves it no value at all.
TEST_F(VidBuiltins, InvalidKindsAndUnknownKeys) {
  EXPECT_EQ(getVid(99, 0), std::vector<int>{0});
  EXPECT_FALSE(log.has("Invalid nVid")) << "key 0 asks quietly";
  EXPECT_EQ(getVid(99, 1), std::vector<int>{0});
  EXPECT_TRUE(log.has("Script: Invalid nVid for GetVid 99", core::LOG_DEBUG));
  setVid(99, 1, 5);
  EXPECT_TRUE(log.has("Script: Invalid nVid for SetVid 99", core::LOG_DEBUG));

  EXPECT_EQ(getVid(1, 5), std::vector<int>{}) << "an unknown key pushes nothing";
  EXPECT_TRUE(log.has("Unknown GetVid type: 5", core::LOG_ERROR));
  setVid(1, 5, 1);
  EXPECT_TRUE(log.has("Invalid SetVid type 5", core::LOG_ERROR));
  setVid(1, 2010, 1);
  EXPECT_TRUE(log.has("Invalid SetVid type 2010", core::LOG_ERROR)) << "read-only keys are unknown to SetVid";
}

// Key 2012 writes what key 2010 reads at index 2. The index is pushed first and so lies under the
// kind and key. Index 0 still holds 100, and an index past the end or below zero reads as 0.
TEST_F(VidBuiltins, RolePlayingArrayIndexIsBounded) {
  setVid(1, 2012, 70);
  EXPECT_EQ(getVid(1, 2010, {2}), std::vector<int>{70});
  EXPECT_EQ(getVid(1, 2010, {0}), std::vector<int>{100});
  EXPECT_EQ(getVid(1, 2010, {5}), std::vector<int>{0});
  EXPECT_EQ(getVid(1, 2010, {-1}), std::vector<int>{0});
  EXPECT_EQ(getVid(1, 2010, {INT_MIN}), std::vector<int>{0});
}

// A slot holds both a signed number and a resolved pointer: -5 is kept as written, while the
// pointer and the value read back use 5. Key 60 is slot 0 and key 61 slot 1.
TEST_F(VidBuiltins, ChildSlots) {
  setVid(1, 60, -5);
  EXPECT_EQ(first->childVid[0], -5);
  EXPECT_EQ(first->child[0], map.vids[5]);
  EXPECT_EQ(getVid(1, 60), std::vector<int>{5});
  map.vids[2]->options |= imageBit(ImageOption::AnimatesParent);
  setVid(1, 76, 2);
  EXPECT_TRUE(first->optionBit(ImageOption::FallsFirstGravity)) << "a child with option bit 7 sets option bit 1";
  setVid(1, 60, 0);
  EXPECT_EQ(first->child[0], nullptr);
  EXPECT_EQ(getVid(1, 60), std::vector<int>{0});

  // INT_MIN is the edge case for dropping the sign, since its negation does not fit an int; 44 is
  // refused with either sign.
  const int refused[] = {INT_MIN, 44, -44};
  for (int v : refused) {
    setVid(1, 61, v);
    EXPECT_TRUE(log.has("Invalid SetVid child " + std::to_string(v), core::LOG_ERROR)) << v;
    EXPECT_EQ(first->child[1], nullptr);
  }
}

// Builds the chain 1 to 2 to 5, so linking 5 back to 1 would make a ring. Health writes follow
// these links, and a ring would give that walk no end of its own.
TEST_F(VidBuiltins, LinksThatCloseACycleAreRefused) {
  setVid(1, 59, 2);
  EXPECT_EQ(first->linkVid, map.vids[2]);
  EXPECT_EQ(getVid(1, 59), std::vector<int>{2});
  setVid(2, 59, 5);
  setVid(5, 59, 1);
  EXPECT_TRUE(log.has("Invalid SetVid link 1", core::LOG_ERROR));
  EXPECT_EQ(map.vids[5]->linkVid, nullptr) << "nothing changes";
  setVid(5, 59, 5);
  EXPECT_TRUE(log.has("Invalid SetVid link 5", core::LOG_ERROR)) << "a link to itself is a cycle too";
  // A refused cycle changes nothing, but a number without an image clears the link: kind 1 pointed
  // to 2 and now reads 0.
  setVid(1, 59, 99);
  EXPECT_EQ(getVid(1, 59), std::vector<int>{0}) << "an invalid number links to no image";
}

TEST_F(VidBuiltins, HealthKeysReachSpritesAndLinks) {
  ProbeSprite *a = sprite(first, 100, 100);
  ProbeSprite *b = sprite(first, 200, 100);
  first->SetBaseHealth(100);
  // The healths are set after the base, giving ratios of 0.5 and 1; doubling the base to 200 must
  // yield 100 and 200.
  a->health = 50.0f;
  b->health = 100.0f;
  setVid(1, 1, 200);
  EXPECT_FLOAT_EQ(a->health, 100.0f) << "rescaled in proportion";
  EXPECT_FLOAT_EQ(b->health, 200.0f);
  EXPECT_EQ(getVid(1, 1), std::vector<int>{200});
  setVid(1, 1029, 0);
  EXPECT_FLOAT_EQ(a->health, 1.0f) << "every sprite gets max(1, v)";
  EXPECT_FLOAT_EQ(b->health, 1.0f);

  VID *second = map.vids[2];
  first->SetBaseHealth(100);
  second->SetBaseHealth(100);
  first->linkVid = second;
  setVid(1, 39, 300);
  EXPECT_EQ(first->armyMaxHealth[1], 300);
  EXPECT_EQ(second->armyMaxHealth[1], 300) << "the link chain follows";
  setVid(1, 43, 50);
  EXPECT_EQ(getVid(1, 39), std::vector<int>{50});
}

TEST_F(VidBuiltins, RangeKeyReachesSpritesWithExtensionData) {
  ProbeSprite *a = sprite(first, 100, 100);
  ProbeSprite *b = sprite(first, 200, 100);
  // Called for its side effect: only `a` gets an extension block. The range is in thousandths, so
  // 3000 becomes a speed of 3.0.
  a->GetExtData();
  setVid(1, 48, 3000);
  EXPECT_FLOAT_EQ(a->extData->speed, 3.0f);
  EXPECT_EQ(b->extData, nullptr) << "no extension block is made for it";
  setVid(1, 132, 5000);
  EXPECT_FLOAT_EQ(a->extData->speed, 3.0f) << "key 132 leaves the sprites alone";
}

TEST_F(VidBuiltins, ExchangeSwapsTheTableEntries) {
  VID *second = map.vids[2];
  setVid(1, 52, 2);
  EXPECT_EQ(map.vids[1], second);
  EXPECT_EQ(map.vids[2], first);
  // Slot 1 now holds `second`, while `first` still points to the image that moved to slot 2; the
  // refused swap must leave that arrangement.
  setVid(1, 52, 40);
  EXPECT_TRUE(log.has("Invalid SetVid exchangevid 40", core::LOG_ERROR));
  EXPECT_EQ(map.vids[1], second);
}

TEST_F(VidBuiltins, CloneMirrorTakesTheSourcesClass) {
  auto *source = new LeastImage<VID::TYPE_SOFTWARE>();
  source->nVid = 3;
  source->noDir = 8;
  map.vids[3] = source;
  setVid(1, 136, 3);
  // Read again from the table, since the write puts another object in slot 1 and `first` no longer
  // stands for it.
  VID *clone = map.vids[1];
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->getType(), VID::TYPE_SOFTWARE) << "replaced by an image of the source's class";
  EXPECT_EQ(clone->nVid, 1);
  EXPECT_EQ(clone->noDir, 8);
  EXPECT_TRUE(clone->optionBit(ImageOption::Bounces));
  EXPECT_EQ(clone->mirrorSource, 3);

  setVid(2, 136, 41);
  EXPECT_TRUE(log.has("Invalid SetVid cloneMirrorFrom - 41", core::LOG_ERROR));
  EXPECT_FALSE(map.vids[2]->optionBit(ImageOption::Bounces));
}

TEST_F(VidBuiltins, WeaponNumberStaysInTheTable) {
  WeaponRecord table[2];
  table[1].burstSize = 9;
  map.weapons = table;
  map.weaponCount = 2;
  // Entry 1 becomes the kind's weapon, seen through key 55 as its burst size 9. With two entries,
  // 2 is the first number past the end.
  setVid(1, 151, 1);
  EXPECT_EQ(getVid(1, 55), std::vector<int>{9});
  setVid(1, 151, 2);
  setVid(1, 151, -1);
  EXPECT_EQ(getVid(1, 151), std::vector<int>{1}) << "out-of-range numbers change nothing";
  // The table is local to this test, so the pointers to it are reset before it goes out of scope
  // and the fixture is torn down.
  first->weapon = &weapon;
  map.weapons = nullptr;
  map.weaponCount = 0;
}

// An image with a file behind it that counts its releases.
class FileBackedVid : public VID {
public:
  bool hasFileName() const override { return true; }
  void releaseData() override { ++releases; }
  int releases = 0;
};

TEST_F(VidBuiltins, UnloadReleasesWhatCanBeReloaded) {
  auto *image = new FileBackedVid();
  image->nVid = 7;
  delete map.vids[7];
  map.vids[7] = image;
  // The count must be at least 8 for index 7 to lie within it.
  map.vidCount = std::max(map.vidCount, 8);
  const auto unload = [&](int number) {
    script().pushInt(number);
    map.ExecFunc(id::UnloadVidImages);
  };
  image->lastUse = 0;
  unload(7);
  EXPECT_EQ(image->releases, 1) << "data unused since the current tick is released now";
  image->options2 |= imageBit(ImageOption2::KeepsData);
  unload(7);
  EXPECT_EQ(image->releases, 1) << "an image kept resident is not released";
  unload(1);
  EXPECT_EQ(stackSize(), 0);
  unload(9999);
  EXPECT_TRUE(log.has("for UnloadVidImages")) << log.text();
  EXPECT_EQ(stackSize(), 0);
}

} // namespace
} // namespace world_test
