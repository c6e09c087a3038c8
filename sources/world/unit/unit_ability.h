// rpg::BaseUnitAbility: a unit's timed special action driven by its record: charge, delay, active phase, finish.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bytestring.h"
#include "core/vector.h"
#include "core/weak_holder.h"

class SPRITE;
namespace equipment {
class BaseEquipment;
}

namespace rpg {

class BaseUnitAbility {
public:
  // Store category of ability records.
  static constexpr int RecordCategory = 70;
  // Record keys.
  static constexpr int LaunchVid = 21;
  static constexpr int EffectVid = 23;
  static constexpr int Range = 141;
  static constexpr int OffsetX = 241;
  static constexpr int OffsetY = 242;
  static constexpr int OffsetZ = 243;
  static constexpr int CastTime = 262;
  static constexpr int RechargeTime = 264;
  static constexpr int AbsorbsDamage = 528;
  static constexpr int MayMove = 529;
  static constexpr int MayAttack = 530;
  static constexpr int FinishOnOwnerGone = 531;
  static constexpr int OneShot = 533;
  static constexpr int DiesOnFinish = 537;
  static constexpr int MaxDelay = 538;
  static constexpr int PoolSize = 539;
  static constexpr int TransformVid = 540;
  // Replicated sprite events.
  static constexpr int StartedEvent = 5;
  static constexpr int EndedEvent = 6;

  // Off while the network builds sprites from messages: those get no ability of their own.
  inline static bool enabled = true;

  // The ability of the record at (70, index); without a record it never acts.
  explicit BaseUnitAbility(int index);
  ~BaseUnitAbility();
  BaseUnitAbility(const BaseUnitAbility &) = delete;
  BaseUnitAbility &operator=(const BaseUnitAbility &) = delete;

  // A field of the record; 0 without a record.
  int field(int key) const;
  // t scaled by the percent modifier under the settings key, saturated to the int range.
  static std::int32_t modifiedTime(std::int64_t t, const char *modifierKey);

  // The per-tact step of a unit that is not a replica.
  void tact(SPRITE &unit);
  void start(SPRITE &unit);
  // Cut short: the effect goes, the charge starts again.
  void end(SPRITE &unit);
  void recharge(SPRITE &unit);
  // The natural end: launch, transform or death. Without `ownerGoing`, the unit may be changed.
  void finish(SPRITE &unit, bool ownerGoing = false);
  // From the unit's destructor.
  void ownerDestroyed(SPRITE &unit);
  // Takes the amount into the pool; ends the ability when the pool is used up.
  void absorb(SPRITE &unit, float amount);

  std::shared_ptr<equipment::BaseEquipment> record;
  std::shared_ptr<core::WeakHolder<SPRITE>> target;
  std::shared_ptr<core::WeakHolder<SPRITE>> effect;
  VECTOR effectOffset;
  std::int32_t readyTime = 0;
  std::int32_t activeEnd = 0;
  std::int32_t delayEnd = 0;
  float pool = 0.0f;
  bool active = false;
  bool fired = false;
  bool renew = false;

private:
  void removeEffect();
  void pushEvent(SPRITE &unit, int kind);
  SPRITE *findTarget(SPRITE &unit);
  void followUnit(SPRITE &unit);
};

} // namespace rpg
