// A man's items: weapons in one or two hands, weapon slots, VIDs from the character, attachments, used-up items.
#include "world/man/man_equipment_fixture.h"

namespace {

using man_test::ManWorld;
using world_test::spritesOf;

// Engine version 15 uses the item model, where weapons and worn pieces are store records selected
// by kind and slot.
class ManEquipment : public ManWorld {
protected:
  ManEquipment() : ManWorld(15) {}
};

// Version 10 still has the legacy model, where weapons are link images and ownership is a number
// in a list.
class ManEquipmentLegacy : public ManWorld {
protected:
  ManEquipmentLegacy() : ManWorld(10) {}
};

// With two weapons, odd slots belong to the second hand and even ones to the first; with one
// weapon every slot tried goes to the first hand. A second-hand weapon leaves weaponSlot and the
// body image alone, so the body stays BodyVid although the character offers OtherBodyVid.
TEST_F(ManEquipment, WeaponGoesToTheHandOfItsSlot) {
  struct Row {
    const char *name;
    bool dual;
    int slot;
    int weaponSlot;
    int secondSlot;
    int bodyVid;
  } rows[] = {
      {"one hand", false, 3, 3, -1, OtherBodyVid},
      {"dual, odd slot: second hand only", true, 3, 0, 3, BodyVid},
      {"dual, even slot: first hand", true, 2, 2, -1, OtherBodyVid},
  };
  const int weapon = record(1, 39, {{30, 0}, {23, WeaponVid}, {109, 4}});
  const int secondHand = record(124, 40, {{23, SecondHandVid}});
  for (const Row &r : rows) {
    MAN *m = makeMan();
    giveCharacter(m, OtherBodyVid);
    // The second-hand sprite has to exist before the weapon is selected, because in the odd slot
    // that sprite receives the weapon's parameters.
    ASSERT_TRUE(equip(m, 124, 40, secondHand, 0));
    m->dualWield = r.dual;
    EXPECT_TRUE(equip(m, 1, 39, weapon, r.slot)) << r.name;
    EXPECT_EQ(m->weaponSlot, r.weaponSlot) << r.name;
    EXPECT_EQ(m->secondWeaponSlot, r.secondSlot) << r.name;
    EXPECT_EQ(m->upperBody()->vidNumber(), r.bodyVid) << r.name;
    // The sprite of the hand that got the weapon, which is where key 109 must arrive as the damage
    // type.
    SPRITE *const part = r.secondSlot >= 0 ? m->attachment(MAN::SECOND_HAND) : m->upperBody();
    ASSERT_NE(part->rpgParameters, nullptr) << r.name;
    EXPECT_EQ(part->rpgParameters->weaponDamageType, 4) << r.name;
    EXPECT_TRUE(m->weaponChanged) << r.name;
    EXPECT_TRUE(m->findItem(1, r.slot)->selected) << r.name;
    delete m;
  }
}

// A character whose body image depends on the weapon's pose: `poseBody` for pose 3, else `body`.
class PoseCharacter : public equipment::BaseEquipment {
public:
  // Static because the store creates the record itself from kind, category and name, leaving no
  // place to pass images in. Each test must set all three before use, as values stay from one test
  // to the next.
  inline static int body = 0, poseBody = 0, man = 0;

protected:
  // Only key 57 depends on the pose number. Key 58 gives the same man image at every pose, and any
  // other key answers -1.
  int getField_impl(int key, int num) const override {
    if (key == 57)
      return num == 3 ? poseBody : body;
    return key == 58 ? man : -1;
  }
};

// The record feeds three places: key 23 changes the image of the weapon sprite, key 30 picks the
// pose at which the character is asked for a body image, and key 109 becomes the damage type. The
// script is called twice, first for loading the weapon and then for the critical-hit bonus.
TEST_F(ManEquipment, AWeaponRecordGivesImagePoseAndWeaponNumber) {
  PoseCharacter::body = BodyVid;
  PoseCharacter::poseBody = OtherBodyVid;
  PoseCharacter::man = ManVid;
  store.insert<PoseCharacter>(17, 13, STRING("hero"));
  // The weapon sprite is made with WeaponVid; the record shows another image on it.
  const int weapon = record(1, 39, {{23, ArmorVid}, {30, 3}, {109, 6}});
  ASSERT_EQ(store.getItem(39, weapon)->getTypeName(), "weapon");
  script->functions = {"gameitem_weapon_LOAD", "character_WEAPON_CRITICAL_HIT"};
  MAN *m = makeMan();
  // Index 0 is the character inserted above, the first record of category 13. It is selected
  // before the weapon, since the weapon's body image is looked up in it.
  ASSERT_TRUE(equip(m, 17, 13, 0, 0));
  ASSERT_TRUE(equip(m, 1, 39, weapon, 2));
  EXPECT_EQ(m->upperBody()->link->vidNumber(), ArmorVid) << "key 23 on the weapon sprite";
  EXPECT_EQ(m->upperBody()->vidNumber(), OtherBodyVid) << "the body image of pose 3";
  EXPECT_EQ(m->upperBody()->rpgParameters->weaponDamageType, 6) << "key 109";
  ASSERT_EQ(script->calls.size(), 2u);
  EXPECT_EQ(script->calls[0].name, "gameitem_weapon_LOAD");
  // The load function gets the record's category, the hash of its name and the slot it was
  // selected in.
  EXPECT_EQ(script->calls[0].first, 39);
  EXPECT_EQ(script->calls[0].second, store.getItem(39, weapon)->hash());
  EXPECT_EQ(script->calls[0].third, 2);
  EXPECT_EQ(script->calls[1].name, "character_WEAPON_CRITICAL_HIT");
  EXPECT_EQ(script->calls[1].third, 6) << "key 109 goes to the critical-hit function";
  delete m;
}

// A weapon whose sprite shows the same image as the body of its pose: the weapon sprite takes it, and the
// image is not made its own link.
TEST_F(ManEquipment, AWeaponShowingItsBodysImageLinksNothingToItself) {
  PoseCharacter::body = BodyVid;
  PoseCharacter::poseBody = OtherBodyVid;
  PoseCharacter::man = ManVid;
  store.insert<PoseCharacter>(17, 13, STRING("hero"));
  const int weapon = record(1, 39, {{23, OtherBodyVid}, {30, 3}});
  script->functions = {"gameitem_weapon_LOAD"};
  MAN *m = makeMan();
  ASSERT_TRUE(equip(m, 17, 13, 0, 0));
  ASSERT_TRUE(equip(m, 1, 39, weapon, 2));
  ASSERT_EQ(m->upperBody()->vidNumber(), OtherBodyVid);
  EXPECT_EQ(m->upperBody()->link->vidNumber(), OtherBodyVid);
  // An image linked to itself would give a link chain without an end to anything that follows it.
  EXPECT_NE(map->vids[OtherBodyVid]->linkVid, map->vids[OtherBodyVid]);
  delete m;
}

// The count stored for slot 2 must survive the change to slot 4. With nativeWeapon set, putting
// the old weapon away does not write a count back, so the 33 stays as it was.
TEST_F(ManEquipment, AmmunitionFollowsTheWeaponSlots) {
  const int weapon = record(1, 39, {{23, WeaponVid}});
  MAN *m = makeMan();
  giveCharacter(m);
  m->storedAmmo[MAN::itemKey(1, 2)] = 33;
  ASSERT_TRUE(equip(m, 1, 39, weapon, 2));
  EXPECT_EQ(m->weaponSlot, 2);
  m->nativeWeapon = true;
  ASSERT_TRUE(equip(m, 1, 39, weapon, 4));
  EXPECT_EQ(m->storedAmmo[MAN::itemKey(1, 2)], 33) << "a native weapon's count is not stored under the slot";
  EXPECT_EQ(m->weaponSlot, 4);
  EXPECT_FALSE(m->findItem(1, 2)->selected) << "the previous weapon was put away";
  delete m;
}

// The character's man image is taken over only when the man's image has a speed. Selecting the
// character succeeds in both rows, and only the resulting image differs. The change of image must
// not reset health, so 640 stays 640.
TEST_F(ManEquipment, CharacterVidNeedsASpeed) {
  struct Row {
    const char *name;
    float speed;
    int vidAfter;
  } rows[] = {{"walking", 2.0f, OtherManVid}, {"standing still", 0.0f, ManVid}};
  for (const Row &r : rows) {
    manImage->speed = r.speed;
    MAN *m = makeMan();
    // Extended data, when present, carries a speed of its own, so both places are set to the row's
    // value.
    if (m->extData)
      m->extData->speed = r.speed;
    m->health = 640.0f;
    const int character = record(17, 13, {{58, OtherManVid}});
    put(m, MAN::itemKey(17, 0), 13, character, 0);
    EXPECT_TRUE(m->selectItem(17, 0, true)) << r.name;
    EXPECT_EQ(m->vidNumber(), r.vidAfter) << r.name;
    EXPECT_EQ(m->health, 640.0f) << r.name << ": health kept";
    delete m;
  }
  // The last row left the shared image at speed 0, which would by itself prevent the change tested
  // next.
  manImage->speed = 2.0f;
  MAN *m = makeMan();
  giveCharacter(m);
  EXPECT_EQ(m->vidNumber(), ManVid) << "a character showing the man's own image changes nothing";
  // With this switched off the update is refused and reports false.
  m->vidFromCharacter = false;
  EXPECT_FALSE(m->updateVidFromCharacter(0));
  delete m;
}

// A second item of the same kind reuses the sprite already attached and only changes its image.
// The placing offset from keys 241 to 243 is the first item's: x stays 1 and z stays 3, although
// the second record says 7 and 9. The worn slot moves to the new item and the old one is
// deselected.
TEST_F(ManEquipment, SecondAttachmentOfAKindReimagesTheSprite) {
  const int first = record(28, 41, {{23, HelmetVid}, {241, 1}, {242, 2}, {243, 3}});
  const int second = record(28, 41, {{23, OtherHelmetVid}, {241, 7}, {242, 8}, {243, 9}});
  const int handA = record(124, 40, {{23, SecondHandVid}});
  const int handB = record(124, 40, {{23, WeaponVid}});
  MAN *m = makeMan();
  ASSERT_TRUE(equip(m, 28, 41, first, 0));
  SPRITE *const helmet = m->attachment(MAN::HELMET);
  ASSERT_NE(helmet, nullptr);
  EXPECT_EQ(helmet->vidNumber(), HelmetVid);
  EXPECT_TRUE(helmet->flags & (1u << 12)) << "moved by the man, no tact of its own";
  ASSERT_TRUE(equip(m, 28, 41, second, 1));
  EXPECT_EQ(m->attachment(MAN::HELMET), helmet);
  EXPECT_EQ(helmet->vidNumber(), OtherHelmetVid);
  EXPECT_EQ(m->attachments[MAN::HELMET].offset.x, 1.0f);
  EXPECT_EQ(m->attachments[MAN::HELMET].offset.z, 3.0f);
  EXPECT_EQ(m->helmetSlot, 1);
  EXPECT_FALSE(m->findItem(28, 0)->selected);
  EXPECT_TRUE(m->findItem(28, 1)->selected);

  ASSERT_TRUE(equip(m, 124, 40, handA, 0));
  SPRITE *const hand = m->attachment(MAN::SECOND_HAND);
  ASSERT_NE(hand, nullptr);
  // Unlike the helmet, the second hand lacks this flag.
  EXPECT_FALSE(hand->flags & (1u << 12));
  // Cleared by hand to show that changing the image sets the flag again.
  hand->flags2 &= ~SPRITE::F2_HERO_PART;
  ASSERT_TRUE(equip(m, 124, 40, handB, 1));
  EXPECT_EQ(m->attachment(MAN::SECOND_HAND), hand);
  EXPECT_EQ(hand->vidNumber(), WeaponVid);
  EXPECT_TRUE(hand->flags2 & SPRITE::F2_HERO_PART);
  delete m;
}

// An armour acts on two sprites: key 23 makes its own sprite, and key 54 becomes the pose at which
// the character's man image is read. The character goes on first so that there is a pose table to
// read from.
TEST_F(ManEquipment, AnArmourGivesItsSpriteAndPose) {
  const int armour = record(2, 40, {{23, ArmorVid}, {54, 1}});
  MAN *m = makeMan();
  const int character = record(17, 13, {{58, OtherManVid}});
  ASSERT_TRUE(equip(m, 17, 13, character, 0));
  ASSERT_TRUE(equip(m, 2, 40, armour, 0));
  SPRITE *const part = m->getArmorPart();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->vidNumber(), ArmorVid) << "key 23 makes the armour sprite";
  EXPECT_EQ(m->armorVidIndex, 1) << "key 54 picks the character's pose";
  EXPECT_EQ(m->vidNumber(), OtherManVid);
  delete m;
}

TEST_F(ManEquipment, WeaponSlotsOfASharedHero) {
  const int weapon = record(1, 39, {{23, WeaponVid}});
  MAN *m = makeMan();
  giveCharacter(m);
  m->itemSlots[2] = weapon;
  // An index outside the slots and one whose slot holds no record are refused alike, and the
  // weapon in hand stays.
  for (int index : {10, -1, 5})
    EXPECT_FALSE(m->equipItemInSlot(index)) << index;
  EXPECT_EQ(m->weaponSlot, 0);
  EXPECT_TRUE(m->equipItemInSlot(2));
  EXPECT_EQ(m->weaponSlot, 2);
  delete m;
}

// The stock is kept in storedAmmo and the bonus in storedPartHealth, both under the item's key.
// Without a bonus a wounded man goes from 500 to 530, and a man at full health keeps his medikit.
// With a bonus of 50 a man at 990 ends at 1050, the maximum of 1000 raised by the bonus. A refused
// use leaves count and health unchanged.
TEST_F(ManEquipment, UsingUpItems) {
  struct Row {
    const char *name;
    int count;
    float bonus;
    float health;
    bool used;
    float healthAfter;
  } rows[] = {
      {"no bonus at full health: kept", 2, 0.0f, 1000.0f, false, 1000.0f},
      {"no bonus, wounded", 2, 0.0f, 500.0f, true, 530.0f},
      {"bonus beyond the maximum", 2, 50.0f, 990.0f, true, 1050.0f},
      {"none left", 0, 50.0f, 500.0f, false, 500.0f},
  };
  const int medikit = record(3, 42, {{23, EffectVid}});
  for (const Row &r : rows) {
    MAN *m = makeMan();
    put(m, MAN::itemKey(3, 1), 42, medikit, 1);
    m->storedAmmo[MAN::itemKey(3, 1)] = r.count;
    m->storedPartHealth[MAN::itemKey(3, 1)] = r.bonus;
    m->health = r.health;
    EXPECT_EQ(m->useMedikit(1), r.used) << r.name;
    EXPECT_EQ(m->storedAmmo[MAN::itemKey(3, 1)], r.used ? r.count - 1 : r.count) << r.name;
    EXPECT_FLOAT_EQ(m->health, r.healthAfter) << r.name;
    delete m;
  }

  const int adrenalin = record(29, 42, {{23, EffectVid}});
  MAN *m = makeMan();
  put(m, MAN::itemKey(29, 0), 42, adrenalin, 0);
  m->storedAmmo[MAN::itemKey(29, 0)] = 1;
  EXPECT_TRUE(m->useAdrenalin(0));
  EXPECT_FALSE(m->useAdrenalin(0)) << "used up";
  // The effect is hung at the end of the chain, behind body and weapon, so the walk goes to the
  // last link.
  SPRITE *last = m;
  while (last->link)
    last = last->link;
  EXPECT_EQ(last->vidNumber(), EffectVid) << "the effect rides on the upper body";
  delete m;
}

TEST_F(ManEquipment, ThrownGrenadeLeavesNoSprite) {
  const int grenade = record(7, 42, {{23, EffectVid}, {109, 3}});
  MAN *m = makeMan();
  put(m, MAN::itemKey(7, 0), 42, grenade, 0);
  m->storedAmmo[MAN::itemKey(7, 0)] = 1;
  SPRITE *target = map->CreateSprite(map->vids[BootsVid], VECTOR{800.0f, 500.0f, 0.0f}, ANGLE(0), nullptr, false);
  m->upperBody()->goal = target;
  // The goal was assigned directly, so its reference is counted by hand to match the release when
  // the body lets go of it.
  ++target->noRef;
  EXPECT_TRUE(m->throwGrenade(0));
  EXPECT_EQ(m->storedAmmo[MAN::itemKey(7, 0)], 0);
  // Success therefore cannot be told from a sprite left in the world; the count falling to 0 is
  // the lasting trace of the throw.
  EXPECT_TRUE(spritesOf(map->vids[EffectVid]).empty()) << "the thrower is gone once its shot is out";
  EXPECT_FALSE(m->throwGrenade(0)) << "none left";
  delete m;
}

// Without the script function the selection still succeeds: an error is logged and the bonus is 0.
// With it, the answer of 7 is kept as the step and added to the chance of 20, which gives 27 on
// the upper body.
TEST_F(ManEquipment, CriticalHitBonusComesFromTheLevelScript) {
  const int weapon = record(1, 39, {{23, WeaponVid}, {109, 6}});
  MAN *m = makeMan();
  giveCharacter(m);
  ASSERT_TRUE(equip(m, 1, 39, weapon, 0));
  EXPECT_TRUE(log.has("Missing funcName = character_WEAPON_CRITICAL_HIT", core::LOG_ERROR));
  EXPECT_EQ(m->getRpgParameters(0)->chanceStepForLink(), 0);

  script->functions = {"character_WEAPON_CRITICAL_HIT"};
  script->answer = 7;
  // Set before the weapon is selected, because the sum for the upper body is made during the
  // selection.
  m->getRpgParameters(0)->criticalChance = 20;
  ASSERT_TRUE(equip(m, 1, 39, weapon, 1));
  ASSERT_EQ(script->calls.size(), 1u);
  EXPECT_EQ(script->calls[0].first, 13) << "the character's category";
  EXPECT_EQ(script->calls[0].second, store.getItem(13, 0)->hash()) << "the character's name hash";
  EXPECT_EQ(script->calls[0].third, 6);
  EXPECT_EQ(m->getRpgParameters(0)->chanceStepForLink(), 7);
  EXPECT_EQ(m->upperBody()->rpgParameters->criticalChance, 27);
  delete m;
}

// The script decides whether the change is allowed, and its answer becomes the result. Three
// records of kind 9 in category 9 and one in category 30 make four slots, numbered 0 to 3. Slot 3
// is passed on as it is, while slot 4 reaches the script as 0.
TEST_F(ManEquipment, WeaponSlotChangeIsAskedOfTheLevelScript) {
  // Four weapon slots: the records of kind 9, in whatever category; another kind in category 9 is none.
  for (int i = 0; i < 3; ++i)
    record(9, 9, {});
  record(9, 30, {});
  record(1, 9, {});
  MAN *m = makeMan();
  EXPECT_FALSE(m->selectWeaponSlot(2)) << "no function";
  script->functions = {"on_weapon_slot_CHANGE"};
  script->answer = 1;
  EXPECT_TRUE(m->selectWeaponSlot(2));
  EXPECT_TRUE(m->selectWeaponSlot(3));
  script->answer = 0;
  EXPECT_FALSE(m->selectWeaponSlot(4));
  // The first attempt found no function and so left no call, which makes three calls from four
  // attempts.
  ASSERT_EQ(script->calls.size(), 3u);
  EXPECT_EQ(script->calls[0].sprite, m);
  EXPECT_EQ(script->calls[0].second, 2);
  EXPECT_EQ(script->calls[0].third, 0);
  EXPECT_EQ(script->calls[1].second, 3) << "the kind-9 record of category 30 is the fourth slot";
  EXPECT_EQ(script->calls[2].second, 0) << "a slot beyond the count becomes 0";
  delete m;
}

// Legacy weapon n is shown by image 10 + n and owned through the number 260 + n, so weapon 2 needs
// image 12 and number 262.
TEST_F(ManEquipmentLegacy, LegacyWeaponsAreLinkImagesOfOwnedIndexes) {
  for (int n : {11, 12})
    part(n, 100);
  manImage->linkVid = map->vids[11];
  MAN *m = makeMan();
  SPRITE *body = m->upperBody();
  // makeMan builds the body from BodyVid, so it is switched by hand to the image of weapon 1, the
  // one a new man owns.
  body->Action(ACT_CHANGE_VID, 11, 0, 0);
  ASSERT_EQ(body->vidNumber(), 11);
  // Ammunition alone does not allow the change; ownership is checked as well.
  m->legacyAmmo[2] = 9;
  EXPECT_FALSE(m->selectWeaponSlot(2)) << "not owned";
  m->AddIntListItemUnique(262);
  EXPECT_TRUE(m->selectWeaponSlot(2));
  EXPECT_EQ(body->vidNumber(), 12);
  // The choice is written into the man's image, not just his sprite, so anything sharing that
  // image sees the new link. That is why it is restored at the end.
  EXPECT_EQ(manImage->linkVid, map->vids[12]);
  EXPECT_TRUE(script->calls.empty()) << "the legacy model asks no script";
  manImage->linkVid = map->vids[BodyVid];
  delete m;
}

// Key 591 of a skin says what it redresses. With 206 the boots already worn take the skin's image,
// and with 17 the record's index becomes the character override, whether the record is a character
// or a plain skin.
TEST_F(ManEquipment, SkinsRedressWornPieces) {
  const int boots = record(27, 43, {{23, BootsVid}});
  const int skin = record(152, 44, {{591, 206}, {23, OtherHelmetVid}});
  const int characterSkin = record(17, 13, {{591, 17}});
  const int plainSkin = record(152, 44, {{591, 17}});
  MAN *m = makeMan();
  ASSERT_TRUE(equip(m, 27, 43, boots, 3));
  EXPECT_EQ(m->bootsSlot, 3);
  // The key is the kind, 152, times ten plus the slot, 2, which is how selectItem finds it below.
  put(m, 1520 + 2, 44, skin, 2);
  EXPECT_TRUE(m->selectItem(152, 2, true));
  EXPECT_EQ(m->attachment(MAN::BOOTS)->vidNumber(), OtherHelmetVid);
  EXPECT_TRUE(m->applySkin(store.getItem(13, characterSkin)));
  EXPECT_EQ(m->characterOverrideIndex, characterSkin);
  EXPECT_TRUE(m->applySkin(store.getItem(44, plainSkin)));
  // This is 1, as the skin is the second record of category 44, and so differs from the 0 that the
  // character skin left there.
  EXPECT_EQ(m->characterOverrideIndex, plainSkin) << "the record's index in its own category";
  EXPECT_FALSE(m->applySkin(nullptr));
  delete m;
}

// A slot beyond the table and an index with no record behind it are dropped without adding an
// item. Looking up a negative slot gives null, and selecting what was never taken up returns
// false.
TEST_F(ManEquipment, ItemsOutsideTheTablesAreRefused) {
  const int weapon = record(1, 39, {{23, WeaponVid}});
  MAN *m = makeMan();
  put(m, MAN::itemKey(1, 12), 39, weapon, 12);
  put(m, MAN::itemKey(1, 0), 39, 999, 0);
  EXPECT_TRUE(m->items.empty());
  EXPECT_EQ(m->findItem(1, -1), nullptr);
  EXPECT_FALSE(m->selectItem(1, 12, true));
  delete m;
}

} // namespace
