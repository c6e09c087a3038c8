// CANNON: the ballistic step, its flight command and the goal it keeps when the goal goes away.
#include "world/sprite/cannon.h"

#include <algorithm>
#include <cmath>

#include "world/map/constant.h"
#include "world/map/map.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"

namespace {

constexpr std::uint32_t ThirdExplodesAtWall = imageBit(ImageOption2::ExplodesAtWall);
constexpr std::uint32_t ThirdKeepsAttack = imageBit(ImageOption2::KeepsAttack);
constexpr std::uint32_t ThirdShotAtSelf = imageBit(ImageOption2::ShotAtSelf);
constexpr std::uint32_t ThirdImpactKills = imageBit(ImageOption2::ImpactKills);
// Beyond this distance outside the world a free-flying shot is lost.
constexpr float LostDistance = 200.0f;

// True for images under neither fall option. Move relies on it both for holding the flight height
// and for ending shots lost outside the world.
bool handlesHeight(const VID &image) {
  return !image.optionBit(ImageOption::FallsFirstGravity) && !image.optionBit(ImageOption::FallsSecondGravity);
}

} // namespace

// A shot that is already dying is left alone, so the branches of one step can call this without
// checking first.
void CANNON::die() {
  if (!IsDying())
    ChangeAnimation(15, false, true);
}

void CANNON::impactShot(int anim) { PlayAnimationEffects(anim, (vid->options2 & ThirdShotAtSelf) ? this : nullptr); }

int CANNON::Action(int cmd, int p1, int p2, int p3) {
  // The low byte alone selects the command; the base still receives the full value with its upper
  // bits.
  if ((cmd & 0xFF) != ACT_IDLE)
    return SPRITE::Action(cmd, p1, p2, p3);
  // A shot still in animation 8 ends here unless its image keeps the attack, so the choice below
  // meets animation 8 just for those images.
  if (animation == 8 && !(vid->options2 & ThirdKeepsAttack)) {
    ChangeAnimation(15, false, true);
    return 0;
  }
  if (IsDying())
    return 0;
  // Falling below -100 takes precedence over moving, and moving over rest. At rest, animation 8
  // goes back to 0, while 10 and those below 7 stay as they are.
  int next = animation;
  if (position.z < -100.0f)
    next = 16;
  else if (speed != 0.0f)
    next = 2;
  else if (animation >= 7 && animation != 10)
    next = 0;
  if (next != animation)
    ChangeAnimation(next, false, true);
  return 0;
}

void CANNON::RemoveReference(SPRITE *gone) {
  if (gone && goal == gone) {
    // The shot flies on to where its goal was.
    SPRITE *point = new SPRITE(gone->position, ANGLE(0), nullptr);
    // The shot takes its own reference on the point and gives back the one it held on the old
    // goal, so both counts stay balanced.
    goal = point;
    ++point->noRef;
    frameHoldTime = 0;
    gone->Release();
  }
  // The goal has been replaced by now, so the base skips its goal branch and goes through the
  // links and stored commands.
  SPRITE::RemoveReference(gone);
}

// A rise of the ground between the two positions counts as a wall: from 10 to 40 is one, level or
// falling ground is not. Setting n to old cancels the whole step, so Move finds no displacement to
// test; onGround keeps the horizontal advance, which Move still checks for collisions.
void CANNON::touchGround(const VECTOR &old, VECTOR &n, float groundOld, float groundNew) {
  const bool wall = groundNew > groundOld;
  const VID &image = *vid;
  const VECTOR onGround{n.x, n.y, groundNew};
  if (IsDying()) {
    StopMove();
    verticalSpeed = 0.0f;
    if (wall)
      impactShot(11);
    n = old;
  } else if (image.options2 & ThirdExplodesAtWall) {
    // With this option a wall turns the shot round at half speed and it lives on, while flat
    // ground ends it.
    if (wall) {
      impactShot(11);
      SetDirection(direction + ANGLE(128), false);
      speed *= 0.5f;
      verticalSpeed *= 0.5f;
      n = old;
    } else {
      StopMove();
      verticalSpeed = 0.0f;
      impactShot(12);
      die();
      n = onGround;
    }
  } else if ((image.options2 & ThirdImpactKills) || !image.optionBit(ImageOption::Bounces)) {
    StopMove();
    verticalSpeed = 0.0f;
    impactShot(wall ? 11 : 12);
    die();
    n = (image.options2 & ThirdImpactKills) ? old : onGround;
  } else if (wall) {
    impactShot(11);
    SetDirection(direction + ANGLE(128), false);
    // The speeds are kept here, unlike in the halving branch above.
    n = old;
  } else if (verticalSpeed < -0.022f) {
    impactShot(12);
    verticalSpeed = -verticalSpeed * 0.5f;
    n = old;
  } else if (verticalSpeed > 0.005f) {
    speed *= 0.5f;
    verticalSpeed *= 0.5f;
    SetDirection(direction + ANGLE(128), false);
    n = old;
  } else {
    verticalSpeed = 0.0f;
    die();
    n = onGround;
  }
}

void CANNON::Move() {
  MAP *const map = MAP::instancePtr();
  if (!vid->stateBit(ImageState::Active) || !map)
    return;
  const std::uint32_t dt = MAP::gameClock - MAP::previousGameClock;
  const VECTOR start = position;
  // This is a proposal; ground contact and flight height may rewrite it before SetCoor makes it
  // the position.
  VECTOR n = calculateNewCoordinates();
  if ((flags & F_BLOCKED) && !IsDying())
    die();
  const VID &image = *vid;
  const float flightHeight = image.bobAmplitude;
  const float groundOld = map->getMaxGridZ(start);
  const float groundNew = map->getMaxGridZ(n);

  // Contact needs a start at or above the old ground, and it takes precedence over holding the
  // flight height.
  if (groundNew >= n.z && start.z >= groundOld) {
    touchGround(start, n, groundOld, groundNew);
  } else if (start.z != n.z && handlesHeight(image) && flightHeight != 0.0f) {
    // The level follows the ground under the new position. With ground 20 and amplitude 15 it is
    // 35, so a shot rising from 33 to 37 is set to 35 and stops climbing.
    const float level = groundNew + flightHeight;
    if (level > start.z) {
      if (n.z >= level) {
        n.z = level;
        verticalSpeed = 0.0f;
      }
    } else if (level < start.z) {
      if (n.z <= level) {
        n.z = level;
        verticalSpeed = 0.0f;
      }
    } else if (!image.optionBit(ImageOption::Guided)) {
      verticalSpeed = 0.0f;
    }
  }

  if (n.x != start.x || n.y != start.y) {
    const float d = sprite_rules::octagonal(n.x - start.x, n.y - start.y);
    const int whole = int(d);
    if (!IsDying() && whole > 30) {
      // A fast shot must not jump over what lies between.
      static constexpr float Half[] = {0.5f};
      static constexpr float Quarters[] = {0.25f, 0.5f, 0.75f};
      // A step of 40 is tested at 20 and at its end, one of 80 at 20, 40, 60 and its end.
      const float *parts = whole <= 50 ? Half : Quarters;
      const int count = whole <= 50 ? 1 : 3;
      for (int i = 0; i < count; ++i) {
        const float t = parts[i];
        const VECTOR between{start.x + (n.x - start.x) * t, start.y + (n.y - start.y) * t,
                             start.z + (n.z - start.z) * t};
        if (CollideAt(between)) {
          // The shot stays at the first point that collides, and the return skips homing for this
          // step.
          SetCoor(between, false);
          die();
          StopMove();
          return;
        }
      }
    }
    if (CollideAt(n)) {
      SetCoor(n, false);
      die();
      StopMove();
      return;
    }
    SetCoor(n, false);
    const float w = map->getWidth(), h = map->getHeight();
    const bool outside = n.x < 0.0f || n.y < 0.0f || n.x >= w || n.y >= h;
    if (outside && !IsDying() && handlesHeight(image) &&
        (n.x < -LostDistance || n.y < -LostDistance || n.x - w > LostDistance || n.y - h > LostDistance))
      die();
  } else if (n.z != start.z && !image.stateBit(ImageState::Speed2Was888888)) {
    SetCoor(VECTOR{position.x, position.y, n.z}, false);
  }

  if (!goal) {
    // The wanted heading is taken from the current one in each step, so a falling shot without a
    // goal keeps circling.
    if (flightHeight < 0.0f && verticalSpeed < 0.0f)
      TurnTowards(direction + ANGLE(32), dt);
    return;
  }
  // SetCoor may have changed the height already, so the height from before the step is passed on.
  followGoal(start.z, dt);
}

void CANNON::followGoal(float startZ, std::uint32_t dt) {
  MAP *const map = MAP::instancePtr();
  const VID &image = *vid;
  const bool guided = image.optionBit(ImageOption::Guided);
  float dx = goal->position.x - position.x;
  float dy = goal->position.y - position.y;
  // An estimate without a square root: offsets of 60 and 80 give 80 + 30 = 110, where the true
  // distance is 100.
  const float distance = std::max(std::fabs(dx), std::fabs(dy)) + 0.5f * std::min(std::fabs(dx), std::fabs(dy));
  if (!guided) {
    if (distance > 100.0f) {
      const ANGLE left = TurnTowardsGoal(dt);
      // The goal lies behind: the shot has missed it for good.
      if (sprite_rules::angleGap(left, ANGLE(0)) > 100) {
        StopMove();
        die();
      }
      return;
    }
  } else if (cannonFlags & F_CLIMBING) {
    // While climbing, the shot does not turn. Gravity eats the vertical speed until it is used up
    // or the shot is above both its flight height and the goal; then homing resumes.
    const float ground = map ? map->getMaxGridZ(position) : 0.0f;
    const float gravity = MAP::constants ? MAP::constants->gravity1 : 0.0f;
    if ((position.z < ground + image.bobAmplitude || position.z < goal->position.z) && verticalSpeed > 0.0f)
      verticalSpeed -= float(dt) * gravity;
    else
      cannonFlags &= ~F_CLIMBING;
  } else {
    const ANGLE left = TurnTowardsGoal(dt);
    if (distance > 10.0f && distance < 30.0f && sprite_rules::angleGap(left, ANGLE(0)) > 70) {
      // A close miss: climb again and come round.
      cannonFlags |= F_CLIMBING;
      StartMove();
    } else if (position.z > goal->position.z && distance != 0.0f) {
      // The descent is spread over the remaining distance and limited by speed2: 20 above a goal
      // 100 away gives -20 / 100 / 10 = -0.02. The distance test keeps the division from zero.
      verticalSpeed = std::max((goal->position.z - position.z) / distance / 10.0f, -image.speed2);
    } else {
      verticalSpeed = 0.0f;
    }
  }
  if (!goal)
    return;
  dx = goal->position.x - position.x;
  dy = goal->position.y - position.y;
  const float dz = goal->position.z - position.z;
  bool hit = false;
  // All bits of F_ARRIVED must be set, or the sprites must overlap, before heights are compared.
  if ((flags & F_ARRIVED) == F_ARRIVED || OverlapsSprite(goal)) {
    const float top = position.z + image.size.z;
    const float goalTop = goal->position.z + (goal->vid ? goal->vid->size.z : 0.0f);
    const bool heightsMeet = position.z <= goalTop && goal->position.z <= top;
    // Catches a step that jumps past the goal's height: from 50 to 30 with the goal at 40 the
    // product is 10 * -10, which is negative.
    const bool passed = (startZ - goal->position.z) * (position.z - goal->position.z) <= 0.0f;
    hit = heightsMeet || passed;
  }
  if (guided && std::fabs(dx) < 10.0f && std::fabs(dy) < 10.0f && std::fabs(dz) < 20.0f)
    hit = true;
  if (hit) {
    StopMove();
    verticalSpeed = 0.0f;
    die();
  }
}
