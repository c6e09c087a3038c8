// UNIT: the self-moving, possibly armed sprites of image class 2 (and the base of buildings and men):
// target choice, escort, armor, steering around obstacles with a path finder.
#pragma once

#include <cstdint>
#include <memory>

#include "core/list.h"
#include "world/map/terrain.h"

namespace ai {
class TracePathFind;
}
namespace rpg {
class BaseUnitAbility;
}

class UNIT : public TERRAIN {
public:
  // Bits of `unitFlags`.
  static constexpr std::uint32_t UF_TURN_TO_TURRET = 1u << 0;
  static constexpr std::uint32_t UF_AVOID_POSITIVE = 1u << 1;
  static constexpr std::uint32_t UF_AVOID_NEGATIVE = 1u << 2;
  static constexpr std::uint32_t UF_PATH_FINDING = 1u << 3;
  static constexpr std::uint32_t UF_ARMY_COUNTED = 1u << 4;
  static constexpr std::uint32_t UF_SCRIPT_FLAG = 1u << 5;
  static constexpr std::uint32_t UF_INVULNERABLE = 1u << 6;
  // Ammunition is counted in 1/64 units; this capacity never runs out.
  static constexpr std::int32_t UnlimitedAmmo = 999999;

  UNIT(VID *image, const VECTOR &point, ANGLE dir, SPRITE *uplink);
  ~UNIT() override;

  // The virtual operations the unit gives its own form, in slot order.
  void SetTarget(SPRITE *target) override;
  int AttackTact() override;
  void SetUnitNumber(int number) override { unitNumber = number; }
  int GetUnitNumber() override { return unitNumber; }
  int GetCollisionClass() override { return int(collisionMask); }
  void OnDamageDealt(float amount, const HitInfo *hit) override;
  std::uint32_t GetRandomizedDelay(std::uint32_t delay) override;
  int Action(int cmd, int p1, int p2, int p3) override;
  using SPRITE::Damage;
  int Damage(float damage, int attacker, int armorDamage, bool hitReaction, bool force, std::int16_t origin) override;
  void Tact() override;
  void Move() override;
  void RemoveReference(SPRITE *gone) override;
  void Think() override;
  float GetArmor() override { return armor; }
  void SetArmor(float value) override { armor = value < 0.0f ? 0.0f : value; }
  bool IsBetterTarget(SPRITE *current, SPRITE *candidate) override;
  void Convert(SPRITE *victim, SPRITE *shooter) override;
  bool CanConvert(SPRITE *shooter) override;
  float GetMaxHealth() override;
  void SetMaxHealth(int value) override { maxHealth = value; }
  void SetParameters(const STRING &text) override;
  void SetInvulnerable(int value) override;
  bool IsInvulnerable() override;
  bool IsCooldownOver() override;
  void StartCooldown() override;
  void PrepareForNet() override;

  // The sprite the prioritizer holds, or the head of the priority list; false for null.
  bool isPriorityTarget(SPRITE *s) const;
  // Ammunition capacity of the weapon that the unit fires (its own or its link image's).
  int GetAmmoCapacity() const;
  // A replica on the local side, or any replica while the session controls them, acts not itself.
  bool isPassiveReplica() const;
  // The linked part that carries the link image's weapon, or null.
  SPRITE *turret() const;
  bool pathFinderActive() const;
  bool pathFinderTurning() const;
  // Starts the path finder towards the goal.
  void startPathFinder();
  void resetPathFinder();

  // The ability's operations (the ability's own work fills them).
  void initAbility();
  void abilityTact();
  void abilityOwnerGone();
  bool abilityActive() const;
  // A value of the ability's record; false when there is no ability or record.
  bool abilityRecordValue(int key, int &value) const;

  SPRITE *keptTarget = nullptr;
  std::int32_t ammunition = 0;
  std::int32_t unitNumber = -1;
  std::uint32_t attackGiveUpTime = 0;
  std::uint32_t moveCommandTime = 0;
  std::uint32_t lastDamageTime = 0;
  float armor = 0.0f;
  std::int32_t maxHealth = -1;
  std::uint32_t collisionMask = 0;
  std::uint16_t conversionChance = 0;
  std::int16_t conversionVid = 0;
  std::int32_t scriptValues[2] = {};
  std::uint32_t cooldownEnd = 0;
  std::shared_ptr<ai::TracePathFind> pathFinder;
  std::shared_ptr<rpg::BaseUnitAbility> ability;
  core::List<std::int32_t> priorityList;
  std::uint32_t targetSwitchTime = 0;
  std::uint16_t randomizedDelay = 0;
  std::int16_t pendingTurn = 0;
  std::int16_t lastDamageKind = -1;
  std::uint32_t unitFlags = UF_PATH_FINDING;

protected:
  // Draws with the image's generator choice: the Windows-compatible one or the process one.
  int randomNumber() const;

private:
  // Steps of the movement (unit_movement.cpp).
  bool holdByAbility();
  void aimHead(std::uint32_t dt);
  void faceGoal(std::uint32_t dt);
  void positionStep();
  void onBlocked();
  void coupleTurret();
  // Steps of the target choice (unit_think.cpp).
  bool isBusy(const SPRITE *s) const;
  bool turretThink();
  void weaponThink();
  void takeTarget(SPRITE *target);

  // ---- Commands, damage and abilities (unit_commands.cpp, unit_damage.cpp, unit_abilities.cpp) ----
public:
  // The unit's role-playing record, made on first use.
  UnitRPGParameters &getRpgParameters();
  // Gives the linked part a copy of the record, its chance raised by the link step.
  void passRpgParametersToLink();
  // Adds sixty-fourths of ammunition, never storing less than 0; the sum (saturated), or 999999 for an
  // unlimited weapon.
  int addAmmunition(std::int64_t units64);
  // A failed ability index has been warned about once.
  bool abilityIndexFailed = false;

private:
  int setRpgByte(std::uint8_t UnitRPGParameters::*field, int value);
  int setRpgInt(std::int32_t UnitRPGParameters::*field, int value);
  void queueDialog(int id);
  void countInArmy(int on);
  int loadUnitState(int handle, int version);
  int loadUnitMapRecord(int handle, int version);
  void idle();
  void wander();
  void roam();
  void stepAside();
};
