// The replication's level-script hooks: named script functions that decide level-specific parts of
// the replication, each with a fixed answer when the level script lacks it.
#pragma once

#include <cstdint>

#include "script/stack_object.h"

class SCRIPT;
class SPRITE;

namespace multiplayer {

enum class Hook : std::uint8_t {
  SyncJoinedSetStage,
  SyncJoinedSetIsBossFight,
  SyncJoinedSetIsDoorsOpened,
  SyncJoinedSetCurrentGamma,
  SyncJoinedSetRespawnPointNumber,
  SyncJoinedGetStage,
  SyncJoinedGetIsBossFight,
  SyncJoinedGetIsDoorsOpened,
  SyncJoinedGetCurrentGamma,
  SyncJoinedGetRespawnPointNumber,
  OpponentCharacterLoad,
  OpponentCharacterSpeedChange,
  OpponentHelmLoad,
  OpponentArmorLoad,
  OpponentDefaultTorsIndexGet,
  ArmorTemplateHash,
  DroneTemplateHash,
  WeaponTemplateHash,
  NetDamageCorrection,
  SetDistanceNegation,
  WeaponDamageRadius,
  WeaponDeathPush,
  WeaponMinDamage,
  WeaponMaxDamage,
  DroneDamageRadius,
  DroneDeathPush,
  DroneMinDamage,
  DroneMaxDamage,
  OpponentWeaponFlameInit,
  OpponentWeaponFlameDeinit,
  OpponentWeaponDamageRadiusSet,
  OpponentWeaponDeathPushSet,
  OpponentWeaponMinDamageSet,
  OpponentWeaponMaxDamageSet,
  OpponentStunUnit,
  OpponentCharacterInit,
  OpponentWeaponActivate,
  OpponentWeaponSelect,
  OpponentDroneSelect,
  SpriteNvidForNetType,
  OpponentDroneFlameInit,
  LastingEffectFor,
  Count
};

// One hook's row: the script function, what a missing function answers, whether a failed lookup
// writes the script's error line.
struct HookRow {
  const char *name;
  std::int32_t missing;
  bool log;
};
const HookRow &hookRow(Hook hook);
// The kept function index of the hook (-1 until found); game-loop thread only.
std::int32_t hookIndex(Hook hook);

// The fixed first argument of the "_GET_for_proxy" hooks.
enum ProxyCategory : std::int32_t { WeaponProxy = 1, ArmorProxy = 2, DroneProxy = 17 };

// Argument values of a hook call.
inline script::StackObject hookInt(std::int32_t value) { return script::StackObject(value); }
inline script::StackObject hookSprite(SPRITE *sprite) { return script::StackObject(sprite); }
inline script::StackObject hookEmpty() { return script::StackObject(); }

// Calls the hook's function in the script with the three values (empty places for the rest); the
// function's result, or the row's missing value when the script lacks the function or is null.
std::int32_t callHook(SCRIPT *script, Hook hook, const script::StackObject &first = hookEmpty(),
                      const script::StackObject &second = hookEmpty(), const script::StackObject &third = hookEmpty());
// Whether the script has the hook's function (looked up as a call would, without a log line).
bool hookPresent(SCRIPT *script, Hook hook);
// Whether the script has the hook's function, looked up as a call does: a failed lookup writes the
// script's own error line when the hook's row says so.
bool hookFound(SCRIPT *script, Hook hook);
// The same on the current map's level script (through the sprite registry's port).
std::int32_t callHook(Hook hook, const script::StackObject &first = hookEmpty(),
                      const script::StackObject &second = hookEmpty(), const script::StackObject &third = hookEmpty());

// A hit on a sprite whose image has bit 26 of behaviour word 1 goes through the level script
// (as damage × 1000, the answer ÷ 1000); any other passes unchanged.
float netDamageCorrection(SPRITE *damaged, SPRITE *dealer, float damage);

} // namespace multiplayer
