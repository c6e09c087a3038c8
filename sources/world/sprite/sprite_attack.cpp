// The sprite's attack step, its choice of targets, the path tests of shots and the damage rules between two sprites.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "script/script.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Reloads and shot intervals run on `timer` offset by this mark.
constexpr std::uint32_t ReloadMark = 99000;
// Link chains are short; a longer one is a broken chain, not a weapon.
constexpr int LinkChainLimit = 16;

// The bits are reinterpreted, not converted: 0x3F800000 reads as 1.0, where a numeric conversion
// would give 1065353216.
float paramFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The signed difference of two directions, -128 .. 127.
int directionGap(ANGLE a, ANGLE b) { return static_cast<signed char>(static_cast<unsigned char>(a.value - b.value)); }

// Without a pointer storage or a sprite the script receives handle -1.
script::StackObject spriteValue(SPRITE *sprite) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  return script::adoptHandle(storage && sprite ? storage->acquire<SPRITE>(sprite) : -1);
}

// Calls the level-script function by name (the hint remembers where it was found); false when it is missing.
bool callHook(const char *name, int &hint, bool report, const script::StackObject &a, const script::StackObject &b,
              const script::StackObject &c, int &result) {
  // On a false return `result` keeps the caller's value, so callers set it beforehand. The hint
  // changes after a successful lookup; callers keep it in a static so that the next lookup starts
  // from the last index.
  MAP *const map = MAP::instancePtr();
  if (!map || !map->script)
    return false;
  const int index = map->script->getFunctionIndexAssisted(STRING(name), hint, report);
  if (index < 0)
    return false;
  hint = index;
  result = map->script->callFunction(index, a, b, c, nullptr);
  return true;
}

// The sprite at the end of the chain of own armed links.
SPRITE *firingSprite(SPRITE *s) {
  // The walk ends after 16 links even if the chain goes on, so a ring of links cannot hang it; the
  // sprite reached by then is returned.
  for (int guard = 0; s->HasOwnArmedLink() && guard < LinkChainLimit; ++guard)
    s = s->link;
  return s;
}

// An armed link's weapon outranks the sprite's own. The look goes one link deep, unlike
// firingSprite, and a sprite without any weapon here counts as 0.
int priorityOf(SPRITE *s) {
  if (s->HasOwnArmedLink() && s->link->vid->weapon)
    return s->link->vid->weapon->priority;
  return s->vid && s->vid->weapon ? s->vid->weapon->priority : 0;
}

bool isClass(const SPRITE *s, int spriteClass) { return s && s->vid && s->vid->spriteClass == spriteClass; }

} // namespace

bool SPRITE::HasWeapon() const { return vid && vid->hasDrawData() && vid->weapon; }

// The weapon of the image's link part comes first, provided that part has draw data; the image's
// own weapon is the fallback and may be null.
const WeaponRecord *SPRITE::GetAimWeapon() const {
  if (!vid)
    return nullptr;
  if (vid->linkVid && vid->linkVid->hasDrawData() && vid->linkVid->weapon)
    return vid->linkVid->weapon;
  return vid->weapon;
}

int SPRITE::GetAimWeaponReference() const {
  const WeaponRecord *w = GetAimWeapon();
  return w ? w->reference : 0;
}

// Approximates the length without a square root, as the longer side plus half the shorter, after
// stretching y by 1.41442. For offsets 30 and 40 the sides are 30 and 56.58, giving 71.58. Weapon
// ranges are compared with this measure, so the same offset counts as farther along y than along
// x.
float SPRITE::GetIsoDistanceTo(const SPRITE *other) const {
  const float a = std::fabs(other->position.x - position.x);
  const float b = std::fabs((other->position.y - position.y) * 1.41442f);
  return std::max(a, b) + 0.5f * std::min(a, b);
}

// Two sprites of one image do not overlap when bit 12 of its param5 is set. The comparisons are
// strict, so boxes that merely touch do not overlap, and height plays no part.
bool SPRITE::OverlapsSprite(const SPRITE *other) const {
  if (vid == other->vid && (vid->param5 & (1 << 12)))
    return false;
  return std::fabs(other->position.x - position.x) < vid->halfSize[0] + other->vid->halfSize[0] &&
         std::fabs(other->position.y - position.y) < vid->halfSize[1] + other->vid->halfSize[1];
}

// The horizontal tests are strict while the vertical ones include the ends: a box standing exactly
// on top of this sprite still hits it. A dying sprite cannot be hit.
bool SPRITE::IsHitAt(const VID *image, float x, float y, float z) {
  if (IsDying() || !image)
    return false;
  return std::fabs(x - position.x) < vid->halfSize[0] + image->halfSize[0] &&
         std::fabs(y - position.y) < vid->halfSize[1] + image->halfSize[1] && z <= position.z + vid->size.z &&
         position.z <= z + image->size.z;
}

// Returns the attack state it has just stored. The lambda works through the reasons not to fire
// and gives a state of 0 or more for them; -1 means that the weapon is aimed, loaded and may go on
// to the path test and the shot. HasWeapon is checked first because everything below reads
// vid->weapon.
int SPRITE::AttackTact() {
  if ((flags & F_NO_ATTACK) || !HasWeapon()) {
    setAttackState(0);
    return 0;
  }
  const WeaponRecord &w = *vid->weapon;
  const std::uint32_t elapsed = MAP::gameClock - MAP::previousGameClock;
  bool aimed = false;
  // Steps that end in the closing step give their state; the others return at once.
  const int state = [&]() -> int {
    if (!goal)
      return 0;
    // The shot animation is still under way and its shot has not been marked as made, so the step
    // waits instead of starting the animation again. The flag is cleared below whenever a new shot
    // starts.
    if (GetAnimation() == 8 && !(flags2 & F2_SHOT_MADE))
      return 4;
    const int mode = moveMode();
    if (mode != 3 && mode != 4 && mode != 5)
      return 0;
    const float d = GetIsoDistanceTo(goal);
    // Beyond firing range the state tells near from far. With a search range of 300 and a firing
    // range of 200, a goal at 450 gives 2 and one at 600 or more gives 3.
    if (d > w.firingRange)
      return d >= 2.0f * std::max(w.searchRange, w.firingRange) ? 3 : 2;
    // A goal at or inside the minimum range gives the same state 2 as one slightly too far away.
    if (d <= w.minRange)
      return 2;
    // Firing stores its delay on top of the mark, so a timer at or above 99000 means that the
    // interval or reload is still running.
    if (timer >= ReloadMark)
      return 4;

    // Set before the turn below, so that closeAttackStep does not turn the weapon a second time in
    // the same step, even when the step ends early from here on.
    aimed = true;
    const ANGLE toGoal = GetDirectionTo(goal);
    MAP *const map = MAP::instancePtr();
    SPRITE *const hero = map ? map->localHero() : nullptr;
    // The hero's weapon part follows the hero's aim while it points near enough.
    const bool heroAims =
        (flags2 & F2_HERO_PART) && hero && hero->link && std::abs(directionGap(hero->link->direction, toGoal)) < 30;
    // The turn comes first in the condition because it has to run even for weapons with option bit
    // 0, which may fire before the turn is complete. Other weapons wait until TurnTowards returns
    // 0. A hero part that follows the hero's aim skips the turn.
    if (!heroAims && TurnTowards(toGoal, elapsed) != ANGLE(0) && !(w.options & 1u))
      return 0;

    // The cost of a shot is the absolute value of animParamD[8], so its sign does not matter; the
    // same amount is taken off when the shot is fired.
    const int ammunition = Action(ACT_GET_REFERENCE, 0, 0, 0);
    const int needed = std::abs(vid->animParamD[8]);
    // Too little ammunition ends the attack. If the carrier pursues the same goal, the order is
    // ended on the carrier, otherwise on this sprite.
    if (ammunition < needed) {
      SPRITE *const ender = (uplink && uplink->goal == goal) ? uplink : this;
      ender->SetMoveMode(0, nullptr);
      return 0;
    }
    return -1;
  }();
  // A state from the lambda is stored before closeAttackStep runs, because that method reads it
  // and does nothing in state 4.
  if (state >= 0) {
    setAttackState(state);
    closeAttackStep(aimed);
    return state;
  }

  // From here on a goal exists and lies between the minimum and the firing range. The remaining
  // exits skip the closing step.
  const float d = GetIsoDistanceTo(goal);
  VID *const projectile = vid->child[8];
  // A NoShot projectile reports state 4 without spending ammunition or starting the animation.
  if (projectile->options2 & imageBit(ImageOption2::NoShot)) {
    setAttackState(4);
    return 4;
  }
  // The path is tested for goals beyond 115, and not for weapons carried by a Man, hero parts or
  // weapons with option bit 0. A blocked path gives state 2, the same as a goal out of range.
  if (!isClass(uplink, image_class::Man) && d > 115.0f && !(flags2 & F2_HERO_PART) && !(w.options & 1u) &&
      !IsShotClear(goal->position)) {
    setAttackState(2);
    return 2;
  }

  // Passes a negative amount whatever the sign of the stored cost: both 2 and -2 pass -2.
  Action(ACT_GET_REFERENCE_2, -std::abs(vid->animParamD[8]), 0, 0);
  ChangeAnimation(8, false, true);
  if (MAP *const map = MAP::instancePtr(); map && uplink && uplink == map->localHero())
    KLOG_DEBUG << "[SPRITE] Hero fires, nVid == " << vidNumber();
  flags2 &= ~F2_SHOT_MADE;
  SpriteExtData *const ext = GetExtData();
  // weaponState counts the shots of the current burst and is -1 between bursts. With a burst size
  // of 3 it goes 1, 2 with the shot interval after each; the third shot resets it to -1 and starts
  // the reload time. A burst size of 1 reloads after each shot.
  if (ext->weaponState < 0)
    ext->weaponState = 0;
  ++ext->weaponState;
  if (ext->weaponState < w.burstSize) {
    timer = std::uint32_t(std::int32_t(w.shotInterval)) + ReloadMark;
  } else {
    ext->weaponState = -1;
    timer = std::uint32_t(std::int32_t(w.reloadTime)) + ReloadMark;
  }

  const bool keepMoving = (w.options & (1u << 15)) != 0;
  // The carrier takes over state 4 and is halted unless it is a Man, moves in mode 1, 8 or 10, or
  // the weapon has option bit 15. A weapon without a carrier halts itself under the similar test
  // below.
  if (uplink) {
    uplink->setAttackState(4);
    const int mode = uplink->moveMode();
    if (!isClass(uplink, image_class::Man) && mode != 1 && mode != 8 && mode != 10 && !keepMoving)
      uplink->StopMove();
  } else if (!isClass(this, image_class::Man) && !keepMoving && !(flags2 & F2_HERO_PART)) {
    StopMove();
  }
  setAttackState(4);
  return 4;
}

// Finishes a step in which nothing was fired, for a weapon that has a carrier. It needs the attack
// state to be set already.
void SPRITE::closeAttackStep(bool aimed) {
  if (!uplink || attackState() == 4)
    return;
  // On a Man or Unit whose weapon image has a nonzero noAnimCadr[10], animation 10 lasts while the
  // timer runs and animation 0 returns once it reaches zero. Animations 0 to 5 are not interrupted
  // by it.
  if (vid->noAnimCadr[10] != 0 && (isClass(uplink, image_class::Man) || isClass(uplink, image_class::Unit))) {
    if (timer != 0) {
      if (animation >= 6 && animation != 10)
        ChangeAnimation(10, false, true);
    } else if (animation == 10) {
      ChangeAnimation(0, false, true);
    }
  }
  // A weapon carried by a Man is not turned here, and an aimed one has had its turn in AttackTact.
  if (isClass(uplink, image_class::Man) || aimed)
    return;
  const std::uint32_t elapsed = MAP::gameClock - MAP::previousGameClock;
  // With a goal the weapon keeps turning towards it; without one it swings back to the carrier's
  // direction, but not before the timer has run out.
  if (goal)
    TurnTowards(GetDirectionTo(goal), elapsed);
  else if (timer == 0)
    TurnTowards(uplink->direction, elapsed);
}

// The search is made by the last sprite of the armed chain, whose weapon, position and direction
// count. A F_NO_TARGET_CHOICE flag on a sprite passed on the way hands the choice to the uplink,
// as if askUplink had been given.
SPRITE *SPRITE::FindTarget(bool askUplink) {
  SPRITE *s = this;
  for (int guard = 0; s->HasOwnArmedLink() && guard < LinkChainLimit; ++guard) {
    if (s->flags & F_NO_TARGET_CHOICE)
      askUplink = true;
    s = s->link;
  }
  SPRITE_COLLECTOR *const collector = MAP::collector;
  if (!collector || !s->vid || !s->vid->weapon)
    return nullptr;
  const WeaponRecord &w = *s->vid->weapon;
  if (w.searchRange == 0.0f || w.targetMask == 0)
    return nullptr;

  // A full circle has 256 steps, so fewer than 32 either way means less than 45 degrees to the
  // left or right.
  auto inFront = [s](SPRITE *c) {
    return std::abs(directionGap(ANGLE(c->position.x - s->position.x, c->position.y - s->position.y), s->direction)) <
           32;
  };
  // Walks the chain from the sprite that was asked down to the searching one; a match means the
  // candidate belongs to the searcher itself.
  auto isSearcher = [this, s](SPRITE *c) {
    for (SPRITE *m = this; m; m = m->link) {
      if (m == c)
        return true;
      if (m == s)
        break;
    }
    return false;
  };

  SPRITE *best = nullptr;
  float bestDistance = w.searchRange + 1.0f;
  bool bestReachable = false;
  for (int b = 0; b < 8; ++b) {
    // Relation 1 marks the armies to attack; option bit 7 lets the weapon search all eight.
    if (s->GetArmyRelation(std::uint8_t(b)) != 1 && !(w.options & (1u << 7)))
      continue;
    BaseSpriteList<1> &list = collector->armyLists[b];
    // Clamping to the current size keeps the index valid should the list shrink during a pass.
    for (int i = list.size() - 1; i >= 0; i = std::min(i, list.size()) - 1) {
      SPRITE *const c = list[i];
      if (!c || !c->vid || !(std::uint32_t(c->vid->layerMask) & w.targetMask) || c->vid->maxHealth == 0 ||
          (c->vid->loadFlags & 8) || c->vid->optionBit(ImageOption::InterfaceFrame) || (c->flags & F_NO_GRID))
        continue;
      // A weapon that attacks every army still never aims at its own carrier.
      if (isSearcher(c))
        continue;
      if (!(w.options & 2u) && !inFront(c))
        continue;
      const float dist = s->GetIsoDistanceTo(c);
      // Both range limits are inclusive, so a sprite exactly at the search range still qualifies.
      if (dist < w.minRange || dist > w.searchRange)
        continue;
      // Sprites more than 80 above the searcher are left out unless its image has ReachesAbove.
      if (!s->vid->stateBit(ImageState::ReachesAbove) && c->position.z - s->position.z > 80.0f)
        continue;
      // Reachable means that the weapon could fire from where it stands. The path test is skipped
      // for option bit 0 and for anything beyond firing range.
      const bool reachable = dist <= w.firingRange && ((w.options & 1u) || s->IsShotClear(c->position));

      // The rules apply in a fixed order: the first candidate is taken, then reachability decides,
      // then the uplink's or the sprite's own judgement, then priority, then option bit 2 for
      // sprites in front, then distance. A reachable sprite of priority 1 therefore beats an
      // unreachable one of priority 5.
      bool take;
      if (!best) {
        take = true;
      } else if (reachable != bestReachable) {
        take = reachable;
      } else if (askUplink && s->uplink) {
        take = s->uplink->IsBetterTarget(best, c);
      } else if (s->flags & F_NO_TARGET_CHOICE) {
        take = s->IsBetterTarget(best, c);
      } else {
        const int pb = priorityOf(best);
        const int pc = priorityOf(c);
        if (pc != pb)
          take = pc > pb;
        else if ((w.options & 4u) && inFront(c))
          take = true;
        else
          take = dist < bestDistance;
      }
      if (!take)
        continue;
      // Option bit 3 may end the search early with a candidate that has just beaten the best so
      // far. Without Dynamic the chance is about one in three at each such candidate.
      if (w.options & 8u) {
        const bool drawn = s->vid->stateBit(ImageState::Dynamic) ? utils::randomInt(2) == 0 : utils::random() % 3 == 0;
        if (drawn)
          return c;
      }
      best = c;
      bestDistance = dist;
      bestReachable = reachable;
    }
  }
  return best;
}

// A Linker image holds the goal in mode 4 just while the effects of animation 8 play, then drops
// it. Others enter mode 3 if they accept the target; a refused target leaves the present goal and
// mode alone.
void SPRITE::SetAttackTarget(SPRITE *target) {
  if (vid->spriteClass == image_class::Linker && vid->child[8]) {
    SetMoveMode(4, target);
    PlayAnimationEffects(8, nullptr);
    SetMoveMode(0, nullptr);
    return;
  }
  // Null, a target with the default image and any target of a Cannon need no layer test. Otherwise
  // the target's layers must share a bit with the target mask of the own weapon or of the armed
  // link's weapon.
  bool accepted = !target || target->vid == defaultVid() || vid->spriteClass == image_class::Cannon;
  if (!accepted && target->vid) {
    const std::uint32_t layers = std::uint32_t(target->vid->layerMask);
    accepted = (HasWeapon() && (layers & vid->weapon->targetMask)) ||
               (HasOwnArmedLink() && link->vid->weapon && (link->vid->weapon->targetMask & layers));
  }
  if (accepted)
    SetMoveMode(3, target);
}

// The extra reference keeps the probe alive through SetAttackTarget, whether or not the target is
// accepted, and Release gives it back.
int SPRITE::AttackPoint(const VECTOR &point) {
  SPRITE *const probe = new SPRITE(point, ANGLE(0), nullptr);
  ++probe->noRef;
  SetAttackTarget(probe);
  // The probe lives as long as something holds it as a goal.
  probe->Release();
  return 0;
}

// Moves the projectile's box along the path and then asks whether the target is hit where the path
// ended. A projectile with subKind 0 is not walked and is tested at the target's own position.
bool SPRITE::HasLineOfFire(SPRITE *target, VID *projectile) {
  if (!target)
    return false;
  SPRITE *const s = firingSprite(this);
  const VID *const image = s->vid;
  // The start is the firing sprite's position plus its offsets for animation 8, which are stored
  // as float bits.
  VECTOR p{s->position.x + paramFloat(image->animParamA[8]), s->position.y + paramFloat(image->animParamB[8]),
           s->position.z + paramFloat(image->animParamC[8])};
  VID *const q = projectile ? projectile : image->child[8];
  VECTOR e = target->position;
  SPRITE_COLLECTOR *const collector = MAP::collector;
  auto inChain = [this](SPRITE *b) {
    for (SPRITE *m = this; m; m = m->link)
      if (m == b)
        return true;
    for (SPRITE *m = uplink; m; m = m->uplink)
      if (m == b)
        return true;
    return false;
  };
  if (q && q->subKind != 0 && collector) {
    for (;;) {
      // One step per 16 units of x and y distance added together: offsets of 64 and 32 make 96 /
      // 16 = 6 steps. Less than 16 remaining gives 0 and ends the walk.
      const int n = (std::abs(int(e.y - p.y)) + std::abs(int(e.x - p.x))) / 16;
      if (n < 1)
        break;
      const VECTOR step{(e.x - p.x) / float(n), (e.y - p.y) / float(n), (e.z - p.z) / float(n)};
      SPRITE *met = nullptr;
      for (int k = 0; k < n && !met; ++k) {
        p = VECTOR{p.x + step.x, p.y + step.y, p.z + step.z};
        SPRITE *const b = collector->IsPlaceFree(q, p, ANGLE(0));
        // The shooter and its carriers never stop their own shot.
        if (b && !inChain(b))
          met = b;
      }
      if (!met)
        break;
      // The end point moves to the place of the meeting, so if the walk stops here the last test
      // still succeeds when the target itself was met.
      e = p;
      // A Man that is not net-created and a Unit with layer bit 2 do not stop the shot: the end
      // point returns to the target and the walk continues from the current place.
      const bool passes = (isClass(met, image_class::Man) && !(met->flags & F_NET_CREATED)) ||
                          (isClass(met, image_class::Unit) && (met->vid->layerMask & 4));
      if (!passes)
        break;
      e = target->position;
    }
  }
  return target->IsHitAt(q, e.x, e.y, e.z);
}

// Follows child 8 through Linker images to the real projectile. A ring of images, more than eight
// links or a missing projectile counts as not clear, while a projectile with subKind 0 needs no
// path at all.
bool SPRITE::IsShotClear(const VECTOR &point) {
  VID *q = vid->child[8];
  VID *seen[9] = {};
  int hops = 0;
  while (q && q->spriteClass == image_class::Linker) {
    if (hops == 8 || std::find(seen, seen + hops, q) != seen + hops)
      return false;
    seen[hops++] = q;
    q = q->child[8];
  }
  if (!q)
    return false;
  if (q->subKind == 0)
    return true;
  MAP *const map = MAP::instancePtr();
  if (!map)
    return true;
  // The path starts at the sprite's own x and y; just the height takes the offset of animation 8.
  const VECTOR from{position.x, position.y, position.z + paramFloat(vid->animParamC[8])};
  return !map->isPathBlocked(from, point, q, direction);
}

// Works out the damage this sprite takes from `other` and returns it without changing health
// itself. OnDamageDealt runs on the paths where `other` has RPG parameters, after the amount is
// final.
float SPRITE::processRPGDamageParameters(SPRITE *other, float damage) {
  if (!other)
    return damage;
  inheritRPGParameters();
  other->inheritRPGParameters();
  if (!other->rpgParameters)
    return damage;
  HitInfo hit{other};
  if (!rpgParameters) {
    OnDamageDealt(damage, &hit);
    return damage;
  }
  const UnitRPGParameters &attacker = *other->rpgParameters;
  if (flags2 & F2_TYPED_DAMAGE) {
    // Damage crosses to the script as whole thousandths: 2.5 goes in as 2500, and an answer of
    // 1250 becomes 1.25. If the function is missing the damage stays as it was.
    static int hint = -1;
    int result = 0;
    if (callHook("weapon_typed_damage_FOR", hint, true, spriteValue(this), script::StackObject(int(damage * 1000.0f)),
                 script::StackObject(attacker.weaponDamageType), result))
      damage = float(result) / 1000.0f;
  }
  // Typed damage needs a percentage above 0 and up to 100. The negated test also sends a NaN down
  // the plain path.
  const float t = attacker.typedDamagePercent;
  if (!(t > 0.0f && t <= 100.0f)) {
    OnDamageDealt(damage, &hit);
    return damage;
  }
  // For damage 40, a typed share of 25 and a vulnerability of 150, typed is 10 and normal 30; the
  // typed part grows to 15 and the result is 45.
  const float typed = t * damage / 100.0f;
  const float normal = damage - typed;
  // Only the five damage kinds have a vulnerability; any other kind hits in full.
  const float vulnerability = attacker.damageType < 5 ? rpgParameters->vulnerability[attacker.damageType] : 100.0f;
  const float rezTyped = typed * vulnerability / 100.0f;
  damage = normal + rezTyped;
  KLOG_DEBUG << "processRPGDamageParameters     typedDamage = " << typed;
  KLOG_DEBUG << "processRPGDamageParameters    normalDamage = " << normal;
  KLOG_DEBUG << "processRPGDamageParameters      damageType = " << int(attacker.damageType);
  KLOG_DEBUG << "processRPGDamageParameters   vulnerability = " << vulnerability;
  KLOG_DEBUG << "processRPGDamageParameters  REZtypedDamage = " << rezTyped;
  KLOG_DEBUG << "processRPGDamageParameters   result damage = " << damage;

  OnDamageDealt(damage, &hit);
  // The script learns whether this hit is enough to kill by comparing the final damage with the
  // health left after OnDamageDealt. This hook is reached just for hits with a valid typed share.
  const int killed = damage >= health ? 1 : 0;
  if (other->rpgParameters && other->rpgParameters->lastingEffect > 0) {
    static int hint = -1;
    int result = 0;
    callHook("lasting_effect_FOR", hint, true, spriteValue(this), spriteValue(other), script::StackObject(killed),
             result);
  }
  return damage;
}

// With armorMode 0 or without an attacker the amount passes in full. In mode 1 an attacker whose
// loadFlags have bit 4 gets its armorPiercing percentage, so 50 at 30 percent gives 15; other
// cases give 0.
float SPRITE::FilterArmorDamage(SPRITE *attacker, float armorDamage) {
  if (vid->armorMode == 0 || !attacker)
    return armorDamage;
  if (vid->armorMode == 1 && attacker->vid && (attacker->vid->loadFlags & 16))
    return float(attacker->vid->armorPiercing) * armorDamage / 100.0f;
  return 0.0f;
}
