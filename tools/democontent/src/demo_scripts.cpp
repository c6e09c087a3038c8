// The demo's level scripts in the assembler's text form: the menu map's and the level's.
#include "democontent/demo_scripts.h"

#include "demo_ids.h"
#include "demo_level.h"

namespace democontent {
namespace {

std::string number(int value) { return std::to_string(value); }

// Enemies come no nearer to the field's edge than this.
constexpr int SpawnMargin = 48;

// Milliseconds an enemy may spend on its way round a house or a tree: half way round a house, with the
// enemy's own size, is about 160 units, 3 s at its 55 units a second.
constexpr int LongestWayRound = 3000;

// Statements keeping the integer variable within [low, high]; statement numbers first and first + 1.
std::string clampVariable(const std::string &name, int low, int high, int first) {
  return "  load " + name + "\n  push " + number(low) + "\n  lt\n  if " + name + "_not_low\n  push " + number(low) +
         "\n  store " + name + "\n  end " + number(first) + "\n" + name + "_not_low:\n  push " + number(high) +
         "\n  load " + name + "\n  lt\n  if " + name + "_not_high\n  push " + number(high) + "\n  store " + name +
         "\n  end " + number(first + 1) + "\n" + name + "_not_high:\n";
}

// `key` := value in the settings store.
std::string setting(const std::string &key, const std::string &valueCode) {
  return "  push \"" + key + "\"\n" + valueCode + "  builtin SetSettingInt\n  end 0\n";
}

std::string logInfo(const std::string &textCode) { return textCode + "  push 4\n  builtin Log\n  end 0\n"; }

// The sprite in the variable runs the command with p1 (p2 and p3 zero); its answer is dropped.
std::string spriteCommand(const std::string &sprite, int command, int p1, int statement) {
  return "  load " + sprite + "\n  push " + number(command) + "\n  push " + number(p1) +
         "\n  push 0\n  push 0\n  builtin SpriteAction\n  end " + number(statement) + "\n";
}

// The pointer sprite shows (pointer command 7).
std::string pointerOn() {
  return "  push 7\n  push 0\n  push 0\n  push 0\n  push \"\"\n  builtin PointerCommand\n  end 0\n";
}

// The input built-in: command and its three arguments, as assembler lines; it pushes its answer.
std::string inputCommand(int command, const std::string &a, const std::string &b = "0") {
  return "  push " + number(command) + "\n  push " + a + "\n  push " + b + "\n  push 0\n  builtin InputCommand\n";
}

// The key combination also triggers the action (input command 2, appended to its bindings). The bindings
// outlive a map, and a combination binds once: a map shown again finds it bound (command 11 answers 85
// for a combination bound to nothing).
std::string bindKey(int action, const std::string &combination) {
  const std::string quoted = "\"" + combination + "\"";
  const std::string bound = "bound_" + combination;
  return inputCommand(11, quoted) + "  push 85\n  eq\n  if " + bound + "\n" + "  push 2\n  push " + number(action) +
         "\n  push " + quoted + "\n  push -1\n  builtin InputCommand\n  end 0\n" + bound + ":\n";
}

// Action types the level script reads (input command 6 answers whether one is active in this frame).
constexpr int BackAction = 8;
constexpr int PauseAction = 14;

std::string menuScriptText() {
  using namespace ids;
  return R"(; The start map: loads the main container's images, shows the main menu and starts the level from
; its start button (pointer click, or the arrows and Enter).
var loaded int 0
var started int 0
var clicked int 0
var sliderLoaded int 0
function main
  load loaded
  if loading
  builtin GetClickedMenuSprite
  store clicked
  end 1
  load clicked
  if idle
  load clicked
  builtin GetSpriteVid
  push )" +
         number(StartButton) +
         R"(
  eq
  if idle
  load started
  lnot
  if idle
  push 1
  store started
  end 2
)" + setting("demo.menu.start", "  push 1\n") +
         logInfo("  push \"Demo: menu start\"\n") + R"(  push ""
  builtin MenuDelete
  end 3
  push "maps\\level.map"
  builtin LoadMap
  end 4
idle:
  return
; The main container's images load a step a tact while this map shows.
loading:
  builtin FinishResourcesLoad
  if wait
  push 1
  store loaded
  end 5
  push "menu\\main"
  builtin MenuLoad
  end 6
)" + pointerOn() +
         bindKey(15, "ENTER") + R"(  push ")" + SliderName + R"("
  push 3
  push 0
  push 0
  push 0
  builtin SliderCommand
  end 7
)" + logInfo("  push \"Demo: main menu\"\n") +
         R"(wait:
  return
function showWait
  return
; The slider's questions: its entries are there once loaded, start at the top and do nothing when clicked.
function slider_)" +
         SliderName + R"(_IS_LOADED
  load sliderLoaded
  return
function slider_)" +
         SliderName + R"(_SET_LOADED
  push 1
  store sliderLoaded
  end 8
  push 0
  return
function slider_)" +
         SliderName + R"(_SIZE
  push )" +
         number(SliderEntries) + R"(
  return
function slider_)" +
         SliderName + R"(_START_POSITION
  push 0
  return
function slider_)" +
         SliderName + R"(_IS_REFRESH_CONTENT
  push 0
  return
function slider_)" +
         SliderName + R"(_CLICKED index
  push 0
  return
)";
}

std::string levelScriptText() {
  using namespace ids;
  std::string s =
      R"(; The level: the camera follows the hero, waves of enemies walk at it, the counts go to the settings
; store and the log, and the closing text shows once every wave is destroyed.
var started int 0
var hero int 0
var now int 0
var heroX int 0
var heroY int 0
var startX int 0
var startY int 0
var startDir int 0
var moved int 0
var turned int 0
var fired int 0
var hurt int 0
var wave int 0
var nextWave int 0
var spawned int 0
var alive int 0
var killed int 0
var gone int 0
var closing int 0
var paused int 0
var retargetAt int 0
var retarget int 0
var way int 0
var s int 0
var i int 0
var tries int 0
var a int 0
var sx int 0
var sy int 0
var hudText text "Get ready"

function main
  builtin GetGameTime
  store now
  end 1
; The player's hero, as the map's player record holds it now.
  push 0
  builtin GetPlayerHero
  store hero
  end 2
  load hero
  if find_hero
  load started
  if setup
  jump running
; The map only places the hero: the level hands it to the player.
find_hero:
  push )" +
      number(int(PlayerArmy)) + R"(
  push )" +
      number(UnitLayer) + R"(
  builtin FirstArmySprite
  store s
  end 90
hero_scan:
  load s
  if no_hero
  load s
  builtin GetSpriteVid
  push )" +
      number(Hero) + R"(
  eq
  if hero_next
  push 0
  load s
  builtin SetPlayerHero
  end 91
; Rounds for the whole level.
)" + spriteCommand("s", 93, 100000, 93) +
      R"(  return
hero_next:
  builtin NextArmySprite
  store s
  end 92
  jump hero_scan
no_hero:
  return
setup:
  push 1
  store started
  end 3
  load hero
  builtin GetSpriteX
  store startX
  end 4
  load hero
  builtin GetSpriteY
  store startY
  end 5
  load hero
  builtin GetSpriteDirection
  store startDir
  end 6
)" + setting("aim.enabled", "  push 1\n") +
      // Auto-aim runs only in a game, and takes the setting only when the input settings are read again.
      setting("scrambled.in.game", "  push 1\n") + "  builtin ReloadInputSettings\n  end 0\n" +
      // A pause keeps drawing the world: it shows the sprites standing still instead of an empty screen.
      setting("temp.enable.graphics.pause", "  push 0\n") + pointerOn() + bindKey(4, "SPACE") +
      R"(  push "menu\\hud"
  builtin MenuLoad
  end 0
)" +
      R"(running:
; Back (Esc): to the main menu, out of a pause first.
)" + inputCommand(6, number(BackAction)) +
      R"(  if no_back
  load paused
  if back_to_menu
  push 0
  builtin PauseGame
  end 0
back_to_menu:
)" + logInfo("  push \"Demo: back to the menu\"\n") +
      R"(  push ""
  builtin MenuDelete
  end 0
  push "maps\\logo.map"
  builtin LoadMap
  end 0
  return
no_back:
; Pause pauses the game (the world stands still, the script runs on) and the next one resumes it.
)" + inputCommand(6, number(PauseAction)) +
      R"(  if pause_read
  load paused
  lnot
  store paused
  end 0
  load paused
  builtin PauseGame
  end 0
  load paused
  if resumed
)" + logInfo("  push \"Demo: paused\"\n") +
      R"(  jump pause_read
resumed:
)" + logInfo("  push \"Demo: resumed\"\n") +
      R"(pause_read:
  load paused
  if playing
  push "Paused: Pause plays on, Esc leaves"
  store hudText
  end 0
  return
playing:
  load hero
  builtin GetSpriteX
  store heroX
  end 7
  load hero
  builtin GetSpriteY
  store heroY
  end 8
  load heroX
  load heroY
  builtin SetViewCenter
  end 9
; The hero's first moves.
  load moved
  lnot
  if moved_done
  load heroX
  load startX
  ne
  load heroY
  load startY
  ne
  lor
  if moved_done
  push 1
  store moved
  end 10
)" + setting("demo.hero.moved", "  push 1\n") +
      logInfo("  push \"Demo: hero moved\"\n") +
      R"(moved_done:
  load turned
  lnot
  if turned_done
  load hero
  builtin GetSpriteDirection
  load startDir
  ne
  if turned_done
  push 1
  store turned
  end 11
)" + setting("demo.hero.turned", "  push 1\n") +
      logInfo("  push \"Demo: hero turned\"\n") +
      R"(turned_done:
; A shot of the hero's gun in flight.
  load fired
  lnot
  if fired_done
  push )" +
      number(int(PlayerArmy)) +
      R"(
  push )" +
      number(ArmyListed) + R"(
  builtin FirstArmySprite
  store s
  end 12
shots:
  load s
  if fired_done
  load s
  builtin GetSpriteVid
  push )" +
      number(Bullet) +
      R"(
  eq
  if next_shot
  push 1
  store fired
  end 13
)" + setting("demo.hero.fired", "  push 1\n") +
      logInfo("  push \"Demo: hero fired\"\n") +
      R"(  jump fired_done
next_shot:
  builtin NextArmySprite
  store s
  end 14
  jump shots
fired_done:
; The enemies: counted, sent after the hero twice a second, their health bars watched.
  push 0
  store retarget
  end 15
  load now
  load retargetAt
  lt
  if retarget_now
  jump retarget_done
retarget_now:
  push 1
  store retarget
  end 16
  load now
  push 500
  add
  store retargetAt
  end 17
retarget_done:
  push 0
  store alive
  end 18
  push )" +
      number(int(EnemyArmy)) +
      R"(
  push )" +
      number(ArmyListed) + R"(
  builtin FirstArmySprite
  store s
  end 19
scan:
  load s
  if scan_done
  load s
  builtin GetSpriteVid
  push )" +
      number(Enemy) +
      R"(
  eq
  if not_enemy
  load s
  builtin GetSpriteAnimation
  push 15
  lt
  if next_sprite
  preinc alive
  end 20
  load retarget
  if next_sprite
; One on its way round a house or a tree keeps to it for a while: a new goal would start the way again
; (command 172 answers how long it has been on it, -1 when it is on no such way). A way round that
; lasts longer has lost its obstacle: beside another enemy tracing the same way it finds an edge at
; every step, and the two walk off side by side, away from a goal that never moves. Its way is ended
; (command 36; a new goal alone does not end it) and it is sent to the hero again.
  load s
  push 172
  push 0
  push 0
  push 0
  builtin SpriteAction
  store way
  end 50
  load way
  push )" +
      number(LongestWayRound) + R"(
  lt
  if way_lost
  load way
  push 0
  lt
  if next_sprite
  jump send_enemy
way_lost:
)" + spriteCommand("s", 36, 0, 51) +
      R"(send_enemy:
  load s
  push 33
  load heroX
  load heroY
  push 0
  builtin SpriteAction
  end 21
  jump next_sprite
not_enemy:
  load hurt
  lnot
  if next_sprite
  load s
  builtin GetSpriteVid
  push )" +
      number(HealthBar) +
      R"(
  eq
  if next_sprite
  load s
  builtin GetSpriteDirection
  push 240
  ne
  if next_sprite
  push 1
  store hurt
  end 22
)" + setting("demo.enemy.hurt", "  push 1\n") +
      logInfo("  push \"Demo: enemy hurt\"\n") +
      R"(next_sprite:
  builtin NextArmySprite
  store s
  end 23
  jump scan
scan_done:
; Every enemy that left the count since the last tact is a kill.
  load spawned
  load alive
  sub
  store gone
  end 24
kills:
  load killed
  load gone
  lt
  if kills_done
  preinc killed
  end 25
)" + logInfo("  push \"Demo: enemy killed\"\n") +
      setting("demo.enemy.killed", "  load killed\n") + R"(  jump kills
kills_done:
  push "Wave "
  load wave
  builtin IntToString
  add
  push " of )" +
      number(WaveCount) + R"(   enemies left: "
  add
  load alive
  builtin IntToString
  add
  store hudText
  end 35
; Waves: the next one a moment after the field is clear, the closing text after the last.
  load closing
  if open
  return
open:
  load alive
  if field_clear
  return
field_clear:
  load wave
  push )" +
      number(WaveCount) +
      R"(
  lt
  if all_destroyed
  load nextWave
  if schedule
  load now
  load nextWave
  ge
  if waiting
  push 0
  store nextWave
  end 26
  preinc wave
  end 27
)" + setting("demo.wave", "  load wave\n") +
      logInfo("  push \"Demo: wave \"\n  load wave\n  builtin IntToString\n  add\n") + R"(  push 0
  store i
  end 28
spawn:
  load i
  load wave
  push 1
  add
  lt
  if spawned_all
  load i
  push 256
  mul
  load wave
  push 1
  add
  div
  load wave
  push 37
  mul
  add
  store a
  end 29
  push 0
  store tries
  end 45
place:
  load heroX
  load a
  builtin Cos1024
  push 360
  mul
  push 1024
  div
  add
  store sx
  end 40
  load heroY
  load a
  builtin Sin1024
  push 260
  mul
  push 1024
  div
  add
  store sy
  end 41
; A hero near the edge would put part of the ring outside the field, where nobody can reach.
)" + clampVariable("sx", SpawnMargin, int(LevelWidth) - SpawnMargin, 42) +
      clampVariable("sy", SpawnMargin, int(LevelHeight) - SpawnMargin, 44) +
      R"(; A house or a tree may stand there: an enemy made inside it could never leave. Further round the ring then.
  push )" +
      number(Enemy) + R"(
  load sx
  load sy
  push 0
  builtin CanPlace
  if place_free
  preinc tries
  end 46
  load tries
  push 8
  lt
  if spawn_failed
  load a
  push 11
  add
  store a
  end 47
  jump place
place_free:
  push )" +
      number(Enemy) + R"(
  load sx
  load sy
  push 0
  push 0
  push 0
  builtin CreateSprite
  store s
  end 30
  load s
  if spawn_failed
  preinc spawned
  end 31
; It goes round what stands in its way (command 119).
)" + spriteCommand("s", 119, 1, 49) +
      R"(spawn_failed:
  preinc i
  end 32
  jump spawn
spawned_all:
  return
schedule:
  load now
  push 1500
  add
  store nextWave
  end 33
waiting:
  return
all_destroyed:
  push 1
  store closing
  end 34
  push "menu\\victory"
  builtin MenuLoad
  end 36
)" + logInfo("  push \"Demo: all waves destroyed\"\n") +
      setting("demo.closing", "  push 1\n") + R"(  return
function showWait
  return
)";
  return s;
}

} // namespace

scriptasm::Bytes menuScript(std::string &error) { return scriptasm::assembleText(menuScriptText(), error); }

scriptasm::Bytes levelScript(std::string &error) { return scriptasm::assembleText(levelScriptText(), error); }

std::string levelScriptSource() { return levelScriptText(); }

} // namespace democontent
