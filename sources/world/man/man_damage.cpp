// MAN damage: the attacker's coefficient, the share that vanishes, the worn pieces' shares, replicas and legacy armour.
#include <vector>

#include "core/kv_store.h"
#include "script/pointer_storage.h"
#include "core/type_id.h"
#include "equipment/game_item.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "multiplayer/net_sprite_collector.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"

namespace {

// A man with this image takes every hit whole.
constexpr int WholeHitVid = 350;
// A man holding this value in its int list survives one lethal hit (legacy rules).
constexpr int SurviveOnceValue = 230;
constexpr int SurviveEffectVid = 181;

SPRITE *spriteOfHandle(int handle) {
  if (handle == -1)
    return nullptr;
  core::PointerStorage *const storage = core::PointerStorage::instancePtr();
  return storage ? storage->get<SPRITE>(handle) : nullptr;
}

int weaponKindOf(const SPRITE *attacker) {
  const UnitRPGParameters *rpg = sprite_rules::rpgRecord(attacker);
  return rpg ? rpg->weaponDamageType : 0;
}

// The damage coefficient in percent: the map's value for the attacker's image, else the hidden setting.
int damageCoefficient(const SPRITE *attacker) {
  MAP *const map = MAP::instancePtr();
  const int number = attacker && attacker->vid ? attacker->vid->nVid : 0;
  if (map && number != 0) {
    const auto found = map->intPairs.find(number);
    if (found != map->intPairs.end())
      return found->second;
  }
  core::IKVStore *const settings = core::settingsStore();
  return settings ? settings->getInt(STRING("scrambled.DamageToPlayerCoeff"), 100) : 100;
}

// Legacy armour images and the percent of a hit each absorbs.
int legacyArmourPercent(int number) {
  switch (number) {
  case 200: return 50;
  case 201: return 70;
  case 202: return 90;
  default: return 0;
  }
}

} // namespace

float MAN::damageArmorPart(SPRITE *part, int attacker, int armorDamage, float amount, float percent) {
  if (!part || amount < 0.0f)
    return amount;
  const float share = amount * percent / 100.0f;
  part->Damage(share, attacker, armorDamage, true, false, -1);
  const bool stored = isTableKey(2, armorSlot);
  if (stored)
    storedPartHealth[std::size_t(itemKey(2, armorSlot))] = part->health;
  if (part->IsDying()) {
    if (stored)
      storedPartHealth[std::size_t(itemKey(2, armorSlot))] = 0.0f;
    updateVidFromCharacter(0);
    // The piece worn is the one lost, whichever slot it came from.
    if (ItemPtr item = findItem(2, armorSlot)) {
      item->selected = false;
      item->destroy();
    }
  }
  return amount - share;
}

// One hit on a worn boots or helmet piece; the rest of the hit after its share.
float MAN::damageWornPiece(Attachment which, int kind, int slot, float share, int attacker, int armorDamage, float rest,
                           bool unregister) {
  SPRITE *const piece = attachment(which);
  const float hit = share * rest / 100.0f;
  piece->Damage(hit, attacker, armorDamage, true, false, -1);
  const bool stored = isTableKey(kind, slot);
  if (stored)
    storedPartHealth[std::size_t(itemKey(kind, slot))] = piece->health;
  if (piece->IsDying()) {
    if (stored)
      storedPartHealth[std::size_t(itemKey(kind, slot))] = 0.0f;
    if (unregister) {
      // Out of the world at once: queued for deletion, since no tact reaches it any more.
      if (SPRITE_COLLECTOR *collector = MAP::collector)
        collector->QueueDelete(piece);
      attachments[which].holder.reset();
    }
    if (ItemPtr item = findItem(kind, slot)) {
      item->selected = false;
      item->destroy();
    }
  }
  return rest - hit;
}

int MAN::Damage(float amount, int attacker, int armorDamage, bool flagA, bool flagB, std::int16_t kind) {
  SPRITE *const hitter = spriteOfHandle(attacker);
  MAP *const map = MAP::instancePtr();
  const int version = map ? map->getEngineVersion() : 10;
  float d = float(damageCoefficient(hitter)) * amount / 100.0f;

  if (version < 15) {
    if (d <= 0.0f)
      return SPRITE::Damage(d, attacker, armorDamage, flagA, flagB, kind);
    if (vidNumber() != WholeHitVid) {
      if (!IsTargetable())
        return 0;
      // Collected first: a piece that breaks may change the chain.
      std::vector<SPRITE *> pieces;
      for (SPRITE *s = link; s; s = s->link)
        if (legacyArmourPercent(s->vidNumber()) != 0)
          pieces.push_back(s);
      for (SPRITE *s : pieces)
        d = damageArmorPart(s, attacker, armorDamage, d, float(legacyArmourPercent(s->vidNumber())));
    }
    if (d >= health && Action(ACT_HAS_INT, SurviveOnceValue, 0, 0) != 0) {
      Action(ACT_REMOVE_INT, SurviveOnceValue, 0, 0);
      SetHealth(GetMaxHealth());
      SPRITE *const effect =
          map ? map->CreateSprite(map->getVid(SurviveEffectVid), VECTOR{position.x, position.y, position.z + 22.0f},
                                  ANGLE(0), this, false)
              : nullptr;
      // Carried in the chain: the man cannot be targeted while it shows.
      if (effect)
        appendToChain(this, effect);
      return 0;
    }
    return SPRITE::Damage(d, attacker, armorDamage, flagA, flagB, kind);
  }

  if (d <= 0.0f || (vid && vid->nVid == WholeHitVid))
    return SPRITE::Damage(d, attacker, armorDamage, flagA, flagB, kind);
  if (!IsTargetable())
    return 0;
  if (flags & F_NET_CREATED) {
    // A remote hero's health belongs to its owner: the hit is reported, never taken here.
    SPRITE_COLLECTOR *const collector = MAP::collector;
    if (collector && collector->replicaControl == 1 && (!hitter || !(hitter->flags & F_NET_CREATED)))
      collector->ReportDamage(this, hitter, d);
    if (hitter)
      commandValue = weaponKindOf(hitter);
    d = 0.0f;
    armorDamage = 0;
    flagB = true;
  } else if (map && map->netDamageFlag) {
    d = multiplayer::netDamageCorrection(this, hitter, d);
    if (hitter)
      commandValue = weaponKindOf(hitter);
  }
  const float ignored = d * ignoredShare / 100.0f;
  float rest = damageArmorPart(getArmorPart(), attacker, armorDamage, d - ignored, armorShare);
  SPRITE *const boots = attachment(BOOTS);
  if (boots && boots->health > 0.0f && rest >= 0.0f)
    rest = damageWornPiece(BOOTS, 27, bootsSlot, bootsShare, attacker, armorDamage, rest, version >= 20);
  if (attachment(HELMET) && rest >= 0.0f)
    rest = damageWornPiece(HELMET, 28, helmetSlot, helmetShare, attacker, armorDamage, rest, true);
  return SPRITE::Damage(rest, attacker, armorDamage, flagA, flagB, kind);
}
