// Named constants built before main: command names, settings keys, script event and function names.
// Their texts are what stored settings, binding files and level scripts are written against.
#pragma once

#include <array>
#include <string>

#include "core/bytestring.h"
#include "core/enum_string.h"

namespace core::names {

// Screen-scale script functions, matched by the scripts' built-in function dispatcher.
// clang-format off
#define KORVANE_SCREEN_SCALE_FUNCTIONS(X) \
  X(GetScale) X(SetScale) X(ToScreenScaledShiftX) X(ToScreenScaledShiftY) X(FromScreenScaledShiftX) \
  X(FromScreenScaledShiftY) X(ScaleFactor)

// Commands of the advertisement front end's script command.
#define KORVANE_AD_COMMANDS(X) \
  X(SetupProvider) X(RegisterAdvertisement) X(Show) X(Hide) X(IsShown) X(ShowOffers) X(Cache) \
  X(IsContentAvailable) X(IsRegistred) X(HasTestSuite) X(ShowTestSuite)

// Commands of the target prioritizer's script command.
#define KORVANE_TARGET_COMMANDS(X) X(Add) X(Remove) X(IsTarget)

// Script events the multiplayer session raises.
#define KORVANE_SESSION_EVENTS(X) \
  X(multiplayer_session_created) X(multiplayer_session_opened) X(multiplayer_session_closed) \
  X(multiplayer_session_participant_left) X(multiplayer_session_participant_join) X(multiplayer_session_error) \
  X(multiplayer_session_room_invite) X(multiplayer_session_room_invite_canceled) X(multiplayer_friend_offer) \
  X(multiplayer_friends_updated) X(multiplayer_search_results) X(multiplayer_nickname_changed) \
  X(multiplayer_self_ready) X(multiplayer_friend_status_changed) X(multiplayer_squad_changed) \
  X(multiplayer_squad_request) X(multiplayer_join_room_status) X(multiplayer_session_participant_sync_timeout) \
  X(multiplayer_session_specify_room_request)

// Script functions the replication of the multiplayer session calls.
#define KORVANE_REPLICATION_FUNCTIONS(X) \
  X(multiplayer_sync_joined_SET_stage) X(multiplayer_sync_joined_SET_is_boss_fight) \
  X(multiplayer_sync_joined_SET_is_doors_opened) X(multiplayer_sync_joined_SET_current_gamma) \
  X(multiplayer_sync_joined_SET_respawn_point_number) X(multiplayer_sync_joined_GET_stage) \
  X(multiplayer_sync_joined_GET_is_boss_fight) X(multiplayer_sync_joined_GET_is_doors_opened) \
  X(multiplayer_sync_joined_GET_current_gamma) X(multiplayer_sync_joined_GET_respawn_point_number) \
  X(multiplayer_opponent_character_INIT) X(multiplayer_opponent_character_LOAD) \
  X(multiplayer_opponent_character_speed_CHANGE) X(multiplayer_opponent_helm_LOAD) \
  X(multiplayer_opponent_armor_LOAD) X(multiplayer_opponent_default_tors_index_GET) \
  X(armor_template_hash_GET_for_proxy) X(weapon_template_hash_GET_for_proxy) X(drone_template_hash_GET_for_proxy) \
  X(weapon_damage_radius_GET_for_proxy) X(weapon_death_push_GET_for_proxy) X(weapon_min_damage_GET_for_proxy) \
  X(weapon_max_damage_GET_for_proxy) X(drone_damage_radius_GET_for_proxy) X(drone_death_push_GET_for_proxy) \
  X(drone_min_damage_GET_for_proxy) X(drone_max_damage_GET_for_proxy) X(multiplayer_opponent_weapon_ACTIVATE) \
  X(multiplayer_opponent_weapon_SELECT) X(multiplayer_opponent_drone_SELECT) X(multiplayer_net_damage_CORRECTION) \
  X(multiplayer_lasting_effect_FOR) X(multiplayer_set_distance_negation_FOR) \
  X(multiplayer_sprite_nvid_for_net_type_GET) X(multiplayer_opponent_drone_flame_INIT) \
  X(multiplayer_opponent_weapon_flame_INIT) X(multiplayer_opponent_weapon_flame_DEINIT) \
  X(multiplayer_opponent_weapon_damage_radius_SET) X(multiplayer_opponent_weapon_death_push_SET) \
  X(multiplayer_opponent_weapon_min_damage_SET) X(multiplayer_opponent_weapon_max_damage_SET) \
  X(multiplayer_opponent_stun_unit)
// clang-format on

#define KORVANE_COUNT_NAME(n) +1
#define KORVANE_DECLARE_ENUM_NAME(n) extern const Name n;
#define KORVANE_DECLARE_STRING_NAME(n) extern const STRING n;

namespace screen_scale {
struct Tag {};
using Name = upal::EnumString<Tag>;
KORVANE_SCREEN_SCALE_FUNCTIONS(KORVANE_DECLARE_ENUM_NAME)
} // namespace screen_scale

namespace ad {
struct Tag {};
using Name = upal::EnumString<Tag>;
KORVANE_AD_COMMANDS(KORVANE_DECLARE_ENUM_NAME)
} // namespace ad

namespace target_priority {
struct Tag {};
using Name = upal::EnumString<Tag>;
KORVANE_TARGET_COMMANDS(KORVANE_DECLARE_ENUM_NAME)
} // namespace target_priority

// Settings keys and prefixes.
namespace settings {
// Screen scale factor.
extern const STRING tempScaleMaxWidth; // "temp.scale.max.width"
extern const STRING tempScaleMinWidth; // "temp.scale.min.width"
// Settings store: the tag that begins an enciphered key name.
extern const STRING encipheredNameTag; // "KEY//"
// Settings store: a default no real value equals, so that a missing value can be told apart.
extern const STRING fakeDefault; // "0192893284_FAKE_DEFAULT"
// Settings store key trees: the JSON member that holds a tree's prefix.
extern const std::string keyTreeMember; // "__key__"
// Cached view of the settings store: the default that marks a key not yet cached.
extern const STRING notCached; // "x__non_exist__x"
// Score system and its save slots.
extern const STRING permanentVariables;   // "permanent.variables."
extern const STRING tempVariables;        // "temp.variables."
extern const STRING tempScoreSystemLogin; // "temp.score_system.login"
extern const STRING cloudSnapshot;        // "cloud.snapshot"
extern const STRING currentSaveSlot;      // "current.save.slot"
extern const STRING totalTimeStat;        // "total_time_stat"
extern const STRING missionSuccess;       // "mission_success"
extern const STRING difficultyLevel;      // "difficulty.level"
extern const STRING tempSlot;             // "temp.slot"
extern const STRING metadata;             // ".metadata."
// Quest status of the RPG processor.
extern const STRING tempSandbox; // "temp.sandbox."
extern const STRING currentStep; // ".current.step"
extern const STRING stepStatus;  // ".step.status"
extern const STRING status;      // ".status"
// Gesture settings of the input system; the stored keys are spelled "guestures".
extern const STRING tempGesturesZoomValue;      // "temp.guestures.zoom.value"
extern const STRING tempGesturesZoomX;          // "temp.guestures.zoom.x"
extern const STRING tempGesturesZoomY;          // "temp.guestures.zoom.y"
extern const STRING tempGesturesSwipeStartX;    // "temp.guestures.swipe.start.x"
extern const STRING tempGesturesSwipeStartY;    // "temp.guestures.swipe.start.y"
extern const STRING tempGesturesSwipeEndX;      // "temp.guestures.swipe.end.x"
extern const STRING tempGesturesSwipeEndY;      // "temp.guestures.swipe.end.y"
extern const STRING tempGesturesSwipeCenterX;   // "temp.guestures.swipe.center.x"
extern const STRING tempGesturesSwipeCenterY;   // "temp.guestures.swipe.center.y"
extern const STRING tempGesturesSwipeVelocityX; // "temp.guestures.swipe.velocity.x"
extern const STRING tempGesturesSwipeVelocityY; // "temp.guestures.swipe.velocity.y"
extern const STRING tempGesturesSwipeDirection; // "temp.guestures.swipe.direction"
extern const STRING tempGesturesSwipePointers;  // "temp.guestures.swipe.pointers"
// Configuration-switch web actor.
extern const STRING switchConfiguration; // "switch_configuration."
} // namespace settings

// Names of script events and script functions the engine calls.
namespace script_calls {
// Score system and coupon redemption.
extern const STRING on_snapshot_loaded;
extern const STRING on_snapshot_fetched;
extern const STRING on_snapshot_saved;
extern const STRING coupon_response;
// Unit abilities.
extern const STRING enemy_unit_ability_index_GET;

KORVANE_SESSION_EVENTS(KORVANE_DECLARE_STRING_NAME)
KORVANE_REPLICATION_FUNCTIONS(KORVANE_DECLARE_STRING_NAME)

// The multiplayer session's events and the replication functions, in table order.
extern const std::array<const STRING *, 0 KORVANE_SESSION_EVENTS(KORVANE_COUNT_NAME)> sessionEvents;
extern const std::array<const STRING *, 0 KORVANE_REPLICATION_FUNCTIONS(KORVANE_COUNT_NAME)> replicationFunctions;
} // namespace script_calls

#undef KORVANE_DECLARE_ENUM_NAME
#undef KORVANE_DECLARE_STRING_NAME

} // namespace core::names
