// SPRITE movement: the step of a tact, the ground and goal rules, and the move of the link chain with
// the sprites it runs into.
#include <cmath>
#include <vector>

#include "world/map/constant.h"
#include "core/log.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"

using sprite_rules::instant;

namespace {

// Moves v towards 0 by amount; never past it.
float towardsZero(float v, float amount) {
  if (std::fabs(v) <= amount)
    return 0.0f;
  // With an amount of 0.2, a value of 0.5 becomes 0.3 and -0.5 becomes -0.3; 0.1 falls under the
  // check above and gives exactly 0, so a decaying speed cannot swing around zero.
  return v > 0.0f ? v - amount : v + amount;
}

// Whether g lies between a and a + step, both ends widened by half a unit.
bool onStep(float a, float step, float g) {
  // min and max let the step be negative: from 10 with a step of -3 the range is 6.5 to 10.5, so a
  // goal at 6.6 counts as reached. With a zero step the goal still counts when it lies within half
  // a unit.
  const float lo = std::min(a, a + step) - 0.5f;
  const float hi = std::max(a, a + step) + 0.5f;
  return lo <= g && g <= hi;
}

} // namespace

void SPRITE::Think() {
  if (GetAnimation() < 14)
    RaiseVidEvent(20, nullptr, 0);
}

// One tact runs in a fixed order: work out the next point, take the chain's footprints out of the
// height grid, correct the height, handle the goal, then test and take the step. Plane and
// vertical motion are settled apart, so a sprite blocked sideways can still rise or sink.
void SPRITE::Move() {
  MAP *const map = MAP::instancePtr();
  if (!vid->stateBit(ImageState::Active) || !map)
    return;
  // This call also updates speed, push and arrival flags. It may already have put the sprite on
  // its goal, and then returns the current position, so no further step follows.
  VECTOR next = calculateNewCoordinates();
  bool footprintOut = false;
  if (next != position) {
    for (SPRITE *s = this; s; s = s->link)
      if (s->MarksHeightGrid())
        s->vid->ResetGridZ(this);
    footprintOut = true;
  }
  // Both heights are read after the chain's footprints are out; otherwise the sprite would take
  // its own cells for ground.
  const float g0 = map->getMaxGridZ(position);
  const float g1 = map->getMaxGridZ(next);
  const float level = g1 + vid->bobAmplitude;
  const float z = position.z;
  const bool falls = vid->optionBit(ImageOption::FallsFirstGravity) || vid->optionBit(ImageOption::FallsSecondGravity);
  // A sprite that was at or above the ground and would end at or below it is put on it. With
  // ground 10, old z 12 and next z 8 the result is 10, or 13 for a sprite that falls.
  if ((vid->layerMask & (1 << 9)) && g1 >= next.z && z >= g0) {
    next.z = g1 + (falls ? 3.0f : 0.0f);
  } else if (z != next.z && !falls && level != 0.0f) {
    // A sprite without gravity stops at its level when the step would carry it through: with level
    // 40, a step from 38 to 42 ends at 40 with no vertical speed left.
    if (z < level && next.z >= level) {
      next.z = level;
      verticalSpeed = 0.0f;
    } else if (z > level && next.z < level) {
      next.z = level;
      verticalSpeed = 0.0f;
    } else if (z == level && !vid->optionBit(ImageOption::Guided)) {
      verticalSpeed = 0.0f;
    }
  }
  if (goal && speed != 0.0f) {
    if ((flags & F_ARRIVED) == F_ARRIVED)
      StopMove();
    else
      TurnTowardsGoal(MAP::gameClock - MAP::previousGameClock);
  }
  bool placed = false;
  // Only a change in x or y is tested for collisions. CollideAt may damage or push what it meets,
  // so it is called once a tact for the step.
  if (next.x != position.x || next.y != position.y) {
    if (CollideAt(next)) {
      flags |= F_BLOCKED;
      speed = 0.0f;
      verticalSpeed = 0.0f;
    } else {
      // The second argument tells SetCoor that the footprints are already out, so it only has to
      // write them at the new place.
      SetCoor(next, footprintOut);
      placed = true;
    }
  }
  // A refused or vertical-only step must not leave the chain's footprints out of the grid.
  if (footprintOut && !placed)
    for (SPRITE *s = this; s; s = s->link)
      if (s->MarksHeightGrid())
        s->vid->SetGridZ(this);
  // This applies the height when the plane step was refused or there was none. The footprints are
  // back in the grid by now, so SetCoor has to take them out itself.
  if (position.z != next.z)
    SetCoor(VECTOR{position.x, position.y, next.z}, false);
}

// Sums push, own drive and vertical speed into one step and returns the point it leads to. Apart
// from the goal cases that go through StepOntoGoal, the sprite is not moved here; Move decides
// whether the step is taken.
VECTOR SPRITE::calculateNewCoordinates() {
  flags &= ~F_BLOCKED;
  VECTOR step;
  if (moveMode() == 1 && !(flags & F_MOVING)) {
    KLOG_ERROR << "Move without StartMove()";
    StartMove();
  }
  if (moveMode() == 1 && !goal) {
    KLOG_ERROR << "Move without goal";
    StopMove();
  }
  MAP *const map = MAP::instancePtr();
  const int version = map ? map->getEngineVersion() : 10;
  const CONSTANT *constants = MAP::constants;
  const float dt = float(MAP::gameClock) - float(MAP::previousGameClock);

  if (version >= 15) {
    // The push moves the sprite before friction reduces it. A push of 0.5 over a dt of 20 gives 10
    // units; with a friction of 0.01 it then drops by 0.2 to 0.3.
    step.x = pushVelocity.x * dt;
    step.y = pushVelocity.y * dt;
    if (constants) {
      const float friction = dt * constants->pushFriction;
      pushVelocity.x = towardsZero(pushVelocity.x, friction);
      pushVelocity.y = towardsZero(pushVelocity.y, friction);
    }
  }

  // A sprite with F_NET_CREATED keeps the speed it was given; acceleration and braking are worked
  // out for the others only.
  if (!(flags & F_NET_CREATED)) {
    if (flags & F_MOVING) {
      const float v = GetSpeed();
      const float sign = (flags2 & F2_MIRRORED) ? -1.0f : 1.0f;
      // The speed grows by acceleration times dt and is cut at the target, so it cannot overshoot.
      // When the target is lower, only a Cannon slows down while moving; other classes keep the
      // higher speed.
      if (std::fabs(v) > std::fabs(speed)) {
        if (vid->accel == instant) {
          speed = v;
        } else {
          speed += sign * vid->accel * GetMultiplier() * dt;
          if (std::fabs(speed) >= std::fabs(v))
            speed = v;
        }
      } else if (vid->spriteClass == image_class::Cannon && speed > v) {
        if (vid->accel2 == instant) {
          speed = v;
        } else {
          speed -= sign * vid->accel2 * dt;
          if (std::fabs(speed) < std::fabs(v))
            speed = v;
        }
      }
    } else if (vid->accel2 == instant) {
      speed = 0.0f;
    } else {
      speed = towardsZero(speed, vid->accel2 * dt);
    }
  }

  // An instant speed cannot be multiplied by dt, so such a sprite is put straight on its goal, or
  // just marked as arrived when it has none.
  if (speed == instant) {
    if (goal && (flags & F_ARRIVED) != F_ARRIVED) {
      StepOntoGoal();
      return position;
    }
    flags |= F_ARRIVED;
  } else if (speed != 0.0f) {
    const UnitRPGParameters *rpg = sprite_rules::rpgRecord(this);
    const bool fixedCourse = rpg && !rpg->homing;
    if (vid->stateBit(ImageState::Speed2Was888888) && !goal && fixedCourse) {
      verticalSpeed = 0.0f;
      step.x += speed * vectorSpeed.x * dt;
      step.y += speed * vectorSpeed.y * dt;
      step.z += speed * vectorSpeed.z * dt;
    } else if (vid->stateBit(ImageState::Speed2Was888888) && goal) {
      verticalSpeed = 0.0f;
      const VECTOR d{goal->position.x - position.x, goal->position.y - position.y, goal->position.z - position.z};
      // The course is worked out once, while vectorSpeed is still zero, and kept afterwards. A
      // goal offset of (30, 40, 0) has length 50 and gives (0.6, 0.8, 0).
      if (vectorSpeed.isZero()) {
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length != 0.0f)
          vectorSpeed = VECTOR{d.x / length, d.y / length, d.z / length};
      }
      // With a fixed course the goal is no longer needed once the direction is stored, so its
      // reference is given back and later tacts fly on along vectorSpeed.
      if (fixedCourse) {
        SPRITE *const old = goal;
        goal = nullptr;
        old->Release();
      }
      step.x += speed * vectorSpeed.x * dt;
      step.y += speed * vectorSpeed.y * dt;
      step.z += speed * vectorSpeed.z * dt;
      if (goal) {
        // When the step is at least as long as the way left, the sprite lands on the goal instead
        // of flying past it. Both lengths use the same estimate, so they can be compared.
        const float s = sprite_rules::octagonal(sprite_rules::octagonal(step.x, step.y), step.z);
        const float e = sprite_rules::octagonal(sprite_rules::octagonal(d.x, d.y), d.z);
        if (s >= e && (flags & F_ARRIVED) != F_ARRIVED) {
          StepOntoGoal();
          return position;
        }
      }
    } else {
      ANGLE heading = direction;
      if (goal && (sprite_rules::isInterfaceFrame(vid) || sprite_rules::weaponOption(vid, 12)))
        heading = GetDirectionTo(goal);
      // Heading 0 points to negative y, hence sine for x and negated cosine for y.
      step.x += speed * heading.sin() * dt;
      step.y += -speed * heading.cos() * dt;
    }
  }

  if (constants) {
    if (vid->optionBit(ImageOption::FallsFirstGravity))
      verticalSpeed -= dt * constants->gravity1;
    else if (vid->optionBit(ImageOption::FallsSecondGravity))
      verticalSpeed -= dt * constants->gravity2;
  }
  // The cap works upwards only; a falling sprite may go faster than speed2.
  if (version < 15)
    verticalSpeed = std::min(verticalSpeed, vid->speed2);
  step.z += dt * verticalSpeed;

  if (step.isZero())
    return position;

  if (goal) {
    const VECTOR &g = goal->position;
    if (vid->stateBit(ImageState::ArrivalRadius)) {
      const float ax = std::fabs(g.x - position.x);
      const float ay = std::fabs(g.y - position.y);
      // The distance is estimated as the longer side plus half the shorter: 30 and 40 give 55,
      // which arrives within a radius of 60. It is measured from the position before the step.
      if (0.5f * std::min(ax, ay) + std::max(ax, ay) < vid->arrivalRadius)
        flags |= F_ARRIVED;
    } else if (sprite_rules::isInterfaceFrame(vid)) {
      if (flags & F_ARRIVED_X)
        step.x = 0.0f;
      else if (onStep(position.x, step.x, g.x)) {
        // An interface frame lands exactly on the goal, one axis at a time: at 98 with a step of 5
        // and a goal at 100, the step is cut to 2 and that axis then stays still.
        step.x = g.x - position.x;
        flags |= F_ARRIVED_X;
      }
      if (flags & F_ARRIVED_Y)
        step.y = 0.0f;
      else if (onStep(position.y, step.y, g.y)) {
        step.y = g.y - position.y;
        flags |= F_ARRIVED_Y;
      }
    } else {
      if (onStep(position.x, step.x, g.x))
        flags |= F_ARRIVED_X;
      if (onStep(position.y, step.y, g.y))
        flags |= F_ARRIVED_Y;
    }
  }
  return VECTOR{position.x + step.x, position.y + step.y, position.z + step.z};
}

void SPRITE::StepOntoGoal() {
  if (!goal)
    return;
  VECTOR point = goal->position;
  SPRITE *const blocker = TraceMoveLine(point);
  // Arrival is set even when something stood in the way, so the sprite does not try the same goal
  // again; F_BLOCKED records the difference.
  SetCoor(point, false);
  flags |= F_ARRIVED;
  if (blocker)
    flags |= F_BLOCKED;
}

void SPRITE::SetCoor(const VECTOR &point, bool keepFootprint) {
  MAP *const map = MAP::instancePtr();
  const int version = map ? map->getEngineVersion() : 10;
  VECTOR target = point;
  if (version < 16 && (vid->spriteClass == image_class::Unit || vid->spriteClass == image_class::Man) &&
      !(vid->param5 & (1 << 15)) && target.z > 35.0f)
    target.z = 35.0f;
  // The offset is measured on the head and applied to each link, so the chain keeps its shape.
  const VECTOR d{target.x - position.x, target.y - position.y, target.z - position.z};
  std::vector<SPRITE *> movers;
  for (SPRITE *s = this; s; s = s->link) {
    const bool marks = s->MarksHeightGrid();
    if (!keepFootprint && marks)
      s->vid->ResetGridZ(this);
    const VECTOR to{s->position.x + d.x, s->position.y + d.y, s->position.z + d.z};
    if (MAP::collector)
      MAP::collector->ChangeCoor(s, to);
    // Only the first move within a tact stores the old position; later moves in the same tact must
    // not overwrite it.
    if (s->extData && s->extData->lastPositionTime != MAP::gameClock) {
      s->extData->lastPosition = s->position;
      s->extData->lastPositionTime = MAP::gameClock;
    }
    s->position = to;
    if (marks) {
      s->vid->SetGridZ(this);
      if ((sprite_rules::weaponOption(s->vid, 8) || sprite_rules::weaponOption(s->vid, 9)) && !d.isZero())
        movers.push_back(s);
    }
  }
  if (movers.empty() || !MAP::collector || !map)
    return;

  VECTOR2 push;
  if (sprite_rules::weaponOption(vid, 8)) {
    const ANGLE h = (sprite_rules::weaponOption(vid, 12) && goal) ? GetDirectionTo(goal) : direction;
    push = VECTOR2{speed * h.sin() * 0.9f, -h.cos() * speed * 0.9f};
  }
  const float ownMass = sprite_rules::bodyRecord(this).mass;
  const bool fineStep = sprite_rules::weaponOption(vid, 21);
  for (SPRITE *s : movers) {
    // The hits below may move or reshape the cells, so the sprites run into are gathered first.
    std::vector<SPRITE *> hit;
    SPRITE_COLLECTOR::RectCursor cursor;
    const VID &sv = *s->vid;
    for (SPRITE *o = MAP::collector->FindFirstInRect(s->position.x - sv.size.x, s->position.y - sv.size.y,
                                                     s->position.x + sv.size.x, s->position.y + sv.size.y, &cursor);
         o; o = MAP::collector->FindNextInRect(&cursor)) {
      if (o == s || !o->vid)
        continue;
      const VID &ov = *o->vid;
      // The search rectangle uses the full size on each side; this narrower test uses the point
      // extents. Of those that overlap, only sprites that no longer fit the height grid, now that
      // the footprint is written, count as hit.
      const bool overlaps = o->position.x - ov.size.x < s->position.x + sv.pointsMaxX &&
                            o->position.x + ov.size.x > s->position.x + sv.pointsMinX &&
                            o->position.y - ov.size.y < s->position.y + sv.pointsMaxY &&
                            o->position.y + ov.size.y > s->position.y + sv.pointsMinY;
      if (overlaps && !map->fitsHeightGrid(o->vid, o->position, o->direction))
        hit.push_back(o);
    }
    for (SPRITE *o : hit) {
      const float otherMass = sprite_rules::bodyRecord(o).mass;
      if (sprite_rules::bodyRecord(s).pushStrength < otherMass) {
        s->RaiseVidEvent(19, o, 0);
      } else if (sprite_rules::weaponOption(s->vid, 9)) {
        // The sprite is carried along by the same offset. ResolveMove may change the point; when
        // it returns a blocker, the sprite stays and event 19 is raised instead.
        VECTOR to{o->position.x + d.x, o->position.y + d.y, o->position.z + d.z};
        if (o->ResolveMove(to, fineStep)) {
          s->RaiseVidEvent(19, o, 0);
        } else {
          o->SetCoor(to, false);
          if (o->vid->noAnimCadr[2] == 0 && o->GetAnimation() != 2)
            o->ChangeAnimation(2, false, true);
        }
      } else if (otherMass != 0.0f) {
        // A weightless sprite is never pushed: the crush would divide by its mass.
        o->pushVelocity.x += push.x;
        o->pushVelocity.y += push.y;
        if (ownMass < otherMass)
          o->speed *= 0.5f;
        // The damage grows with speed and mass ratio: speed 1, own mass 2 and other mass 4 give 11
        // * 100 * 2 / 4 = 550.
        o->Damage((std::fabs(speed) + 10.0f) * 100.0f * ownMass / otherMass, -1, 0, true, false, -1);
      }
      if (o->vid->optionBit(ImageOption::HurtWhenPushed))
        o->Damage(5.0f, -1, 0, true, false, -1);
    }
  }
}

// Moves this sprite alone at its present height: linked sprites stay where they are and nothing is
// pushed. The footprint goes out before the position changes and comes back after it.
void SPRITE::SetCoorXY(const VECTOR2 &point) {
  if (vid->optionBit(ImageOption::FixedLinks))
    return;
  const bool marks = MarksHeightGrid();
  if (marks)
    vid->ResetGridZ(this);
  const VECTOR to{point.x, point.y, position.z};
  if (MAP::collector)
    MAP::collector->ChangeCoor(this, to);
  if (extData && extData->lastPositionTime != MAP::gameClock) {
    extData->lastPosition = position;
    extData->lastPositionTime = MAP::gameClock;
  }
  position = to;
  if (marks)
    vid->SetGridZ(this);
}
