// Unit damage: stepping aside, network corrections, and how a replica reports its hits to its owner.
#include "multiplayer/net_sprite_collector.h"
#include "world/unit/unit_rules_fixture.h"

namespace unit_test {
namespace {

// Hits units through ACT_DAMAGE or Damage and checks what follows on this machine and what is
// queued for another. A local unit loses health, may step aside and may have the amount corrected
// by the level script. A unit flagged F_NET_CREATED is a replica: its hits are collected as
// pending damages addressed to the owner given to registerSprite. Flags, settings, options and
// script must be in place before the hit, because the outcome is decided during that call.
class UnitDamage : public UnitWorld {
protected:
  UnitDamage() {
    unitImage = image(10);
    unitImage->speed = 0.1f;
  }
  VID *unitImage = nullptr;
};

TEST_F(UnitDamage, TheFirstHitTeachesStepsAsideAndTheSecondMoves) {
  TestUnit *u = make(unitImage, 500.0f, 500.0f);
  // Bit 2 permits stepping aside; the first hit then sets bit 1, value 2, and the second hit finds
  // it set and picks a goal.
  u->paramValue = 1 << 2;
  u->Action(ACT_DAMAGE, 5, -1, 0);
  EXPECT_EQ(u->paramValue & 2, 2);
  EXPECT_EQ(u->goal, nullptr) << "the first hit only teaches";
  // Back to the first animation, so that whatever the first hit started has no say in the second.
  u->animation = 0;
  u->Action(ACT_DAMAGE, 5, -1, 0);
  ASSERT_TRUE(u->goal);
  EXPECT_NEAR(u->GetDistanceTo(u->goal->position.x, u->goal->position.y), 64.0f, 20.0f);
  // Both hits count in full, whether or not the unit moves: 100 - 5 - 5.
  EXPECT_FLOAT_EQ(u->health, 90.0f);
}

TEST_F(UnitDamage, ALocalHitIsTimedAndCorrectedForTheNetwork) {
  TestUnit *u = make(unitImage, 500.0f, 500.0f);
  // The correction is set up with both this map flag and the image option below.
  map.netDamageFlag = true;
  unitImage->options2 |= imageBit(ImageOption2::NetDamageCorrection);
  // The level script halves the hit (it sees and answers thousandths).
  scriptasm::Assembler as;
  as.function("multiplayer_net_damage_CORRECTION", {"damaged", "amount", "dealer"});
  as.slotOp(36, "amount").pushInt(2).op(6).ret();
  const scriptasm::Bytes bytes = as.bytes();
  ASSERT_TRUE(as.error().empty()) << as.error();
  ASSERT_TRUE(
      map.script->Load(STRING(folder.write("level.lgd", std::string(bytes.begin(), bytes.end())).string().c_str())));
  MAP::gameClock = 12345;
  // The script sees 20 as 20000 and returns 10000, so 10 is taken from 100 and 90 remains.
  u->Damage(20.0f, -1, 0, true, false, 7);
  EXPECT_FLOAT_EQ(u->health, 90.0f);
  EXPECT_EQ(u->Action(ACT_GET_LAST_DAMAGE_TIME, 0, 0, 0), 12345);
  EXPECT_EQ(u->lastDamageKind, 7);
}

struct ReplicaCase {
  const char *name;
  float armor;
  int armorDamage;
  bool armorStopsHealthDamage;
  bool replicaAttacker;
  std::vector<int> reports; // lasting power of each record: 0 the amount, 256 the armor share
};

class ReplicaHits : public UnitDamage, public ::testing::WithParamInterface<ReplicaCase> {};

// The replica is registered with handle 77 and owner 2, and each report must carry both. The armor
// setting is written for every row, so no row inherits it from the one before.
TEST_P(ReplicaHits, GoToTheOwner) {
  const ReplicaCase &c = GetParam();
  settings.values["temp.armor.prevents.hp.damage"] = c.armorStopsHealthDamage ? 1 : 0;
  TestUnit *u = make(unitImage, 500.0f, 500.0f);
  u->flags |= SPRITE::F_NET_CREATED;
  u->SetArmor(c.armor);
  collector().registerSprite(u, 77, 2);
  TestUnit *attacker = make(unitImage, 600.0f, 500.0f, 1);
  attacker->Action(ACT_SET_WEAPON_DAMAGE_TYPE, 6, 0, 0);
  if (c.replicaAttacker)
    attacker->flags |= SPRITE::F_NET_CREATED;
  u->Action(ACT_DAMAGE, 10, handleOf(attacker), c.armorDamage);
  std::vector<int> reports;
  for (const auto &[key, event] : collector().pendingDamages) {
    EXPECT_EQ(key.owner, 2);
    EXPECT_EQ(event.targetHandle, 77u);
    reports.push_back(int(event.lastingPower));
  }
  EXPECT_EQ(reports, c.reports);
  EXPECT_EQ(u->commandValue, 6) << "the replica keeps the attacker's weapon kind";
}

// With armor 50 and armor damage 4 there are two records, the armor share and the amount; the
// setting drops the second. Armor without armor damage yields no record at all, and neither does
// an attacker that is itself a replica.
INSTANTIATE_TEST_SUITE_P(Rows, ReplicaHits,
                         ::testing::Values(ReplicaCase{"NoArmor", 0.0f, 0, false, false, {0}},
                                           ReplicaCase{"ArmorAndAmount", 50.0f, 4, false, false, {256, 0}},
                                           ReplicaCase{"ArmorStopsTheAmount", 50.0f, 4, true, false, {256}},
                                           ReplicaCase{"ArmorWithoutArmorDamage", 50.0f, 0, false, false, {}},
                                           ReplicaCase{"FromAnotherReplica", 0.0f, 0, false, true, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnitDamage, AGoneAttackerIsStillReported) {
  TestUnit *u = make(unitImage, 500.0f, 500.0f);
  u->flags |= SPRITE::F_NET_CREATED;
  collector().registerSprite(u, 5, 1);
  u->commandValue = 3;
  // No sprite has the handle 424242. The hit is still queued, but there is no attacker to take a
  // weapon kind from, so commandValue keeps its 3.
  u->Action(ACT_DAMAGE, 10, 424242, 0);
  EXPECT_EQ(collector().pendingDamages.size(), 1u);
  EXPECT_EQ(u->commandValue, 3);
}

// Either option is enough alone: bit 0x200 in param5 or bit 4 in loadFlags. The value 1 in
// loadFlags is common to all rows and does not save the replica.
struct LethalCase {
  const char *name;
  std::int32_t fourthOption;
  std::uint8_t fifthOption;
  bool survives;
};

class LethalReplicaHit : public UnitDamage, public ::testing::WithParamInterface<LethalCase> {};

TEST_P(LethalReplicaHit, IsLeftToTheOwnerWhenTheImageSaysSo) {
  unitImage->param5 = GetParam().fourthOption;
  unitImage->loadFlags = GetParam().fifthOption;
  TestUnit *u = make(unitImage, 500.0f, 500.0f);
  u->flags |= SPRITE::F_NET_CREATED;
  // 40 damage against 30 health would kill, so survival can come just from the image's options.
  u->health = 30.0f;
  u->Action(ACT_DAMAGE, 40, -1, 0);
  EXPECT_EQ(!u->IsDying() && u->health > 0.0f, GetParam().survives);
}

INSTANTIATE_TEST_SUITE_P(Options, LethalReplicaHit,
                         ::testing::Values(LethalCase{"FourthOption200", 0x200, 1, true},
                                           LethalCase{"FifthOptionBit2", 0, 1 | 4, true},
                                           LethalCase{"Neither", 0, 1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace unit_test
