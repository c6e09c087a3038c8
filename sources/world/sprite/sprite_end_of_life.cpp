// The end of a dying sprite's life: its death damage to the sprites around, critical hits, the push, and the copy that
// pierces on or ricochets off.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "world/map/constant.h"
#include "core/log.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Plays out a sprite's death in a fixed order: roll the damage and its outcomes, gather the
// victims, hurt them, then carry on as a copy or not. The rolled outcomes travel in the sprite's
// flags, which are read again after the damage to choose between piercing and ricochet. A copy
// made by piercing carries a mark, so that its own EndOfLife passes over sprites still cooling
// down from the earlier hit. The dying sprite goes to the collector's delete queue at the end.
constexpr int OverrideMark = 123456;
constexpr std::uint32_t F_CRITICAL = 1u << 9;
constexpr std::uint32_t F_RICOCHET = 1u << 10;
constexpr std::uint32_t F_PIERCING = 1u << 11;
constexpr std::uint32_t F_PIERCING_COPY = 1u << 14;
// Stands both for a target without a weapon record and for a record whose mass is this very value;
// neither is pushed.
constexpr float NoMass = 999999.0f;

float depthOf(const SPRITE *s) { return s->vid ? s->vid->size.z : 0.0f; }

// The ground between the two sprites stays below the top of the target at a quarter, half and three quarters.
bool lineOfFire(const MAP &map, const SPRITE &from, const SPRITE &to) {
  // A target at height 10 with depth 20 has its top at 30: ground of exactly 30 on the way still
  // lets the hit through, anything higher cuts it off.
  const float top = to.position.z + depthOf(&to);
  for (const float t : {0.5f, 0.25f, 0.75f}) {
    const VECTOR p{from.position.x + (to.position.x - from.position.x) * t,
                   from.position.y + (to.position.y - from.position.y) * t, 0.0f};
    if (map.getMaxGridZ(p) > top)
      return false;
  }
  return true;
}

ANGLE directionOf(float dx, float dy) { return ANGLE(ANGLE::fromDelta(int(std::round(dx)), int(std::round(dy)))); }

// The mass the push works against: the link's weapon for a carrier without a weapon of its own.
const WeaponRecord *massRecordOf(const SPRITE &o) {
  // The link's weapon may itself be null, which the caller turns into NoMass. The caller must have
  // checked o.vid already.
  if (o.vid->weaponNo == 0 && o.link && o.link->vid)
    return o.link->vid->weapon;
  return o.vid->weapon;
}

} // namespace

void SPRITE::EndOfLife(SPRITE *spawned) {
  MAP *const map = MAP::instancePtr();
  if (!map || !vid)
    return;
  VID &v = *vid;
  // The override is a list of five numbers: the mark, the radius, the lowest damage, the highest
  // damage and the push in 1024ths. It takes effect even when the image itself deals no death
  // damage.
  const bool overridden = extData && extData->intList.size() == 5 && extData->intList[0] == OverrideMark;
  if (v.death_DamageMax > 0.0f || overridden) {
    float radius = v.range;
    float damage = 0.0f;
    float second = v.deathTime;
    float push = v.deathRadius;
    if (overridden) {
      const core::List<int> &values = extData->intList;
      radius = float(values[1]);
      damage = float(values[2]) + RandomFloat(float(values[3] - values[2]));
      second = 0.0f;
      // The factor is 1/1024, so a stored 2048 gives a push of 2.
      push = float(values[4]) * 0.0009765625f;
    } else if (v.death_DamageMin > v.death_DamageMax) {
      KLOG_ERROR << "deathDamageMax is less than deathDamageMin for nvid = " << v.nVid;
      KLOG_ERROR << "deathDamageMax = " << v.death_DamageMax << " deathDamageMin = " << v.death_DamageMin;
      damage = v.death_DamageMin;
    } else if (v.death_DamageMax > v.death_DamageMin) {
      damage = v.death_DamageMin + RandomFloat(v.death_DamageMax - v.death_DamageMin);
    } else {
      damage = v.death_DamageMin;
    }

    // Results left from before must not reach the copy step below. F_PIERCING_COPY stays, since
    // the victim loop still needs it.
    flags &= ~(F_CRITICAL | F_RICOCHET | F_PIERCING);
    float critical = damage;
    if (const CONSTANT *constants = MAP::constants) {
      if ((v.loadFlags & (1u << 5)) && position.z > map->getMaxGridZ(position))
        flags |= F_PIERCING;
      inheritRPGParameters();
      if (const UnitRPGParameters *rpg = rpgParameters.get()) {
        if (rpg->criticalChance != 0 && rpg->criticalBase > 0 &&
            (constants->criticalFactor > 1.0f || rpg->criticalMultiplier > 1.0f)) {
          // A chance of 30 with a base of 150 gives 30 * 150 / 100 = 45; anything above 100 is cut
          // to 100.
          const int chance = std::min(int(rpg->criticalChance) * rpg->criticalBase / 100, 100);
          if (utils::randomInt(100) < chance) {
            flags |= F_CRITICAL;
            critical = constants->criticalFactor * rpg->criticalMultiplier * damage;
          }
        }
        if (rpg->ricochets > 0 ||
            (rpg->ricochetChance != 0 && utils::randomInt(100) < std::min(int(rpg->ricochetChance), 100)))
          flags |= F_RICOCHET;
        // The critical amount takes the damage multiplier but not the range factor. Damage 10 with
        // critical factors 2 and 1.5 and a multiplier of 1.2 gives 36, while a normal hit at range
        // factor 0.5 gives 6.
        critical *= rpg->damageMultiplier;
      }
    }
    const UnitRPGParameters *rpg = rpgParameters.get();
    const float multiplier = rpg ? rpg->damageMultiplier : 1.0f;
    const float rangeFactor = (rpg && rpg->rangeEnabled) ? 1.0f + rpg->rangeFactor() : 1.0f;
    const float normal = damage * multiplier * rangeFactor;
    if (second > 0.0f)
      second = second * multiplier * rangeFactor;

    // The victims: everything in the box whose way from here is not cut by higher ground.
    const float boxX = radius + v.halfSize[0];
    const float boxY = radius + v.halfSize[1];
    const float boxZ = std::max(20.0f, v.size.z);
    std::vector<SPRITE *> around;
    if (MAP::collector)
      MAP::collector->CollectInBox(position.x, position.y, boxX, boxY, around);
    std::vector<SPRITE *> victims;
    for (SPRITE *o : around) {
      if (o == this || o == spawned || !o->vid || o->IsDying())
        continue;
      if (v.optionBit(ImageOption::SparesOwnArmy) && GetArmyRelation(std::uint8_t(o->army())) == 2)
        continue;
      // The bounds are strict and widened by the target's own size: radius 50 and own half size 10
      // reach a target of half size 8 at distance 67, but not at 68.
      if (!(std::fabs(position.x - o->position.x) < boxX + o->vid->halfSize[0] &&
            std::fabs(position.y - o->position.y) < boxY + o->vid->halfSize[1] &&
            std::fabs(position.z - o->position.z) < depthOf(o) + boxZ))
        continue;
      if (!lineOfFire(*map, *this, *o))
        continue;
      // A piercing copy leaves sprites in cooldown out of the victims, so it does not hurt again
      // what it has just passed through. The push below lies outside this test and reaches them,
      // and indestructible sprites, all the same.
      if (!(flags & F_PIERCING_COPY) || o->IsCooldownOver()) {
        if (o->vid->isIndestructible()) {
          RaiseInvulnerableHit(o, this);
        } else {
          if (rangeFactor < 0.151f)
            RaiseOutOfRangeHit(o, this);
          victims.push_back(o);
        }
      }
      if (push != 0.0f) {
        const WeaponRecord *record = massRecordOf(*o);
        const float mass = record ? record->mass : NoMass;
        // No push for the unmovable and for a mass that would turn it round or divide by zero.
        if (mass != NoMass && mass + 15.0f > 0.0f) {
          const ANGLE h = v.optionBit(ImageOption::RadialDeathDamage)
                              ? directionOf(o->position.x - position.x, o->position.y - position.y)
                              : direction;
          // Fifteen is added to the mass, so light targets don't fly off without limit: push 30 on
          // mass 45 adds 30 / 60 = 0.5. Heading 0 points to negative y, hence the minus before the
          // cosine.
          o->pushVelocity.x += h.sin() * push / (mass + 15.0f);
          o->pushVelocity.y += -h.cos() * push / (mass + 15.0f);
        }
      }
    }

    SPRITE *chosen = nullptr;
    if ((flags & F_CRITICAL) && !victims.empty())
      chosen = victims[victims.size() == 1 ? 0 : std::size_t(utils::randomInt(int(victims.size()) - 1))];
    {
      const SpriteHandle self(this);
      const bool radial = v.optionBit(ImageOption::RadialDeathDamage) && radius != 0.0f;
      for (SPRITE *o : victims) {
        // At most one victim can take the critical amount, and then only as a Unit without armor;
        // otherwise the chosen one gets the normal damage.
        const bool criticalHere = o == chosen && o->vid->spriteClass == image_class::Unit && o->GetArmor() == 0.0f;
        float d = criticalHere ? critical : normal;
        const UnitRPGParameters *theirs = o->vid->rpgParameters.get();
        if (rpg && theirs && (theirs->damageKinds & rpg->damageKinds) != 0)
          d *= rpg->kindBonus;
        if (radial) {
          const float ax = std::fabs(o->position.x - position.x);
          const float ay = std::fabs(o->position.y - position.y);
          // Estimates the distance without a square root: offsets 30 and 40 give 15 + 40 = 55,
          // where the true distance is 50.
          float dist = 0.5f * std::min(ax, ay) + std::max(ax, ay);
          float r = radius;
          if (map->radialDamageFix) {
            dist -= o->vid->halfSize[0];
            r = radius + v.halfSize[0];
          }
          // The victims came from a box, so those in its corners may lie beyond the radius. They
          // take no damage but stay in the list for the event and the cooldown below.
          if (!(dist < r))
            continue;
          // Damage falls in a straight line from the centre: distance 55 of 100 leaves 45 percent,
          // or 72.5 percent with the halved falloff.
          float f = dist / r;
          if (map->getEngineVersion() < 21 || v.stateBit(ImageState::HalvedDeathFalloff))
            f *= 0.5f;
          d = (1.0f - f) * d;
        }
        if (criticalHere)
          o->RaiseCriticalHit(this, d);
        o->Damage(d, self.handle, int(second), true, false, -1);
      }
    }
    if (v.stateBit(ImageState::DeathDamageEvent))
      for (SPRITE *o : victims)
        RaiseVidEvent(21, o, 0);
    // This cooldown is what the piercing copy checks at its own end of life.
    if (flags & F_PIERCING)
      for (SPRITE *o : victims)
        o->StartCooldown();
  }

  if (flags & F_PIERCING) {
    if (SPRITE *copy = map->CreateSprite(vid, position, direction, nullptr, false)) {
      // The copy gets a record of its own, so later changes to one sprite's parameters don't show
      // in the other.
      if (rpgParameters)
        copy->rpgParameters = std::make_shared<UnitRPGParameters>(*rpgParameters);
      copy->flags |= F_PIERCING_COPY;
      copy->speed = speed;
      copy->verticalSpeed = verticalSpeed;
      copy->pushVelocity = pushVelocity;
      copy->vectorSpeed = vectorSpeed;
    }
  } else if (flags & F_RICOCHET) {
    // The cast wraps the heading into one byte: direction 10 with a roll of 20 gives -98, which
    // becomes 158.
    const ANGLE d(static_cast<unsigned char>(direction.value + utils::randomInt(256) - 128));
    VECTOR start = position;
    if (map->getMaxGridZ(start) >= start.z)
      start.z += 3.0f;
    VECTOR target{position.x + d.sin() * 2000.0f, position.y - d.cos() * 2000.0f, 0.0f};
    target.z = map->getMaxGridZ(target) + 3.0f;
    if (SPRITE *copy = map->CreateSprite(vid, start, d, nullptr, false)) {
      if (rpgParameters) {
        auto record = std::make_shared<UnitRPGParameters>(*rpgParameters);
        if (rpgParameters->ricochets != 0) {
          if (SPRITE *aim = GetRicochetTarget())
            target = VECTOR{aim->position.x, aim->position.y, aim->position.z + depthOf(aim) * 0.5f + 3.0f};
          // The count is lowered only when it isn't zero, so a ricochet won by chance alone can't
          // wrap it round to 255. With ricochetKeep at 80, each counted bounce keeps 80 percent of
          // the multiplier.
          record->ricochets = std::uint8_t(rpgParameters->ricochets - 1);
          record->damageMultiplier = rpgParameters->damageMultiplier * float(rpgParameters->ricochetKeep) / 100.0f;
        }
        copy->rpgParameters = std::move(record);
      }
      // Height is taken off y at both ends, because the heading is the one seen on the screen.
      copy->SetDirection(
          directionOf(target.x - copy->position.x, (target.y - target.z) - (copy->position.y - copy->position.z)),
          false);
      copy->Action(ACT_MOVE_TO_POINT, int(target.x), int(target.y), int(target.z));
    }
  }
  if (MAP::collector)
    MAP::collector->QueueDelete(this);
}
