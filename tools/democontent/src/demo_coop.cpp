// The co-op variant of the demo: the level script of two players meeting through the lobby, and its folder.
#include "democontent/demo_coop.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "demo_ids.h"
#include "demo_level.h"
#include "democontent/demo_content.h"
#include "democontent/demo_scripts.h"

namespace democontent {
namespace {

std::string number(int value) { return std::to_string(value); }

// The multiplayer built-in's sub-commands the co-op script uses.
enum Session : int {
  LobbyOpen = 0,
  OpenRoom = 1,
  CloseRoom = 2,
  IsHost = 5,
  LocalPlayerReady = 13,
  LocalIndex = 16,
  HostIndex = 17,
  ShareInt = 34,
  SpriteOwner = 40,
};

// The built-in with its sub-command and three operands (assembler lines that push one value each).
std::string session(int command, const std::string &a1 = "  push 0\n", const std::string &a2 = "  push 0\n",
                    const std::string &a3 = "  push 0\n") {
  return "  push " + number(command) + "\n" + a1 + a2 + a3 + "  builtin MultiplayerCommand\n";
}

std::string info(const std::string &textCode) { return textCode + "  push 4\n  builtin Log\n  end 0\n"; }

// Appends the integer the lines push to the text on the stack.
std::string withInt(const std::string &valueCode) { return valueCode + "  builtin IntToString\n  add\n"; }
std::string withText(const std::string &text) { return "  push \"" + text + "\"\n  add\n"; }

std::string setInt(const std::string &key, int value) {
  return "  push \"" + key + "\"\n  push " + number(value) + "\n  builtin SetSettingInt\n  end 0\n";
}

// World units between the heroes' places at the start.
constexpr int HeroSpacing = 120;

// Game time (ms) between two samples of the heroes and enemies: a clock, not a count of frames, so that a
// slow machine takes no longer to gather them.
constexpr int SampleEvery = 800;

// Waves and the enemies' goals are held while this is their next time.
constexpr int Hold = 2000000000;

// The level's pause between a cleared field and the next wave, in ms.
constexpr int WaveGap = 1500;

// The heads-up line of a player in the level before the game with the other player has started.
constexpr const char *WaitingLine = "Waiting for the other player";

// What the host shares with the other game each time it changes: the wave in play and the team's kills.
constexpr const char *SharedWave = "temp.multiplayer.shared.wave";
constexpr const char *SharedKills = "temp.multiplayer.shared.kills";

// The replication hooks the hero meets and what each answers: a remote hero has no armour, helm,
// drone or weapon records of its own, and the level has no stages, bosses, doors or respawn points.
const std::vector<std::pair<const char *, int>> &hooks() {
  static const std::vector<std::pair<const char *, int>> rows = {
      {"multiplayer_sync_joined_SET_stage", 0},
      {"multiplayer_sync_joined_SET_is_boss_fight", 0},
      {"multiplayer_sync_joined_SET_is_doors_opened", 0},
      {"multiplayer_sync_joined_SET_current_gamma", 0},
      {"multiplayer_sync_joined_SET_respawn_point_number", 0},
      {"multiplayer_sync_joined_GET_stage", 0},
      {"multiplayer_sync_joined_GET_is_boss_fight", 0},
      {"multiplayer_sync_joined_GET_is_doors_opened", 0},
      {"multiplayer_sync_joined_GET_current_gamma", 0},
      {"multiplayer_sync_joined_GET_respawn_point_number", 0},
      {"multiplayer_opponent_character_LOAD", 0},
      {"multiplayer_opponent_character_speed_CHANGE", 0},
      {"multiplayer_opponent_helm_LOAD", 0},
      {"multiplayer_opponent_armor_LOAD", 0},
      {"multiplayer_opponent_default_tors_index_GET", -1},
      {"armor_template_hash_GET_for_proxy", -1},
      {"drone_template_hash_GET_for_proxy", 0},
      {"weapon_template_hash_GET_for_proxy", 0},
      {"weapon_damage_radius_GET_for_proxy", 0},
      {"weapon_death_push_GET_for_proxy", 0},
      {"weapon_min_damage_GET_for_proxy", 0},
      {"weapon_max_damage_GET_for_proxy", 0},
      {"drone_damage_radius_GET_for_proxy", 0},
      {"drone_death_push_GET_for_proxy", 0},
      {"drone_min_damage_GET_for_proxy", 0},
      {"drone_max_damage_GET_for_proxy", 0},
      {"multiplayer_opponent_weapon_flame_INIT", 0},
      {"multiplayer_opponent_weapon_flame_DEINIT", 0},
      {"multiplayer_opponent_weapon_damage_radius_SET", 0},
      {"multiplayer_opponent_weapon_death_push_SET", 0},
      {"multiplayer_opponent_weapon_min_damage_SET", 0},
      {"multiplayer_opponent_weapon_max_damage_SET", 0},
      {"multiplayer_opponent_stun_unit", 0},
      {"multiplayer_opponent_weapon_ACTIVATE", -1},
      {"multiplayer_opponent_weapon_SELECT", 0},
      {"multiplayer_opponent_drone_SELECT", 0},
      {"multiplayer_opponent_drone_flame_INIT", 0},
      {"multiplayer_lasting_effect_FOR", 0},
  };
  return rows;
}

std::string hookFunctions() {
  // The level defines the character record's other events; a replica's removal adds this one.
  std::string s = "function gameitem_character_DESTROY itemCategory itemHash itemSlot\n  push 0\n  return\n";
  int n = 0;
  for (const auto &[name, answer] : hooks()) {
    const std::string p = "hook" + number(n++);
    s += std::string("function ") + name + " " + p + "a " + p + "b " + p + "c\n  push " + number(answer) +
         "\n  return\n";
  }
  return s;
}

// Calls `function` for every sprite of the image in the army and layer, the sprite in coopS.
std::string eachSprite(const std::string &label, std::uint32_t army, int layer, int image, const std::string &body) {
  return "  push " + number(int(army)) + "\n  push " + number(layer) + "\n  builtin FirstArmySprite\n  store coopS\n" +
         "  end 0\n" + label + ":\n  load coopS\n  if " + label + "_done\n  load coopS\n  builtin GetSpriteVid\n" +
         "  push " + number(image) + "\n  eq\n  if " + label + "_next\n" + body + label +
         "_next:\n  builtin NextArmySprite\n  store coopS\n  end 0\n  jump " + label + "\n" + label + "_done:\n";
}

// One line a hero or an enemy: game time, kind, owner, position and animation; and the first hero
// another game owns, once.
std::string samplingFunctions() {
  using namespace ids;
  const std::string owner = session(SpriteOwner, "  load coopS\n") + "  store coopOwner\n  end 0\n";
  const std::string remote = owner + "  load coopOwner\n  push 0\n  ge\n  if coop_remote_next\n" +
                             "  load coopOwner\n  load coopLocal\n  ne\n  if coop_remote_next\n" +
                             "  push 1\n  store coopRemoteSeen\n  end 0\n  load coopS\n  store coopRemote\n  end 0\n" +
                             info("  push \"Coop: remote hero of \"\n" + withInt("  load coopOwner\n") +
                                  withText(" at ") + withInt("  builtin GetGameTime\n")) +
                             "  return\n";
  return "function coop_log_one\n" + owner +
         info("  push \"Coop: sample \"\n" + withInt("  load coopNow\n") + withText(" ") + "  load coopKind\n  add\n" +
              withText(" owner ") + withInt("  load coopOwner\n") + withText(" x ") +
              withInt("  load coopS\n  builtin GetSpriteX\n") + withText(" y ") +
              withInt("  load coopS\n  builtin GetSpriteY\n") + withText(" anim ") +
              withInt("  load coopS\n  builtin GetSpriteAnimation\n")) +
         "  return\nfunction coop_log\n  builtin GetGameTime\n  store coopNow\n  end 0\n  push \"hero\"\n"
         "  store coopKind\n  end 0\n" +
         eachSprite("coop_heroes", PlayerArmy, UnitLayer, Hero, "  call coop_log_one\n  end 0\n") +
         "  push \"enemy\"\n  store coopKind\n  end 0\n" +
         eachSprite("coop_enemies", EnemyArmy, ArmyListed, Enemy, "  call coop_log_one\n  end 0\n") +
         "  return\nfunction coop_find_remote\n" + session(LocalIndex) + "  store coopLocal\n  end 0\n" +
         eachSprite("coop_remote", PlayerArmy, UnitLayer, Hero, remote) + "  return\n";
}

// The host's enemies stop beside every hero, the other player's as well as its own (the replication makes that one
// with its image's class alone): the host gives each hero the hero's place's class besides its own. The guest's
// enemies are the host's replicas, set where the host has them: its heroes keep their image's class alone, so
// that a replica set down on one is not pushed off it and both games show each enemy in one place.
std::string heroClassFunction() {
  using namespace ids;
  return "function coop_hero_classes\n" + session(IsHost) + "  push 0\n  ne\n  push " + number(HeroPlaceClass) +
         "\n  mul\n  push " + number(HeroClass) + "\n  add\n  store coopClass\n  end 0\n" +
         eachSprite("coop_classes", PlayerArmy, UnitLayer, Hero,
                    "  load coopS\n  push 142\n  load coopClass\n  push 0\n  push 0\n  builtin SpriteAction\n"
                    "  end 0\n") +
         "  return\n";
}

// Asking for a room, and leaving it (defined before the functions that call them).
std::string roomFunctions() {
  return "; A room for two (the lobby gathers the second player into the first's).\nfunction coop_ask_room\n" +
         // The room's payload names the game mode; the replication runs only in a known one.
         std::string("  push \"temp.multiplayer.room.payload.keys\"\n  push \"gameMode\"\n  builtin SetSetting\n"
                     "  end 0\n  push \"temp.multiplayer.room.payloads.gameMode\"\n  push \"cooperative\"\n"
                     "  builtin SetSetting\n  end 0\n") +
         session(OpenRoom, "  push 0\n", "  push 2\n", "  push 2\n") + "  end 0\n" +
         info("  push \"Coop: room asked\"\n") +
         // Leaving the level leaves the room: the other player hears it at once and plays on alone, and a
         // player back in the menu is in no room.
         "  return\nfunction coop_leave\n" + info("  push \"Coop: leaving the room\"\n") + session(CloseRoom) +
         "  end 0\n  return\n";
}

// The session's and the lobby's other events, which the level does not act on: a line each with its
// arguments ('i' an integer, 't' a text), so that every event the engine sends finds its function.
std::string lobbyEventFunctions() {
  static const std::vector<std::pair<const char *, const char *>> events = {
      {"multiplayer_session_participant_sync_timeout", "i"},
      {"multiplayer_session_room_invite", "i"},
      {"multiplayer_session_room_invite_canceled", "i"},
      {"multiplayer_friend_offer", "i"},
      {"multiplayer_friends_updated", "i"},
      {"multiplayer_search_results", "ti"},
      {"multiplayer_nickname_changed", "i"},
      {"multiplayer_friend_status_changed", ""},
      {"multiplayer_squad_changed", ""},
      {"multiplayer_squad_request", ""},
      {"multiplayer_session_specify_room_request", "tt"},
  };
  std::string s;
  int n = 0;
  for (const auto &[name, kinds] : events) {
    const std::string p = "coopEvent" + number(n++);
    std::string parameters, line = "  push \"Coop: " + std::string(name) + " (\"\n";
    for (std::size_t i = 0; kinds[i]; ++i) {
      const std::string argument = p + char('a' + i);
      parameters += " " + argument;
      if (i > 0)
        line += withText(", ");
      line += kinds[i] == 'i' ? withInt("  load " + argument + "\n") : "  load " + argument + "\n  add\n";
    }
    s += "function " + std::string(name) + parameters + "\n" + info(line + withText(")")) + "  return\n";
  }
  return s;
}

// The session's events: a room once logged in, ready once in the room, and a line for each.
std::string eventFunctions() {
  return "; The lobby knows this player now.\nfunction multiplayer_self_ready\n" +
         info("  push \"Coop: logged in\"\n") +
         "  call coop_ask_room\n  end 0\n  return\nfunction multiplayer_session_created coopCreatedFlag\n" +
         info("  push \"Coop: multiplayer_session_created (\"\n" + withInt("  load coopCreatedFlag\n") +
              withText(")")) +
         "  return\n; (0) this player is in the room: the level is loaded, so it is ready; (1) the game started.\n"
         "function multiplayer_session_opened coopOpenedStarted\n" +
         info("  push \"Coop: multiplayer_session_opened (\"\n" + withInt("  load coopOpenedStarted\n") +
              withText(") at ") + withInt("  builtin GetGameTime\n") + withText(" index ") +
              withInt(session(LocalIndex)) + withText(" host ") + withInt(session(HostIndex))) +
         "  load coopOpenedStarted\n  if coop_opened_ready\n  push 1\n  store coopStarted\n  end 0\n  return\n"
         "coop_opened_ready:\n" +
         session(LocalPlayerReady) + "  end 0\n  return\nfunction multiplayer_session_participant_join coopJoined\n" +
         info("  push \"Coop: multiplayer_session_participant_join (\"\n" + withInt("  load coopJoined\n") +
              withText(")")) +
         "  return\nfunction multiplayer_session_participant_left coopLeft\n" +
         info("  push \"Coop: multiplayer_session_participant_left (\"\n" + withInt("  load coopLeft\n") +
              withText(") at ") + withInt("  builtin GetGameTime\n")) +
         // What the departed player's hero does now, before it is gone.
         "  call coop_log\n  end 0\n"
         "  return\nfunction multiplayer_session_closed\n" +
         info("  push \"Coop: multiplayer_session_closed\"\n") +
         "  return\nfunction multiplayer_join_room_status coopStatusUid coopStatusAccepted\n" +
         info("  push \"Coop: multiplayer_join_room_status (\"\n" + withInt("  load coopStatusAccepted\n") +
              withText(")")) +
         "  return\nfunction multiplayer_session_error coopError\n" +
         info("  push \"Coop: multiplayer_session_error (\"\n" + withInt("  load coopError\n") + withText(")")) +
         "  return\n" + lobbyEventFunctions();
}

// Before the level's tact, once the game has started. The host holds the level's closing after the last
// wave and sets the wave back once the field has been clear for the pause between waves: the level then
// makes the first wave again in this very tact. The guest holds the level's waves and shows the wave the
// host has in play; the level takes every enemy gone from its count for a kill, so the guest's "spawned"
// is what it sees alive and what the host has killed: the team's kills pay the guest too.
std::string beforeLevel() {
  using namespace ids;
  return R"(  push 0
  store coopHost
  end 0
  load coopStarted
  if coop_before_done
)" + session(IsHost) +
         R"(  store coopHost
  end 0
  load coopHost
  if coop_guest
  push 0
  store closing
  end 0
  load wave
  push )" +
         number(WaveCount) + R"(
  lt
  if coop_last_wave
  jump coop_before_done
coop_last_wave:
  push 1
  store closing
  end 0
  load spawned
  load killed
  eq
  if coop_before_done
  load nextWave
  if coop_before_done
  builtin GetGameTime
  load nextWave
  ge
  if coop_before_done
  push 0
  store wave
  end 0
  push 0
  store closing
  end 0
  jump coop_before_done
coop_guest:
  push ")" +
         SharedWave +
         R"("
  load wave
  builtin GetSettingInt
  store wave
  end 0
  push 1
  store closing
  end 0
  push ")" +
         SharedKills + R"("
  load coopKills
  builtin GetSettingInt
  store coopKills
  end 0
  push 0
  store coopAlive
  end 0
)" +
         eachSprite("coop_alive", EnemyArmy, ArmyListed, Enemy,
                    "  load coopS\n  builtin GetSpriteAnimation\n  push " + number(Dying) +
                        "\n  lt\n  if coop_alive_next\n  preinc coopAlive\n  end 0\n") +
         R"(  load coopAlive
  load coopKills
  add
  store spawned
  end 0
coop_before_done:
)";
}

// After the level's tact. The host: the pause after the last wave, as after the others; a heads-up line
// built before a wave came out in this tact names the wave now in play and its enemies (not the first wave
// as coming); the wave and the kills go to the other game when they change and with every sample (should one
// have been missed).
// Every game says in its heads-up line that it waits until the game has started, and logs the line when it
// changes.
std::string afterLevel() {
  using namespace ids;
  const auto share = [](const char *key, const char *variable) {
    return session(ShareInt, std::string("  push \"") + key + "\"\n", std::string("  load ") + variable + "\n") +
           "  end 0\n";
  };
  return R"(  load coopHost
  if coop_after_done
  load wave
  push )" +
         number(WaveCount) +
         R"(
  lt
  if coop_gap
  jump coop_patch
coop_gap:
  load spawned
  load killed
  eq
  if coop_patch
  load nextWave
  if coop_gap_begins
  jump coop_patch
coop_gap_begins:
  load now
  push )" +
         number(WaveGap) +
         R"(
  add
  store nextWave
  end 0
coop_patch:
  load wave
  if coop_share
  load hudText
  push ")" +
         std::string(FirstWaveComing) +
         R"("
  sub
  store coopText
  end 0
  load coopText
  load hudText
  ne
  if coop_share
)" + waveLineCode() +
         R"(  store hudText
  end 0
coop_share:
  load wave
  load coopSharedWave
  ne
  load killed
  load coopSharedKills
  ne
  lor
  load coopTacts
  push 100
  mod
  lnot
  lor
  if coop_after_done
)" + share(SharedWave, "wave") +
         share(SharedKills, "killed") + R"(  load wave
  store coopSharedWave
  end 0
  load killed
  store coopSharedKills
  end 0
coop_after_done:
; Alone until the game with the other player starts: the line says so instead of a wave that does not come.
  load coopStarted
  lnot
  load paused
  lnot
  land
  if coop_not_waiting
  push ")" +
         std::string(WaitingLine) +
         R"("
  store hudText
  end 0
coop_not_waiting:
  load hudText
  load coopHudLogged
  ne
  if coop_hud_logged
  load hudText
  store coopHudLogged
  end 0
)" + info("  push \"Coop: hud \"\n" + withInt("  builtin GetGameTime\n") + withText(" ") + "  load hudText\n  add\n") +
         "coop_hud_logged:\n";
}

std::string coopScriptText() {
  std::string solo = levelScriptSource();
  const std::string main = "function main\n";
  solo.replace(solo.find(main), main.size(), "function solo_main\n");
  // The level's way back to the menu leaves the room first.
  const std::string back = "back_to_menu:\n";
  solo.replace(solo.find(back), back.size(), back + "  call coop_leave\n  end 0\n");
  return R"(; Co-op: the level as one player plays it, two games in one room of the lobby. The host makes the
; waves; each hero is its own game's and a replica in the other's.
var coopBegun int 0
var coopStarted int 0
var coopSynced int 0
var coopTacts int 0
var coopSampledAt int 0
var coopSinceSample int 0
var coopRemoteSeen int 0
var coopRemote int 0
var coopRemoteAnim int -1
var coopNow int 0
var coopS int 0
var coopOwner int 0
var coopLocal int 0
var coopKind text ""
var coopHost int 0
var coopKills int 0
var coopAlive int 0
var coopSharedWave int -1
var coopSharedKills int -1
var coopText text ""
var coopHudLogged text ""
var coopClass int 0
)" + roomFunctions() +
         solo + samplingFunctions() + heroClassFunction() +
         R"(function main
; Two players play on until they leave: after the last wave the waves begin again from the first.
)" + beforeLevel() +
         // The guest's enemies are the host's replicas: the host steps them off the heroes.
         "  load coopHost\n  store offStepping\n  end 0\n  call solo_main\n  end 0\n  call coop_hero_classes\n"
         "  end 0\n" +
         afterLevel() + R"(  load coopBegun
  if coop_begin
  jump coop_running
; Once the hero is the player's: the lobby.
coop_begin:
  push 0
  builtin GetPlayerHero
  store coopS
  end 0
  load coopS
  if coop_wait
  push 1
  store coopBegun
  end 0
)" + setInt("allow.lobby.connect", 1) +
         // The replication runs while the level says a session is on.
         setInt("multiplayer.session.active", 1) +
         // Auto-aim takes a replica man for a target first: in co-op that would be the other player's hero.
         setInt("aim.enabled", 0) + "  builtin ReloadInputSettings\n  end 0\n" +
         info("  push \"Coop: level ready\"\n") +
         // A lobby still open from an earlier game sends no new login: the room is asked for at once, as
         // the login asks for it.
         session(LobbyOpen) + "  if coop_connect\n" + info("  push \"Coop: lobby open already\"\n") +
         "  call coop_ask_room\n  end 0\n  return\ncoop_connect:\n" + setInt("temp.ready.for.connect.to.lobby", 0) +
         setInt("temp.ready.for.connect.to.lobby", 1) + R"(coop_wait:
  return
; Waves and goals are the host's, once the game has started; elsewhere they wait.
coop_running:
  load coopStarted
  if coop_hold
)" + session(IsHost) +
         R"(  if coop_hold
  load nextWave
  push )" +
         number(Hold) +
         R"(
  eq
  if coop_sync
  push 0
  store nextWave
  end 0
  push 0
  store retargetAt
  end 0
  jump coop_sync
coop_hold:
  push )" +
         number(Hold) +
         R"(
  store nextWave
  end 0
  push )" +
         number(Hold) +
         R"(
  store retargetAt
  end 0
; The hero became the player's before the game started: handed over again, it is registered for the others.
coop_sync:
  load coopStarted
  if coop_sampling
  load coopSynced
  if coop_sync_hero
  jump coop_sampling
coop_sync_hero:
  push 1
  store coopSynced
  end 0
  push 0
  push 0
  builtin GetPlayerHero
  builtin SetPlayerHero
  end 0
; Both maps place the hero on one spot, where the heroes would stand in each other's way: each steps
; aside by its index, and that is its start.
  push 0
  builtin GetPlayerHero
  store coopS
  end 0
)" + session(LocalIndex) +
         R"(  store coopLocal
  end 0
  load coopS
  builtin GetSpriteX
  load coopLocal
  push )" +
         number(HeroSpacing) +
         R"(
  mul
  add
  push )" +
         number(HeroSpacing / 2) +
         R"(
  sub
  store startX
  end 0
  load coopS
  push 203
  load startX
  load startY
  push 0
  builtin SpriteAction
  end 0
coop_sampling:
  preinc coopTacts
  end 0
; A sample every )" +
         number(SampleEvery) + R"( ms of game time, however slow the frames; again at once where the clock
; went back (the session's start sets it).
  builtin GetGameTime
  load coopSampledAt
  sub
  store coopSinceSample
  end 0
  load coopSinceSample
  push )" +
         number(SampleEvery) + R"(
  ge
  load coopSinceSample
  push 0
  lt
  lor
  if coop_seen
  builtin GetGameTime
  store coopSampledAt
  end 0
  call coop_log
  end 0
coop_seen:
  load coopRemoteSeen
  if coop_look
  jump coop_watch
coop_look:
  call coop_find_remote
  end 0
  return
; The other's hero: a line whenever its animation changes, while it is there.
coop_watch:
  load coopRemote
  if coop_watch_done
  load coopRemote
  builtin GetSpriteAnimation
  load coopRemoteAnim
  eq
  if coop_watch_changed
  return
coop_watch_changed:
  load coopRemote
  builtin GetSpriteAnimation
  store coopRemoteAnim
  end 0
)" +
         info("  push \"Coop: remote hero anim \"\n" + withInt("  load coopRemoteAnim\n") + withText(" owner ") +
              withInt(session(SpriteOwner, "  load coopRemote\n")) + withText(" at ") +
              withInt("  builtin GetGameTime\n")) +
         R"(coop_watch_done:
  return
)" + eventFunctions() +
         hookFunctions();
}

} // namespace

scriptasm::Bytes coopLevelScript(std::string &error) { return scriptasm::assembleText(coopScriptText(), error); }

std::string writeCoop(const std::string &folder, const CoopOptions &options) {
  Options demo;
  demo.title = options.title;
  demo.config = options.config;
  demo.config["demo/coop"] = "1";
  demo.config["multiplayer/url"] = options.lobbyUrl;
  demo.config["multiplayer/gameId"] = options.gameId;
  const std::string written = write(folder, demo);
  if (!written.empty())
    return written;
  std::error_code error;
  const std::filesystem::path ssl = std::filesystem::path(folder) / "ssl";
  std::filesystem::create_directories(ssl, error);
  if (!error)
    std::filesystem::copy_file(options.authorityFile, ssl / "cacert.pem",
                               std::filesystem::copy_options::overwrite_existing, error);
  return error ? "cannot copy the lobby's authority: " + error.message() : std::string();
}

} // namespace democontent
