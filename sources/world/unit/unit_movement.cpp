// UNIT's movement step: hold, head part, path finder, avoidance turns, facing, the position step with
// its edge and block rules, and the coupling of body and turret.
#include <cmath>

#include "world/map/map.h"
#include "world/map/path_finder.h"
#include "world/sprite/sprite_rules.h"
#include "world/unit/unit.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

using sprite_rules::angleGap;

namespace {

// Moves a unit by one step per tact. Move first lets an ability hold the unit, then aims the head,
// takes the path finder's next point, turns the body, changes the position and finally lines up
// body and turret. A blocked step goes to onBlocked, which leaves an avoidance side in unitFlags
// and a turn in pendingTurn for later tacts to work off.
constexpr std::uint32_t StuckTime = 15000;
constexpr std::uint32_t StuckWait = 7500;
constexpr int AvoidTurn = 75;

std::uint32_t frameDelta() { return MAP::gameClock - MAP::previousGameClock; }

bool weaponHas(const VID *v, std::uint32_t option) { return v && v->weapon && (v->weapon->options & option) != 0; }

// A part that turns by itself and carries no weapon of its own.
bool aimablePart(SPRITE *s) {
  return s && s->vid->turnRate != 0.0f && !s->HasWeapon() && s->vid->spriteClass != image_class::Linker;
}

} // namespace

void UNIT::Move() {
  MAP *const map = MAP::instancePtr();
  if (!map || holdByAbility())
    return;
  if (flags & F_NO_ATTACK)
    return;
  const int kind = vid->spriteClass;
  if (kind != image_class::Unit && kind != image_class::NotMade && kind != image_class::Man) {
    TERRAIN::Move();
    return;
  }
  const std::uint32_t dt = frameDelta();
  aimHead(dt);
  bool turningInPlace = false;
  // While the path finder asks for a turn, the unit turns on the spot and other turning is
  // skipped. Activity is checked again afterwards, so if the search has ended, normal turning
  // resumes in this same tact.
  if (pathFinderActive()) {
    const VECTOR point = pathFinder->nextPoint(this);
    if (pathFinder->isTurning()) {
      TurnTowards(pathFinder->wantedDirection(this), dt);
      turningInPlace = pathFinderActive();
    } else {
      MoveToPoint(point);
    }
  }
  if (!turningInPlace) {
    // pendingTurn shrinks towards zero by what was really turned: 75 after a turn of 10 leaves 65,
    // and -75 leaves -65. The mask maps -75 to 181, the same angle backwards on the 256-step
    // circle.
    if (pendingTurn != 0) {
      const ANGLE before = direction;
      TurnTowards(direction + ANGLE(static_cast<unsigned char>(pendingTurn & 0xFF)), dt);
      const int turned = angleGap(before, direction);
      pendingTurn = std::int16_t(pendingTurn > 0 ? pendingTurn - turned : pendingTurn + turned);
    } else {
      faceGoal(dt);
    }
  }
  positionStep();
  coupleTurret();
}

bool UNIT::holdByAbility() {
  int moves = 0;
  // Key 529 is the record's MayMove field. The hold needs a record with a value other than 1, and
  // a dying unit is not held. Returning true makes Move skip the whole step.
  if (!IsInvulnerable() || !abilityRecordValue(529, moves) || moves == 1 || IsDying())
    return false;
  vectorSpeed = VECTOR();
  speed = 0.0f;
  verticalSpeed = 0.0f;
  ChangeAnimation(0, false, true);
  return true;
}

void UNIT::aimHead(std::uint32_t dt) {
  if (!link || !vid->linkVid || link->vid != vid->linkVid)
    return;
  if (!weaponHas(vid, 0x2000) && !weaponHas(link->vid, 0x2000))
    return;
  SPRITE *part = nullptr;
  // The part at the end of the chain is preferred, and the direct link is used only if that one
  // cannot be aimed. Links that differ from the image's own are ignored.
  if (link->link && link->vid->linkVid && link->link->vid == link->vid->linkVid && aimablePart(link->link))
    part = link->link;
  else if (aimablePart(link))
    part = link;
  MAP *const map = MAP::instancePtr();
  SPRITE *const hero = map ? map->localHero() : nullptr;
  if (!part || !part->uplink || !hero)
    return;
  SPRITE *const up = part->uplink;
  // While the carrier is armed and its timer runs, outside mode 18, the head keeps to its
  // direction and ignores the hero.
  if (up->HasWeapon() && up->timer != 0 && up->moveMode() != 18) {
    part->TurnTowards(up->direction, dt);
    return;
  }
  const ANGLE toHero = GetDirectionTo(hero);
  // The head follows a hero nearer than 300 and less than 42 steps, about 59 degrees, off the
  // carrier's direction. Otherwise it swings back to the front.
  if (GetDistanceToSprite(hero) < 300.0f && angleGap(toHero, up->direction) < 42)
    part->TurnTowards(toHero, dt);
  else
    part->TurnTowards(up->direction, dt);
}

void UNIT::faceGoal(std::uint32_t dt) {
  const int mode = moveMode();
  if (goal && speed != 0.0f) {
    ANGLE wanted = GetDirectionTo(goal);
    // Negative speed means reversing, so the rear has to face the goal.
    if (speed < 0.0f)
      wanted += ANGLE(128);
    TurnAroundCorner(wanted, dt);
    if ((flags & F_ARRIVED) == F_ARRIVED && mode != 8) {
      StopMove();
      for (int n = 0; n < 4; ++n) {
        const core::List<ACT> &list = GetActionList(n);
        if (list.size() == 0)
          continue;
        // If the last entry of an action list is another move, F_MOVING is set again after
        // StopMove, so the unit counts as moving between two points.
        const int top = list[list.size() - 1].cmd & 0xFF;
        if (top != ACT_MARKER && top == ACT_MOVE_TO_POINT)
          flags |= F_MOVING;
      }
    }
    return;
  }
  SPRITE *const t = turret();
  // A body driving without a goal of its own steers towards its turret's goal.
  if (t && t->goal && speed != 0.0f && mode != 1 && mode != 8) {
    ANGLE wanted = GetDirectionTo(t->goal);
    if (speed < 0.0f)
      wanted += ANGLE(128);
    TurnAroundCorner(wanted, dt);
    return;
  }
  // With 8 directions, index 3 settles on 96. This is skipped while UF_TURN_TO_TURRET is set, as
  // coupleTurret is then turning the body another way.
  if ((mode == 18 || (mode == 0 && timer == 0)) && !(unitFlags & UF_TURN_TO_TURRET) && vid->noDir > 0) {
    // Standing units settle on a direction that has frames of its own.
    const ANGLE wanted(static_cast<unsigned char>((GetDirectionIndex() * 256) / vid->noDir));
    if (wanted != direction)
      TurnTowards(wanted, dt);
  }
}

void UNIT::positionStep() {
  MAP *const map = MAP::instancePtr();
  const std::uint32_t now = MAP::gameClock;
  VECTOR next = calculateNewCoordinates();
  if (moveCommandTime != 0) {
    if (moveMode() == 1 && goal) {
      // A move still unfinished after 15000 is queued again and the unit waits in mode 18. The
      // goal is read before the mode changes. In the next tact mode 18 clears the stamp, and the
      // repeated command sets a new one.
      if ((now & 1u) && now - moveCommandTime > StuckTime) {
        // Wait a while, then try the same point again.
        PushAction(0, ACT_MOVE_TO_POINT, int(goal->position.x), int(goal->position.y), int(goal->position.z));
        flags &= ~F_TIMED_WAIT_TEST;
        timer = StuckWait;
        setMoveMode(18);
      }
    } else {
      moveCommandTime = 0;
    }
  }
  if (!(next != position))
    return;
  if (ResolveMove(next, false)) {
    onBlocked();
    return;
  }
  const std::uint32_t dt = frameDelta();
  // Past an edge the unit is turned back inwards: x = -3 turns it to 64, towards larger x. One
  // edge is handled per tact, x before y, and the position is still applied.
  if (next.x < 0.0f)
    TurnTowards(ANGLE(64), dt);
  else if (next.y < 0.0f)
    TurnTowards(ANGLE(128), dt);
  else if (next.x >= map->getWidth())
    TurnTowards(ANGLE(192), dt);
  else if (next.y >= map->getHeight())
    TurnTowards(ANGLE(0), dt);
  SetCoor(next, false);
}

void UNIT::onBlocked() {
  MAP *const map = MAP::instancePtr();
  if ((paramValue & (1 << 5)) && pendingTurn != 0) {
    StopMove();
    pendingTurn = 0;
    return;
  }
  // The first block only picks a way round: the path finder if allowed, otherwise a side. The turn
  // follows at the next block, when a side flag is already set.
  if (goal && !(unitFlags & (UF_AVOID_POSITIVE | UF_AVOID_NEGATIVE)) && !pathFinderActive()) {
    if (map->pathFinding && (unitFlags & UF_PATH_FINDING) && pathFinder) {
      startPathFinder();
      return;
    }
    const int toGoal = GetDirectionTo(goal).value;
    // The side chosen leads away from the goal: goal at 100 and direction 80 gives the negative
    // side, so the unit swings around the obstacle.
    if (toGoal > direction.value)
      unitFlags |= UF_AVOID_NEGATIVE;
    else if (toGoal < direction.value)
      unitFlags |= UF_AVOID_POSITIVE;
    else
      unitFlags |= (randomNumber() % 2) ? UF_AVOID_POSITIVE : UF_AVOID_NEGATIVE;
    return;
  }
  if (pendingTurn != 0 || speed == 0.0f || pathFinderActive())
    return;
  // A unit that must stop exactly does not turn away when it has no goal or is within 40 of it on
  // both axes.
  if ((flags & F_EXACT_STOP) &&
      (!goal || (std::fabs(goal->position.x - position.x) < 40.0f && std::fabs(goal->position.y - position.y) < 40.0f)))
    return;
  pendingTurn = std::int16_t((unitFlags & UF_AVOID_POSITIVE) ? AvoidTurn : -AvoidTurn);
}

void UNIT::coupleTurret() {
  if (!link || !weaponHas(link->vid, 0x800) || vid->turretCoupling == 0)
    return;
  const int gap = angleGap(direction, link->direction);
  if (speed != 0.0f || (flags & F_MOVING)) {
    // More than a quarter turn between body and turret while moving switches to animation 6, and
    // the rest of the coupling waits.
    if (gap > 64) {
      if (animation == 0 || animation == 2 || animation == 3)
        ChangeAnimation(6, false, false);
      return;
    }
  }
  if (flags & F_MOVING)
    return;
  // Animation 6 ends once the speed falls below a quarter of the full value, 10 for a full speed
  // of 40, and the body is then flipped by half a turn.
  if (animation == 6 && std::fabs(speed) < 0.25f * std::fabs(GetSpeed())) {
    ChangeAnimation(0, false, false);
    SetDirection(direction + ANGLE(128), false);
  }
  if (speed != 0.0f)
    return;
  // Two limits prevent jitter: turning begins above a gap of 55 and goes on until it is under 16.
  // A gap of 30 alone starts nothing.
  if (unitFlags & UF_TURN_TO_TURRET) {
    TurnTowards(link->direction, frameDelta());
    if (angleGap(direction, link->direction) < 16)
      unitFlags &= ~UF_TURN_TO_TURRET;
  } else if (gap > 55) {
    unitFlags |= UF_TURN_TO_TURRET;
  }
}
