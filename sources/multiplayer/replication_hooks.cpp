/*
 * Maps each hook to a named function in a level script and calls it, giving a fixed answer where
 * the script has no such function. Calls go through one lookup step that passes the last known
 * function index to the script and stores what comes back, so a hook's name, index and fallback
 * are all found by its enum value. The names and indexes are process-wide and held without a lock,
 * which ties their use to one thread. Damage correction uses the same lookup but has its own
 * fallback: the damage it was given.
 */
#include "multiplayer/replication_hooks.h"

#include <array>

#include "multiplayer/game_fields.h"
#include "multiplayer/net_sprite_collector.h"
#include "script/script.h"

namespace multiplayer {

namespace {

// Rows must stay in the order of the Hook enumerators, because the enum value is the array
// position. A row left out at the end would still compile, leaving a null name and a zero answer,
// so add an enumerator and its row together.
constexpr std::array<HookRow, std::size_t(Hook::Count)> hookRows{{
    {"multiplayer_sync_joined_SET_stage", 0, true},
    {"multiplayer_sync_joined_SET_is_boss_fight", 0, true},
    {"multiplayer_sync_joined_SET_is_doors_opened", 0, true},
    {"multiplayer_sync_joined_SET_current_gamma", 0, true},
    {"multiplayer_sync_joined_SET_respawn_point_number", 0, true},
    {"multiplayer_sync_joined_GET_stage", 0, true},
    {"multiplayer_sync_joined_GET_is_boss_fight", 0, true},
    {"multiplayer_sync_joined_GET_is_doors_opened", 0, true},
    {"multiplayer_sync_joined_GET_current_gamma", 0, true},
    {"multiplayer_sync_joined_GET_respawn_point_number", 0, true},
    {"multiplayer_opponent_character_LOAD", 0, true},
    {"multiplayer_opponent_character_speed_CHANGE", 0, true},
    {"multiplayer_opponent_helm_LOAD", 0, true},
    {"multiplayer_opponent_armor_LOAD", 0, true},
    {"multiplayer_opponent_default_tors_index_GET", -1, true},
    {"armor_template_hash_GET_for_proxy", -1, true},
    {"drone_template_hash_GET_for_proxy", 0, true},
    {"weapon_template_hash_GET_for_proxy", 0, true},
    {"multiplayer_net_damage_CORRECTION", 0, true},
    {"multiplayer_set_distance_negation_FOR", 0, false},
    {"weapon_damage_radius_GET_for_proxy", 0, true},
    {"weapon_death_push_GET_for_proxy", 0, true},
    {"weapon_min_damage_GET_for_proxy", 0, true},
    {"weapon_max_damage_GET_for_proxy", 0, true},
    {"drone_damage_radius_GET_for_proxy", 0, true},
    {"drone_death_push_GET_for_proxy", 0, true},
    {"drone_min_damage_GET_for_proxy", 0, true},
    {"drone_max_damage_GET_for_proxy", 0, true},
    {"multiplayer_opponent_weapon_flame_INIT", 0, true},
    {"multiplayer_opponent_weapon_flame_DEINIT", 0, true},
    {"multiplayer_opponent_weapon_damage_radius_SET", 0, true},
    {"multiplayer_opponent_weapon_death_push_SET", 0, true},
    {"multiplayer_opponent_weapon_min_damage_SET", 0, true},
    {"multiplayer_opponent_weapon_max_damage_SET", 0, true},
    {"multiplayer_opponent_stun_unit", 0, true},
    {"multiplayer_opponent_character_INIT", 0, false},
    {"multiplayer_opponent_weapon_ACTIVATE", -1, true},
    {"multiplayer_opponent_weapon_SELECT", 0, true},
    {"multiplayer_opponent_drone_SELECT", 0, true},
    {"multiplayer_sprite_nvid_for_net_type_GET", 0, true},
    {"multiplayer_opponent_drone_flame_INIT", 0, true},
    {"multiplayer_lasting_effect_FOR", 0, true},
}};

// The names as the script's texts and the kept indexes; made once, kept for the process.
struct HookState {
  std::array<STRING, std::size_t(Hook::Count)> names;
  // One index per hook, not per script: it reflects whichever script was looked up last, and -1
  // means that lookup found nothing.
  std::array<std::int32_t, std::size_t(Hook::Count)> indexes;
  HookState() {
    for (std::size_t i = 0; i < names.size(); ++i) {
      names[i] = STRING(hookRows[i].name);
      indexes[i] = -1;
    }
  }
};

// Built on first use, so no STRING is created during static initialization.
HookState &hookState() {
  static HookState state;
  return state;
}

// Looks the hook up through the kept index and keeps the answer; -1 when the script lacks it.
std::int32_t hookLookup(SCRIPT &script, Hook hook) {
  HookState &state = hookState();
  const auto i = std::size_t(hook);
  state.indexes[i] = script.getFunctionIndexAssisted(state.names[i], state.indexes[i], hookRows[i].log);
  return state.indexes[i];
}

// Null without a collector; callHook then returns the row's fallback.
SCRIPT *hookScript() {
  NetSpriteCollector *collector = NetSpriteCollector::instancePtr();
  return collector ? collector->port().levelScript() : nullptr;
}

} // namespace

const HookRow &hookRow(Hook hook) { return hookRows[std::size_t(hook)]; }

// Only reads what the last lookup stored, so look the hook up in the same script before calling
// with this index.
std::int32_t hookIndex(Hook hook) { return hookState().indexes[std::size_t(hook)]; }

// A fallback can't be told from a function that returns the same number: WeaponMinDamage gives 0
// either way. Use hookFound or hookPresent where the difference matters.
std::int32_t callHook(SCRIPT *script, Hook hook, const script::StackObject &first, const script::StackObject &second,
                      const script::StackObject &third) {
  if (!script)
    return hookRow(hook).missing;
  const std::int32_t index = hookLookup(*script, hook);
  if (index == -1)
    return hookRow(hook).missing;
  return script->callFunction(index, first, second, third, nullptr);
}

// Passes false in place of the row's log flag, yet still updates the kept index.
bool hookPresent(SCRIPT *script, Hook hook) {
  if (!script)
    return false;
  HookState &state = hookState();
  const auto i = std::size_t(hook);
  state.indexes[i] = script->getFunctionIndexAssisted(state.names[i], state.indexes[i], false);
  return state.indexes[i] != -1;
}

bool hookFound(SCRIPT *script, Hook hook) { return script && hookLookup(*script, hook) != -1; }

std::int32_t callHook(Hook hook, const script::StackObject &first, const script::StackObject &second,
                      const script::StackObject &third) {
  return callHook(hookScript(), hook, first, second, third);
}

float netDamageCorrection(SPRITE *damaged, SPRITE *dealer, float damage) {
  NetSpriteCollector *collector = NetSpriteCollector::instancePtr();
  if (!collector || !damaged)
    return damage;
  const NetImageInfo image = collector->port().spriteImage(damaged);
  if (!image.present || !(image.behaviour1 & (1u << 26)))
    return damage;
  SCRIPT *script = collector->port().levelScript();
  // This lookup also refreshes the index that hookIndex reads below. callHook would not do here:
  // its fallback of 0 would turn a missing function into no damage.
  if (!script || hookLookup(*script, Hook::NetDamageCorrection) == -1)
    return damage;
  const int result = script->callFunction(hookIndex(Hook::NetDamageCorrection), hookSprite(damaged),
                                          hookInt(game_fields::signedFixed(damage)), hookSprite(dealer), nullptr);
  // Divides as double before narrowing to float: an answer of 12500 becomes 12.5.
  return float(double(result) / 1000.0);
}

} // namespace multiplayer
