// Unit abilities: the ability object's charge, delay, active phase and finish, and the unit's side of it.
#include <algorithm>
#include <climits>

#include "core/kv_store.h"
#include "core/log.h"
#include "core/startup_tables.h"
#include "core/utils.h"
#include "equipment/storage.h"
#include "world/map/map.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/unit/unit.h"
#include "world/unit/unit_ability.h"
#include "vid/vid.h"

namespace rpg {
namespace {

// Settings keys whose values are percentages added to the ability's times.
constexpr const char *CastModifier = "temp.modifier.unit.ability.cast.time";
constexpr const char *DelayModifier = "temp.modifier.unit.ability.delay.time";
constexpr const char *RechargeModifier = "temp.modifier.unit.ability.recharge.time";
// The view's vertical scale of the direction tables.
constexpr float ViewScale = 4096.0f / 5793.0f;

// Signed 64-bit time lets sums and comparisons with negative marks work without wrapping.
std::int64_t now() { return std::int64_t(MAP::gameClock); }

std::int32_t saturate(std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// The image of a record's number, or null: the default image never stands in for a missing one.
VID *vidOf(int number) {
  MAP *const map = MAP::instancePtr();
  return (map && number >= 0 && map->isVidLoaded(number)) ? map->getVid(number) : nullptr;
}

SPRITE *held(const std::shared_ptr<core::WeakHolder<SPRITE>> &holder) { return holder ? holder->sprite : nullptr; }

} // namespace

// An index without a record leaves an ability whose fields all read 0 and whose tact does nothing.
BaseUnitAbility::BaseUnitAbility(int index) {
  if (equipment::Storage *storage = equipment::Storage::instancePtr())
    record = storage->getItem(RecordCategory, index);
  if (record)
    effectOffset = VECTOR{float(field(OffsetX)), float(field(OffsetY)), float(field(OffsetZ))};
}

BaseUnitAbility::~BaseUnitAbility() { removeEffect(); }

int BaseUnitAbility::field(int key) const { return record ? record->getField(key, 0) : 0; }

// Changes a time by the setting's percentage: 2000 with -25 gives 1500, and a missing setting
// leaves it as it is.
std::int32_t BaseUnitAbility::modifiedTime(std::int64_t t, const char *modifierKey) {
  core::IKVStore *settings = core::settingsStore();
  const std::int64_t m = settings ? settings->getInt(STRING(modifierKey), 0) : 0;
  return saturate(m == 0 ? t : t + t * m / 100);
}

void BaseUnitAbility::removeEffect() {
  SPRITE *const shown = held(effect);
  // While the whole registry is being emptied nothing is queued; only the hold is dropped.
  SPRITE_COLLECTOR *const collector = MAP::collector;
  // The effect may be inside its own tact: it goes with the tact's deletions.
  if (shown && collector && !collector->deletingAll)
    collector->QueueDelete(shown);
  effect.reset();
}

void BaseUnitAbility::pushEvent(SPRITE &unit, int kind) {
  MAP *const map = MAP::instancePtr();
  if (map && map->netSyncActive && MAP::collector)
    MAP::collector->pushSpriteEvent(&unit, kind, -1, 1);
}

// The target is held weakly, so it reads as null once the sprite has gone and tact searches again.
SPRITE *BaseUnitAbility::findTarget(SPRITE &unit) {
  MAP *const map = MAP::instancePtr();
  if (!map || map->abilitySearchGate != 0)
    return nullptr;
  SPRITE *const found = unit.FindTarget(false);
  if (found)
    target = found->getWeakHolder();
  return found;
}

// One step of the cycle: charge, find a target in range, wait out a random delay, start, stay
// active, finish and charge again. A readyTime of 0 means the first charge has not begun; a
// negative one stops the cycle, since recharge then returns at once.
void BaseUnitAbility::tact(SPRITE &unit) {
  if (!record || now() < std::int64_t(readyTime))
    return;
  if (readyTime < 1) {
    recharge(unit);
    return;
  }
  if (!active) {
    SPRITE *aim = held(target);
    if (!aim)
      aim = findTarget(unit);
    if (!aim)
      return;
    // A target out of range is kept, and the ability waits for it to come nearer.
    if (unit.GetIsoDistanceTo(aim) > float(field(Range)))
      return;
    // A delayEnd of 0 means no delay has been drawn. It is drawn once per cycle and start() sets
    // it back to 0.
    if (delayEnd == 0 && field(MaxDelay) > 0) {
      delayEnd = saturate(now() + utils::randomInt(modifiedTime(field(MaxDelay), DelayModifier)));
      return;
    }
    if (now() < std::int64_t(delayEnd))
      return;
    start(unit);
    return;
  }
  // Losing the right to attack ends the active phase early, without the launch that finish()
  // makes.
  if (unit.flags & SPRITE::F_NO_ATTACK) {
    end(unit);
    return;
  }
  if (activeEnd < 0)
    return;
  if (activeEnd == 0 || now() < std::int64_t(activeEnd))
    followUnit(unit);
  else
    finish(unit);
}

void BaseUnitAbility::followUnit(SPRITE &unit) {
  SPRITE *const shown = held(effect);
  if (!shown)
    return;
  // The effect turns with the linked part when there is one, otherwise with the unit.
  SPRITE *const facing = unit.link ? unit.link : &unit;
  const ANGLE turned = facing->direction;
  // The offset uses the snapped angle, while the effect's own direction takes the unsnapped one.
  const ANGLE d = facing->vid ? facing->vid->SnapAngle(turned) : turned;
  const float ox = effectOffset.x;
  const float oy = effectOffset.y;
  // Turns the offset with the facing and flattens its vertical part by about 0.707. At cosine 1
  // and sine 0, an offset of (0, 10) lands about 7.07 above the unit, towards smaller y.
  const VECTOR at{unit.position.x + ox * d.cos() + oy * d.sin(),
                  unit.position.y + ViewScale * (ox * d.sin() - oy * d.cos()), unit.position.z};
  shown->SetCoor(at, false);
  shown->SetDirection(turned, false);
}

void BaseUnitAbility::start(SPRITE &unit) {
  if (!record || !held(target) || (unit.flags & SPRITE::F_NO_ATTACK))
    return;
  const std::int64_t t = field(CastTime);
  if (t < 0) {
    activeEnd = saturate(t);
    return;
  }
  const std::int64_t end = now() + modifiedTime(t, CastModifier);
  if (end < 0)
    return;
  activeEnd = saturate(end);
  active = true;
  // The separate flag is not needed in the active phase: IsInvulnerable() is already true through
  // the active field.
  unit.SetInvulnerable(0);
  pushEvent(unit, StartedEvent);
  delayEnd = 0;
  MAP *const map = MAP::instancePtr();
  if (VID *const shown = vidOf(field(EffectVid)); map && shown) {
    // The offset is not turned here; followUnit() does that on the following steps.
    const VECTOR at{unit.position.x + effectOffset.x, unit.position.y + effectOffset.y,
                    unit.position.z + effectOffset.z};
    if (SPRITE *const made = map->CreateSprite(shown, at, unit.direction, nullptr, false))
      effect = made->getWeakHolder();
  }
}

// Stops the active phase with no launch, death or change of image, then begins a new charge.
void BaseUnitAbility::end(SPRITE &unit) {
  removeEffect();
  active = false;
  unit.SetInvulnerable(0);
  pushEvent(unit, EndedEvent);
  activeEnd = 0;
  recharge(unit);
}

void BaseUnitAbility::recharge(SPRITE &unit) {
  // A negative readyTime is final and must not be overwritten.
  if (!record || readyTime < 0)
    return;
  active = false;
  unit.SetInvulnerable(0);
  const std::int64_t r = field(RechargeTime);
  // At clock 5000, a RechargeTime of 2000 with a modifier of -50 gives 6000. A negative
  // RechargeTime is stored as it stands, so the ability is not charged again.
  readyTime = r >= 0 ? saturate(now() + modifiedTime(r, RechargeModifier)) : saturate(r);
}

// Completes the ability: removes the effect, launches at the target, settles the next charge, and
// lastly kills or changes the unit.
void BaseUnitAbility::finish(SPRITE &unit, bool ownerGoing) {
  removeEffect();
  MAP *const map = MAP::instancePtr();
  const bool die = field(DiesOnFinish) != 0;
  const int turnInto = field(TransformVid);
  // Needs a loaded image and a unit that is not dying.
  const bool transform = turnInto != -1 && vidOf(turnInto) && !unit.IsDying();
  active = false;
  unit.SetInvulnerable(0);
  // The ended event is sent only if the unit stays as it is.
  if (!die && !transform)
    pushEvent(unit, EndedEvent);
  if (SPRITE *const aim = held(target); aim && map) {
    if (VID *const launched = vidOf(field(LaunchVid))) {
      const VECTOR at{unit.position.x + effectOffset.x, unit.position.y + effectOffset.y,
                      unit.position.z + effectOffset.z};
      if (SPRITE *const made = map->CreateSprite(launched, at, unit.direction, nullptr, false))
        made->AttackPoint(aim->position);
    }
  }
  fired = true;
  // Set before the recharge test below, so a one-shot ability skips its recharge.
  if (field(OneShot) != 0)
    readyTime = -1;
  if (readyTime >= 0)
    recharge(unit);
  // A unit on its way out is not changed any more: the launch is what its ending leaves behind.
  if (ownerGoing)
    return;
  // Dying takes precedence over the change of image.
  if (!die) {
    if (transform) {
      // Must be set before the change of image, because initAbility() keeps an existing ability
      // unless renew is set.
      renew = true;
      unit.Action(ACT_CHANGE_VID, turnInto, -1, 0);
      unit.Action(ACT_SET_HEALTH, 0, 100, 0);
    }
  } else if (!unit.IsDying()) {
    unit.ChangeAnimation(15, false, true);
  }
}

void BaseUnitAbility::ownerDestroyed(SPRITE &unit) {
  if (!record || field(FinishOnOwnerGone) == 0)
    return;
  // A one-shot ability that has already fired does not fire a second time when its owner goes.
  if (fired && field(OneShot) != 0)
    return;
  // Sprites are not made while the whole registry is being emptied.
  if (MAP::collector && MAP::collector->deletingAll)
    return;
  if (!held(target) && !findTarget(unit))
    return;
  finish(unit, true);
}

// Damage drains a pool that is filled on the first hit. With a PoolSize of 100, two hits of 60
// leave 40 and then -20, which ends the ability; the next hit would fill the pool again.
void BaseUnitAbility::absorb(SPRITE &unit, float amount) {
  if (pool <= 0.0f)
    pool = float(field(PoolSize));
  pool -= amount;
  if (pool <= 0.0f)
    end(unit);
}

} // namespace rpg

void UNIT::initAbility() {
  if (!vid || !vid->stateBit(ImageState::AbilityEnabled) || !rpg::BaseUnitAbility::enabled)
    return;
  if (ability) {
    if (!ability->renew)
      return;
    ability.reset();
  }
  int index = -1;
  MAP *const map = MAP::instancePtr();
  if (map && map->script) {
    // Shared by all units, so the function's index found for one serves as the starting hint for
    // the next.
    static int hint = -1;
    const int function =
        map->script->getFunctionIndexAssisted(core::names::script_calls::enemy_unit_ability_index_GET, hint, false);
    if (function >= 0) {
      hint = function;
      index = map->script->callFunction(function, script::StackObject(static_cast<SPRITE *>(this)),
                                        script::StackObject(0), script::StackObject(0));
    }
  }
  // This answer means no ability and passes without a warning.
  if (index == -999999)
    return;
  // Also the result when there is no script or the function is not found.
  if (index == -1) {
    // Tried again every tact: said once per unit, then only for debugging.
    if (!abilityIndexFailed) {
      abilityIndexFailed = true;
      KLOG_WARNING << "UNIT::initAbility FAILED to get ability index for unit nvid = " << vidNumber();
    } else {
      KLOG_DEBUG << "UNIT::initAbility FAILED to get ability index for unit nvid = " << vidNumber();
    }
    return;
  }
  ability = std::make_shared<rpg::BaseUnitAbility>(index);
}

void UNIT::abilityTact() {
  if (!ability || (flags & F_NET_CREATED))
    return;
  // The step may end in a change of image that renews the ability: this one lives to its end.
  const std::shared_ptr<rpg::BaseUnitAbility> keep = ability;
  keep->tact(*this);
}

void UNIT::abilityOwnerGone() {
  if (!ability || (flags & F_NET_CREATED))
    return;
  const std::shared_ptr<rpg::BaseUnitAbility> keep = ability;
  keep->ownerDestroyed(*this);
}

bool UNIT::abilityActive() const { return ability && ability->active; }

// On false the caller's value is left unchanged.
bool UNIT::abilityRecordValue(int key, int &value) const {
  if (!ability || !ability->record)
    return false;
  value = ability->field(key);
  return true;
}
