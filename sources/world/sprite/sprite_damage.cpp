// SPRITE damage: one hit with its armour part, health part, network rules and hit reaction.
#include "script/pointer_storage.h"
#include "core/type_id.h"
#include "world/map/map.h"
#include "multiplayer/net_sprite_collector.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"

namespace {

SPRITE *spriteOfHandle(int handle) { return core::PointerStorage::lookup<SPRITE>(handle); }

int damageTypeOf(const SPRITE *attacker) {
  const UnitRPGParameters *rpg = sprite_rules::rpgRecord(attacker);
  return rpg ? rpg->weaponDamageType : 0;
}

// The armour damage after the image's armour mode: full, the attacker's piercing share, or none.
float armourPart(const SPRITE &target, const SPRITE *attacker, int armorDamage) {
  const VID &v = *target.vid;
  // An image in mode 0, or a hit with no attacker, takes the full armour damage.
  if (v.armorMode == 0 || !attacker)
    return float(armorDamage);
  // With armorPiercing 40, an armorDamage of 50 becomes 20.0; in mode 1 an attacker without this
  // load flag does no armour damage.
  if (v.armorMode == 1 && attacker->vid && (attacker->vid->loadFlags & (1u << 4)))
    return float(attacker->vid->armorPiercing) * float(armorDamage) / 100.0f;
  return 0.0f;
}

} // namespace

// Here d is the health part and a the armour part, and a negative d heals. The result is 1 only
// for a heal refused at full health. A dying target returns 0 just as an ordinary hit does, so 0
// does not prove that health changed.
int SPRITE::Damage(float d, int attacker, int a, bool hitReaction, bool force, std::int16_t origin) {
  if (health >= GetMaxHealth() && d < 0.0f && a <= 0)
    return 1;
  if (IsDying())
    return 0;
  SPRITE *const hitter = spriteOfHandle(attacker);
  bool react = force;
  bool handled = false;
  MAP *const map = MAP::instancePtr();
  SPRITE_COLLECTOR *const collector = MAP::collector;

  if (map && map->netSyncActive) {
    // Both parts are dropped here, yet react keeps the hit reaction alive, since the test further
    // down would otherwise see no damage at all.
    if ((flags & F_NET_SYNC) && hitter && (hitter->flags & F_NET_CREATED) &&
        (vid->spriteClass != image_class::Man || (collector && collector->gameMode == 1))) {
      d = 0.0f;
      a = 0;
      react = true;
    }
    if ((flags & F_NET_CREATED) && (d > 0.0f || a > 0)) {
      if (hitter) {
        if (GetArmor() > 0.0f && a > 0) {
          const float part = armourPart(*this, hitter, a);
          a = int(part);
          if (part != 0.0f && collector)
            collector->ReportSecondDamage(this, hitter, part);
          // While armour holds, the health part is reported only if the map lets damage through
          // armour, matching the local rule below.
          if (!map->armorPreventsHpDamage() && collector)
            collector->ReportDamage(this, hitter, d);
        } else if (GetArmor() <= 0.0f && collector) {
          collector->ReportDamage(this, hitter, d);
        }
        commandValue = damageTypeOf(hitter);
      }
      if (d >= health && !vid->isIndestructible() && ((vid->param5 & (1 << 9)) || (vid->loadFlags & (1u << 2)))) {
        handled = RaiseVidEvent(18, hitter, int(d));
        d = 0.0f;
        react = true;
      }
    }
    if ((flags & F_NET_SYNC) && hitter && hitter->vid && hitter->vid->isOptionClear31() &&
        GetArmyRelation(hitter->army()) == 2)
      d = multiplayer::netDamageCorrection(this, hitter, d);
  }

  if (GetArmor() > 0.0f) {
    const float part = armourPart(*this, hitter, a);
    // The event gets the truncated number while armour loses the exact one: a part of 12.5 raises
    // the event with 12 and takes off 12.5.
    a = int(part);
    if (part != 0.0f) {
      handled = RaiseVidEvent(18, hitter, a);
      SetArmor(GetArmor() - part);
    }
    if (map && map->armorPreventsHpDamage())
      d = 0.0f;
  }

  // Armour is read again after SetArmor, so a hit that uses up the last armour goes on to health
  // in the same call.
  if (GetArmor() <= 0.0f) {
    d = processRPGDamageParameters(hitter, d);
    handled = RaiseVidEvent(18, hitter, int(d));
    // A handled event replaces both the health change and the reaction below.
    if (!handled) {
      // An indestructible image still loses health when origin is anything but -1.
      if (!vid->isIndestructible() || origin != -1) {
        // This compares with the health before the hit, so it has to stand ahead of SetHealth.
        if (d > health && hitter) {
          if (flags2 & F2_TURN_TO_ATTACKER)
            TurnToDirection(GetDirectionTo(hitter));
          commandValue = damageTypeOf(hitter);
        }
        SetHealth(health - d);
      }
      // Healing stops at the maximum: a d of -30 at health 90 of 100 asks for 120 and ends at 100.
      if (health > GetMaxHealth() && d < 0.0f)
        health = GetMaxHealth();
    }
  }

  if ((d > 0.0f || a > 0 || react) && !handled) {
    if (hitter && hitter->vid && (hitter->vid->options2 & imageBit(ImageOption2::NoHitReaction)))
      return 0;
    // Animation 7 may interrupt only animations 0 and 2. In other states the hit shows through
    // effects alone, or through the plain sound and event 7 when effects are not wanted.
    if (vid->noAnimCadr[7] != 0 && (GetAnimation() == 0 || GetAnimation() == 2)) {
      ChangeAnimation(7, false, true);
    } else if (hitReaction &&
               !(hitter && hitter->vid && (hitter->vid->options2 & imageBit(ImageOption2::NoHitEffect)))) {
      PlayAnimationEffects(7, hitter);
    } else {
      if (vid->SFX[7] != 0)
        PlaySFX(vid->SFX[7]);
      RaiseVidEvent(7, hitter, 0);
    }
  }
  return 0;
}
