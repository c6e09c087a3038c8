// The demo's level scripts in the assembler's text form: the menu map's and the level's.
#include "democontent/demo_scripts.h"

#include <tuple>
#include <vector>

#include "demo_ids.h"
#include "democontent/demo_sounds.h"
#include "demo_level.h"
#include "demo_off_heroes.h"
#include "demo_way.h"
#include "script_code.h"

namespace democontent {
namespace {

std::string number(int value) { return std::to_string(value); }

// Enemies come no nearer to the field's edge than this: once drawn, a walker's box is its picture's frame (56
// high), and one made with that box in the hedge never moves.
constexpr int SpawnMargin = 40;

// Milliseconds an enemy may spend on its way round a house or a tree: half way round a house, with the
// enemy's own size, is about 160 units, 3 s at its 55 units a second.
constexpr int LongestWayRound = 3000;

// An enemy on no way round that came less than this near to its goal in half a second, while not next to the
// hero, presses against a house or a tree: it is sent this far aside, across its way, and left to walk there for
// that long (80 units clear a house's half length and a walker's; the enemy walks 55 units a second).
constexpr int Headway = 4;
constexpr int Aside = 80;
constexpr int AsideMs = 2000;
// A hero less than this off the enemy's way, across it, stands in line with it. Only one pressing straight at a
// face is that near: one sliding along a face towards a hero just past its corner comes ever slower as it nears
// the hero's line, and is stopped short of the corner a few units off it; its way aside is the hero's side.
constexpr int InLine = 2;
// Next to the hero: the two walkers' boxes at most this far apart on each axis. Once drawn, a walker's box is
// its picture's frame (48 x 56), which the engine takes as the image's size.
constexpr int NextToGap = 10;
constexpr int NextToX = 2 * int(ids::HeroPictureSide) + NextToGap;
constexpr int NextToY = 2 * int(ids::HeroPictureBelow) + NextToGap;
// Where an enemy is sent aside is looked at with its image: its own box must not be there.
static_assert(Aside >= 2 * int(ids::HeroPictureSide) && Aside >= 2 * int(ids::HeroPictureBelow));
// A new enemy is made no nearer to the hero than this, on each axis: in a corner of the field the ring about
// the hero is pushed inside the field, onto the hero.
constexpr int SpawnClear = 120;
// Places a new enemy may be made at, round the ring about the hero (a step is 11 of a turn's 256), then as many
// on a ring twice as wide: a whole turn each, so that a hero in a corner still has its wave made inside the field.
constexpr int RingSteps = 24;
constexpr int SpawnTries = 2 * RingSteps;
static_assert(RingSteps * 11 >= 256);

// The places beside the hero, one enemy each: the eight points round it, the two walkers' boxes (48 x 56) a few
// units apart, so that enemies on neighbouring places do not block each other. An enemy keeps its place (1 to 8,
// 0: none) in script value 1 above its place at the last look; places are taken by the enemies in the order
// the level looks at them, each the free one nearest to it.
constexpr int BesideX = 2 * int(ids::HeroPictureSide) + 6;
constexpr int BesideY = 2 * int(ids::HeroPictureBelow) + 6;
constexpr int PlaceUnit = 1 << 24;
static_assert(int(LevelWidth) * 4096 + int(LevelHeight) < PlaceUnit && 25LL * PlaceUnit <= 2147483647LL);
// An enemy this near to its goal on both axes is there (the script reads whole units: less than one more).
constexpr int Arrived = 3;
static_assert(BesideX + Arrived + 1 <= NextToX && BesideY + Arrived + 1 <= NextToY);
// In line with a place beside the hero: this near to it across the way in. The neighbouring corner places' enemies
// leave the way clear: they come from outside and stop at their places or short of them, never past them.
constexpr int Lane = 3;
static_assert(BesideX - 2 * int(ids::HeroPictureSide) > Lane + 1 &&
              BesideY - 2 * int(ids::HeroPictureBelow) > Lane + 1);
// An enemy for which no place beside the hero is free waits on the ring about the hero this far out on each
// axis: where the walkers' boxes on the places' ways in end (three places out, and a walker's size and a lane
// further), so that it stands in nobody's way in; once this near to its point there on both axes.
constexpr int WaitX = 3 * BesideX + 2 * int(ids::HeroPictureSide) + Lane + 1;
constexpr int WaitY = 3 * BesideY + 2 * int(ids::HeroPictureBelow) + Lane + 1;
constexpr int WaitThere = 16;
// In line with a corner place: off the line from the hero through it by at most 1 in this many along it (about 18
// degrees), so that the way in stays on a slant, clear of the axes near which the engine turns a walker aside at
// the hero's corner (within about 21 degrees of them).
constexpr int Slant = 3;
// An enemy going in to a place on the hero's side is sent this far past it, into the hero's place; it stops at
// such a goal when blocked within 40 units of it.
constexpr int PressIn = 12;
// The places with their enemies and a walker's half box about them: a walker's middle outside this, on either
// axis, clears every enemy standing at a place.
constexpr int PlacesHalfX = BesideX + 2 * int(ids::HeroPictureSide);
constexpr int PlacesHalfY = BesideY + 2 * int(ids::HeroPictureBelow);
static_assert(BesideX - PressIn < 2 * int(ids::HeroPictureSide) && BesideY - PressIn < 2 * int(ids::HeroPictureBelow));

// Pushes 1 when x is more than `across` from x0, or y more than `along` from y0.
std::string apart(const std::string &x, const std::string &x0, int across, const std::string &y, const std::string &y0,
                  int along) {
  const auto square = [](const std::string &a, const std::string &b) {
    return "  load " + a + "\n  load " + b + "\n  sub\n  load " + a + "\n  load " + b + "\n  sub\n  mul\n";
  };
  return square(x, x0) + "  push " + number(across * across) + "\n  gt\n" + square(y, y0) + "  push " +
         number(along * along) + "\n  gt\n  lor\n";
}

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

std::string soundCommand(int command, const std::string &a1, const std::string &a2 = "0", const std::string &a3 = "0",
                         const std::string &a4 = "0");

// A data file's name as an assembler text: backslashes doubled.
std::string quotedFile(const std::string &name) {
  std::string out = "\"";
  for (const char c : name)
    out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out + "\"";
}

// The music channel plays the tune in a loop at the music volume.
std::string playTune(const Tune &tune) {
  return soundCommand(0, number(MusicChannel), number(MusicVolume)) +
         soundCommand(1, number(MusicChannel), quotedFile(tune.file), "0", "1");
}

// The sound built-in (130): command and its four arguments, as assembler lines.
std::string soundCommand(int command, const std::string &a1, const std::string &a2, const std::string &a3,
                         const std::string &a4) {
  return "  push " + number(command) + "\n  push " + a1 + "\n  push " + a2 + "\n  push " + a3 + "\n  push " + a4 +
         "\n  builtin SoundCommand\n  end 0\n";
}

// Built-in 199: the record of the kind in the category under the name (made, or the one there) becomes current.
std::string declareRecord(int kind, int category, const std::string &name) {
  return "  push 1\n  push " + number(kind) + "\n  push " + number(category) + "\n  push \"" + name +
         "\"\n  builtin InsertEquipment\n  end 0\n";
}

// Built-in 200: a field of the current record; the values as assembler operands (numbers or "load x").
std::string recordField(int key, const std::string &first, const std::string &second = "push 0",
                        const std::string &text = "") {
  return "  push 1\n  push " + number(key) + "\n  " + first + "\n  " + second + "\n  push \"" + text +
         "\"\n  builtin SetItemField\n  end 0\n";
}
std::string recordField(int key, int first, int second = 0) {
  return recordField(key, "push " + number(first), "push " + number(second));
}

// Built-in 201: pushes a field of the record of the kind found by name, which becomes current.
std::string recordQuery(int key, int kind, const std::string &name, int num = 0) {
  return "  push 1\n  push " + number(key) + "\n  push " + number(kind) + "\n  push \"" + name + "\"\n  push " +
         number(num) + "\n  builtin GetItemFieldByName\n";
}

// The RPG built-in (208): operation, a, b, c, an unused integer and a text; what it pushes stays.
std::string questCommand(int operation, const std::string &a, const std::string &b, const std::string &c) {
  return "  push " + number(operation) + "\n  " + a + "\n  " + b + "\n  " + c +
         "\n  push 0\n  push \"\"\n  builtin QuestCommand\n";
}
std::string questCommand(int operation, const std::string &a, int b = 0, int c = 0) {
  return questCommand(operation, a, "push " + number(b), "push " + number(c));
}

// The sprite in the variable runs the command with operands given as assembler lines; its answer is dropped.
std::string spriteAction(const std::string &sprite, int command, const std::string &p1, const std::string &p2,
                         const std::string &p3) {
  return "  load " + sprite + "\n  push " + number(command) + "\n  " + p1 + "\n  " + p2 + "\n  " + p3 +
         "\n  builtin SpriteAction\n  end 0\n";
}

// The hero takes up the record at `index` (a variable) of the category into the slot, then selects it;
// a new weapon starts with rounds for the whole level, as the first one did.
std::string equipHero(int kind, int category, const std::string &index, int slot) {
  return spriteAction("hero", 52, "push " + number(category), "load " + index, "push " + number(slot)) +
         spriteAction("hero", 159, "push " + number(kind), "push " + number(slot), "push 0") +
         (kind == ids::records::WeaponKind ? spriteCommand("hero", 93, 100000, 0) : std::string());
}

// coins := the state control's counter + the value the code pushes; kept in the counter and the contract key.
std::string addCoins(const std::string &deltaCode) {
  using namespace ids::records;
  return recordQuery(565, StateControlKind, "coins") + deltaCode + "  add\n  store coins\n  end 0\n" +
         recordField(564, "load coins") + setting("demo.coins", "  load coins\n");
}

// One dialog record and its sentences, each waiting for the script to ask for the next one.
std::string dialog(int id, const std::vector<std::string> &lines) {
  using namespace ids::records;
  const std::string name = "dialog_" + number(id);
  std::string code = declareRecord(DialogKind, DialogCategory, name) + recordField(335, int(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i)
    code += declareRecord(SentenceKind, SentenceCategory, name + "_sentence_" + number(int(i))) +
            recordField(334, "push 0", "push 0", lines[i]) + recordField(332, 0);
  return code;
}

// A quest step's record; its dialogs by the name hashes held in the variables (empty: none).
std::string questStep(int step, const std::string &title, const std::string &startHash, const std::string &doneHash) {
  using namespace ids::records;
  std::string code = declareRecord(QuestKind, QuestCategory, "quest_" + number(QuestId) + "_step_" + number(step));
  if (!title.empty())
    code += recordField(327, "push 0", "push 0", title);
  if (!startHash.empty())
    code += recordField(328, "load " + startHash);
  if (!doneHash.empty())
    code += recordField(329, "load " + doneHash);
  return code;
}

// The level's records (built-ins 199 and 200): the hero's character, a weapon template and the two weapons
// made from it, the armour, the coin's worth, the purse, the shop and the quest with its dialogs.
std::string levelRecords() {
  using namespace ids;
  using namespace ids::records;
  std::string code =
      "; The hero's character: the gun image of each weapon pose, its own image at every armour pose and as\n"
      "; the legs of every animation (a replica of the hero in another game is made from the legs image).\n" +
      declareRecord(CharacterKind, CharacterCategory, "hero");
  for (int pose = 0; pose < 10; ++pose)
    code += recordField(57, pose,
                        pose == CarbinePose   ? Carbine
                        : pose == BlasterPose ? Blaster
                                              : HeroGun) +
            recordField(58, pose, Hero) + recordField(432, pose, Hero);
  code += "; The weapons are made from one template and then given their own pose and cost; each shows the\n"
          "; hands on the gun (the sprite the gun of the pose carries, behind which the vest hangs).\n" +
          declareRecord(WeaponTemplateKind, WeaponTemplateCategory, "gun_template") + recordField(109, HeroRifle) +
          recordField(23, HeroGrip) + recordField(30, RiflePose) +
          recordQuery(103, WeaponTemplateKind, "gun_template") + "  store index\n  end 0\n";
  for (const auto &[name, pose, cost] :
       {std::tuple{"carbine", CarbinePose, 0}, std::tuple{"blaster", BlasterPose, BlasterPrice}})
    code += declareRecord(WeaponKind, WeaponCategory, name) +
            recordField(294, "push " + number(WeaponTemplateCategory), "load index") + recordField(30, pose) +
            recordField(19, 0, cost);
  code += declareRecord(ArmourKind, ArmourCategory, "vest") + recordField(23, Vest) + recordField(54, VestPose) +
          declareRecord(MoneyKind, MoneyCategory, "coin") + recordField(257, CoinsPerKill) +
          "; The purse: a counter under a settings key; each level starts with it empty.\n" +
          declareRecord(StateControlKind, StateControlCategory, "coins") +
          recordField(563, "push 0", "push 0", "state.demo.coins") + recordField(564, 0) +
          recordQuery(103, WeaponKind, "blaster") + "  store index\n  end 0\n" +
          "; The shop's one entry: the weapon's category and index, and its price.\n" +
          declareRecord(MerchantKind, MerchantCategory, "shop") + recordField(488, 1) +
          recordField(489, "push 0", "push " + number(WeaponCategory)) + recordField(490, "push 0", "load index") +
          recordField(491, 0, BlasterPrice) + recordQuery(491, MerchantKind, "shop") + "  store price\n  end 0\n" +
          recordQuery(257, MoneyKind, "coin") + "  store worth\n  end 0\n";
  code += "; The quest: its first dialog when it starts, a line for each step, the closing line with the last.\n" +
          dialog(1, {"Scout: they come in waves. Hold the square.", "Scout: every kill drops a coin for the shop."}) +
          dialog(2, {"Quest: defeat the first wave"}) + dialog(3, {"Quest: pick up the second weapon"}) +
          dialog(4, {"Quest done: " + number(QuestReward) + " coins reward"});
  for (int id = 1; id <= 4; ++id)
    code += recordQuery(43, DialogKind, "dialog_" + number(id)) + "  store dialog" + number(id) + "\n  end 0\n";
  code += questStep(0, "", "dialog1", "") + recordField(337, 2) + questStep(1, "Defeat the first wave", "dialog2", "") +
          questStep(2, "Pick up the second weapon", "dialog3", "dialog4");
  return code;
}

// Action types the level script reads (input command 6 answers whether one is active in this frame).
constexpr int BackAction = 8;
constexpr int PauseAction = 14;
// The carbine falls this far from the hero, beyond the reach within which the hero takes it up: it is
// seen lying and walked to. The reach is wide enough that a hero a few steps off the line it walks still
// takes it up on the way.
constexpr int CarbineDrop = 90;
constexpr int PickupReach = 60;
// The ways it may fall, tried in this order: along the arrow keys' eight directions (two keys held walk
// 0.83 across for 0.56 along y), CarbineDrop units away.
struct CarbineWay {
  const char *name;
  int dx, dy;
};
constexpr CarbineWay carbineWays[] = {{"right", CarbineDrop, 0}, {"left", -CarbineDrop, 0}, {"down", 0, CarbineDrop},
                                      {"up", 0, -CarbineDrop},   {"down-right", 75, 50},    {"down-left", -75, 50},
                                      {"up-right", 75, -50},     {"up-left", -75, -50}};
// The shop's key: the first of the free action types.
constexpr int ShopAction = 21;
constexpr const char *ShopKey = "B";

// The hero puts on its character and armour; the coins start from nothing; the quest starts unless an
// earlier game completed it.
std::string levelSetup() {
  using namespace ids;
  using namespace ids::records;
  return recordQuery(103, CharacterKind, "hero") + "  store index\n  end 0\n" +
         equipHero(CharacterKind, CharacterCategory, "index", 0) + recordQuery(103, ArmourKind, "vest") +
         "  store index\n  end 0\n" + equipHero(ArmourKind, ArmourCategory, "index", 0) + addCoins("  push 0\n") +
         setting("demo.weapon", "  push 1\n") + setting("demo.armour", "  push 1\n") +
         questCommand(6, "push " + number(QuestId)) + R"(  push 2
  eq
  if quest_new
  push 3
  store questStep
  end 0
)" + setting("demo.quest.step", "  load questStep\n") +
         logInfo("  push \"Demo: quest already done\"\n") + R"(  jump quest_ready
quest_new:
  push 1
  store questActive
  end 0
; The level starts from its first wave, without the carbine. An earlier game of this run may have got past
; that wave (step 1 done: its status is 2, also once step 2 began): step 1 is done again at once, with no
; line of its own, and step 2 begins, with its line, when the carbine falls again. Else step 1 begins.
)" + questCommand(6, "push " + number(QuestId), 1) +
         "  push 2\n  eq\n  push 1\n  add\n  store resumeStatus\n  end 0\n" +
         questCommand(3, "push " + number(QuestId)) + "  end 0\n" +
         questCommand(7, "push " + number(QuestId), "push 1", "load resumeStatus") + "  end 0\nquest_ready:\n";
}

// Play has moved the quest on: the lines still showing or waiting describe what is done by now, so they
// go, and the change about to be made shows its own at once instead of behind them.
std::string dropWaitingLines() {
  return questCommand(106, "push 0") +
         "  end 0\n  push 0\n  store showing\n  end 0\n  push \"\"\n  store questLine\n  end 0\n";
}

// The shop's answer to the key: shown in its heads-up line and logged.
std::string shopAnswer(const std::string &line, const std::string &logLine) {
  return "  push \"" + line +
         "\"\n  store shopLine\n  end 0\n  push 1\n  store shopShown\n  end 0\n  load now\n"
         "  store shopAt\n  end 0\n" +
         logInfo("  push \"" + logLine + "\"\n");
}

// Goes to the label when the offset (dx, dy) is not within reach.
std::string outOfReach(int reach, const std::string &label) {
  return "  load dx\n  load dx\n  mul\n  load dy\n  load dy\n  mul\n  add\n  push " + number(reach * reach) +
         "\n  lt\n  if " + label + "\n";
}

// Every tact of play: the quest's line times out, the carbine is picked up, the shop serves.
std::string levelPlay() {
  using namespace ids;
  using namespace ids::records;
  return R"(; A quest line shows for 2.5 s; then the processor goes on to the next one.
  load showing
  if line_kept
  load now
  load lineAt
  push 2500
  add
  ge
  if line_kept
  push 0
  store showing
  end 0
  push ""
  store questLine
  end 0
)" + questCommand(103, "push 0") +
         R"(  end 0
line_kept:
; The carbine on the ground goes to the hero that walks over it.
  load pickup
  if pickup_done
  load pickup
  builtin GetSpriteX
  load heroX
  sub
  store dx
  end 0
  load pickup
  builtin GetSpriteY
  load heroY
  sub
  store dy
  end 0
)" + outOfReach(PickupReach, "pickup_done") +
         R"(  load pickup
  builtin DeleteSprite
  end 0
  push 0
  store pickup
  end 0
)" + recordQuery(103, WeaponKind, "carbine") +
         "  store index\n  end 0\n" + equipHero(WeaponKind, WeaponCategory, "index", CarbineSlot) +
         soundCommand(5, number(PickupEffect)) + setting("demo.weapon", "  push 2\n") +
         logInfo("  push \"Demo: carbine picked up\"\n") + "  load questActive\n  if pickup_done\n" +
         dropWaitingLines() + questCommand(7, "push " + number(QuestId), 2, 2) + R"(  end 0
pickup_done:
; The shop: the key buys the blaster while the stall is on screen and the hero has the coins. Every answer
; shows in the third heads-up line for a while.
  load shopShown
  if shop_line_kept
  load now
  load shopAt
  push 2500
  add
  ge
  if shop_line_kept
  push 0
  store shopShown
  end 0
  push ""
  store shopLine
  end 0
shop_line_kept:
)" + inputCommand(6, number(ShopAction)) +
         R"(  if shop_done
  load bought
  if shop_open
)" + shopAnswer("The blaster is yours already", "Demo: blaster already bought") +
         R"(  jump shop_done
shop_open:
  push )" +
         number(int(StallX)) +
         R"(
  builtin ToViewX
  store dx
  end 0
  push )" +
         number(int(StallY)) +
         R"(
  push 0
  builtin ToViewY
  store dy
  end 0
  load dx
  push 0
  ge
  load dx
  builtin GetScreenWidth
  lt
  land
  load dy
  push 0
  ge
  land
  load dy
  builtin GetScreenHeight
  lt
  land
  if shop_far
  load coins
  load price
  ge
  if shop_poor
  push 1
  store bought
  end 0
)" + addCoins("  push 0\n  load price\n  sub\n") +
         recordQuery(490, MerchantKind, "shop") + "  store index\n  end 0\n" +
         equipHero(WeaponKind, WeaponCategory, "index", BlasterSlot) + soundCommand(5, number(PickupEffect)) +
         setting("demo.weapon", "  push 3\n") +
         shopAnswer("Blaster bought for " + number(BlasterPrice) + " coins", "Demo: blaster bought") +
         R"(  jump shop_done
shop_far:
)" + shopAnswer("The stall is too far: walk until it is on screen", "Demo: the shop is too far") +
         R"(  jump shop_done
shop_poor:
)" + shopAnswer("Not enough coins: the blaster costs " + number(BlasterPrice), "Demo: not enough coins") +
         R"(shop_done:
)";
}

// Once the first wave is down, the carbine lies a few steps from the hero, out of its reach, and the quest's
// second step begins.
std::string dropCarbine() {
  using namespace ids;
  std::string code = R"(  load dropped
  if drop_carbine
  jump drop_done
drop_carbine:
  load wave
  push 1
  eq
  if drop_done
  push 1
  store dropped
  end 0
)";
  const auto drop = [&](const CarbineWay &way) {
    return "  push " + number(CarbineLying) + "\n  load heroX\n  push " + number(way.dx) +
           "\n  add\n  load heroY\n  push " + number(way.dy) +
           "\n  add\n  push 0\n  push 0\n  push 0\n  builtin CreateSprite\n  store pickup\n  end 0\n" +
           logInfo(std::string("  push \"Demo: carbine dropped ") + way.name + "\"\n") + "  jump drop_placed\n";
  };
  // The first way on which it lies in sight and the hero walks straight to it.
  for (const CarbineWay &way : carbineWays) {
    const std::string next = std::string("drop_not_") + way.name;
    code += "  push " + number(way.dx) + "\n  store dropX\n  end 0\n  push " + number(way.dy) +
            "\n  store dropY\n  end 0\n  call drop_spot_fits\n  if " + next + "\n" + drop(way) + next + ":\n";
  }
  // Else towards the middle of the field, whatever stands there: never under the hero, always inside the field
  // and in sight.
  code += "  load heroX\n  push " + number(int(LevelWidth) / 2) + "\n  lt\n  if drop_leftwards\n" +
          drop(carbineWays[0]) + "drop_leftwards:\n" + drop(carbineWays[1]) + "drop_placed:\n" +
          "  load questActive\n  if drop_done\n" + dropWaitingLines() +
          questCommand(7, "push " + number(ids::records::QuestId), 2, 1) + "  end 0\ndrop_done:\n";
  return code;
}

// 1 when the carbine may lie at (dropX, dropY) from the hero: inside the field, wholly in the window below the
// heads-up lines, and with nothing on the straight way there that stops a walker of the hero's size (the
// enemy's image: the hero itself is in no enemy's way). The way is tried every few units, wherever within its
// whole unit the hero's place lies (the script sees whole units: a place 0.1 from a tree's edge is rounded
// onto the edge, where a walker fits).
std::string dropSpotFunction() {
  using namespace ids;
  // The way in steps of 7.5 units, far shorter than the walker (48 x 56): the boxes of two steps overlap, and all
  // they leave out beside a way of two keys is a corner of a few units, which a walker slides past.
  constexpr int Steps = 12;
  const auto probe = [](const char *hero, const char *offset, int corner) {
    return "  load " + std::string(hero) + "\n  load " + offset + "\n  load dropStep\n  mul\n  push " + number(Steps) +
           "\n  div\n  add\n  push " + number(corner) + "\n  add\n";
  };
  std::string code = R"(function drop_spot_fits
  load heroX
  load dropX
  add
  store probeX
  end 0
  load heroY
  load dropY
  add
  store probeY
  end 0
)";
  // Each condition pushes 0 when the spot is unfit.
  const std::string side = number(int(LyingCarbineSide)), above = number(int(LyingCarbineAbove));
  for (const std::string &condition :
       {"  load probeX\n  push " + number(int(FieldLeft)) + "\n  ge\n",
        "  load probeX\n  push " + number(int(FieldRight)) + "\n  le\n",
        "  load probeY\n  push " + number(int(FieldTop)) + "\n  ge\n",
        "  load probeY\n  push " + number(int(FieldBottom)) + "\n  le\n",
        "  load probeX\n  builtin ToViewX\n  push " + side + "\n  ge\n",
        "  load probeX\n  builtin ToViewX\n  push " + side + "\n  add\n  builtin GetScreenWidth\n  le\n",
        "  load probeY\n  push 0\n  builtin ToViewY\n  push " + number(int(HeadsUpBottom) + int(LyingCarbineAbove)) +
            "\n  ge\n",
        "  load probeY\n  push 0\n  builtin ToViewY\n  push " + above + "\n  add\n  builtin GetScreenHeight\n  le\n"})
    code += condition + "  if drop_unfit\n";
  code += "  push 1\n  store dropStep\n  end 0\ndrop_way:\n  load dropStep\n  push " + number(Steps) +
          "\n  le\n  if drop_fits\n";
  for (int corner = 0; corner < 4; ++corner) {
    const std::string free = "drop_probe_free_" + number(corner);
    code += "  push " + number(Enemy) + "\n" + probe("heroX", "dropX", corner & 1) +
            probe("heroY", "dropY", corner >> 1) + "  push 0\n  builtin CanPlace\n  if " + free +
            "\n  jump drop_unfit\n" + free + ":\n";
  }
  return code + R"(  preinc dropStep
  end 0
  jump drop_way
drop_fits:
  push 1
  return
drop_unfit:
  push 0
  return
)";
}

// The game items' events of the hero's records: nothing to add to what the records give, and no critical hits.
std::string itemEvents() {
  std::string code;
  for (const char *kind : {"character", "armor", "weapon"})
    for (const char *event : {"LOAD", "SELECT", "UNSELECT", "SAVE"}) {
      const std::string name = std::string(kind) + "_" + event;
      code += "function gameitem_" + name + " " + name + "_category " + name + "_hash " + name +
              "_slot\n  push 0\n  return\n";
    }
  return code + "function character_WEAPON_CRITICAL_HIT first second weaponKind\n  push 0\n  return\n";
}

// The processor's events: each line shows in the heads-up menu; "demo.quest.step" follows the step the
// quest has reached; the last step done completes the quest, commits it and pays the reward.
std::string questEvents() {
  using namespace ids::records;
  return R"(function rpg_show_sentence speaker sentence unused
)" + questCommand(102, "load sentence") +
         R"(  store questLine
  end 0
  builtin GetGameTime
  store lineAt
  end 0
  push 1
  store showing
  end 0
)" + logInfo("  push \"Demo: rpg_show_sentence \"\n  load questLine\n  add\n") +
         R"(  return
function rpg_quest_status_changed questNumber stepNumber stepStatus
  load stepStatus
  push 1
  eq
  if step_not_started
  load stepNumber
  store questStep
  end 0
)" + setting("demo.quest.step", "  load questStep\n") +
         R"(  return
step_not_started:
  load stepStatus
  push 2
  eq
  if status_other
  load stepNumber
  push 2
  eq
  if step_done
  push 3
  store questStep
  end 0
)" + setting("demo.quest.step", "  load questStep\n") +
         questCommand(4, "push " + number(QuestId)) + "  end 0\n" + addCoins("  push " + number(QuestReward) + "\n") +
         logInfo("  push \"Demo: quest done\"\n") + R"(  return
; An earlier step done: the quest has reached the next one, which begins later.
step_done:
  load stepNumber
  push 1
  add
  store questStep
  end 0
)" + setting("demo.quest.step", "  load questStep\n") +
         R"(status_other:
  return
)" + itemEvents();
}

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
)" + playTune(MenuTune) +
         logInfo("  push \"Demo: main menu\"\n") +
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

// The place beside the hero numbered k (1 to 8, k - 1 eighths of a turn from the right): its side of the hero
// (ux, uy: -1, 0 or 1), px, py, the way an enemy comes in to it (vx, vy: the side of the place it comes from, and
// ax, ay: the point it comes from), and whether an enemy can stand there but for the other enemies (usable).
// A place is there when an enemy fits there (inside the field, no house, tree or hedge: the hero's image, which the
// enemies' images pass, tested there) and a way in reaches it from outside: from the point as far again out from
// the hero, or, for a corner place, from the point as far again out along either axis, inside the field and with
// nothing on the way (a walker's box wide: the way passes between the neighbouring places' enemies). A place
// against the hedge with no room behind it, or behind a house or a tree, has no way in: an enemy sent there would
// press against the enemies beside it, or against the house, for good.
std::string besidePlaceFunction() {
  using namespace ids;
  const auto axis = [](const char *trig, const char *side, const char *hero, int offset, const char *out) {
    return "  load k\n  push 1\n  sub\n  push 32\n  mul\n  builtin " + std::string(trig) + "\n  store trig\n  end 0\n" +
           "  load trig\n  push 100\n  gt\n  load trig\n  push 100\n  neg\n  lt\n  sub\n  store " + side +
           "\n  end 0\n  load " + hero + "\n  load " + side + "\n  push " + number(offset) +
           "\n  mul\n  add\n  store " + out + "\n  end 0\n";
  };
  // Returns unless a walker fits at (wx, wy) and a lane's width either way of it (an enemy on its way in keeps to its
  // lane that near, and stands at its place that near).
  const auto fitsWide = [](const std::string &tag) {
    std::string code;
    for (const auto &[dx, dy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}}) {
      const std::string label = tag + "_" + number(dx + 1) + number(dy + 1);
      code += "  push " + number(Hero) + "\n  load wx\n  push " + number(dx * (Lane + 1)) + "\n  add\n  load wy\n  push " +
              number(dy * (Lane + 1)) + "\n  add\n  push 0\n  builtin CanPlace\n  if " + label + "\n  return\n" +
              label + ":\n";
    }
    return code;
  };
  // The way in from the side (vx, vy): wayClear when a walker fits every third of a place of it, from the place out
  // to three places from the hero (where waiting enemies stand, outside every other way in), so that an enemy comes
  // to it from outside and never has to pass a house or a tree, or the hedge, beside the neighbouring places'
  // enemies. A side place's way must lie inside the field all along; a corner place's may end at the hedge, a
  // third of a place out or more, as the enemies there come to it along the hedge. The way starts (ax, ay) as far
  // out as the places from the hero, or where the hedge ends it.
  const std::string wayFunction =
      "function way_in\n  push 0\n  store wayClear\n  end 0\n  push 1\n  store wi\n  end 0\nway_step:\n  load wi\n  push 6\n"
      "  le\n  if way_done\n  load px\n  load vx\n  push " + number(BesideX) + "\n  mul\n  load wi\n  mul\n  push 3\n  div\n"
      "  add\n  store wx\n  end 0\n  load py\n  load vy\n  push " + number(BesideY) + "\n  mul\n  load wi\n  mul\n  push 3\n"
      "  div\n  add\n  store wy\n  end 0\n" + outsideFieldCode("wx", "wy", Lane + 1) + "  if way_inside\n  load wayRoom\n"
      "  if way_at_hedge\n  return\nway_at_hedge:\n  load wi\n  push 2\n  lt\n  if way_done\n  return\nway_inside:\n" +
      fitsWide("way_fits") + "  preinc wi\n  end 0\n  jump way_step\nway_done:\n  load wi\n  push 1\n  sub\n  store wt\n  end 0\n"
      "  load wt\n  push 3\n  gt\n  if way_start\n  push 3\n  store wt\n  end 0\nway_start:\n  load px\n  load vx\n  push " +
      number(BesideX) + "\n  mul\n  load wt\n  mul\n  push 3\n  div\n  add\n  store ax\n  end 0\n  load py\n  load vy\n  push " +
      number(BesideY) + "\n  mul\n  load wt\n  mul\n  push 3\n  div\n  add\n  store ay\n  end 0\n  push 1\n  store wayClear\n"
      "  end 0\n  return\n";
  // A corner place is come to on a slant (the line from the hero through it): a walker heading along an axis
  // beside the hero's corner is turned away from it by the engine's corner rule.
  return wayFunction + "function beside_place\n" + axis("Cos1024", "ux", "heroX", BesideX, "px") +
         axis("Sin1024", "uy", "heroY", BesideY, "py") + "  push 0\n  store usable\n  end 0\n" +
         outsideFieldCode("px", "py", Lane + 1) + "  if beside_in_field\n  return\nbeside_in_field:\n  load px\n  store wx\n  end 0\n"
         "  load py\n  store wy\n  end 0\n" + fitsWide("beside_fits") +
         "  load ux\n  store vx\n  end 0\n  load uy\n  store vy\n  end 0\n  load ux\n  load uy\n  mul\n  lnot\n  store wayRoom\n"
         "  end 0\n  call way_in\n  end 0\n  load wayClear\n  store usable\n  end 0\n  return\n";
}

// Where an enemy (at ex, ey) goes on its way to the place beside_place gave: straight there when it is on the way
// in (on the place's outer side, in line with the way), else first to the point the way in starts from, so that it
// passes between the neighbouring places' enemies instead of pressing against one of them.
std::string approachFunction() {
  using namespace ids;
  // 1 when the enemy is on the way in's outer side on this axis (v: the side), or in line with it (v = 0).
  const auto inLane = [](const char *e, const char *p, const char *u) {
    const std::string off = std::string("  load ") + e + "\n  load " + p + "\n  sub\n";
    return std::string("  load ") + u + "\n  load " + u + "\n  mul\n" + off + "  load " + u + "\n  mul\n  push " +
           number(Arrived) + "\n  add\n  push 0\n  ge\n  mul\n  push 1\n  load " + u + "\n  load " + u +
           "\n  mul\n  sub\n" + off + off + "  mul\n  push " + number(Lane * Lane) + "\n  le\n  mul\n  add\n";
  };
  // Across and along a way in on a slant (the line from the hero through a corner place), both scaled by the
  // places' diagonal.
  const auto wayIn = [](int a, int b, const char *sign, const char *out) {
    return "  load ex\n  load px\n  sub\n  load vx\n  mul\n  push " + number(a) +
           "\n  mul\n  load ey\n  load py\n  sub\n  load vy\n  mul\n  push " + number(b) + "\n  mul\n  " + sign +
           "\n  store " + out + "\n  end 0\n";
  };
  return "function lane_check\n" + wayIn(BesideY, BesideX, "sub", "cross") + wayIn(BesideX, BesideY, "add", "along") +
         "  load cross\n  push 0\n  lt\n  if cross_positive\n  load cross\n  neg\n  store cross\n  end 0\n"
         "cross_positive:\n" +
         inLane("ex", "px", "vx") + inLane("ey", "py", "vy") +
         "  land\n  load vx\n  load vy\n  mul\n  lnot\n  load cross\n  push " + number(Slant) +
         "\n  mul\n  load along\n  le\n  lor\n"
         "  land\n  store inLane\n  end 0\n  return\n"
         "function approach_place\n  load px\n  store gx\n  end 0\n  load py\n  store gy\n  end 0\n"
         "  call lane_check\n  end 0\n  load inLane\n  if approach_out\n  load px\n  store cx\n  end 0\n  load py\n"
         "  store cy\n  end 0\n  call clear_to\n  end 0\n  load oclear\n  if approach_out\n  return\napproach_out:\n"
         "  load ax\n  store gx\n  end 0\n  load ay\n  store gy\n  end 0\n  return\n";
}

// oclear: from the enemy to (cx, cy) a walker fits every sixteenth of the way: no house, tree, hedge or hero.
std::string clearToFunction() {
  using namespace ids;
  return "function clear_to\n  push 0\n  store oclear\n  end 0\n  push 1\n  store oi\n  end 0\nclear_step:\n  load oi\n"
         "  push 16\n  le\n  if clear_all\n  push " + number(Hero) + "\n  load ex\n  load cx\n  load ex\n  sub\n  load oi\n"
         "  mul\n  push 16\n  div\n  add\n  load ey\n  load cy\n  load ey\n  sub\n  load oi\n  mul\n  push 16\n  div\n  add\n"
         "  push 0\n  builtin CanPlace\n  if clear_next\n  return\nclear_next:\n  preinc oi\n  end 0\n  jump clear_step\n"
         "clear_all:\n  push 1\n  store oclear\n  end 0\n  return\n";
}

// The free places go to the enemies without one, nearest first: of every such enemy and every free place where an
// enemy fits, the two nearest to each other, then again, until no enemy or no place is left.
std::string assignPlaces() {
  using namespace ids;
  return R"(assign_round:
  push 0
  store best
  end 0
  push 1073741824
  store bestD
  end 0
  push )" +
         number(int(EnemyArmy)) + "\n  push " + number(ArmyListed) + R"(
  builtin FirstArmySprite
  store t
  end 0
assign_scan:
  load t
  if assign_pick
  load t
  builtin GetSpriteVid
  push )" +
         number(Enemy) + R"(
  eq
  if assign_next
  load t
  builtin GetSpriteAnimation
  push 15
  lt
  if assign_next
  load t
  push 252
  push 1
  push 0
  push 0
  builtin SpriteAction
  push )" +
         number(PlaceUnit) + R"(
  div
  push 15
  and
  if assign_free
  jump assign_next
assign_free:
  load t
  builtin GetSpriteX
  store qx
  end 0
  load t
  builtin GetSpriteY
  store qy
  end 0
  push 0
  store j
  end 0
assign_slot:
  preinc j
  end 0
  load j
  push 9
  lt
  if assign_next
  load taken
  push 1
  load j
  shl
  and
  if assign_open
  jump assign_slot
assign_open:
  load j
  store k
  end 0
  call beside_place
  end 0
  load usable
  if assign_slot
  load px
  load qx
  sub
  load px
  load qx
  sub
  mul
  load py
  load qy
  sub
  load py
  load qy
  sub
  mul
  add
  store d
  end 0
  load d
  load bestD
  lt
  if assign_slot
  load j
  store best
  end 0
  load d
  store bestD
  end 0
  load t
  store bestS
  end 0
  jump assign_slot
assign_next:
  builtin NextArmySprite
  store t
  end 0
  jump assign_scan
assign_pick:
  load best
  if assign_done
  load taken
  push 1
  load best
  shl
  or
  store taken
  end 0
  load bestS
  push 251
  push 1
  load best
  push )" +
         number(PlaceUnit) + R"(
  mul
  load bestS
  push 252
  push 1
  push 0
  push 0
  builtin SpriteAction
  push )" +
         number(PlaceUnit) + R"(
  mod
  add
  push 0
  builtin SpriteAction
  end 0
  jump assign_round
assign_done:
)";
}

// The point of place ppK beside the hero, as beside_place finds it, into (ppX, ppY): none of its checks.
std::string placePointFunction() {
  using code::let;
  // The place's side of the hero on an axis (-1, 0 or 1).
  const auto side = [](const std::string &trig) {
    const std::string t = trig + "((ppK - 1) * 32)";
    return "((" + t + " > 100) - (" + t + " < -100))";
  };
  return "function place_point\n" + let("ppX", "heroX + " + side("Cos1024") + " * " + number(BesideX)) +
         let("ppY", "heroY + " + side("Sin1024") + " * " + number(BesideY)) + "  return\n";
}

// Between the looks, an enemy going in to a corner place beside a standing hero is set onto the place once it is as
// near as its step this tact and some, and stands there: with long frames a walker turning to a point that near
// circles round it, a few units off, and the looks, every half second, never find it there. It is set there only
// when no other enemy's box is on the place, and the place is inside the field, clear of houses and trees.
std::string cornerArrivalFunction() {
  using code::let;
  using code::loop;
  using code::when;
  const std::string near = "arrDx * arrDx <= arrReach * arrReach && arrDy * arrDy <= arrReach * arrReach && "
                           "(arrDx != 0 || arrDy != 0)";
  // The hero's place read in whole units may put a place at the hedge a unit further than a walker goes.
  const std::string inField = "arrPx >= " + number(int(FieldLeft)) + " && arrPx <= " + number(int(FieldRight)) +
                              " && arrPy >= " + number(int(FieldTop)) + " && arrPy <= " + number(int(FieldBottom));
  const std::string free = let("roomX", "arrPx") + let("roomY", "arrPy") + let("roomSelf", "s") + code::call("enemy_room");
  return "function corner_arrival\n" + let("arrV", "SpriteAction(s, 252, 1, 0, 0) / " + number(PlaceUnit)) +
         let("arrK", "arrV & 15") +
         when("arrStill && (arrV & 16) != 0 && arrK > 0 && arrK % 2 == 0",
              let("ppK", "arrK") + code::call("place_point") + let("arrPx", "ppX") + let("arrPy", "ppY") +
                  let("arrDx", "GetSpriteX(s) - arrPx") + let("arrDy", "GetSpriteY(s) - arrPy") +
                  when(near, free + when("roomFree && " + inField + " && !CanPlace(" + number(ids::Hero) + ", arrPx, arrPy, 0)", "  load s\n  push 203\n  load arrPx\n  load arrPy\n  push 0\n"
                                                    "  builtin SpriteAction\n  end 0\n" +
                                                        spriteCommand("s", 36, 0, 0) +
                                                        spriteAction("s", 39, "push 1", "push 0", "push 0")))) +
         "  return\n";
}

// Once a tact, before the enemies: whether the hero stood since the last tact, and how far an enemy walks in this
// one (and the whole unit the script reads and the arrival's own reach besides), a 100 ms frame's at most.
std::string cornerArrivalTact() {
  using code::let;
  using code::when;
  constexpr int MostReach = Arrived + 1 + int(ids::EnemySpeed) / 10 + 1;
  return let("arrStill", "heroX == arrHx && heroY == arrHy") + let("arrHx", "heroX") + let("arrHy", "heroY") +
         let("arrReach", number(Arrived + 1) + " + (now - arrLast) * " + number(int(ids::EnemySpeed)) + " / 1000") +
         when("arrReach > " + number(MostReach), let("arrReach", number(MostReach))) + let("arrLast", "now");
}

// Places change hands where the enemy holding one cannot come: an enemy with no place that is nearer to a held
// place, by a place's width, than the enemy holding it (not yet on its way in) takes it over, and the holder is
// left with none (at the hedge the enemies waiting for a place may stand on the holder's way); and an enemy that
// stands on another's place, the holder not there, takes it, the holder taking the one it held, if any (it stands
// on the holder's way in, and its own way out passes the holder).
constexpr int MostEnemies = 16;
// An enemy this near a place on both axes stands on it (on one place at most).
constexpr int OnPlace = 8;
// An enemy that moved less than this since the last look is held where it is (walking, it moves 27).
constexpr int StuckMove = 18;
static_assert(2 * OnPlace < BesideX && 2 * OnPlace < BesideY);
// An expression: the sprite stands on the place at (px, py), within OnPlace on both axes.
std::string onPlace(const std::string &sprite) {
  const std::string limit = number(OnPlace * OnPlace);
  return "(GetSpriteX(" + sprite + ") - px) * (GetSpriteX(" + sprite + ") - px) <= " + limit + " && (GetSpriteY(" +
         sprite + ") - py) * (GetSpriteY(" + sprite + ") - py) <= " + limit;
}

std::string handOverFunction() {
  using code::call;
  using code::let;
  using code::letAt;
  using code::loop;
  using code::when;
  const std::string unit = number(PlaceUnit);
  const std::string collect =
      let("hoN", "0") + let("hoT", "FirstArmySprite(" + number(int(ids::EnemyArmy)) + ", " + number(ids::ArmyListed) + ")") +
      loop("hoT", when("GetSpriteVid(hoT) == " + number(ids::Enemy) + " && GetSpriteAnimation(hoT) < " +
                           number(ids::Dying) + " && hoN < " + number(MostEnemies),
                       letAt("hoS", "hoN", "hoT") + let("hoN", "hoN + 1")) +
                      let("hoT", "NextArmySprite()"));
  // The octagonal length from an enemy to the place (px, py), into navLen.
  const auto length = [](const std::string &sprite) {
    return let("navLx", "GetSpriteX(" + sprite + ") - px") + let("navLy", "GetSpriteY(" + sprite + ") - py") +
           call("way_length");
  };
  const auto on = onPlace;
  // Enemy hoI takes place hoK from enemy hoJ, which takes hoI's (none when it had none).
  const std::string take =
      let("hoX", "SpriteAction(hoS[hoI], 251, 1, hoK * " + unit + " + hoW % " + unit + ", 0)") +
      let("hoX", "SpriteAction(hoS[hoJ], 251, 1, hoKw * " + unit + " + hoH % " + unit + ", 0)") + let("hoJ", "hoN");
  // hoHeld: enemy hoI is held where it stands: it moved less than StuckMove since the last look, or it is on its way
  // in (where its position at the last look is not kept).
  const std::string held = let("hoMx", "GetSpriteX(hoS[hoI]) - (hoW % " + unit + ") / 4096") +
                           let("hoMy", "GetSpriteY(hoS[hoI]) - (hoW % " + unit + ") % 4096") +
                           let("hoHeld", "((hoW / " + unit + ") & 16) != 0 || hoMx * hoMx + hoMy * hoMy < " +
                                             number(StuckMove * StuckMove));
  // Two enemies on their way, neither gone in yet, whose ways to their places cross (each nearer to the other's by
  // half a place's width together) swap them: passing each other they would press against each other.
  const std::string swapShorter =
      let("hoPx", "px") + let("hoPy", "py") + let("ppK", "hoKw") + call("place_point") + let("px", "ppX") +
      let("py", "ppY") + length("hoS[hoI]") + let("hoDi", "navLen") + length("hoS[hoJ]") +
      let("hoSwap", "hoDw + navLen + " + number(BesideX / 2) + " < hoDi + hoDh") + let("px", "hoPx") + let("py", "hoPy");
  const std::string holders =
      let("hoJ", "0") +
      loop("hoJ < hoN",
           let("hoH", "SpriteAction(hoS[hoJ], 252, 1, 0, 0)") + let("hoK", "(hoH / " + unit + ") & 15") +
               when("hoJ != hoI && hoK > 0",
                    let("k", "hoK") + call("beside_place") + length("hoS[hoI]") + let("hoDw", "navLen") +
                        length("hoS[hoJ]") + let("hoDh", "navLen") + let("hoSwap", "0") +
                        when("hoKw > 0 && ((hoW / " + unit + ") & 16) == 0 && ((hoH / " + unit + ") & 16) == 0",
                             swapShorter) +
                        when("(hoKw == 0 && ((hoH / " + unit + ") & 16) == 0 && hoDw + " + number(BesideX) +
                                 " < hoDh) || (hoHeld && " + on("hoS[hoI]") + " && !(" + on("hoS[hoJ]") + ")) || hoSwap",
                             take)) +
               let("hoJ", "hoJ + 1"));
  // An enemy held on a free place, not its own, takes it and stands there (its own, if any, is free then): it is
  // pressed there against the hero or the enemies beside, on its way round to its own, or off its way in. One
  // walking past on its way goes on to its own (its position at the last look is kept above while it is on its
  // way). The place is its own while it stands on it even when no way in reaches it from outside (an enemy shut in
  // between a hero, the other hero and the hedge); such a place, which no other enemy is given, it takes whenever
  // it is on it, held or not.
  const std::string bx = number(BesideX), by = number(BesideY), onLimit = number(OnPlace * OnPlace);
  const std::string onFree =
      let("hoW", "SpriteAction(hoS[hoI], 252, 1, 0, 0)") + let("hoKw", "(hoW / " + unit + ") & 15") +
      let("hoDx", "GetSpriteX(hoS[hoI]) - heroX") + let("hoDy", "GetSpriteY(hoS[hoI]) - heroY") +
      let("hoUx", "(2 * hoDx > " + bx + ") - (2 * hoDx < -" + bx + ")") +
      let("hoUy", "(2 * hoDy > " + by + ") - (2 * hoDy < -" + by + ")") +
      let("hoDx", "hoDx - hoUx * " + bx) + let("hoDy", "hoDy - hoUy * " + by) +
      held +
      when("(hoUx != 0 || hoUy != 0) && hoDx * hoDx <= " + onLimit + " && hoDy * hoDy <= " + onLimit,
           let("k", "(hoUy == 0) * (3 - 2 * hoUx) + (hoUy == 1) * (3 - hoUx) + (hoUy == -1) * (7 + hoUx)") +
               when("k != hoKw && (taken & (1 << k)) == 0",
                    call("beside_place") +
                        when("hoHeld || !usable",
                             let("hoX", "SpriteAction(hoS[hoI], 251, 1, (16 + k) * " + unit + " + hoW % " + unit + ", 0)") +
                                 let("taken", "(taken - (taken & (1 << hoKw))) | (1 << k)"))));
  return "function hand_over\n" + collect + let("hoI", "0") +
         loop("hoI < hoN", let("hoW", "SpriteAction(hoS[hoI], 252, 1, 0, 0)") + let("hoKw", "(hoW / " + unit + ") & 15") +
                               held + holders + onFree + let("hoI", "hoI + 1")) +
         "  return\n";
}

// Before the enemies are sent: the places they hold (a bit each in `taken`), each one's kept while it is still
// there to stand on (the hero moves), or its enemy, gone in, stands on it, and not held by an enemy looked at
// before; a dying enemy's is free.
std::string keepPlacesFunction() {
  using namespace ids;
  return "function keep_places\n  push 0\n  store taken\n  end 0\n  push " + number(int(EnemyArmy)) + "\n  push " +
         number(ArmyListed) +
         "\n  builtin FirstArmySprite\n  store t\n  end 0\nkeep_scan:\n  load t\n"
         "  if keep_done\n  load t\n  builtin GetSpriteVid\n  push " +
         number(Enemy) +
         "\n  eq\n  if keep_next\n  load t\n  builtin GetSpriteAnimation\n  push 15\n  lt\n  if keep_next\n"
         "  load t\n  push 252\n  push 1\n  push 0\n  push 0\n  builtin SpriteAction\n  store v\n  end 0\n"
         "  load v\n  push " +
         number(PlaceUnit) +
         "\n  div\n  push 15\n  and\n  store k\n  end 0\n  load k\n  if keep_next\n  load taken\n  push 1\n"
         "  load k\n  shl\n  and\n  if keep_open\n  jump keep_lost\nkeep_open:\n"
         "  call beside_place\n  end 0\n" +
         code::let("usable", "usable || (((v / " + number(PlaceUnit) + ") & 16) != 0 && " + onPlace("t") + ")") +
         "  load usable\n  if keep_lost\n  load taken\n  push 1\n  load k\n  shl\n  or\n"
         "  store taken\n  end 0\n  jump keep_next\nkeep_lost:\n  load t\n  push 251\n  push 1\n  load v\n  push " +
         number(PlaceUnit) +
         "\n  mod\n  push 0\n  builtin SpriteAction\n  end 0\nkeep_next:\n  builtin NextArmySprite\n  store t\n"
         "  end 0\n  jump keep_scan\nkeep_done:\n  call hand_over\n  end 0\n" +
         assignPlaces() + "  return\n";
}

// An enemy (ex, ey) going in to the place (px, py) at the hero's side (ux, uy) is against the hero there: in line
// with the place and between it and the hero, as far in as it is sent.
std::string pressedAtPlace() {
  const std::string a = number(Arrived), a2 = number(Arrived * Arrived), in = number(-PressIn);
  return "(ux != 0 && (ey - py) * (ey - py) <= " + a2 + " && (ex - px) * ux >= " + in + " && (ex - px) * ux <= " + a +
         ") || (uy != 0 && (ex - px) * (ex - px) <= " + a2 + " && (ey - py) * uy >= " + in + " && (ey - py) * uy <= " +
         a + ")";
}

// Where each living enemy (in s) is sent at a look: to its place beside the hero, taking the nearest free one when
// it holds none; without one, at the hero until it is near, and there it waits. Ways round and the way aside
// are as before, towards that goal.
// The enemy's place beside the hero (k) and whether it is on its way in, kept above the position the code pushes
// (x * 4096 + y) in its script value 1.
std::string keepLook(const std::string &positionCode, int statement) {
  return "  load s\n  push 251\n  push 1\n  load inward\n  push 16\n  mul\n  load k\n  add\n  push " +
         number(PlaceUnit) + "\n  mul\n" + positionCode + "  add\n  push 0\n  builtin SpriteAction\n  end " +
         number(statement) + "\n";
}

// The same above its position at the last look.
std::string keepPlace() { return keepLook("  load last\n", 0); }

// The position it stands at now.
constexpr const char *PositionNow = "  load ex\n  push 4096\n  mul\n  load ey\n  add\n";

std::string enemyGoalCode() {
  using namespace ids;
  return R"(  load s
  builtin GetSpriteX
  store ex
  end 53
  load s
  builtin GetSpriteY
  store ey
  end 54
  load heroX
  load ex
  sub
  store ox
  end 57
  load heroY
  load ey
  sub
  store oy
  end 58
  load s
  push 172
  push 0
  push 0
  push 0
  builtin SpriteAction
  store way
  end 50
; Its place beside the hero (script value 1 over its place at the last look: x * 4096 + y).
  load s
  push 252
  push 1
  push 0
  push 0
  builtin SpriteAction
  store last
  end 55
  load last
  push )" +
         number(PlaceUnit) + R"(
  div
  store place
  end 0
  load last
  push )" +
         number(PlaceUnit) + R"(
  mod
  store last
  end 0
  load place
  push 15
  and
  store k
  end 0
  load place
  push 16
  div
  store inward
  end 0
  load inward
  store wasIn
  end 0
  push 33
  store moveCommand
  end 0
  push 1
  store finding
  end 0
  load k
  if no_place
)" +
         R"(have_place:
  call beside_place
  end 0
  load inward
  if approach
; On its way in it walks at the hero, whose place stops it there; once well off its place (the hero walked) it
; comes round to it again.
)" + apart("ex", "px", 2 * BesideX, "ey", "py", 2 * BesideY) +
         R"(  if go_in
  push 0
  store inward
  end 0
)" + keepPlace() +
         R"(approach:
  call approach_place
  end 0
; On its way in, it goes in now; otherwise once at the point its way in starts from (not at a point on its way
; round the places).
  load gx
  load px
  eq
  load gy
  load py
  eq
  land
  lnot
  if go_in_now
)" + apart("ax", "ex", Arrived, "ay", "ey", Arrived) +
         R"(  if go_in_now
  jump goal_set
go_in_now:
  push 1
  store inward
  end 0
)" + keepPlace() +
         R"(go_in:
  load ux
  load uy
  mul
  if go_at_hero
; A corner place: at the hero it would slide along the hero's side into the next place. It goes to the place
; and stands there.
  load px
  store gx
  end 0
  load py
  store gy
  end 0
)" + apart("gx", "ex", Arrived, "gy", "ey", Arrived) +
         R"(  if stand
  jump goal_set
; A place on the hero's side: straight in, to a point a little inside the hero, whose place stops it there (next
; to the hero a way round would lead it off, and a wall's corner would turn it aside from a point at its side). It
; is sent there to stop at it (command 44: blocked that near to its goal, it neither turns aside nor goes round),
; without its path finding. Once pressed against the hero there (in line with the place, between it and the hero),
; it stands: pressing on, a step a little off the line slides it to and fro along the hero's side.
go_at_hero:
)" + code::when(pressedAtPlace(), "  jump stand\n") + R"(  load px
  load ux
  push )" +
         number(PressIn) + R"(
  mul
  sub
  store gx
  end 0
  load py
  load uy
  push )" +
         number(PressIn) + R"(
  mul
  sub
  store gy
  end 0
  push 44
  store moveCommand
  end 0
  push 0
  store finding
  end 0
  jump goal_set
;  No place is free: it waits on the ring about the hero outside every place's way in (where the ways' walkers'
; boxes end), straight out from the hero through where it stands, until a place comes free; it walks there from
; further out or from among the places, and once there stands off any way round.
no_place:
  load ox
  store nax
  end 0
  load ox
  push 0
  lt
  if wait_x_size
  load ox
  neg
  store nax
  end 0
wait_x_size:
  load oy
  store nay
  end 0
  load oy
  push 0
  lt
  if wait_y_size
  load oy
  neg
  store nay
  end 0
wait_y_size:
  load nax
  push )" + number(WaitY) + R"(
  mul
  store ns
  end 0
  load nay
  push )" + number(WaitX) + R"(
  mul
  load ns
  gt
  if wait_scaled
  load nay
  push )" + number(WaitX) + R"(
  mul
  store ns
  end 0
wait_scaled:
  load ns
  if stand
  load heroX
  load ox
  push )" + number(WaitX * WaitY) + R"(
  mul
  load ns
  div
  sub
  store gx
  end 0
  load heroY
  load oy
  push )" + number(WaitX * WaitY) + R"(
  mul
  load ns
  div
  sub
  store gy
  end 0
)" + clampVariable("gx", int(FieldLeft) + Lane + 1, int(FieldRight) - Lane - 1, 0) +
         clampVariable("gy", int(FieldTop) + Lane + 1, int(FieldBottom) - Lane - 1, 0) +
         apart("gx", "ex", WaitThere, "gy", "ey", WaitThere) + R"(  if stand
goal_set:
; On its way (not in to its place, whose way in is clear), the shortest way round what stands between.
  load inward
  if plan_on
  jump plan_done
plan_on:
  call way_blocker
  end 0
  call way_plan
  end 0
plan_done:
; Next to the hero it keeps being sent to its goal, off any way round: a way round would lead it away, round the
; hero or another enemy beside it.
  load ox
  load ox
  mul
  push )" +
         number(NextToX) + "\n  push " + number(NextToX) + R"(
  mul
  gt
  load oy
  load oy
  mul
  push )" +
         number(NextToY) + "\n  push " + number(NextToY) + R"(
  mul
  gt
  lor
  if next_to_hero
  jump away_from_hero
next_to_hero:
; Where it stands now, for the hand-over's look at whether it is held there.
)" + keepLook(PositionNow, 0) + R"(  load way
  push 0
  lt
  if end_way
  jump send_enemy
away_from_hero:
; One on its way round a house or a tree keeps to it for a while: a new goal would start the way again
; (command 172 answers how long it has been on it, -1 when it is on no such way). A way round that
; lasts longer has lost its obstacle: beside another enemy tracing the same way it finds an edge at
; every step, and the two walk off side by side, away from a goal that never moves. Its way is ended
; (command 36; a new goal alone does not end it) and it is sent to its goal again, or aside when it made no
; headway since its way began (it pressed against a house's corner).
  load way
  push )" +
         number(LongestWayRound) + R"(
  lt
  if way_lost
  load way
  push 0
  lt
  if next_sprite
off_way:
; Across its way to its goal from here on.
  load gx
  load ex
  sub
  store ox
  end 0
  load gy
  load ey
  sub
  store oy
  end 0
; One sent aside is left to walk there for a while (script value 0: until when).
  load s
  push 252
  push 0
  push 0
  push 0
  builtin SpriteAction
  store held
  end 52
  load now
  load held
  ge
  if next_sprite
; Its place now, kept for the next look.
)" + keepLook(PositionNow, 56) +
         R"(; Without headway on no way round it presses against a house or a tree whose face its step slides along, to
; and fro by a fraction of a unit: it is never stopped, so its way round never begins. Sent aside, across its
; way to its goal (either way), it comes past the corner and then goes round.
  load last
  push 4096
  div
  load ex
  sub
  store tx
  end 59
  load last
  push 4096
  mod
  load ey
  sub
  store ty
  end 60
  load tx
  load tx
  mul
  load ty
  load ty
  mul
  add
  push )" +
         number(Headway * Headway) + R"(
  lt
  if send_enemy
; One with no place, stopped by the enemies that wait before it (or a house or a tree) near where they wait, waits
; there too.
  load k
  if waits_near
  jump has_place_held
waits_near:
  load ox
  load ox
  mul
  push )" + number(4 * WaitX * WaitX) + R"(
  gt
  load oy
  load oy
  mul
  push )" + number(4 * WaitY * WaitY) + R"(
  gt
  lor
  if stand
has_place_held:
; On its way in it is stopped short of its place, off the way in (an enemy stood in the way): it comes round to
; it again.
  load inward
  if aside
  call lane_check
  end 0
  load inLane
  if back_out
  jump send_enemy
back_out:
  load wasIn
  if turned_in
  push 0
  store inward
  end 0
)" + keepLook(PositionNow, 0) +
         R"(  jump next_sprite
; Turned in at this look, it made no headway on its way before: it presses against a house, a tree or an
; enemy standing between it and its place. Coming round again would turn it in again from there; it is sent
; aside.
turned_in:
  push 0
  store inward
  end 0
)" + keepLook(PositionNow, 0) +
         R"(aside:
; Aside towards its goal's side of its way, or towards the middle of the field when the goal stands in line
; with it.
  load ex
  store tx
  end 62
  load ey
  store ty
  end 63
  load ox
  load ox
  mul
  load oy
  load oy
  mul
  ge
  if aside_x
  load ey
  push )" +
         number(int(LevelHeight) / 2) + R"(
  gt
  push )" +
         number(2 * Aside) + R"(
  mul
  push )" +
         number(Aside) + R"(
  sub
  store sign
  end 78
  load oy
  push )" +
         number(InLine) + R"(
  neg
  lt
  load oy
  push )" +
         number(InLine) + R"(
  gt
  lor
  if aside_y
  load oy
  push 0
  gt
  push )" +
         number(2 * Aside) + R"(
  mul
  push )" +
         number(Aside) + R"(
  sub
  store sign
  end 64
aside_y:
  load ey
  load sign
  add
  store ty
  end 65
  jump aside_go
aside_x:
  load ex
  push )" +
         number(int(LevelWidth) / 2) + R"(
  gt
  push )" +
         number(2 * Aside) + R"(
  mul
  push )" +
         number(Aside) + R"(
  sub
  store sign
  end 79
  load ox
  push )" +
         number(InLine) + R"(
  neg
  lt
  load ox
  push )" +
         number(InLine) + R"(
  gt
  lor
  if aside_x_either
  load ox
  push 0
  gt
  push )" +
         number(2 * Aside) + R"(
  mul
  push )" +
         number(Aside) + R"(
  sub
  store sign
  end 66
aside_x_either:
  load ex
  load sign
  add
  store tx
  end 67
aside_go:
; The other way when a house, a tree or another enemy stands there. Looked at where it is sent, clear of its own
; box: half way there that box alone would always send it the other way.
  push )" +
         number(Enemy) + R"(
  load tx
  load ty
  push 0
  builtin CanPlace
  if aside_room
  load ex
  load ex
  add
  load tx
  sub
  store tx
  end 81
  load ey
  load ey
  add
  load ty
  sub
  store ty
  end 82
aside_room:
)" + clampVariable("tx", int(FieldLeft) + SpawnMargin, int(FieldRight) - SpawnMargin, 74) +
         clampVariable("ty", int(FieldTop) + SpawnMargin, int(FieldBottom) - SpawnMargin, 76) + R"(  load s
  push 33
  load tx
  load ty
  push 0
  builtin SpriteAction
  end 70
  load s
  push 251
  push 0
  load now
  push )" +
         number(AsideMs) + R"(
  add
  push 0
  builtin SpriteAction
  end 71
)" + logInfo("  push \"Demo: enemy sent aside\"\n") +
         R"(  jump next_sprite
way_lost:
)" + spriteCommand("s", 36, 0, 51) +
         R"(  jump off_way
end_way:
)" + spriteCommand("s", 36, 0, 80) +
         R"(send_enemy:
  load s
  push 119
  load finding
  push 0
  push 0
  builtin SpriteAction
  end 0
  load s
  load moveCommand
  load gx
  load gy
  push 0
  builtin SpriteAction
  end 21
  jump next_sprite
stand:
)" + spriteCommand("s", 36, 0, 0) +
         spriteAction("s", 39, "push 1", "push 0", "push 0") + R"(  jump next_sprite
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
var won int 0
var paused int 0
var retargetAt int 0
var retarget int 0
var way int 0
var held int 0
var last int 0
var ex int 0
var ey int 0
var ox int 0
var oy int 0
var tx int 0
var ty int 0
var sign int 0
var s int 0
var t int 0
var v int 0
var k int 0
var j int 0
var taken int 0
var best int 0
var bestD int 0
var d int 0
var px int 0
var py int 0
var gx int 0
var gy int 0
var usable int 0
var inLane int 0
var cross int 0
var along int 0
var qx int 0
var qy int 0
var bestS int 0
var moveCommand int 33
var finding int 1
var place int 0
var inward int 0
var wasIn int 0
var ux int 0
var vx int 0
var vy int 0
var ax int 0
var ay int 0
var wayClear int 0
var nax int 0
var nay int 0
var ns int 0
var wi int 0
var oclear int 0
var oi int 0
var cx int 0
var cy int 0
var wx int 0
var wy int 0
var wt int 3
var wayRoom int 0
)" + wayPlanVariables(PlacesHalfX, PlacesHalfY, "hoS", "hoN") + offHeroesVariables() + R"(var offStepping int 1
)" + code::declarations(cornerArrivalFunction() + cornerArrivalTact(), "arr") +
      code::declarations(placePointFunction(), "pp") +
      code::declarations(handOverFunction(), "ho", {{"hoS", MostEnemies}}) + R"(
var bx int 0
var by int 0
var uy int 0
var trig int 0
var i int 0
var tries int 0
var a int 0
var sx int 0
var sy int 0
var dropX int 0
var dropY int 0
var dropStep int 0
var probeX int 0
var probeY int 0
var hudText text "Get ready"
var questLine text ""
var shopLine text ""
var shopShown int 0
var shopAt int 0
var coins int 0
var worth int 0
var price int 0
var index int 0
var questStep int 0
var questActive int 0
var resumeStatus int 0
var showing int 0
var lineAt int 0
var dropped int 0
var pickup int 0
var bought int 0
var dx int 0
var dy int 0
var dialog1 int 0
var dialog2 int 0
var dialog3 int 0
var dialog4 int 0

)" + std::string("function ") +
      RecordsFunction + "\n" + levelRecords() + "  push 0\n  return\n" + dropSpotFunction() + besidePlaceFunction() +
      clearToFunction() + approachFunction() + wayPlanFunctions(PlacesHalfX, PlacesHalfY, "hoS", "hoN") + placePointFunction() + handOverFunction() + keepPlacesFunction() + enemyRoomFunction() + cornerArrivalFunction() + offHeroesFunction() + R"(function main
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
      "; The enemies stop at the hero's place: they stand beside it, never on it (the hero's own image still\n"
      "; passes them).\n" +
      spriteCommand("s", 142, HeroClass | HeroPlaceClass, 94) +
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
      bindKey(ShopAction, ShopKey) + playTune(LevelTune) + "  call " + std::string(RecordsFunction) +
      "\n  pop\n  end 0\n" + levelSetup() +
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
; A pause is silent: the tune and the effects are turned down until the game resumes.
)" + soundCommand(0, number(MusicChannel), "0") +
      soundCommand(4, "0") + logInfo("  push \"Demo: paused\"\n") +
      R"(  jump pause_read
resumed:
)" + soundCommand(0, number(MusicChannel), number(MusicVolume)) +
      soundCommand(4, "100") + logInfo("  push \"Demo: resumed\"\n") +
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
)" + levelPlay() +
      R"(; The hero's first moves.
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
  call keep_places
  end 0
  call way_other_hero
  end 0
  load now
  push 500
  add
  store retargetAt
  end 17
retarget_done:
)" + cornerArrivalTact() + R"(  push 0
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
  if between_looks
  jump look_at_enemy
between_looks:
  call corner_arrival
  end 0
  jump next_sprite
look_at_enemy:
)" + enemyGoalCode() +
      R"(not_enemy:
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
  load offStepping
  if stepped_off
  call off_heroes
  end 0
stepped_off:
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
      setting("demo.enemy.killed", "  load killed\n") + addCoins("  load worth\n") + R"(  jump kills
kills_done:
; Once every wave is down the line says so; play goes on under it. Before the first wave it says that it is
; coming.
  load won
  if not_won
  push "Victory   coins: "
  load coins
  builtin IntToString
  add
  store hudText
  end 0
  jump hud_built
not_won:
  load wave
  if first_wave_coming
)" + waveLineCode() +
      R"(  store hudText
  end 35
  jump hud_built
first_wave_coming:
  push ")" +
      std::string(FirstWaveComing) +
      R"(   coins: "
  load coins
  builtin IntToString
  add
  store hudText
  end 0
hud_built:
; Waves: the next one a moment after the field is clear, the closing text after the last.
  load closing
  if open
  return
open:
  load alive
  if field_clear
  return
field_clear:
)" + dropCarbine() +
      R"(  load wave
  push )" +
      number(WaveCount) +
      R"(
  lt
  if all_destroyed
; The first wave waits until the quest's lines have come to the last one (the step's own when step 1
; begins): the player learns what to do before the enemies walk in.
  load wave
  lnot
  if briefed
  push 1
)" + questCommand(105, "push 0") +
      R"(  lt
  if briefed
  return
briefed:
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
; Once round the ring, round one twice as wide.
place:
  load heroX
  load a
  builtin Cos1024
  push 360
  mul
  load tries
  push )" +
      number(RingSteps) + R"(
  div
  push 1
  add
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
  load tries
  push )" +
      number(RingSteps) + R"(
  div
  push 1
  add
  mul
  push 1024
  div
  add
  store sy
  end 41
; A hero near the edge would put part of the ring outside the field, where nobody can reach.
)" + clampVariable("sx", int(FieldLeft) + SpawnMargin, int(FieldRight) - SpawnMargin, 42) +
      clampVariable("sy", int(FieldTop) + SpawnMargin, int(FieldBottom) - SpawnMargin, 44) +
      R"(; The hero may stand there (in a corner of the field the ring is pushed onto it), or a house or a tree: an
; enemy made inside one could never leave. Further round the ring then.
  load sx
  load heroX
  sub
  store ox
  end 37
  load sy
  load heroY
  sub
  store oy
  end 38
  load ox
  load ox
  mul
  push )" +
      number(SpawnClear * SpawnClear) + R"(
  gt
  load oy
  load oy
  mul
  push )" +
      number(SpawnClear * SpawnClear) + R"(
  gt
  lor
  if place_taken
  push )" +
      number(Enemy) + R"(
  load sx
  load sy
  push 0
  builtin CanPlace
  if place_free
place_taken:
  preinc tries
  end 46
  load tries
  push )" +
      number(SpawnTries) + R"(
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
; The heads-up menu stays: the quest and the shop answer in their lines as before.
  push 1
  store won
  end 36
)" + logInfo("  push \"Demo: all waves destroyed\"\n") +
      setting("demo.closing", "  push 1\n") + R"(  return
function showWait
  return
)" + questEvents();
  return s;
}

} // namespace

std::string waveLineCode() {
  return "  push \"Wave \"\n  load wave\n  builtin IntToString\n  add\n  push \" of " + number(ids::WaveCount) +
         "   enemies left: \"\n  add\n  load alive\n  builtin IntToString\n  add\n  push \"   coins: \"\n  add\n"
         "  load coins\n  builtin IntToString\n  add\n";
}

scriptasm::Bytes menuScript(std::string &error) { return scriptasm::assembleText(menuScriptText(), error); }

scriptasm::Bytes levelScript(std::string &error) { return scriptasm::assembleText(levelScriptText(), error); }

std::string levelScriptSource() { return levelScriptText(); }

} // namespace democontent
