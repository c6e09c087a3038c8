// MAN: the movement step, the legs and upper body, and the attachments that follow the man.
#include <algorithm>
#include <cmath>

#include "world/man/man.h"
#include "world/map/map.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

using sprite_rules::angleGap;

namespace {

// Arrival: the heading is within this many steps of the direction to the goal.
constexpr int ArrivalGap = 3;
// Legs and upper body: standing legs start turning beyond 55 steps and stop below 16; a moving man
// more than 64 apart plays the turning animation.
constexpr int LegsStartTurn = 55;
constexpr int LegsStopTurn = 16;
constexpr int LegsTurnAnimationGap = 64;
constexpr int TurningAnimation = 6;
// The iso rule counts y differences this much longer.
constexpr float IsoY = 1.41442f;

std::uint32_t tactTime() { return MAP::gameClock - MAP::previousGameClock; }

} // namespace

void MAN::Move() {
  if (followTarget == 1) {
    moveFollowingTarget();
    return;
  }
  MAP *const map = MAP::instancePtr();
  if (!map)
    return;
  speedModifiers.removeExpired(MAP::gameClock);
  if (isCar()) {
    controlWheels(this);
    return;
  }
  const std::uint32_t dt = tactTime();
  const float heightBefore = position.z;
  const VECTOR next = calculateNewCoordinates();
  if (next != position && next.x >= 0.0f && next.x < map->getWidth() && next.y >= 0.0f && next.y < map->getHeight()) {
    if (CollideAt(next))
      flags |= F_BLOCKED;
    else
      SetCoor(next, false);
  }
  const float dz = position.z - heightBefore;

  if (goal) {
    ANGLE wanted = GetDirectionTo(goal);
    if (speed < 0.0f)
      wanted += ANGLE(128);
    // Compared the shorter way round: a heading of 255 has arrived at a wanted 1.
    if (angleGap(direction, wanted) < ArrivalGap) {
      arriveAtGoal(dz);
      updateAttachments();
      refreshWeaponDirection();
      return;
    }
    if (moveMode() == 1) {
      TurnTowards(wanted, dt);
      arriveAtGoal(dz);
    }
  }
  coupleLegsAndBody(dt);
  updateAttachments();
  refreshWeaponDirection();
}

void MAN::moveFollowingTarget() {
  const int mode = moveMode();
  if ((mode == 4 || mode == 3 || mode == 1) && goal && !pathFinderActive()) {
    const float dx = std::fabs(goal->position.x - position.x);
    const float dy = IsoY * std::fabs(goal->position.y - position.y);
    const float d = std::max(dx, dy) + 0.5f * std::min(dx, dy);
    const WeaponRecord *w = vid ? vid->weapon : nullptr;
    if (w && w->minRange < d && d < w->firingRange && (!HasOwnArmedLink() || link->IsShotClear(goal->position))) {
      StopMove();
      return;
    }
  }
  if (SPRITE *target = FindTarget(false))
    SetMoveGoal(target);
  UNIT::Move();
}

bool MAN::arriveAtGoal(float dz) {
  if (!goal)
    return false;
  if ((flags & F_ARRIVED) == F_ARRIVED || OverlapsSprite(goal)) {
    StopMove();
    return true;
  }
  if (dz != 0.0f)
    goal->SetCoor(VECTOR{goal->position.x, goal->position.y + dz, goal->position.z + dz}, false);
  return false;
}

bool MAN::coupleLegsAndBody(std::uint32_t dt) {
  SPRITE *const body = link;
  if ((flags & F_NET_CREATED) || !body || !sprite_rules::weaponOption(body->vid, 11) || !vid ||
      vid->turretCoupling == 0)
    return false;
  const bool moving = (flags & F_MOVING) != 0;
  if ((speed != 0.0f || moving) && angleGap(direction, body->direction) > LegsTurnAnimationGap) {
    if (animation == 2 || animation == 3 || animation == 0)
      ChangeAnimation(TurningAnimation, false, true);
    return true;
  }
  if (moving)
    return true;
  if (animation == TurningAnimation && std::fabs(speed) < 0.25f * std::fabs(GetSpeed())) {
    ChangeAnimation(0, false, true);
    SetDirection(direction - ANGLE(128), false);
  }
  if (speed == 0.0f) {
    if (unitFlags & UF_TURN_TO_TURRET) {
      TurnTowards(body->direction, dt);
      if (angleGap(direction, body->direction) < LegsStopTurn)
        unitFlags &= ~UF_TURN_TO_TURRET;
    } else if (angleGap(direction, body->direction) > LegsStartTurn) {
      unitFlags |= UF_TURN_TO_TURRET;
    }
  }
  return false;
}

void MAN::updateAttachments() {
  placeAttachments();
  turnAttachments();
  SPRITE *const boots = attachment(BOOTS);
  if (!boots)
    return;
  boots->ChangeAnimation(animation, false, true);
  if (frame >= 0 && boots->vid && frame < boots->vid->noCadr)
    boots->frame = frame;
}

void MAN::placeAttachments() {
  if (SPRITE *boots = attachment(BOOTS)) {
    const VECTOR &o = attachments[BOOTS].offset;
    boots->SetCoor(VECTOR{position.x + o.x, position.y + o.y, position.z + o.z}, false);
  }
  SPRITE *const body = link;
  if (!body)
    return;
  for (int a = HELMET; a < ATTACHMENT_COUNT; ++a) {
    SPRITE *s = attachments[a].sprite();
    if (!s)
      continue;
    const VECTOR &o = attachments[a].offset;
    s->SetCoor(VECTOR{body->position.x + o.x, body->position.y + o.y, body->position.z + o.z}, false);
  }
}

void MAN::turnAttachments() {
  if (SPRITE *boots = attachment(BOOTS))
    boots->SetDirection(direction, false);
  SPRITE *const body = link;
  if (!body)
    return;
  // The pieces sit where the drawn frame shows the body: turned by the start of its frame sector.
  const ANGLE s = body->vid ? body->vid->SnapAngle(body->direction) : body->direction;
  for (int a = HELMET; a < ATTACHMENT_COUNT; ++a) {
    SPRITE *piece = attachments[a].sprite();
    if (!piece)
      continue;
    const VECTOR &o = attachments[a].offset;
    piece->SetCoorXY(
        VECTOR2{body->position.x + o.x * s.cos() + o.y * s.sin(), body->position.y + o.x * s.sin() - o.y * s.cos()});
    piece->SetDirection(body->direction, false);
  }
}

void MAN::refreshWeaponDirection() {
  if (!weaponChanged)
    return;
  weaponChanged = false;
  // A turn there and back makes the new image choose its frames.
  for (SPRITE *s : {link, attachment(SECOND_HAND)}) {
    if (!s)
      continue;
    const ANGLE d = s->direction;
    s->SetDirection(d + ANGLE(1), false);
    s->SetDirection(d, false);
  }
}
