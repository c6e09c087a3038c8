// PLAYER and PLAYER_ARCADE: the hero they hold and the local player's per-tact control of the hero.
#include "world/player/player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "world/sprite/auto_aim.h"
#include "settings/registry.h"
#include "input/game_input.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Controls a player's hero once per tact. PLAYER holds a counted reference to the hero;
// PLAYER_ARCADE adds a message and an aim probe, a sprite set at the auto-aim point that becomes
// the gun's goal when it has none. Tact only wraps the game input in GameControls, and control
// does the work. Its order matters: walking or driving comes first, then aim and shot, then the
// body's movement and turn, and last the gun's turn and the probe, which depend on the direction
// chosen before.
constexpr int actionWalkToPointer = 5;
constexpr int actionFire = 4;
constexpr int actionMoving = 13;
constexpr float aheadOfGun = 200.0f;

// The difference of two directions the shorter way round, 0 to 128.
int gap(ANGLE a, ANGLE b) { return std::abs(int(static_cast<std::int8_t>(std::uint8_t(a.value - b.value)))); }

int registryInt(const char *key, int fallback) {
  core::Registry *store = core::Registry::instancePtr();
  return store ? store->getInt(key, fallback) : fallback;
}

// The point `distance` ahead of the sprite in direction d, on the screen (heights fold into y).
VECTOR2 aheadOnScreen(const SPRITE &from, ANGLE d, float distance) {
  // Directions count 256 steps to the circle, so taking off 64 is a quarter turn: direction 0 gets
  // cosine 0 and sine -1 and points towards smaller y, up the screen.
  const ANGLE turned = d - ANGLE(64);
  return VECTOR2{from.position.x + distance * turned.cos(),
                 from.position.y - from.position.z + distance * turned.sin()};
}

// The map point under a screen point.
VECTOR groundPoint(MAP &map, const VECTOR2 &screen, SPRITE *hero) {
  VECTOR out;
  return map.getGroundPointUnder(out, VECTOR{screen.x, screen.y, 0.0f}, hero);
}

// The stick's speed factor: small and out-of-range deflections walk at full speed.
float speedFactor(float s) {
  if (s <= 0.1f || s > 1.0f)
    return 1.0f;
  if (s <= 0.4f)
    return s;
  // Middle and large deflections are raised: 0.5 gives 0.75 and 1.0 gives 1.0, while 0.3 was
  // returned as 0.3 above.
  return s * (2.0f - s);
}

// Targets flagged so are aimed at half their height, unless the gun's record shoots along the ground.
bool liftsAimPoint(const SPRITE &gun, const SPRITE &target) {
  if (!target.vid || !(target.vid->options2 & imageBit(ImageOption2::LiftsAimPoint)) || !gun.rpgParameters)
    return false;
  const int mode = gun.rpgParameters->weaponDamageType;
  return mode != 4 && mode != 6;
}

} // namespace

bool isManWithFlaggedLink(const VID *vid) {
  return vid && vid->spriteClass == image_class::Man && vid->linkVid && vid->linkVid->weapon &&
         (vid->linkVid->weapon->options & 0x800u) != 0;
}

PLAYER::~PLAYER() {
  // The member is emptied before Release, so code that runs because of the release no longer finds
  // this hero here.
  if (SPRITE *old = std::exchange(hero, nullptr))
    old->Release();
}

void PLAYER::reset() {
  if (SPRITE *old = std::exchange(hero, nullptr))
    old->Release();
  for (std::int32_t &value : state)
    value = 0;
  for (std::int32_t &value : extra)
    value = 0;
  controlEnabled = 2;
}

void PLAYER::forgetSprite(SPRITE *sprite) {
  if (sprite && sprite == hero) {
    hero = nullptr;
    sprite->Release();
  }
}

bool PLAYER::setHero(SPRITE *sprite) {
  SPRITE *const old = hero;
  // Synchronization goes off for the old hero before it goes on for the new one, so setting the
  // same sprite again leaves it on.
  if (old)
    old->SetNetSynchronized(false);
  if (sprite)
    sprite->AddRef();
  hero = sprite;
  // The new reference is taken first: the old hero may be the new one.
  if (old)
    old->Release();
  state[0] = 0;
  if (sprite)
    sprite->SetNetSynchronized(true);
  return true;
}

PLAYER_ARCADE::PLAYER_ARCADE(int lines, float messageX, float messageY) {
  // The line count is held between 1 and MaxLines: 0 becomes 1, and anything larger than the limit
  // becomes the limit.
  message.lineCount = lines < 1 ? 1 : (lines > MESSAGE::MaxLines ? MESSAGE::MaxLines : lines);
  message.x = messageX;
  message.y = messageY;
  // Every slot is marked as having no point, not only those within lineCount.
  for (int i = 0; i < MESSAGE::MaxLines; ++i) {
    message.pointX[i] = MESSAGE::NoPoint;
    message.pointY[i] = MESSAGE::NoPoint;
  }
}

PLAYER_ARCADE::~PLAYER_ARCADE() {
  message.clear();
  releaseAimProbe();
}

void PLAYER_ARCADE::releaseAimProbe() {
  if (SPRITE *probe = std::exchange(aimProbe, nullptr))
    probe->Release();
}

void PLAYER_ARCADE::reset() {
  PLAYER::reset();
  message.clear();
  releaseAimProbe();
}

void PLAYER_ARCADE::forgetSprite(SPRITE *sprite) {
  message.forgetSprite(sprite);
  if (sprite && sprite == aimProbe) {
    // The player's reference is given up only for its own probe, and the pointer is cleared first
    // so that it cannot be released twice.
    aimProbe = nullptr;
    sprite->Release();
  }
  PLAYER::forgetSprite(sprite);
}

void PLAYER_ARCADE::showMessage(const STRING &text, float x, float y, int vid) { message.show(text, vid, x, y); }

void PLAYER_ARCADE::followGroups() {
  MAP *map = MAP::instancePtr();
  if (!map)
    return;
  // The groups form a ring with map->groups as its head, so the walk ends on coming back to the
  // head.
  for (Group *group = map->groups.next; group != &map->groups; group = group->next) {
    SPRITE *leader = nullptr;
    bool anyIdle = false;
    for (int i = 0; i < group->size(); ++i) {
      SPRITE *member = (*group)[i];
      if (!member)
        continue;
      const int mode = member->moveMode();
      // Members in mode 3 or 4 can lead, and the last one found is taken. Members in mode 0 are
      // the idle ones that will follow.
      if (mode == 3 || mode == 4)
        leader = member;
      else if (mode == 0)
        anyIdle = true;
    }
    // Nothing is done unless somebody is idle and the leader has a goal to share.
    if (!anyIdle || !leader || !leader->goal)
      continue;
    const int mode = leader->moveMode();
    SPRITE *const target = leader->goal;
    for (int i = 0; i < group->size(); ++i) {
      SPRITE *member = (*group)[i];
      if (member && member->moveMode() == 0)
        member->SetMoveMode(mode, target);
    }
  }
}

void PLAYER_ARCADE::walk(Controls &input, SPRITE &heroSprite) {
  MAP *map = MAP::instancePtr();
  input::ActionStates &actions = input.actions();
  if (actions.isActive(actionWalkToPointer) && registryInt("move.by.rclick.enabled", 1) != 0 && map) {
    const VECTOR2 pointer = input.pointerWorld();
    const float x = pointer.x, y = pointer.y;
    int lift = 0;
    if (map->gridColumns > 0 && map->gridRows > 0) {
      const float width = map->getWidth(), height = map->getHeight();
      // The pointer may lie outside the map, so the cell lookup uses a clamped copy. The move
      // command further down still gets the unclamped point.
      const float cx = x < 0.0f ? 0.0f : (x >= width ? width - 1.0f : x);
      const float cy = y < 0.0f ? 0.0f : (y >= height ? height - 1.0f : y);
      const int column = std::min(int(cx / 8.0f), map->gridColumns - 1);
      const int row = std::min(int(cy / 8.0f), map->gridRows - 1);
      const int lastRow = map->gridRows - 1;
      // Ground of height h is seen h units higher on the screen, so a cell further down can cover
      // the pointer. The search starts up to 32 rows, or 256 units, below and takes the first cell
      // high enough. With the pointer in row 10 and height 24 in row 13, the reach is 3 * 8 = 24,
      // and the walk goes to y + 24.
      for (int r = std::min(row + 32, lastRow); r >= row; --r) {
        const std::size_t cell = std::size_t(r) * std::size_t(map->gridColumns) + std::size_t(column);
        const int reach = (r - row) * 8;
        const int a = cell < map->heightGrid.size() ? map->heightGrid[cell] : 0;
        const int b = cell < map->maxHeightGrid.size() ? map->maxHeightGrid[cell] : 0;
        if (a >= reach || b >= reach) {
          lift = reach;
          break;
        }
      }
    }
    heroSprite.Action(ACT_MOVE_TO_POINT, int(x), int(y + float(lift)), 0);
  }
  // Actions 0 to 3 break off a move in mode 1, so that direct steering is not working against a
  // walk ordered earlier.
  if ((actions.isActive(0) || actions.isActive(1) || actions.isActive(2) || actions.isActive(3)) &&
      heroSprite.moveMode() == 1)
    heroSprite.SetMoveModeOwn(0, nullptr);
}

void PLAYER_ARCADE::fallBackOnLowAmmunition(MAN &man) {
  // The rounds one attack of the hero takes.
  const int needed = std::abs(man.vid->animParamD[8]);
  auto low = [&] { return man.liveAmmo() < needed; };
  // Slots are tried from the highest down, and the rounds are counted again after each choice. The
  // walk stops at the first weapon with enough for one attack; if none has enough, it ends at slot
  // 0. A weapon that is not low is left in hand.
  for (int slot = man.getWeaponSlotCount() - 1; slot >= 0 && low(); --slot)
    man.selectWeaponSlot(slot);
}

SPRITE *PLAYER_ARCADE::updateAimProbe() {
  const AutoAim *aim = AutoAim::instancePtr();
  const VECTOR2 point = aim ? aim->aimPoint() : VECTOR2{};
  // An existing probe is moved and not made anew, so a gun that has it as its goal keeps following
  // the aim point.
  if (aimProbe) {
    aimProbe->SetCoor(VECTOR{point.x, aimProbe->position.y, aimProbe->position.z}, false);
    aimProbe->SetCoor(VECTOR{point.x, point.y, aimProbe->position.z}, false);
    return aimProbe;
  }
  SPRITE *gun = hero ? hero->link : nullptr;
  MAP *map = MAP::instancePtr();
  if (!gun || !map)
    return nullptr;
  // The probe takes the gun's height, so without a hero, a gun or a map none is made and the
  // caller gets null.
  aimProbe = map->CreateSprite(MAP::defaultVid(), VECTOR{point.x, point.y, gun->position.z}, ANGLE(0), nullptr, false);
  // This is the player's own reference, given back by releaseAimProbe or forgetSprite. The gun
  // takes a separate one when the probe becomes its goal.
  if (aimProbe)
    aimProbe->AddRef();
  return aimProbe;
}

namespace {

// The map's game input as the control step reads it.
class GameControls : public PLAYER_ARCADE::Controls {
public:
  explicit GameControls(input::GameInput &input) : input_(input) {}
  input::ActionStates &actions() override { return input_.actionStates(); }
  bool aimTarget(const SPRITE &hero, VECTOR2 *point, bool *pointerAim) override {
    return input_.getAimTarget(hero.position, point, pointerAim);
  }
  bool moveDirection(ANGLE *direction) override {
    std::uint8_t value = direction->value;
    const bool moving = input_.getMoveDirection(&value);
    *direction = ANGLE(value);
    return moving;
  }
  VECTOR2 stickVector() override { return input_.moveVector(); }
  VECTOR2 pointerWorld() override { return input_.pointerWorld(); }
  bool isHybridAimTriggerPulled() override { return input_.isHybridAimTriggerPulled(); }
  void updateArcadeAimOrigin() override { input_.updateArcadeAimOrigin(); }

private:
  input::GameInput &input_;
};

} // namespace

void PLAYER_ARCADE::Tact(input::GameInput &input) {
  GameControls controls(input);
  control(controls);
}

void PLAYER_ARCADE::control(Controls &input) {
  MAP *map = MAP::instancePtr();
  if (!map || controlEnabled == 0)
    return;
  // Groups and the message go on even when there is no hero, since the hero is only checked
  // afterwards.
  followGroups();
  message.tact();
  SPRITE *const heroSprite = hero;
  if (!heroSprite || !heroSprite->vid || heroSprite->vid->spriteClass != image_class::Man)
    return;
  // The cast can still give null although the image is of class Man, so each later use of man is
  // guarded.
  MAN *const man = dynamic_cast<MAN *>(heroSprite);
  const bool inVehicle = man && man->isDriving();
  // A man fighting with its own image's weapon is not walked by the player. The movement's blocked bit
  // is no such state: it is set again by every refused step, so a hero that walked into a wall would
  // never be walked away from it.
  const bool blocked = man && man->nativeWeapon;
  const bool free = !inVehicle && !blocked;
  // The game time since the last tact, handed to TurnTowards for the turns of body and gun.
  const std::uint32_t elapsed = MAP::gameClock - MAP::previousGameClock;
  input::ActionStates &actions = input.actions();
  AutoAim *const aim = AutoAim::instancePtr();

  if (free) {
    walk(input, *heroSprite);
  } else if (inVehicle) {
    // The car takes the walking input.
    man->driveTact(VehicleControl::Controls{&actions, input.pointerWorld(), input.stickVector()}, heroSprite);
  }

  // The aiming point, a map point; without one the hero's own place on the screen.
  VECTOR2 screenAim{};
  bool pointerAim = false;
  bool aiming = input.aimTarget(*heroSprite, &screenAim, &pointerAim);
  VECTOR aimPoint{heroSprite->position.x, heroSprite->position.y - heroSprite->position.z, 0.0f};
  if (aiming)
    aimPoint = groundPoint(*map, screenAim, heroSprite);
  // Set again every tact because targetPoint below may switch it off for a target whose aim point
  // is raised.
  if (man)
    man->setBulletStopInGoal(registryInt("bullet.stop.in.goal.enabled", 1) != 0);

  SPRITE *const gun = heroSprite->link;
  // Starts from the direction of the last tact, so with nothing new to aim at the gun keeps its
  // heading.
  ANGLE wanted = aimDirection;
  bool firing = false;
  if (gun) {
    const bool autoOn = aim && aim->autoAimEnabled;
    const bool smart = aim && aim->smartAim;
    const bool hybridPulled = aim && aim->hybridInput && input.isHybridAimTriggerPulled();
    bool autoTarget = false;
    auto targetPoint = [&](SPRITE &target) {
      VECTOR point = target.position;
      if (liftsAimPoint(*gun, target)) {
        point.z += target.vid->size.z / 2.0f;
        if (man)
          man->setBulletStopInGoal(false);
      }
      return point;
    };
    // The player's own aim is used when auto aim is off, when smart aim or the hybrid trigger is
    // on, or when the gun has no real target. The probe does not count as a target: it only marks
    // where the player is already aiming, and following it would tie the aim to itself.
    if (!autoOn || smart || hybridPulled || !gun->goal || gun->goal == aimProbe) {
      if (aiming)
        wanted = gun->GetDirectionTo3D(aimPoint);
    } else {
      aimPoint = targetPoint(*gun->goal);
      aiming = true;
      autoTarget = true;
      wanted = gun->GetDirectionTo3D(aimPoint);
    }

    if (actions.isActive(actionFire)) {
      firing = true;
      const bool manualOn = aim && aim->aimWhenManual;
      VECTOR shot = aimPoint;
      // The player picks the direction here, but the shot goes to the gun's goal itself if one of
      // these modes allows it and canTarget accepts that direction.
      const bool atTarget = gun->goal && ((manualOn && !autoOn) || (smart && autoOn) || hybridPulled) && aim &&
                            aim->canTarget(wanted.value);
      if (atTarget) {
        input.updateArcadeAimOrigin();
        shot = targetPoint(*gun->goal);
      } else if (!autoTarget && !pointerAim) {
        // Neither a pointer nor an automatic target has given a place, so only a direction is
        // known. The shot goes to the ground under a point 200 units ahead of the gun.
        shot = groundPoint(*map, aheadOnScreen(*gun, wanted, aheadOfGun), heroSprite);
      }
      heroSprite->Action(ACT_TARGET_GROUND, int(shot.x), int(shot.y), int(shot.z));
      if (aim) {
        // Tells the auto aim that the direction comes from a shot in progress; the branch without
        // fire clears this again but still reports the direction.
        aim->manualDirectionSet = true;
        aim->manualDirection = wanted.value;
      }
      // Done after the shot, so a weapon it has left too low is changed before the next one. A
      // driving hero keeps his weapon.
      if (man && !inVehicle)
        fallBackOnLowAmmunition(*man);
    } else if (aim) {
      aim->manualDirectionSet = false;
      aim->manualDirection = wanted.value;
    }
  }

  ANGLE moveDirection(0);
  const bool moving = input.moveDirection(&moveDirection);
  // Written back to the action states so that other readers see whether the hero is being steered.
  actions.setState(actionMoving, moving);
  if (!moving) {
    // Mode 1 may go on without a held direction, which lets a walk to a pointed place finish.
    if (heroSprite->moveMode() != 1 && free)
      heroSprite->StopMove();
  } else if (free) {
    heroSprite->TurnTowards(moveDirection, elapsed);
    const VECTOR2 stick = input.stickVector();
    // A zero stick vector, as when a direction comes without the stick, gives a factor of 1, which
    // is full speed.
    heroSprite->SetMultiplier(speedFactor(std::hypot(stick.x, stick.y)));
    // The move set-up: the hero's own tact then carries it along its heading.
    heroSprite->StartMove();
    // While firing, the direction of the shot stands. Otherwise a moving hero looks at the aim
    // point, then at a real target, and failing both along his heading.
    if (!firing) {
      const SPRITE &from = gun ? *gun : *heroSprite;
      if (aiming)
        wanted = from.GetDirectionTo3D(aimPoint);
      else if (gun && gun->goal && gun->goal != aimProbe)
        wanted = gun->GetDirectionTo3D(gun->goal->position);
      else
        wanted = heroSprite->direction;
    }
  }

  const bool holdsOwnGun = gun && gun->vid && gun->vid == heroSprite->vid->linkVid;
  if (free && holdsOwnGun && !heroSprite->IsDying()) {
    const bool standing = heroSprite->speed == 0.0f && !(heroSprite->flags & SPRITE::F_MOVING);
    // An image without frames for animation 6 is handled like a standing hero, so that animation
    // is not started for it and is ended if it runs.
    if (standing || heroSprite->vid->noAnimCadr[6] == 0) {
      if (heroSprite->animation == 6)
        heroSprite->ChangeAnimation(0, false, true);
    } else if (gap(heroSprite->direction, gun->direction) > 64) {
      // The gun points more than a quarter turn away from the heading, so the hero is walking
      // backwards. Heading 0 with gun 100 gives a gap of 100 and animation 6; heading 250 with gun
      // 10 gives only 16, since the gap is taken the shorter way round.
      if (heroSprite->animation != 6)
        heroSprite->ChangeAnimation(6, false, true);
    } else if (heroSprite->animation == 6) {
      heroSprite->ChangeAnimation(0, false, true);
    }
    if (heroSprite->speed == 0.0f && heroSprite->animation == 2)
      heroSprite->ChangeAnimation(0, false, true);

    if (heroSprite->speed == 0.0f) {
      // Two limits keep a standing body from twitching: it starts to turn when the aim is more
      // than 55 steps off and goes on until fewer than 16 remain. A gap of 40 alone starts
      // nothing, but a turn already begun continues through it.
      if (!turningLatch && gap(wanted, heroSprite->direction) > 55) {
        turningLatch = true;
        // Taking the gun's real direction makes the comparison below see a difference again
        // wherever the gun is not yet at the wanted one, so the gun is turned too.
        aimDirection = gun->direction;
      }
      if (turningLatch) {
        heroSprite->TurnTowards(wanted, elapsed);
        if (gap(wanted, heroSprite->direction) < 16)
          turningLatch = false;
      }
    }
  }

  if (!(wanted == aimDirection)) {
    if (gun)
      gun->TurnTowards(wanted, elapsed);
    aimDirection = wanted;
  }

  if (gun) {
    // Has to come before updateAimProbe, which reads the aim point back from the same object to
    // place the probe.
    if (aim)
      aim->setAimPoint(aimDirection.value);
    SPRITE *probe = updateAimProbe();
    // Only a gun without a goal gets the probe, so a real target is not pushed aside. The added
    // reference belongs to gun->goal.
    if (probe && !gun->goal) {
      probe->AddRef();
      // A new target restarts the gun's fire-rate timing.
      gun->frameHoldTime = 0;
      gun->goal = probe;
    }
  }
}
