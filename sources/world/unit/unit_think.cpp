// UNIT's target choice: busy checks, the turret's target and the own weapon's target by movement mode.
#include "world/unit/unit.h"

#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Both pauses are in milliseconds of the game clock: 3 seconds after giving up an attack, half a
// second between target switches.
constexpr std::uint32_t GiveUpPause = 3000;
constexpr std::uint32_t SwitchPause = 500;

// Both bounds count as in range. A null weapon gives false, so callers treat a missing weapon like
// a target out of reach.
bool inRange(const WeaponRecord *w, float distance) {
  return w && distance >= w->minRange && distance <= w->firingRange;
}

} // namespace

// The sprite is a parameter because the same test serves the unit itself and its turret.
bool UNIT::isBusy(const SPRITE *s) const { return s->animation >= 14 || (s->animation == 8 && s->goal); }

void UNIT::takeTarget(SPRITE *target) { SetMoveMode(4, target); }

void UNIT::Think() {
  if (isPassiveReplica() || !(paramValue & 1))
    return;
  const std::uint32_t now = MAP::gameClock;
  // The unsigned subtraction stays right when the clock wraps. With the flag clear, a busy unit
  // gets no further than the check below.
  const bool mayRetarget = (flags & F_NO_TARGET_CHOICE) && now - targetSwitchTime >= SwitchPause;
  if (isBusy(this)) {
    if (!mayRetarget)
      return;
    // A priority target in the line of fire is kept.
    if (goal && isPriorityTarget(goal) && IsShotClear(goal->position))
      return;
  }
  if (RaiseVidEvent(20, nullptr, 0))
    return;
  // The pause must be exceeded: at exactly 3000 ms the turret still waits. A true answer ends the
  // turn, so weaponThink() doesn't choose a second target.
  if (turret() && now - attackGiveUpTime > GiveUpPause && turretThink())
    return;
  weaponThink();
}

bool UNIT::turretThink() {
  SPRITE *const t = turret();
  const std::uint32_t now = MAP::gameClock;
  if (isBusy(t)) {
    if (!((flags & F_NO_TARGET_CHOICE) && now - targetSwitchTime >= SwitchPause))
      return true;
    if (t->goal && isPriorityTarget(t->goal) && t->IsShotClear(t->goal->position))
      return true;
  }
  const int mode = t->moveMode();
  // Mode 7 keeps its target unconditionally. Modes 3 and 4 keep it only while it lies within the
  // turret weapon's range, measured from the unit.
  const bool keeps = mode == 7 || ((mode == 3 || mode == 4) && t->attackState() != 2 && t->goal &&
                                   inRange(t->vid->weapon, GetIsoDistanceTo(t->goal)));
  SPRITE *found = nullptr;
  if (!keeps) {
    found = FindTarget(false);
    if (found)
      t->SetMoveMode(4, found);
  }
  const VID *projectile = vid->child[8];
  // With such a projectile the unit takes over the turret's new target instead of searching
  // itself, and true keeps weaponThink() out.
  if (HasWeapon() && projectile && (projectile->options2 & imageBit(ImageOption2::NoShot))) {
    if (found)
      takeTarget(found);
    return true;
  }
  return false;
}

void UNIT::weaponThink() {
  if (!HasWeapon() || MAP::gameClock - attackGiveUpTime <= GiveUpPause)
    return;
  const int mode = moveMode();
  if (mode == 0 || mode == 18) {
    if (SPRITE *found = FindTarget(false))
      takeTarget(found);
    return;
  }
  if (mode == 1 || mode == 8) {
    SPRITE *const found = FindTarget(false);
    if (!found)
      return;
    if (paramValue & 8) {
      if (GetFiringRange() >= GetIsoDistanceTo(found))
        takeTarget(found);
      return;
    }
    // This reads goal, so it has to come before StopMove() and takeTarget().
    if (goal) {
      // The interrupted movement goes back on the list, to be taken up after the fight.
      if (mode == 1) {
        PushAction(0, ACT_MOVE_TO_POINT, int(goal->position.x), int(goal->position.y), int(goal->position.z));
      } else if (core::PointerStorage *storage = core::PointerStorage::instancePtr()) {
        // Actions carry integers, so the sprite is stored as a handle. Without a storage instance
        // this movement is not put back.
        const int handle = storage->acquire(goal);
        PushAction(0, ACT_HEAD_FOR_SPRITE, handle, 0, 0);
        storage->release(handle);
      }
    }
    StopMove();
    takeTarget(found);
    return;
  }
  if (mode == 4) {
    // If the search finds nothing, the present target stays.
    if (attackState() == 2 || !goal || !inRange(vid->weapon, GetIsoDistanceTo(goal))) {
      if (SPRITE *found = FindTarget(false))
        takeTarget(found);
    }
  }
}
