// UNIT's construction, value slots, parameter text, life steal and the end of a unit.
#include "world/unit/unit_fixture.h"

namespace world_test {
namespace {

// Checks the data a unit carries from construction to deletion: values taken from its image,
// setters with their limits and special values, numbers read from parameter text, references to
// other sprites, and life steal. Image fields are set before the unit is made wherever
// construction reads them. The fixture owns the units and deletes them at the end, so a test that
// deletes one itself must first take it off the fixture's list.
TEST_F(UnitTest, ConstructionTakesTheKindValues) {
  VID *kind = unitKind(5);
  kind->weapon->reference = 30;
  kind->armorValue = 7;
  kind->subKind = 5;
  UNIT *u = unit(kind, 100.0f, 100.0f);
  EXPECT_EQ(u->ammunition, 30 * 64);
  EXPECT_FLOAT_EQ(u->GetArmor(), 7.0f);
  EXPECT_EQ(u->GetCollisionClass(), 5);
  EXPECT_EQ(u->unitFlags, UNIT::UF_PATH_FINDING);
  EXPECT_EQ(u->GetUnitNumber(), -1);
  EXPECT_EQ(u->lastDamageKind, -1);
  ASSERT_NE(u->pathFinder, nullptr);
  EXPECT_FALSE(u->pathFinder->isActive());
  EXPECT_EQ(u->ability, nullptr);
}

// The unit's own image offers 3, but the armed link image takes precedence, so the unit starts
// with the unlimited amount in sixty-fourths.
TEST_F(UnitTest, AmmunitionComesFromTheArmedLinkImage) {
  VID *kind = unitKind(5);
  kind->weapon->reference = 3;
  VID *gun = still(6);
  gun->weapon = weapon();
  gun->weapon->reference = UNIT::UnlimitedAmmo;
  gun->child[8] = still(7);
  gun->weaponNo = 1;
  kind->linkVid = gun;
  EXPECT_EQ(unit(kind, 10.0f, 10.0f)->ammunition, UNIT::UnlimitedAmmo * 64);
}

TEST_F(UnitTest, InvulnerableFlagNeedsAnAbility) {
  UNIT *u = unit(unitKind(5), 10.0f, 10.0f);
  u->SetInvulnerable(1);
  EXPECT_TRUE(u->unitFlags & UNIT::UF_INVULNERABLE);
  // A new unit has no ability, and the flag alone does not make it invulnerable.
  EXPECT_FALSE(u->IsInvulnerable());
  u->SetInvulnerable(0);
  EXPECT_FALSE(u->unitFlags & UNIT::UF_INVULNERABLE);
}

// The first call draws a delay between half the argument and the whole of it, and the unit keeps
// that draw. The later call with 40 therefore still returns the first value, although it lies far
// outside 20 to 40. Twenty units are tried because the draw is random.
TEST_F(UnitTest, RandomizedDelayIsDrawnOnceWithinTheUpperHalf) {
  VID *kind = unitKind(5);
  for (int i = 0; i < 20; ++i) {
    UNIT *u = unit(kind, 10.0f, 10.0f);
    const std::uint32_t first = u->GetRandomizedDelay(1000);
    EXPECT_GE(first, 500u);
    EXPECT_LE(first, 1000u);
    EXPECT_EQ(u->GetRandomizedDelay(1000), first);
    EXPECT_EQ(u->GetRandomizedDelay(40), first);
  }
}

TEST_F(UnitTest, ArmorAndMaximumHealthSlots) {
  VID *kind = unitKind(5);
  kind->armyMaxHealth[0] = 80;
  UNIT *u = unit(kind, 10.0f, 10.0f);
  u->SetArmor(-3.0f);
  EXPECT_FLOAT_EQ(u->GetArmor(), 0.0f);
  u->SetArmor(2.5f);
  EXPECT_FLOAT_EQ(u->GetArmor(), 2.5f);
  // Zero is a real maximum here; it does not fall back to the image's value.
  u->SetMaxHealth(0);
  EXPECT_FLOAT_EQ(u->GetMaxHealth(), 0.0f);
  u->SetMaxHealth(150);
  EXPECT_FLOAT_EQ(u->GetMaxHealth(), 150.0f);
  // A negative value removes the unit's own maximum, and the image's 80 for army 0 applies again.
  u->SetMaxHealth(-1);
  EXPECT_FLOAT_EQ(u->GetMaxHealth(), 80.0f);
}

TEST_F(UnitTest, CooldownLastsFourHundredMilliseconds) {
  UNIT *u = unit(unitKind(5), 10.0f, 10.0f);
  EXPECT_TRUE(u->IsCooldownOver());
  u->StartCooldown();
  // The limit itself still belongs to the cooldown: at 400 ms it runs, at 401 it is over.
  MAP::gameClock += 400;
  EXPECT_FALSE(u->IsCooldownOver());
  MAP::gameClock += 1;
  EXPECT_TRUE(u->IsCooldownOver());
}

struct ParameterCase {
  const char *name;
  const char *text;
  int number;
  const char *tag;
};

class UnitParameters : public UnitTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(UnitParameters, LeadingNumberBecomesTheUnitNumber) {
  UNIT *u = unit(unitKind(5), 10.0f, 10.0f);
  u->SetParameters(GetParam().text);
  EXPECT_EQ(u->GetUnitNumber(), GetParam().number);
  EXPECT_STREQ(u->getTagText().c_str(), GetParam().tag);
}

// A small n followed by digits gives the number, at most three digits long, so n1234 yields 123
// and leaves the 4 in the tag. Tabs, line ends and spaces after the number are dropped. Without a
// digit after the n, or with a capital N, the whole text stays as the tag and the number stays -1.
INSTANTIATE_TEST_SUITE_P(Texts, UnitParameters,
                         ::testing::Values(ParameterCase{"NumberAndWord", "n12 fast", 12, "fast"},
                                           ParameterCase{"FourDigitsTakeThree", "n1234 x", 123, "4 x"},
                                           ParameterCase{"LineEndsDropped", "n7\t\r\n slow", 7, "slow"},
                                           ParameterCase{"NumberOnly", "n0", 0, ""},
                                           ParameterCase{"NoDigits", "next", -1, "next"},
                                           ParameterCase{"CapitalLetter", "N12 fast", -1, "N12 fast"},
                                           ParameterCase{"Plain", "fast", -1, "fast"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnitTest, BuiltTerrainKindsTakeNoUnitNumber) {
  VidSpec spec;
  spec.state |= imageBit(ImageState::BuiltTerrain);
  VID *kind = unitKind(5, spec);
  // Built terrain outside the cell lists is the exempt kind; the same text gives any ordinary unit
  // the number 12.
  kind->options &= ~imageBit(ImageOption::InCellLists);
  UNIT *u = unit(kind, 10.0f, 10.0f);
  u->SetParameters("n12 fast");
  EXPECT_EQ(u->GetUnitNumber(), -1);
}

TEST_F(UnitTest, KeptTargetHoldsOneReference) {
  UNIT *u = unit(unitKind(5), 10.0f, 10.0f);
  Mover *escort = make(still(6), 50.0f, 50.0f);
  const int held = escort->noRef;
  u->SetTarget(escort);
  // Setting the same target again must not add a second reference, because clearing the target
  // gives back just one.
  u->SetTarget(escort);
  EXPECT_EQ(escort->noRef, held + 1);
  // The unit lets go of the escort before the test deletes it, so no pointer to a dead sprite is
  // left behind.
  u->SetTarget(nullptr);
  EXPECT_EQ(escort->noRef, held);
  delete escort;
}

TEST_F(UnitTest, ConversionNeedsAnImageAndTheChance) {
  UNIT *u = unit(unitKind(5), 10.0f, 10.0f);
  // The chance is set first, so the refusal on the next line is due to the missing image alone.
  u->conversionChance = 999;
  EXPECT_FALSE(u->CanConvert(nullptr));
  u->conversionVid = 9;
  EXPECT_TRUE(u->CanConvert(nullptr));
}

TEST_F(UnitTest, LifeStealHealsTheOwnerUpToItsMaximum) {
  VID *kind = unitKind(5);
  kind->armyMaxHealth[0] = 100;
  UNIT *owner = unit(kind, 10.0f, 10.0f);
  UNIT *victim = unit(kind, 40.0f, 10.0f);
  UNIT *shot = unit(kind, 20.0f, 10.0f);
  owner->health = 50.0f;
  shot->rpgParameters = std::make_shared<UnitRPGParameters>();
  shot->rpgParameters->sourceValueA = 30.0f;
  // The shot carries the parameters, but their holder names the owner, so the healing goes past
  // the shot to the unit behind it.
  shot->rpgParameters->holder = owner->getWeakHolder();
  const HitInfo hit{shot};
  // A hit that deals no damage heals nothing. The next two add 30 each: 50 becomes 80, and 110 is
  // cut to the maximum of 100.
  victim->OnDamageDealt(0.0f, &hit);
  EXPECT_FLOAT_EQ(owner->health, 50.0f);
  victim->OnDamageDealt(1.0f, &hit);
  EXPECT_FLOAT_EQ(owner->health, 80.0f);
  victim->OnDamageDealt(1.0f, &hit);
  EXPECT_FLOAT_EQ(owner->health, 100.0f);
}

TEST_F(UnitTest, CountedUnitLeavesItsArmyCount) {
  VID *kind = unitKind(5);
  UNIT *u = unit(kind, 10.0f, 10.0f);
  u->unitFlags |= UNIT::UF_ARMY_COUNTED;
  // Army 0 is counted in slot 4. The flag and count are set by hand, so the deletion must bring 2
  // down to 1.
  kind->armyCount[4] = 2;
  // Without this the fixture would delete the unit a second time.
  std::erase(units, u);
  delete u;
  EXPECT_EQ(kind->armyCount[4], 1);
}

} // namespace
} // namespace world_test
