// AutoAim: the per-tact search around the hero's gun, the choice by class priority and cone, the gun's target.
#include "world/sprite/auto_aim.h"

#include <algorithm>
#include <cmath>

#include "core/angle.h"
#include "core/kv_store.h"
#include "core/performance.h"
#include "graph/graph.h"
#include "input/game_input.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// Cheap distance without a square root: the longer side plus half the shorter. For 30 and 40 it
// gives 55 where the true distance is 50; it is never below the true one.
float spriteDistance(float dx, float dy) {
  const float ax = std::fabs(dx);
  const float ay = std::fabs(dy);
  return std::max(ax, ay) + 0.5f * std::min(ax, ay);
}

// The direction from one point to another, from differences rounded halves away from zero.
std::uint8_t directionTo(const VECTOR &from, const VECTOR &to) { return ANGLE(to.x - from.x, to.y - from.y).value; }

bool isOneOf(int number, std::initializer_list<int> numbers) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

} // namespace

// The probe is a bare 2 by 2 by 2 image that stands in for a shot when tact() asks the gun for a
// line of fire.
AutoAim::AutoAim() : probe_(std::make_unique<VID>()) {
  probe_->spriteClass = image_class::Cannon;
  probe_->subKind = 2;
  probe_->halfSize[0] = probe_->halfSize[1] = 1.0f;
  probe_->size = VECTOR{2.0f, 2.0f, 2.0f};
}

AutoAim::~AutoAim() = default;

// Turns a full cone angle in degrees into half of it in steps of 1/256 circle: 90 gives 64, then
// 32; 45 gives 32, then 16. The angle has to stay below 360, since 128 would be masked to 0.
std::uint8_t AutoAim::halfAngleSteps(int degrees) {
  const int steps = int(double(degrees) * 256.0 / 360.0);
  return std::uint8_t((steps >> 1) & 0x7F);
}

bool AutoAim::inCone(std::uint8_t direction, std::uint8_t center, std::uint8_t half) {
  // Plain numbers on purpose: a cone across direction 0 accepts only its own side.
  return ANGLE(direction).isBetween(ANGLE(center), half);
}

AutoAim::Candidates &AutoAim::candidates(int targetClass) {
  if (targetClass < 0 || targetClass > 3) {
    // Reset on every such call, so nothing written through an earlier reference shows up in the
    // next one.
    none_ = Candidates();
    return none_;
  }
  return candidates_[targetClass];
}

void AutoAim::clearCandidates() {
  for (Candidates &c : candidates_)
    c = Candidates();
}

void AutoAim::loadSettings() {
  normalHalfAngle_ = halfAngleSteps(core::settingInt("scrambled.aim.normal_angle", 90));
  manualHalfAngle_ = halfAngleSteps(core::settingInt("scrambled.aim.manual_angle", 45));
  monsterPriority_ = core::settingInt("scrambled.aim.prority.monster", 100);
  boxPriority_ = core::settingInt("scrambled.aim.prority.box", 10);
  barrelPriority_ = core::settingInt("temp.prority.barrel", 100);
  // The manual angle applies only with auto-aim off and aimWhenManual on. tact() calls this each
  // time it searches, so changed settings take effect on the next search.
  currentHalfAngle_ = (autoAimEnabled || !aimWhenManual) ? normalHalfAngle_ : manualHalfAngle_;
}

int AutoAim::targetClass(const SPRITE *sprite) {
  if (!sprite || !sprite->vid)
    return None;
  const VID &v = *sprite->vid;
  if (v.spriteClass == image_class::Terrain && isOneOf(v.nVid, {401, 402, 415, 422, 437, 1093}))
    return Barrel;
  if (v.spriteClass == image_class::Man &&
      ((sprite->flags & SPRITE::F_NET_CREATED) || (std::uint32_t(v.param5) & 0x800u)))
    return Player;
  const MAP *map = MAP::instancePtr();
  // Without a map the rules for versions below 20 apply.
  const int version = map ? map->getEngineVersion() : 10;
  const bool unitKind = v.spriteClass == image_class::Unit && (v.layerMask & 0x18) != 0;
  // From version 20 on, boxes are terrain images; below it they are unit images picked out by
  // number. Number 419 is a box in both, but of a different image class, so the two lists can't be
  // merged.
  if (version >= 20) {
    if (unitKind)
      return isOneOf(v.nVid, {290, 901}) ? None : Monster;
    if (v.spriteClass == image_class::Terrain && (v.layerMask & 0x08) && isOneOf(v.nVid, {419, 1225, 1259, 2332, 3519}))
      return Box;
    return None;
  }
  if (!unitKind || isOneOf(v.nVid, {290, 901, 1000}))
    return None;
  return isOneOf(v.nVid, {419, 1100, 1816}) ? Box : Monster;
}

// Player has no priority and gets -1 like None, so callers must test for Player before comparing
// numbers.
int AutoAim::priorityOf(int targetClass) const {
  switch (targetClass) {
  case Monster: return monsterPriority_;
  case Box: return boxPriority_;
  case Barrel: return barrelPriority_;
  default: return -1;
  }
}

float AutoAim::firingRange() const { return float(core::settingInt("scrambled.aim.firingrange.max", 450)); }

bool AutoAim::hybridTriggerPulled() const {
  if (!hybridInput)
    return false;
  MAP *map = MAP::instancePtr();
  return map && map->gameInput().isHybridAimTriggerPulled();
}

SPRITE *AutoAim::localHero() {
  MAP *map = MAP::instancePtr();
  return map && map->players[0] ? map->players[0]->hero : nullptr;
}

// Picks one class's nearest sprite, from the cone slots or from the slots for all directions. A
// Player wins outright; otherwise the higher priority wins and distance only breaks ties. With the
// default priorities, a box at 20 (10) loses to a barrel at 120 (100), which beats a monster at
// 200 (100) by being nearer.
AutoAim::Slot AutoAim::choose(bool cone, int &chosenClass) const {
  auto slot = [&](int c) -> const Slot & { return cone ? candidates_[c].cone : candidates_[c].any; };
  chosenClass = None;
  if (slot(Player).sprite) {
    chosenClass = Player;
    return slot(Player);
  }
  // Equal distances go to the box, then the barrel, then the monster.
  static constexpr int order[] = {Box, Barrel, Monster};
  int filled = 0;
  for (int c : order)
    filled += slot(c).sprite != nullptr;
  if (filled == 0)
    return Slot();
  // With all three classes present at one priority, the monster is taken whatever the distances.
  if (filled == 3 && monsterPriority_ == boxPriority_ && boxPriority_ == barrelPriority_) {
    chosenClass = Monster;
    return slot(Monster);
  }
  for (int c : order) {
    if (!slot(c).sprite)
      continue;
    if (chosenClass == None || priorityOf(c) > priorityOf(chosenClass) ||
        (priorityOf(c) == priorityOf(chosenClass) && slot(c).distance < slot(chosenClass).distance))
      chosenClass = c;
  }
  return slot(chosenClass);
}

// Weighs the best candidate in any direction (a) against the best one in the cone (b). coneTaken_
// records which kind won, and both tact() and canTarget() depend on it.
void AutoAim::chooseTarget() {
  const bool pulled = hybridTriggerPulled();
  int classA = None;
  int classB = None;
  const Slot a = choose(false, classA);
  const Slot b = choose(true, classB);
  coneTaken_ = false;
  if (b.sprite) {
    const float maximum = smartAim ? firingRange() : float(core::settingInt("scrambled.aim.range.max", 300));
    // The distance limit is waived in manual aiming and while the hybrid trigger is pulled.
    const bool reach = b.distance <= maximum || (!autoAimEnabled && aimWhenManual) || pulled;
    // A better class outside the cone beats the cone's choice: a box inside (10) gives way to a
    // monster beside it (100). Player needs its own test because its priority is -1.
    const bool outranked = priorityOf(classA) > priorityOf(classB) || (classA == Player && classB != Player);
    if (reach && !outranked) {
      result_ = b;
      coneTaken_ = true;
    }
  }
  if (!coneTaken_) {
    // Only plain auto-aim may fall back on a target outside the cone; manual aim, smart aim and a
    // pulled trigger end with no target.
    if (!autoAimEnabled || smartAim || pulled) {
      result_ = Slot();
      return;
    }
    result_ = a;
  }
  // A sprite right beside the hero can displace a far cone target. By default it must be within 50
  // and at least 50 nearer: 40 against 120 wins, 40 against 80 does not.
  if (a.sprite && autoAimEnabled && !pulled && a.distance <= float(core::settingInt("scrambled.aim.range.min", 50))) {
    const float coneDistance = b.sprite ? b.distance : EmptyDistance;
    if (coneDistance - a.distance >= float(core::settingInt("scrambled.aim.required.delta", 50))) {
      result_ = a;
      coneTaken_ = false;
    }
  }
}

// The gun's goal holds one reference on its target. Setting the same target again changes nothing,
// so the count doesn't grow from tact to tact; null drops the target.
void AutoAim::setGunTarget(SPRITE *gun, SPRITE *target) {
  if (!gun || gun->goal == target)
    return;
  SPRITE *const old = gun->goal;
  // The goal is switched before the old target is released, so whatever Release sets off no longer
  // finds the old sprite here.
  gun->goal = target;
  if (target) {
    ++target->noRef;
    gun->frameHoldTime = 0;
  }
  if (old)
    old->Release();
}

void AutoAim::tact() {
  // Nothing of the last tact's choice outlives it: its sprites may be gone by now.
  result_ = Slot();
  coneTaken_ = false;
  clearCandidates();
  MAP *map = MAP::instancePtr();
  if (!(autoAimEnabled || aimWhenManual) || !map || core::settingInt("scrambled.in.game", 0) == 0)
    return;
  const bool throughWalls = core::settingInt("scrambled.aim.through.walls", 0) == 1;
  loadSettings();
  std::unique_ptr<PerformanceProfiler> &profiler = map->profilers["AutoAim"];
  if (!profiler)
    profiler = std::make_unique<PerformanceProfiler>("AutoAim");
  // Times the rest of the tact, early returns included, as it stops when the scope ends.
  PerformanceProfiler::ScopedTimer timer(profiler.get(), "AutoAim");

  SPRITE *hero = localHero();
  if (!hero || !hero->vid || !hero->link)
    return;
  SPRITE *gun = hero->link;
  PLAYER *side = map->players[hero->army()];
  if (!side || !side->hero)
    return;
  const int sideArmy = side->hero->army();
  // The cone follows the manual direction when one is set, otherwise the way the gun already
  // points.
  const std::uint8_t aimDirection = manualDirectionSet ? manualDirection : gun->direction.value;
  const float range = firingRange();

  SPRITE_COLLECTOR *collector = MAP::collector;
  if (collector) {
    GRAPH *graph = MAP::graph;
    const VECTOR2 camera{map->cameraX, map->cameraY};
    SPRITE_COLLECTOR::RectCursor cursor;
    // The square holds everything spriteDistance puts within range, since that distance is never
    // less than the longer side. Its corners reach further, and sprites there count only when on
    // screen.
    for (SPRITE *s = collector->FindFirstInRect(gun->position.x - range, gun->position.y - range,
                                                gun->position.x + range, gun->position.y + range, &cursor);
         s; s = collector->FindNextInRect(&cursor)) {
      if (!s->vid || (s->flags & SPRITE::F_NOT_CLICKABLE))
        continue;
      if (SPRITE::armyRelations[sideArmy & 7][s->army() & 7] != 1 ||
          (s->vid->options2 & imageBit(ImageOption2::NotAutoAimed)))
        continue;
      bool onScreen = false;
      if (graph) {
        const float x = s->position.x - camera.x;
        const float y = s->position.y - camera.y;
        const float hw = s->vid->halfSize[0];
        const float hh = s->vid->halfSize[1];
        // True when the sprite's box overlaps the viewport, even partly. Without a graph nothing
        // counts as on screen and range alone decides.
        onScreen = x + hw >= graph->viewport[0] && x - hw <= graph->viewport[2] && y + hh >= graph->viewport[1] &&
                   y - hh <= graph->viewport[3];
      }
      if (!onScreen && !(spriteDistance(s->position.x - gun->position.x, s->position.y - gun->position.y) < range))
        continue;
      const int kind = targetClass(s);
      // Classifying comes first, so the line of fire is tested only for sprites that can be
      // targets.
      if (kind == None || (!throughWalls && !gun->HasLineOfFire(s, probe_.get())))
        continue;
      // Candidates are ranked by distance from the hero, whereas range and cone are measured from
      // the gun.
      const float distance = spriteDistance(s->position.x - hero->position.x, s->position.y - hero->position.y);
      Candidates &slots = candidates_[kind];
      if (distance < slots.any.distance)
        slots.any = Slot{s, distance};
      if (inCone(directionTo(gun->position, s->position), aimDirection, currentHalfAngle_) &&
          distance < slots.cone.distance)
        slots.cone = Slot{s, distance};
    }
  }
  // This hero image takes no boxes or barrels; they must go before chooseTarget() compares
  // classes.
  if (hero->vid->nVid == 350) {
    candidates_[Box] = Candidates();
    candidates_[Barrel] = Candidates();
  }
  chooseTarget();

  bool apply = true;
  if (core::settingInt("scrambled.aim.whenfiring.only", 1) == 1 || hybridTriggerPulled()) {
    const input::ActionStates &actions = map->gameInput().actionStates();
    // While Alt or Fire is held, a target from outside the cone isn't applied, so the shot isn't
    // drawn away from the aimed direction.
    if (!coneTaken_ && (actions.isActive(input::ActionStates::Alt) || actions.isActive(input::ActionStates::Fire)))
      apply = false;
  }
  if (!result_.sprite || !apply)
    setGunTarget(gun, nullptr);
  else if (autoAimEnabled || manualDirectionSet)
    setGunTarget(gun, result_.sprite);
}

// Not just a query: on success it also sets the gun's target. It relies on the candidates of the
// last tact(), and fails unless that tact chose a target from the cone.
bool AutoAim::canTarget(std::uint8_t direction) {
  SPRITE *hero = localHero();
  if (!aimWhenManual || !hero || !hero->link || !result_.sprite || !coneTaken_)
    return false;
  // The chosen target is tried first, then the cone's other classes in this fixed order, without
  // regard to priority or distance.
  const SPRITE *tries[] = {result_.sprite, candidates_[Player].cone.sprite, candidates_[Monster].cone.sprite,
                           candidates_[Barrel].cone.sprite, candidates_[Box].cone.sprite};
  for (const SPRITE *candidate : tries) {
    if (!candidate)
      continue;
    if (inCone(directionTo(hero->position, candidate->position), direction, currentHalfAngle_)) {
      setGunTarget(hero->link, const_cast<SPRITE *>(candidate));
      return true;
    }
  }
  return false;
}

void AutoAim::setAimPoint(std::uint8_t direction) {
  SPRITE *hero = localHero();
  if (!hero || !hero->link)
    return;
  const VECTOR &gun = hero->link->position;
  // Direction 64 is angle zero, along +x. So 64 puts the point at (gun.x + 200, gun.y), 128 at
  // (gun.x, gun.y + 200) and 0 at (gun.x, gun.y - 200).
  const double a = 2.0 * M_PI * double(int(direction) - 64) / 256.0;
  aimPoint_ = {gun.x + 200.0f * float(std::cos(a)), gun.y + 200.0f * float(std::sin(a))};
}
