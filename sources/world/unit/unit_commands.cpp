// Unit commands: the unit's own command numbers, its idle behaviour, and its part of the stored sprite records.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/stream.h"
#include "core/type_id.h"
#include "equipment/quest.h"
#include "equipment/storage.h"
#include "world/map/map.h"
#include "world/map/path_finder.h"
#include "rpg/processor.h"
#include "world/sprite/sprite_collector.h"
#include "world/unit/unit.h"
#include "world/unit/unit_ability.h"
#include "vid/vid.h"

namespace {

// Carries out the unit's numbered commands and its idle behaviour. Action switches on the number:
// short setters and queries are answered on the spot, longer work goes to a helper, and unlisted
// numbers fall to TERRAIN::Action. Setters of the RPG record change the unit's record and then
// hand a fresh copy to the linked part, so the two stay in step. idle picks between starting,
// stopping and giving up a goal, then runs wander for a unit with nothing to do, and roam. The two
// loaders read stored fields in strict order after TERRAIN has read its own. Ammunition is kept in
// 64ths, the scale of this constant.
constexpr std::int32_t UnlimitedStore = UNIT::UnlimitedAmmo * 64;
constexpr int DialogRecords = 50;

// Callers compute in 64 bits and clamp here, so a result too large sticks at INT_MIN or INT_MAX
// and does not wrap.
std::int32_t saturate(std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

BaseStream *streamOf(int handle) { return core::PointerStorage::lookup<BaseStream>(handle); }

bool standing(const SPRITE &s) { return s.speed == 0.0f; }

} // namespace

UnitRPGParameters &UNIT::getRpgParameters() {
  // Must leave rpgParameters set, since the next line dereferences it.
  getRPGParameters();
  return *rpgParameters;
}

void UNIT::passRpgParametersToLink() {
  if (!link)
    return;
  // The link gets a copy because its critical chance differs: the ricochet chance is added in.
  // Starting from the unit's record each time keeps that addition from piling up over repeated
  // calls. Values set directly on the link's record are lost here.
  auto copy = std::make_shared<UnitRPGParameters>(getRpgParameters());
  copy->criticalChance = std::uint8_t(copy->criticalChance + copy->ricochetChance);
  link->rpgParameters = std::move(copy);
}

int UNIT::addAmmunition(std::int64_t units64) {
  // Unlimited ammunition ignores the amount and refills the store, so spending never lowers it.
  if (GetAmmoCapacity() == UnlimitedAmmo) {
    ammunition = UnlimitedStore;
    return UnlimitedAmmo;
  }
  // The store stops at zero but the unclamped sum is returned, so a negative result shows the
  // shortfall. With 128 stored, adding -192 leaves 0 and returns -64. The result is in 64ths, not
  // whole units.
  const std::int32_t sum = saturate(std::int64_t(ammunition) + units64);
  ammunition = std::max(sum, 0);
  return sum;
}

int UNIT::Action(int cmd, int p1, int p2, int p3) {
  switch (cmd) {
  case ACT_MOVE_TO_POINT:
    // The stamp starts the clock by which positionStep detects a unit that fails to arrive.
    // Calling MoveToPoint directly does not set it.
    moveCommandTime = MAP::gameClock;
    MoveToPoint(float(p1), float(p2), float(p3));
    if (vid && (vid->param5 & 0x400) && goal)
      SetTarget(goal);
    return 0;
  case ACT_RESET_PATH_FINDER: resetPathFinder(); return 0;
  case ACT_SET_CRITICAL_CHANCE:
    getRpgParameters().criticalChance = std::uint8_t(std::clamp(p1, 0, 100));
    passRpgParametersToLink();
    return 0;
  case ACT_LOAD_STATE: return loadUnitState(p1, p2);
  case ACT_DAMAGE: return Damage(float(p1), p2, p3, true, false, std::int16_t(-1));
  case ACT_RESTORE:
    ammunition = saturate(std::int64_t(GetAmmoCapacity()) * 64);
    return TERRAIN::Action(cmd, p1, p2, p3);
  case ACT_GET_REFERENCE: return ammunition / 64;
  case ACT_GET_REFERENCE_2: return addAmmunition(std::int64_t(p1) * 64);
  case ACT_CLASS_QUERY_114: { // is one of this unit's sentences queued
    const rpg::Processor *rules = rpg::Processor::instancePtr();
    return rules && rules->hasQueuedSentence(this) ? 1 : 0;
  }
  case ACT_QUEUE_DIALOG: queueDialog(p1); return 0;
  case ACT_ADD_AMMO_UNITS: return addAmmunition(p1);
  case ACT_SET_PATH_FINDING:
    // Only the lowest bit counts: 1 sets the flag and 2 clears it. onBlocked reads the flag before
    // it starts the path finder.
    unitFlags = (p1 & 1) ? (unitFlags | UF_PATH_FINDING) : (unitFlags & ~UF_PATH_FINDING);
    return 0;
  case ACT_IDLE: idle(); return 0;
  case ACT_SET_COLLISION_MASK: collisionMask = std::uint32_t(p1); return 0;
  case ACT_COUNT_IN_ARMY: countInArmy(p1); return 0;
  case ACT_IS_COUNTED_IN_ARMY: return (unitFlags & UF_ARMY_COUNTED) ? 1 : 0;
  case ACT_SET_SCRIPT_FLAG:
    // Values other than 0 and 1 leave the flag as it was.
    if (p1 == 1)
      unitFlags |= UF_SCRIPT_FLAG;
    else if (p1 == 0)
      unitFlags &= ~UF_SCRIPT_FLAG;
    return 0;
  case ACT_GET_SCRIPT_FLAG: return (unitFlags & UF_SCRIPT_FLAG) ? 1 : 0;
  case ACT_SET_DAMAGE_BONUS:
    // The bonus is a percentage on top of 100: 50 gives 1.5 and -100 gives 0. Adding in 64 bits
    // keeps a p1 near INT_MAX from overflowing.
    getRpgParameters().damageMultiplier = float(std::int64_t(p1) + 100) / 100.0f;
    passRpgParametersToLink();
    return 0;
  case ACT_CLASS_QUERY_160: return GetUnitNumber();
  case ACT_SET_UNIT_NUMBER: SetUnitNumber(p1); return 0;
  case ACT_ADD_PRIORITY_VID: priorityList.append(p1); return 0;
  case ACT_SET_CONVERSION_CHANCE: conversionChance = std::uint16_t(p1); return 0;
  case ACT_SET_CONVERSION_VID: conversionVid = std::int16_t(std::uint16_t(p1)); return 0;
  case ACT_GET_ARMOR: return int(GetArmor());
  case ACT_SET_ARMOR: SetArmor(float(p1)); return 0;
  // -1 means that no search is active, since 0 is a valid time for one that has just started.
  case ACT_GET_PATH_FINDER_TIME: return pathFinderActive() ? int(MAP::gameClock - pathFinder->startTime) : -1;
  case ACT_CLASS_QUERY_200: return loadUnitMapRecord(p1, p2); // the map record's data
  case ACT_SET_DAMAGE_TYPE: return setRpgByte(&UnitRPGParameters::damageType, p1);
  case ACT_SET_BYTE_5: return setRpgByte(&UnitRPGParameters::byteValue5, p1);
  case ACT_SET_TYPED_DAMAGE_PERCENT:
    getRpgParameters().typedDamagePercent = float(p1);
    passRpgParametersToLink();
    return 0;
  case ACT_SET_SOURCE_VALUE_A:
  case ACT_SET_SOURCE_VALUE_B: {
    // The values come in thousandths, so 1500 is stored as 1.5. The holder ties them to this unit
    // and must be set before the record is copied to the link.
    UnitRPGParameters &rpg = getRpgParameters();
    (cmd == ACT_SET_SOURCE_VALUE_A ? rpg.sourceValueA : rpg.sourceValueB) = float(p1) / 1000.0f;
    rpg.holder = getWeakHolder();
    passRpgParametersToLink();
    return 0;
  }
  case ACT_SET_LASTING_EFFECT: return setRpgInt(&UnitRPGParameters::lastingEffect, p1);
  case ACT_SET_INT_2: return setRpgInt(&UnitRPGParameters::intValue2, p1);
  case ACT_SET_INT_1: return setRpgInt(&UnitRPGParameters::intValue1, p1);
  case ACT_SET_RICOCHETS: return setRpgByte(&UnitRPGParameters::ricochets, p1);
  case ACT_CLASS_QUERY_228: passRpgParametersToLink(); return 0;
  case ACT_SET_RANGE_END: {
    UnitRPGParameters &rpg = getRpgParameters();
    rpg.rangeEnd = p1;
    rpg.rangeBonus = float(p2) / 1000.0f;
    passRpgParametersToLink();
    return 0;
  }
  case ACT_SET_BYTE_6: return setRpgByte(&UnitRPGParameters::byteValue6, p1);
  case ACT_SET_RANGE_START: {
    UnitRPGParameters &rpg = getRpgParameters();
    rpg.rangeStart = p1;
    rpg.rangeEnabled = p2 == 1 ? 1 : 0;
    passRpgParametersToLink();
    return 0;
  }
  case ACT_SET_RICOCHET_KEEP: return setRpgByte(&UnitRPGParameters::ricochetKeep, p1);
  case ACT_SET_WEAPON_DAMAGE_TYPE: return setRpgInt(&UnitRPGParameters::weaponDamageType, p1);
  case ACT_GET_LAST_DAMAGE_TIME: return int(lastDamageTime);
  case ACT_SET_SCRIPT_VALUE:
    // The unsigned cast turns a negative index into a huge one, so a single comparison rejects
    // both ends.
    if (unsigned(p1) < 2u)
      scriptValues[p1] = p2;
    return 0;
  case ACT_GET_SCRIPT_VALUE: return unsigned(p1) < 2u ? scriptValues[p1] : 0;
  default: return TERRAIN::Action(cmd, p1, p2, p3);
  }
}

int UNIT::setRpgByte(std::uint8_t UnitRPGParameters::*field, int value) {
  getRpgParameters().*field = std::uint8_t(value);
  passRpgParametersToLink();
  return 0;
}

int UNIT::setRpgInt(std::int32_t UnitRPGParameters::*field, int value) {
  getRpgParameters().*field = value;
  passRpgParametersToLink();
  return 0;
}

void UNIT::queueDialog(int id) {
  const STRING key = equipment::Dialog::makeKey(id);
  equipment::Storage *storage = equipment::Storage::instancePtr();
  rpg::Processor *rules = rpg::Processor::instancePtr();
  // The record is found by the hash of its key. A missing storage also gives -1, so both cases end
  // in the same error and nothing is queued.
  const int index = storage ? storage->getIndexByHash(DialogRecords, equipment::nameHash(key)) : -1;
  if (index < 0 || !rules) {
    KLOG_ERROR << "UNIT: no dialog record " << key << " for unit nvid = " << vidNumber();
    return;
  }
  rules->queueDialog(getWeakHolder(), index);
}

void UNIT::countInArmy(int on) {
  if (!vid)
    return;
  // The flag records that this unit is already in the count, so repeating a command cannot add or
  // remove it twice.
  if (on == 1 && !(unitFlags & UF_ARMY_COUNTED)) {
    unitFlags |= UF_ARMY_COUNTED;
    // Army numbers are shifted by 4 to index the table: army 2 uses slot 6, and army 4 would need
    // slot 8, which is past the limit.
    if (army() + 4 < 8)
      ++vid->armyCount[army() + 4];
  } else if (on == 0 && (unitFlags & UF_ARMY_COUNTED)) {
    unitFlags &= ~UF_ARMY_COUNTED;
    vid->DecreaseArmyCountSigned(army());
  }
}

int UNIT::loadUnitState(int handle, int version) {
  BaseStream *const stream = streamOf(handle);
  if (!stream) {
    KLOG_ERROR << "Incorrect pointer index!!!";
    return 0;
  }
  // TERRAIN reads its fields from the same stream first; the reads below continue where it
  // stopped.
  TERRAIN::Action(ACT_LOAD_STATE, handle, version, 0);
  if (version < 19) {
    std::uint8_t skipped = 0;
    std::int32_t behaviour = 0;
    // Versions 13 to 18 have one extra byte before the behaviour value, older ones do not. It must
    // be consumed or the four bytes after it would be read out of place. On a short read
    // paramValue keeps its value.
    if ((version >= 13 && stream->readExact(&skipped, 1) != 0) || stream->readExact(&behaviour, 4) != 0) {
      KLOG_ERROR << "UNIT: saved state ends before its flags, nVid = " << vidNumber();
      return 0;
    }
    paramValue = behaviour;
  }
  if (version <= 11) {
    std::uint32_t count = 0;
    if (stream->readExact(&count, 4) != 0) {
      KLOG_ERROR << "UNIT: saved state ends before its int list, nVid = " << vidNumber();
      return 0;
    }
    // The list is read only as far as the record's bytes go.
    const std::uint32_t left = stream->size() > stream->tell() ? stream->size() - stream->tell() : 0u;
    // A damaged count is cut to what the stream can hold: with 10 bytes left, a count of 5 becomes
    // 2.
    if (count > left / 4) {
      KLOG_ERROR << "UNIT: saved int list of " << count << " values holds only " << left / 4
                 << ", nVid = " << vidNumber();
      count = left / 4;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      std::int32_t value = 0;
      if (stream->readExact(&value, 4) != 0)
        break;
      AddIntListItem(value);
    }
  }
  return 0;
}

int UNIT::loadUnitMapRecord(int handle, int version) {
  if (!streamOf(handle)) {
    KLOG_ERROR << "Incorrect pointer index!!!";
    return 0;
  }
  TERRAIN::Action(ACT_CLASS_QUERY_200, handle, version, 0);
  BaseStream &stream = *streamOf(handle);
  std::uint8_t byte = 0;
  // Before version 7 an army byte precedes the flags byte; skipping this read would take the army
  // for the flags.
  if (version < 7) {
    if (stream.readExact(&byte, 1) != 0) {
      KLOG_ERROR << "UNIT: map record ends before its army, nVid = " << vidNumber();
      return 0;
    }
    SetArmy(byte);
  }
  if (stream.readExact(&byte, 1) != 0) {
    KLOG_ERROR << "UNIT: map record ends before its flags, nVid = " << vidNumber();
    return 0;
  }
  // Only the low eight bits are replaced: 0x1234 with byte 0x56 becomes 0x1256. Those bits steer
  // idle, wander, roam and the reaction to damage.
  paramValue = (paramValue & ~0xFF) | byte;
  return 0;
}

void UNIT::idle() {
  if (IsDying())
    return;
  UpdateMoveAnimation();
  SPRITE *const gun = turret();
  // A body without a weapon is judged by the attack state of its gun.
  const int state = (!HasWeapon() && gun) ? gun->attackState() : attackState();
  const int mode = moveMode();
  const bool steps = (paramValue & 2) != 0;
  // In mode 10 the unit closes in on its goal: it sets off beyond a distance of 10 and stops
  // within it. Clearing pendingTurn drops an avoidance turn that would otherwise go on after the
  // stop.
  if (mode == 10 && goal) {
    const float d = GetDistanceToSprite(goal);
    if (d > 10.0f && standing(*this)) {
      StartMove();
    } else if (d <= 10.0f && !standing(*this) && (flags & F_MOVING)) {
      StopMove();
      pendingTurn = 0;
    }
  } else if (mode == 8 && goal) {
    const float d = GetDistanceToSprite(goal);
    // In mode 8 a standing unit sets off only when the goal is between 150 and 1000 away.
    if (d > 150.0f && d < 1000.0f && standing(*this)) {
      StartMove();
    } else if (!standing(*this) && (flags & F_MOVING)) {
      StopMove();
      pendingTurn = 0;
    }
  } else if (!(state == 4 && !standing(*this)) || (gun && gun->goal != goal)) {
    if (mode == 3 || mode == 4 || mode == 5) {
      // Mode 4 in state 3 drops its goal whether or not bit 2 of paramValue is set, and notes the
      // time.
      if (state == 3 && mode == 4) {
        pendingTurn = 0;
        attackGiveUpTime = MAP::gameClock;
        SetMoveMode(0, nullptr);
      } else if (state == 2 || state == 3) {
        // Without bit 2 the unit does not go after its goal: state 2 waits and state 3 gives up.
        // Mode 3 is exempt and moves in either case. The speed test keeps immobile units from
        // being started.
        if (!steps && mode != 3) {
          if (state == 3) {
            pendingTurn = 0;
            SetMoveMode(0, nullptr);
          }
        } else if (standing(*this) && GetSpeed() != 0.0f) {
          StartMove();
        }
      }
    } else if (gun && (state == 2 || state == 3)) {
      // The same rule for a body in another mode, judged by the gun's mode; here it is the gun
      // that loses its goal.
      if (!steps && gun->moveMode() != 3) {
        if (state == 3) {
          gun->SetMoveMode(0, nullptr);
          pendingTurn = 0;
        }
      } else if (standing(*this) && GetSpeed() != 0.0f) {
        StartMove();
      }
    }
  }
  // Read again because the branches above may have reset the mode. A gun without a goal then takes
  // over the body's.
  const int now = moveMode();
  if ((now == 3 || now == 4) && goal && gun && !gun->goal)
    gun->SetMoveMode(now, goal);
  // A linked part that is still busy keeps the body from wandering off.
  if (now == 0 && !goal && (!link || (link->moveMode() == 0 && !link->goal)))
    wander();
  roam();
}

void UNIT::wander() {
  if (!(paramValue & (1 << 5))) {
    StopMove();
    return;
  }
  MAP *const map = MAP::instancePtr();
  SPRITE *const hero = map ? map->localHero() : nullptr;
  VECTOR to = position;
  if (hero && GetDistanceToSprite(hero) < 200.0f) {
    // A full turn has 256 steps, so adding 128 points directly away from the hero. Direction 0 is
    // towards smaller y, hence plus sine for x and minus cosine for y.
    const ANGLE d = GetDirectionTo(hero) + ANGLE(128);
    to.x += 32.0f * d.sin();
    to.y -= 32.0f * d.cos();
  } else if (RandomInt(2) == 0) {
    StopMove();
    Wait(std::uint32_t(RandomInt(1500)));
    return;
  } else {
    const ANGLE d(static_cast<unsigned char>(RandomInt(255)));
    to.x += 45.0f * d.sin();
    to.y -= 45.0f * d.cos();
  }
  // The height is looked up after x and y are final, as it belongs to the new spot.
  if (map)
    to.z = map->getFootprintMaxZ(vid, to, direction);
  MoveToPoint(to);
}

void UNIT::roam() {
  if (!(paramValue & (1 << 3)))
    return;
  MAP *const map = MAP::instancePtr();
  SPRITE *const hero = map ? map->localHero() : nullptr;
  // A hero 2000 or more away suspends roaming; with no hero at all the unit goes on.
  if (hero && GetDistanceToSprite(hero) >= 2000.0f)
    return;
  const int mode = moveMode();
  // A unit without bit 2 does not pursue, so when its mode 4 goal is out of firing range it may
  // roam too.
  const bool chasingFar = !(paramValue & 2) && mode == 4 && goal && GetIsoDistanceTo(goal) > GetFiringRange();
  if (!((IsActionListIdle(0) && mode == 0) || chasingFar))
    return;
  if (timer == 0) {
    timer = 2000u + std::uint32_t(RandomInt(3000));
    // Subtracting 100 centres the random offset on the unit, so the point lies in a square around
    // it.
    VECTOR to{position.x + RandomFloat(200.0f) - 100.0f, position.y + RandomFloat(200.0f) - 100.0f, 0.0f};
    to.z = map ? map->getMaxGridZ(to) : position.z;
    MoveToPoint(to);
  } else if (timer <= 1000u && mode == 1) {
    StopMove();
  }
}
