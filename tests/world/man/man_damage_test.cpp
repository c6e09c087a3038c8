// A man's hits: the attacker's coefficient, shares of worn pieces and their loss, replicas and the legacy rules.
#include "world/man/man_equipment_fixture.h"

namespace {

using man_test::ManWorld;

// A man wearing armor, boots and helmet (each in the slot given), with a character and an attacker that holds a handle.
class ManDamageWorld : public ManWorld {
protected:
  explicit ManDamageWorld(int version) : ManWorld(version) {
    // Image number 33 is also the key under which the coefficient table is searched for this
    // attacker.
    attackerImage = part(33, 100);
    attacker = map->CreateSprite(attackerImage, VECTOR{300.0f, 300.0f, 0.0f}, ANGLE(0), nullptr, false);
    // Damage takes its attacker as a storage handle, not a pointer, and -1 stands for no attacker.
    attackerHandle = storage.acquire<SPRITE>(attacker);
  }

  // Health reaches the pieces in two ways. The armor takes it from storedPartHealth when it is put
  // on, so that entry must be written before equip. Boots and helmet get theirs directly once
  // their sprites exist. The character is given first, before any piece is put on.
  MAN *wornMan(int armorSlot = 0, int bootsSlot = 0, int helmetSlot = 0, float pieceHealth = 500.0f) {
    MAN *m = makeMan();
    giveCharacter(m);
    const int armor = record(2, 45, {{23, ArmorVid}, {54, 0}});
    const int boots = record(27, 45, {{23, BootsVid}});
    const int helmet = record(28, 45, {{23, HelmetVid}});
    m->storedPartHealth[MAN::itemKey(2, armorSlot)] = pieceHealth;
    EXPECT_TRUE(equip(m, 2, 45, armor, armorSlot));
    EXPECT_TRUE(equip(m, 27, 45, boots, bootsSlot));
    EXPECT_TRUE(equip(m, 28, 45, helmet, helmetSlot));
    m->attachment(MAN::BOOTS)->health = pieceHealth;
    m->attachment(MAN::HELMET)->health = pieceHealth;
    return m;
  }

  VID *attackerImage = nullptr;
  SPRITE *attacker = nullptr;
  int attackerHandle = -1;
};

class ManDamage : public ManDamageWorld {
protected:
  ManDamage() : ManDamageWorld(21) {}
};

// The table holds percent by the attacker's image number: 40 * 50 / 100 = 20. With no entry, or
// with no attacker to look up, the hit counts in full.
TEST_F(ManDamage, AttackersCoefficient) {
  struct Row {
    const char *name;
    bool tableEntry;
    bool withAttacker;
    float hit;
    float lost;
  } rows[] = {
      {"default", false, true, 40.0f, 40.0f},
      {"table value 50", true, true, 40.0f, 20.0f},
      {"table without attacker", true, false, 40.0f, 40.0f},
  };
  for (const Row &r : rows) {
    // The map outlives the rows, so an entry from an earlier row would otherwise carry over.
    map->intPairs.clear();
    if (r.tableEntry)
      map->emplaceIntPair(33, 50);
    MAN *m = makeMan();
    m->Damage(r.hit, r.withAttacker ? attackerHandle : -1, 0, true, false, -1);
    EXPECT_FLOAT_EQ(m->health, 1000.0f - r.lost) << r.name;
    delete m;
  }
}

// Each share is taken from what the step before left over. Of 100, 25% is ignored, leaving 75. The
// armor takes half, 37.5, and the boots 20% of the remaining 37.5, which is 7.5. The helmet takes
// 10% of the remaining 30, which is 3, and the man loses the last 27.
TEST_F(ManDamage, SharesOfWornPieces) {
  MAN *m = wornMan();
  SPRITE *armor = m->getArmorPart();
  ASSERT_NE(armor, nullptr);
  ASSERT_EQ(armor->vidNumber(), ArmorVid);
  EXPECT_EQ(armor->health, 500.0f) << "the stored health goes on the new part";
  m->ignoredShare = 25.0f;
  m->armorShare = 50.0f;
  m->bootsShare = 20.0f;
  m->helmetShare = 10.0f;
  m->Damage(100.0f, attackerHandle, 0, true, false, -1);
  EXPECT_FLOAT_EQ(armor->health, 500.0f - 37.5f);
  EXPECT_FLOAT_EQ(m->attachment(MAN::BOOTS)->health, 500.0f - 7.5f);
  EXPECT_FLOAT_EQ(m->attachment(MAN::HELMET)->health, 500.0f - 3.0f);
  EXPECT_FLOAT_EQ(m->health, 1000.0f - 27.0f);
  // The worn pieces' loss is also written back to the store kept by item key, so stored and shown
  // health agree.
  EXPECT_FLOAT_EQ(m->storedPartHealth[MAN::itemKey(2, 0)], 500.0f - 37.5f);
  EXPECT_FLOAT_EQ(m->storedPartHealth[MAN::itemKey(27, 0)], 500.0f - 7.5f);
  delete m;
}

// In these rows no piece loses health, though each has a share of 50%. A healing hit goes wholly
// to the man, and image 350 takes the full 100 whether or not he can be targeted. An untargetable
// man with his usual image loses nothing at all.
TEST_F(ManDamage, WholeHitsSkipTheShares) {
  struct Row {
    const char *name;
    int manVid;
    bool targetable;
    float hit;
    float healthAfter;
  } rows[] = {
      {"healing hit", ManVid, true, -10.0f, 910.0f},
      {"zero hit", ManVid, true, 0.0f, 900.0f},
      {"image 350", 350, true, 100.0f, 800.0f},
      {"image 350, untargetable", 350, false, 100.0f, 800.0f},
      {"untargetable man", ManVid, false, 100.0f, 900.0f},
  };
  // Built like the fixture's man image, with the same class and body link, so the rows for 350
  // differ in the image number alone.
  part(350, 1000, 7)->linkVid = map->vids[BodyVid];
  for (const Row &r : rows) {
    MAN *m = wornMan();
    m->armorShare = 50.0f;
    m->bootsShare = 50.0f;
    m->helmetShare = 50.0f;
    if (r.manVid != ManVid)
      m->Action(ACT_CHANGE_VID, r.manVid, -1, -1);
    ASSERT_EQ(m->vidNumber(), r.manVid) << r.name;
    if (!r.targetable)
      m->flags &= ~SPRITE::F_TARGETABLE;
    // Starting below the maximum of 1000 leaves room for the healing row to show its 10 points.
    m->health = 900.0f;
    m->Damage(r.hit, attackerHandle, 0, true, false, -1);
    EXPECT_FLOAT_EQ(m->health, r.healthAfter) << r.name;
    EXPECT_EQ(m->getArmorPart()->health, 500.0f) << r.name;
    EXPECT_EQ(m->attachment(MAN::BOOTS)->health, 500.0f) << r.name;
    delete m;
  }
}

TEST_F(ManDamage, ReplicaNeverLosesHealthLocally) {
  MAN *m = wornMan();
  // This flag is what makes the man a replica. The hit of 300 then changes neither his health nor
  // that of his pieces, yet the kind of weapon is still noted.
  m->flags |= SPRITE::F_NET_CREATED;
  m->bootsShare = 50.0f;
  m->helmetShare = 50.0f;
  attacker->rpgParameters = std::make_shared<UnitRPGParameters>();
  attacker->rpgParameters->weaponDamageType = 9;
  m->Damage(300.0f, attackerHandle, 40, true, false, -1);
  EXPECT_EQ(m->health, 1000.0f);
  EXPECT_EQ(m->attachment(MAN::BOOTS)->health, 500.0f);
  EXPECT_EQ(m->attachment(MAN::HELMET)->health, 500.0f);
  // The 9 comes from the attacker's rpgParameters and not from the 40 passed to Damage.
  EXPECT_EQ(m->commandValue, 9) << "the attacker's weapon kind is remembered";
  delete m;
}

// The pieces have 10 health and a share of 100% passes the whole 50 to one of them, which destroys
// it. They are worn in slot 2 while other items of the same kinds are marked selected in slot 0,
// so clearing a fixed slot instead of the worn one would be noticed.
TEST_F(ManDamage, DestroyedPiecesMarkTheWornSlot) {
  struct Row {
    const char *name;
    float armorShare, bootsShare, helmetShare;
    int kind;
  } rows[] = {
      {"armor", 100.0f, 0.0f, 0.0f, 2},
      {"boots", 0.0f, 100.0f, 0.0f, 27},
      {"helmet", 0.0f, 0.0f, 100.0f, 28},
  };
  const int spare = record(2, 45, {{23, ArmorVid}});
  const int spareBoots = record(27, 45, {{23, BootsVid}});
  const int spareHelmet = record(28, 45, {{23, HelmetVid}});
  for (const Row &r : rows) {
    MAN *m = wornMan(2, 2, 2, 10.0f);
    // Items of slot 0 that are not worn.
    for (auto [kind, index] : {std::pair{2, spare}, {27, spareBoots}, {28, spareHelmet}}) {
      put(m, MAN::itemKey(kind, 0), 45, index, 0);
      // Marked directly, because selecting through selectItem would put the item on and deselect
      // the one in slot 2.
      m->findItem(kind, 0)->selected = true;
    }
    m->armorShare = r.armorShare;
    m->bootsShare = r.bootsShare;
    m->helmetShare = r.helmetShare;
    m->Damage(50.0f, attackerHandle, 0, true, false, -1);
    EXPECT_FALSE(m->findItem(r.kind, 2)->selected) << r.name << ": the worn piece is lost";
    EXPECT_TRUE(m->findItem(r.kind, 0)->selected) << r.name << ": slot 0 is untouched";
    EXPECT_EQ(m->storedPartHealth[MAN::itemKey(r.kind, 2)], 0.0f) << r.name;
    // Empties the queue of sprites waiting for deletion while the man still exists, so nothing
    // from this row is left for the next.
    MAP::collector->FlushDeleteQueue();
    delete m;
  }
}

class ManDamage19 : public ManDamageWorld {
protected:
  ManDamage19() : ManDamageWorld(19) {}
};
class ManDamage20 : public ManDamageWorld {
protected:
  ManDamage20() : ManDamageWorld(20) {}
};

// At version 19 destroyed boots stay in their attachment place as a dying sprite, though their
// item is already deselected. Code that walks the attachments must therefore expect dying pieces.
TEST_F(ManDamage19, DestroyedBootsStayRegistered) {
  MAN *m = wornMan();
  m->bootsShare = 100.0f;
  m->attachment(MAN::BOOTS)->health = 1.0f;
  m->Damage(1.0f, -1, 0, true, false, -1);
  ASSERT_NE(m->attachment(MAN::BOOTS), nullptr);
  EXPECT_TRUE(m->attachment(MAN::BOOTS)->IsDying());
  EXPECT_FALSE(m->findItem(27, 0)->selected);
  // The boots' share is still 100%, yet this hit reaches the helmet, so dying boots no longer
  // absorb anything.
  m->helmetShare = 100.0f;
  m->attachment(MAN::HELMET)->health = 1.0f;
  m->Damage(1.0f, -1, 0, true, false, -1);
  EXPECT_EQ(m->attachment(MAN::HELMET), nullptr) << "a lost helmet leaves at every version";
  MAP::collector->FlushDeleteQueue();
  delete m;
}

// From the same setup as the version 19 test, version 20 clears the attachment at once, so a
// lookup gives null instead of a dying sprite.
TEST_F(ManDamage20, DestroyedBootsLeaveTheWorld) {
  MAN *m = wornMan();
  m->bootsShare = 100.0f;
  m->attachment(MAN::BOOTS)->health = 1.0f;
  m->Damage(1.0f, -1, 0, true, false, -1);
  EXPECT_EQ(m->attachment(MAN::BOOTS), nullptr);
  EXPECT_FALSE(m->findItem(27, 0)->selected);
  MAP::collector->FlushDeleteQueue();
  delete m;
}

class ManDamageLegacy : public ManDamageWorld {
protected:
  ManDamageLegacy() : ManDamageWorld(10) {}
};

// The number 230 in the integer list buys one survival. The lethal hit uses it up, leaves health
// as it was and hangs an effect with image 181 at the end of the man's chain. The second hit finds
// no 230 and kills.
TEST_F(ManDamageLegacy, SurvivesOneLethalHitOnce) {
  // The effect image has to be loaded before the hit, since the effect sprite is made from it.
  part(181, 10);
  MAN *m = makeMan();
  m->AddIntListItemUnique(230);
  m->Damage(5000.0f, attackerHandle, 0, true, false, -1);
  EXPECT_EQ(m->health, 1000.0f);
  EXPECT_FALSE(m->IntListContains(230));
  SPRITE *effect = m;
  while (effect->link)
    effect = effect->link;
  ASSERT_EQ(effect->vidNumber(), 181);
  EXPECT_FLOAT_EQ(effect->position.z, m->position.z + 22.0f);
  EXPECT_FALSE(m->IsTargetable()) << "untouchable while the effect shows";
  // While image 181 is in the chain the man cannot be targeted, so it must go before the second
  // hit can kill him.
  delete effect;
  m->Damage(5000.0f, attackerHandle, 0, true, false, -1);
  EXPECT_TRUE(m->IsDying());
  delete m;
}

// Image 200 absorbs half of 100, which is 50. Image 202 takes 90% of the 50 that is left, which is
// 45, and the man loses the remaining 5.
TEST_F(ManDamageLegacy, LinkedArmourPartsAbsorbTheirShare) {
  for (int n : {200, 202})
    part(n, 1000);
  MAN *m = makeMan();
  SPRITE *light = map->CreateSprite(map->vids[200], m->position, ANGLE(0), nullptr, false);
  SPRITE *heavy = map->CreateSprite(map->vids[202], m->position, ANGLE(0), nullptr, false);
  appendToChain(m, light);
  appendToChain(m, heavy);
  m->Damage(100.0f, attackerHandle, 0, true, false, -1);
  EXPECT_FLOAT_EQ(light->health, 1000.0f - 50.0f);
  EXPECT_FLOAT_EQ(heavy->health, 1000.0f - 45.0f);
  EXPECT_FLOAT_EQ(m->health, 1000.0f - 5.0f);
  delete m;
}

} // namespace
