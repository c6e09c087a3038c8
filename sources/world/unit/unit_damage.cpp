// Unit damage: the ability's pool, network corrections, the reports of a replica's hits and the step aside.
#include <memory>

#include "script/pointer_storage.h"
#include "core/type_id.h"
#include "world/map/map.h"
#include "multiplayer/net_sprite_collector.h"
#include "world/sprite/sprite_collector.h"
#include "world/unit/unit.h"
#include "world/unit/unit_ability.h"
#include "vid/unit_rpg_parameters.h"
#include "vid/vid.h"

namespace {

// Applies a hit to a unit, with different paths for a unit run here and for a replica of one run
// elsewhere. Damage feeds an absorbing ability, then either corrects the amount or reports the hit
// to the collector, and lets TERRAIN::Damage do the rest. Afterwards an idle unit may step aside.
// Attackers arrive as handles and are looked up here.
SPRITE *spriteOfHandle(int handle) { return core::PointerStorage::lookup<SPRITE>(handle); }

bool isReplica(const SPRITE *s) { return (s->flags & SPRITE::F_NET_CREATED) != 0; }

// The kind of weapon an attacker hits with: its own record's, else its image's.
int weaponKindOf(const SPRITE *attacker) {
  // The sprite's own record wins even if its value is 0; the image is asked only when there is no
  // such record.
  if (attacker->rpgParameters)
    return attacker->rpgParameters->weaponDamageType;
  if (attacker->vid && attacker->vid->rpgParameters)
    return attacker->vid->rpgParameters->weaponDamageType;
  return 0;
}

// A lethal hit on a replica that the image leaves to the replica's owner.
bool ownerDecidesDeath(const VID &v) {
  return !v.isIndestructible() && ((v.param5 & 0x200) != 0 || (v.loadFlags & (1u << 2)) != 0 || v.armorMode == 0x20);
}

} // namespace

int UNIT::Damage(float amount, int attacker, int armorDamage, bool hitReaction, bool force, std::int16_t kind) {
  if (amount <= 0.0f && armorDamage <= 0)
    return TERRAIN::Damage(amount, attacker, armorDamage, hitReaction, force, kind);
  lastDamageKind = kind;
  const bool replica = isReplica(this);
  if (ability && ability->record && !replica && ability->active &&
      ability->field(rpg::BaseUnitAbility::AbsorbsDamage) != 0) {
    // absorb may end the ability, so this copy keeps the object alive until the call returns. The
    // amount is passed by value and goes on unchanged.
    const std::shared_ptr<rpg::BaseUnitAbility> keep = ability;
    keep->absorb(*this, amount);
  }
  MAP *const map = MAP::instancePtr();
  if (!replica) {
    if (map && map->netDamageFlag)
      amount = multiplayer::netDamageCorrection(this, spriteOfHandle(attacker), amount);
    lastDamageTime = MAP::gameClock;
  } else {
    SPRITE *const hitter = spriteOfHandle(attacker);
    SPRITE_COLLECTOR *const collector = MAP::collector;
    // The owner decides the hit; a replica's own hits are decided by their owners too.
    if (!(hitter && isReplica(hitter)) && collector) {
      if (GetArmor() > 0.0f) {
        if (armorDamage > 0) {
          const float share = FilterArmorDamage(hitter, float(armorDamage));
          // The report carries the exact share while the local hit uses whole points: a share of
          // 3.7 is reported as 3.7 and applied as 3.
          armorDamage = int(share);
          if (share != 0.0f)
            collector->ReportSecondDamage(this, hitter, share);
          if (!(map && map->armorPreventsHpDamage()))
            collector->ReportDamage(this, hitter, amount);
        }
      } else {
        processRPGDamageParameters(hitter, amount);
        collector->ReportDamage(this, hitter, amount);
      }
    }
    if (hitter)
      commandValue = weaponKindOf(hitter);
    // On a replica the base class runs without an attacker, so the hitter must be used before
    // this.
    attacker = 0;
    // A lethal hit is emptied rather than applied, leaving the death to the owner. With health 30,
    // a hit of 40 becomes 0 but one of 20 passes.
    if (amount >= health && vid && ownerDecidesDeath(*vid)) {
      amount = 0.0f;
      armorDamage = 0;
      force = true;
    }
  }
  const int result = TERRAIN::Damage(amount, attacker, armorDamage, hitReaction, force, kind);
  // Bit 4 arms the unit: its first hit sets bit 2, which lets idle pursue goals, and returns
  // without a step aside. Later hits can reach the step below.
  if (!(paramValue & 2) && (paramValue & 4)) {
    paramValue |= 2;
    return result;
  }
  if (moveMode() == 0 && animation < 2 && (paramValue & 2) && GetSpeed() != 0.0f)
    stepAside();
  return result;
}

void UNIT::stepAside() {
  // Three random spots 64 away are tried; if each is blocked, the unit stays where it is.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ANGLE d(static_cast<unsigned char>(RandomInt(255)));
    const VECTOR to{position.x + 64.0f * d.sin(), position.y - 64.0f * d.cos(), position.z};
    if (!FindPlacementBlocker(to)) {
      MoveToPoint(to);
      return;
    }
  }
}
