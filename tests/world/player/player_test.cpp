// The players: the hero they hold, the local player's control step and its message lines.
#include <gtest/gtest.h>

#include <vector>

#include "world/sprite/auto_aim.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/settings_support.h"
#include "input/action_states.h"
#include "input/game_input.h"
#include "world/man/man.h"
#include "world/player/player.h"
#include "world/sprite/sprite_list.h"
#include "vid/unit_rpg_parameters.h"
#include "support/log_capture.h"
#include "world/map/world_doubles.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {
namespace {

// The game input as a test sets it: an aim point, a movement direction and stick, active actions.
class ScriptedInput : public PLAYER_ARCADE::Controls {
public:
  input::ActionStates &actions() override { return states; }
  // The point is written only when there is an aim, while the pointer flag is set either way, so a
  // caller must look at the result before it uses the point.
  bool aimTarget(const SPRITE &, VECTOR2 *point, bool *pointerAim) override {
    *pointerAim = aimFromPointer;
    if (aiming)
      *point = aim;
    return aiming;
  }
  // Leaves the caller's direction untouched while not moving.
  bool moveDirection(ANGLE *direction) override {
    if (moving)
      *direction = moveDirection_;
    return moving;
  }
  // The vector (0.6, -0.8) has length 1, so the field is the deflection itself: 0.5 gives (0.3,
  // -0.4), of length 0.5. Y grows downwards, hence the minus for up.
  VECTOR2 stickVector() override { return VECTOR2{0.6f * stick, -0.8f * stick}; }
  VECTOR2 pointerWorld() override { return pointer; }
  bool isHybridAimTriggerPulled() override { return false; }
  void updateArcadeAimOrigin() override {}

  input::ActionStates states;
  bool aiming = false;
  bool aimFromPointer = false;
  VECTOR2 aim;
  bool moving = false;
  ANGLE moveDirection_;
  // The stick's deflection; it points up and to the right.
  float stick = 0.0f;
  VECTOR2 pointer;
};

// A hero that records the commands, speed factors and move set-ups it is given and takes no real steps.
class RecordingMan : public MAN {
public:
  RecordingMan(VID *image, const VECTOR &at) : MAN(image, at, ANGLE(), nullptr) {}
  // The command is not passed on to the base class, so an order to walk or shoot leaves the hero's
  // position and move mode as they were.
  int Action(int cmd, int p1, int p2, int p3) override {
    commands.push_back({cmd, p1, p2, p3});
    return 0;
  }
  void SetMultiplier(float value) override { factors.push_back(value); }
  // Answers true as a successful step would, without moving, so the control step goes on as usual
  // and the count tells how often it asked.
  bool StartMove() override {
    ++steps;
    return true;
  }
  // Records the slot; the refill slot loads a full weapon.
  bool selectWeaponSlot(int index) override {
    slotsTried.push_back(index);
    if (index != refillSlot)
      return false;
    // Ammunition is kept in sixty-fourths of a round, so this is 30 rounds.
    UNIT::ammunition = 30 * 64;
    return true;
  }
  std::vector<ACT> commands;
  std::vector<float> factors;
  int steps = 0;
  std::vector<int> slotsTried;
  // No slot has the number -1, so by default every selection fails.
  int refillSlot = -1;
};

class PlayerControl : public CollectorTest {
protected:
  PlayerControl() {
    // The latch is static and outlives a player, so a turn left open by one test would leak into
    // the next.
    PLAYER_ARCADE::turningLatch = false;
    heroVid = vid(7, {.spriteClass = image_class::Man});
    gunVid = vid(8);
    heroVid->linkVid = gunVid;
    // With so high a rate a turn finishes within a single tact, and tests can compare directions
    // right after it.
    heroVid->turnRate = 999999.0f;
    gunVid->turnRate = 999999.0f;
    // The hero is made with new rather than by the fixture's sprite helper, and its image's count
    // for army 0 is raised by hand.
    ++heroVid->armyCount[0];
    hero = new RecordingMan(heroVid, VECTOR{400.0f, 300.0f, 0.0f});
    gun = sprite(gunVid, 400.0f, 300.0f);
    // Man and gun must point at each other: the control step reaches the gun through the link, and
    // the uplink leads back to its holder.
    hero->link = gun;
    gun->uplink = hero;
    map.players[0] = player = new PLAYER_ARCADE(3, 10.0f, 20.0f);
    // Read before the player takes the hero, so that exactly one more shows the player's own
    // reference.
    ownRefs = hero->noRef;
    player->setHero(hero);
    // The two clocks start 20 ms apart, the same step that each later tact makes.
    MAP::gameClock = 1000;
    MAP::previousGameClock = 980;
  }
  ~PlayerControl() override {
    // The player goes first and its slot is cleared, so that the rest of the teardown finds no
    // pointer to a deleted player.
    delete player;
    map.players[0] = nullptr;
  }
  // Moves the clock one tact on and runs the control step.
  void tact() {
    // The previous time is set before the clock moves, so the control step sees a difference of 20
    // ms even if a test has pushed the clock forward in between.
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += 20;
    player->control(input);
  }
  // Gives copies in the order of arrival, so the result stays valid after a test clears the hero's
  // list.
  std::vector<ACT> commandsOf(int cmd) const {
    std::vector<ACT> found;
    for (const ACT &a : hero->commands)
      if (a.cmd == cmd)
        found.push_back(a);
    return found;
  }

  ScriptedInput input;
  VID *heroVid = nullptr;
  VID *gunVid = nullptr;
  RecordingMan *hero = nullptr;
  SPRITE *gun = nullptr;
  PLAYER_ARCADE *player = nullptr;
  // The references the hero holds without the player.
  int ownRefs = 0;
};

TEST_F(PlayerControl, HeroIsHeldWithOneReferenceUntilForgottenOrReset) {
  EXPECT_EQ(hero->noRef, ownRefs + 1) << "the player's own reference";
  EXPECT_NE(hero->flags & SPRITE::F_NET_SYNC, 0u) << "the hero is replicated";
  player->forgetSprite(gun);
  EXPECT_EQ(player->hero, hero) << "another sprite leaves the hero alone";
  player->forgetSprite(hero);
  EXPECT_EQ(player->hero, nullptr);
  EXPECT_EQ(hero->noRef, ownRefs);
  player->setHero(hero);
  // The second call with the same hero must neither add a reference nor drop the one held; the
  // count stays at one above the hero's own.
  player->setHero(hero);
  EXPECT_EQ(hero->noRef, ownRefs + 1) << "giving the same hero again keeps one reference";
  player->setControlEnabled(0);
  player->reset();
  EXPECT_EQ(player->hero, nullptr);
  EXPECT_EQ(hero->noRef, ownRefs);
  // Reset also brings control back to its initial value 2, although it had been set to 0 just
  // before.
  EXPECT_EQ(player->getControlEnabled(), 2);
}

TEST_F(PlayerControl, TheTactReadsTheMapsGameInput) {
  player->Tact(map.gameInput());
  EXPECT_TRUE(hero->commands.empty()) << "no input, no command";
  EXPECT_FALSE(map.gameInput().actionStates().isActive(13));
  // The probe is made by the first tact even when there is no input at all.
  EXPECT_NE(player->aimProbe, nullptr);
}

TEST_F(PlayerControl, ADeletedHeroLeavesThePlayer) {
  // The hero's destruction has to clear the player's pointer, or the tact that follows would run
  // on freed memory. That tact also shows that a player without a hero can be stepped.
  delete hero;
  EXPECT_EQ(player->hero, nullptr);
  tact();
}

TEST_F(PlayerControl, ControlDisabledRunsNothing) {
  auto *group = new Group();
  map.groups.linkAfter(group);
  SPRITE *leader = sprite(gunVid, 10.0f, 10.0f);
  SPRITE *idle = sprite(gunVid, 20.0f, 10.0f);
  SPRITE *target = sprite(gunVid, 90.0f, 10.0f);
  // The leader already has a move and a target while the other member is idle, which gives group
  // following something to copy.
  leader->SetMoveModeOwn(3, target);
  group->addMember(leader);
  group->addMember(idle);
  // A delay of 0 makes the message due in the next tact, so its absence can only come from control
  // being off.
  player->message.queue(MESSAGE_STACK{"hello", -1.0f, -1.0f, 0});
  input.moving = true;
  input.states.setState(5, true);

  // Everything needed for a reaction is in place: a leader on the move, a due message, a movement
  // direction and a right click. None of it may have an effect at 0.
  player->setControlEnabled(0);
  tact();
  EXPECT_EQ(idle->moveMode(), 0) << "no group following";
  EXPECT_EQ(player->message.texts[2], nullptr) << "no message shown";
  EXPECT_TRUE(hero->commands.empty());
  EXPECT_TRUE(hero->factors.empty());

  // At 1 the same pending work is taken up: the member copies both mode and target, and the
  // message that waited is shown.
  player->setControlEnabled(1);
  tact();
  EXPECT_EQ(idle->moveMode(), 3) << "the idle member follows the leader";
  EXPECT_EQ(idle->goal, target);
  EXPECT_NE(player->message.texts[2], nullptr);
  // Both moves are ended by hand, so neither sprite still has the target as its goal when the
  // fixture is taken down.
  idle->SetMoveModeOwn(0, nullptr);
  leader->SetMoveModeOwn(0, nullptr);
}

TEST_F(PlayerControl, RightClickIsLiftedByTheFirstRowThatReachesIt) {
  map.width = 1024.0f;
  map.height = 768.0f;
  // The grids are made after the map has its size, and the test writes into them further down.
  map.createHeightGrids();
  input.states.setState(5, true);
  input.pointer = VECTOR2{100.0f, 200.0f};
  tact();
  ASSERT_EQ(commandsOf(33).size(), 1u);
  EXPECT_EQ(commandsOf(33)[0].p1, 100);
  EXPECT_EQ(commandsOf(33)[0].p2, 200) << "flat ground lifts nothing";

  // A wall 24 high on the five rows below the clicked row: 40 units of it lie under the point.
  const int column = 100 / 8, row = 200 / 8;
  // The clicked cell is column 12, row 25, and the wall covers rows 26 to 30. The grid is stored
  // row by row, so a cell is found at row times gridColumns plus column.
  for (int r = row + 1; r <= row + 5; ++r)
    map.heightGrid[std::size_t(r * map.gridColumns + column)] = 24;
  hero->commands.clear();
  tact();
  ASSERT_EQ(commandsOf(33).size(), 1u);
  // Rows lie 8 units apart. Five and four rows down are 40 and 32 away, more than the wall's 24;
  // three rows down is 24 away and is reached, so y becomes 200 + 24 = 224. The nearer rows would
  // qualify as well, so the search has to come from the far side: starting at the first row would
  // give 208.
  EXPECT_EQ(commandsOf(33)[0].p2, 224) << "row 3 is the first whose height reaches its distance";
  EXPECT_EQ(commandsOf(33)[0].p3, 0);

  hero->commands.clear();
  test_support::useTestKeyMaterial();
  test_support::GameThreadScope gameThread;
  // The registry exists for this last part only, so the two tacts above ran before the setting was
  // written. The click state is still on, which leaves the setting as the one reason for no walk.
  core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
  registry.setInt("move.by.rclick.enabled", 0);
  tact();
  EXPECT_TRUE(commandsOf(33).empty()) << "the setting switches the right-click walk off";
}

TEST_F(PlayerControl, StickDeflectionGivesTheSpeedFactor) {
  struct Row {
    float deflection;
    float factor;
  };
  // The factor does not simply follow the stick: 0.05 is too small to slow the hero and gives full
  // speed, 0.3 is taken as it is, 0.5 is raised to 0.75, and 1.2 is held at 1.
  const Row rows[] = {{0.05f, 1.0f}, {0.3f, 0.3f}, {0.5f, 0.75f}, {1.2f, 1.0f}};
  input.moving = true;
  // A full turn has 256 steps, so 64 is a quarter turn and points right.
  input.moveDirection_ = ANGLE(64);
  for (const Row &row : rows) {
    input.stick = row.deflection;
    // Each tact adds one factor, so the list is emptied to make entry 0 belong to this row.
    hero->factors.clear();
    tact();
    ASSERT_EQ(hero->factors.size(), 1u);
    EXPECT_FLOAT_EQ(hero->factors[0], row.factor) << "deflection " << row.deflection;
  }
  EXPECT_EQ(hero->steps, 4) << "one move set-up per tact";
  EXPECT_EQ(hero->direction.value, 64) << "the hero turned to the movement direction";
  EXPECT_TRUE(input.states.isActive(13)) << "the moving state";
}

// A step refused by an obstacle leaves the hero free to walk away, and to stop when the keys are let go;
// a man fighting with its own image's weapon is not walked.
TEST_F(PlayerControl, AHeroAgainstAnObstacleStillWalksAndStops) {
  input.moving = true;
  input.moveDirection_ = ANGLE(64);
  hero->flags |= SPRITE::F_BLOCKED;
  tact();
  EXPECT_EQ(hero->steps, 1) << "walked while its last step was refused";
  EXPECT_EQ(hero->direction.value, 64);

  input.moving = false;
  // Blocked and moving at once: the refused step must not keep the control step from clearing the
  // moving flag.
  hero->flags |= SPRITE::F_BLOCKED | SPRITE::F_MOVING;
  tact();
  EXPECT_EQ(hero->flags & SPRITE::F_MOVING, 0u) << "stopped when the keys were let go";

  // The direction asked for below is 128, so a hero still at 64 with one step shows that neither
  // the turn nor the walk took place.
  hero->nativeWeapon = true;
  input.moving = true;
  input.moveDirection_ = ANGLE(128);
  tact();
  EXPECT_EQ(hero->steps, 1) << "no walk with the native weapon";
  EXPECT_EQ(hero->direction.value, 64);
}

// The gap is measured the short way round: an aim of 200 is 56 steps to the other side and turns
// the body, 201 is 55 and does not.
TEST_F(PlayerControl, StandingBodyTurnsOnlyBeyondFiftyFiveSteps) {
  struct Row {
    int aim;
    bool turns;
  };
  for (const Row &row : {Row{55, false}, Row{56, true}, Row{256 - 56, true}, Row{256 - 55, false}}) {
    PLAYER_ARCADE::turningLatch = false;
    // Body and gun both start again at 0, since the row before may have turned them and the gap is
    // counted from there.
    hero->SetDirection(ANGLE(0), false);
    gun->SetDirection(ANGLE(0), false);
    // The scripted input offers no aim, so the control step works with the direction set here.
    player->aimDirection = ANGLE(static_cast<unsigned char>(row.aim));
    tact();
    EXPECT_EQ(hero->direction.value != 0, row.turns) << "aim " << row.aim;
    if (row.turns) {
      EXPECT_EQ(hero->direction.value, row.aim);
      EXPECT_FALSE(PLAYER_ARCADE::turningLatch) << "the turn completed";
    }
  }
}

TEST_F(PlayerControl, FiringWithoutATargetShootsAheadOfTheGun) {
  input.states.setState(4, true);
  player->aimDirection = ANGLE(64);
  tact();
  const auto shots = commandsOf(37);
  ASSERT_EQ(shots.size(), 1u);
  // The gun stands at (400, 300) and direction 64 points right, so the shot goes to 400 + 200 =
  // 600 at the same y.
  EXPECT_EQ(shots[0].p1, 600) << "200 units to the right";
  EXPECT_EQ(shots[0].p2, 300);
}

TEST_F(PlayerControl, LowAmmunitionAfterAShotFallsBackToAnotherWeaponSlot) {
  struct Row {
    const char *name;
    bool firing;
    int ammunition;
    int refillSlot;
    std::vector<int> tried;
  };
  // An attack of the hero takes three rounds; ammunition is kept in sixty-fourths.
  heroVid->animParamD[8] = -3;
  // Slots are tried from 9 downwards until one can be selected. The limit is 3 * 64 = 192: exactly
  // that is enough, while 191 holds only two whole rounds and starts the search, which ends at
  // slot 7 when that one refills. If none can, all ten are tried once.
  const Row rows[] = {
      {"enough rounds", true, 3 * 64, -1, {}},
      {"not firing", false, 0, -1, {}},
      {"a part round does not count", true, 3 * 64 - 1, 7, {9, 8, 7}},
      {"no slot can be selected", true, 0, -1, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"the lowest slot", true, 64, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const Row &row : rows) {
    // Set anew for each row, because a slot that refilled in the row before has left 30 * 64
    // behind.
    hero->UNIT::ammunition = row.ammunition;
    hero->refillSlot = row.refillSlot;
    hero->slotsTried.clear();
    input.states.setState(4, row.firing);
    tact();
    EXPECT_EQ(hero->slotsTried, row.tried) << row.name;
  }
}

TEST_F(PlayerControl, ADrivingHeroSteersTheCarInsteadOfWalking) {
  test::LogCapture log;
  world_test::Calls calls;
  auto script = std::make_unique<RecordingScript>(calls);
  // The script has to know this function before the hero enters; the test relies on entering to
  // succeed.
  script->functions = {"get_vehicle_index_cpp"};
  map.script = std::move(script);
  ASSERT_TRUE(hero->enterVehicle(hero));
  ASSERT_TRUE(hero->isDriving());
  map.width = 1024.0f;
  map.height = 768.0f;
  map.createHeightGrids();

  // A right click ahead of the car becomes its goal; the hero is given no walk.
  input.states.setState(5, true);
  input.pointer = VECTOR2{400.0f, 100.0f};
  tact();
  EXPECT_TRUE(commandsOf(33).empty());
  EXPECT_TRUE(hero->hasRightClickGoal());
  // Car coordinates are map units divided by 100 with y reversed, so the click at (400, 100)
  // becomes (4, -1).
  EXPECT_FLOAT_EQ(hero->carGoal().x, 4.0f);
  EXPECT_FLOAT_EQ(hero->carGoal().y, -1.0f);
  EXPECT_EQ(hero->carState().throttle, 100) << "the car heads for it";

  // A key cancels a walk to a point and drives; the body neither turns nor steps.
  input.states.setState(5, false);
  input.states.setState(input::ActionStates::MoveDown, true);
  input.moving = true;
  input.moveDirection_ = ANGLE(128);
  input.stick = 1.0f;
  // Gives the hero a walk to a point, so there is something for the key to cancel.
  hero->SetMoveModeOwn(1, sprite(gunVid, 40.0f, 40.0f));
  // Jumps the clock between tacts; the next tact still measures 20 ms, as it first copies this
  // time into the previous clock.
  MAP::gameClock += 600;
  tact();
  EXPECT_EQ(hero->moveMode(), 0) << "the walk to a point was cancelled";
  EXPECT_FALSE(hero->hasRightClickGoal());
  EXPECT_EQ(hero->carState().brake, 100) << "back";
  EXPECT_EQ(hero->carState().throttle, 0);
  EXPECT_EQ(hero->steps, 0);
  EXPECT_TRUE(hero->factors.empty());
  // The hero leaves the car while the script is still there. The script was given the local call
  // list, so it is dropped before that list goes out of scope.
  hero->exitVehicle(hero);
  map.script.reset();
}

TEST_F(PlayerControl, GunTakesTheAimProbeWhenItHasNoTarget) {
  tact();
  SPRITE *probe = player->aimProbe;
  ASSERT_NE(probe, nullptr);
  // With no target of its own the gun aims at the probe, which later tacts reuse instead of making
  // another.
  EXPECT_EQ(gun->goal, probe);
  tact();
  EXPECT_EQ(player->aimProbe, probe) << "made once";
}

TEST_F(PlayerControl, TakingTheProbeRestartsTheGunsFireTiming) {
  // A value no tact would produce by chance: it turns to 0 when the goal changes and stays when
  // the goal is the same, so it tells the two cases apart.
  gun->frameHoldTime = 4321;
  tact();
  ASSERT_NE(player->aimProbe, nullptr);
  EXPECT_EQ(gun->goal, player->aimProbe);
  EXPECT_EQ(gun->frameHoldTime, 0u) << "a target change";
  gun->frameHoldTime = 4321;
  tact();
  EXPECT_EQ(gun->frameHoldTime, 4321u) << "the probe was the target already";

  SPRITE *real = sprite(heroVid, 700.0f, 300.0f);
  // With a real target in place the control step may neither swap in the probe nor restart the
  // timing.
  gun->SetMoveModeOwn(4, real);
  gun->frameHoldTime = 4321;
  tact();
  EXPECT_EQ(gun->goal, real) << "a real target stays";
  EXPECT_EQ(gun->frameHoldTime, 4321u);
  gun->SetMoveModeOwn(0, nullptr);
}

// An auto target flagged in its third option word is shot at half its height, unless the gun's record
// shoots along the ground (modes 4 and 6).
TEST_F(PlayerControl, FlaggedAutoTargetIsShotAtHalfItsHeight) {
  struct Row {
    const char *name;
    std::uint32_t options2;
    std::int32_t param5;
    int mode;
    int height;
  };
  const Row rows[] = {{"flagged", 1u << 29, 0, 0, 20},
                      {"flag in the fourth word only", 0, 1 << 29, 0, 0},
                      {"ground mode 4", 1u << 29, 0, 4, 0},
                      {"ground mode 6", 1u << 29, 0, 6, 0}};
  AutoAim aim;
  aim.autoAimEnabled = true;
  VID *targetVid = vid(30, {.spriteClass = image_class::Unit});
  targetVid->size.z = 40.0f;
  SPRITE *target = sprite(targetVid, 700.0f, 300.0f);
  input.states.setState(4, true);
  for (const Row &row : rows) {
    // Both words are written in every row, so no flag is carried over from the one before.
    targetVid->options2 = row.options2;
    targetVid->param5 = row.param5;
    // The man hands its record to the gun it holds.
    hero->getRpgParameters(0)->weaponDamageType = row.mode;
    // The target is given again for each row, so each shot starts from the same aim; half of the
    // height 40 is the 20 expected for the flagged row.
    gun->SetMoveModeOwn(4, target);
    hero->commands.clear();
    tact();
    const auto shots = commandsOf(37);
    ASSERT_EQ(shots.size(), 1u) << row.name;
    EXPECT_EQ(shots[0].p1, 700) << row.name;
    EXPECT_EQ(shots[0].p3, row.height) << row.name;
  }
  gun->SetMoveModeOwn(0, nullptr);
}

class MessageLines : public PlayerControl {
protected:
  // Lines are counted from the top: slot 0 is the oldest, slot 2 is the bottom one where new text
  // appears.
  MESSAGE &lines() { return player->message; }
};

TEST_F(MessageLines, DelayZeroShowsAtOnceAndPointMinusOneHasNoIcon) {
  lines().queue(MESSAGE_STACK{"first", -1.0f, -1.0f, 0});
  // Its 30 ms are counted in tacts of 20: 10 are left after the first, and the second uses them
  // up.
  lines().queue(MESSAGE_STACK{"later", 50.0f, 60.0f, 30});
  tact();
  ASSERT_NE(lines().texts[2], nullptr);
  EXPECT_EQ(lines().icons[2], nullptr) << "no point, no icon";
  EXPECT_EQ(lines().waiting.size(), 1u);
  tact();
  EXPECT_EQ(lines().waiting.size(), 0u) << "its 30 ms ran down in the second tact";
  EXPECT_NE(lines().icons[2], nullptr);
  EXPECT_FLOAT_EQ(lines().pointX[2], 50.0f);
  ASSERT_NE(lines().texts[1], nullptr) << "the first message moved up";
  SPRITE *bottom = lines().texts[2];
  // If the empty text were taken as a message, the lines would scroll and the bottom slot would
  // hold another sprite.
  lines().show(STRING(), -1, 0.0f, 0.0f);
  EXPECT_EQ(lines().texts[2], bottom) << "an empty text is ignored";
}

TEST_F(MessageLines, AFourthMessageScrollsTheTopLineAway) {
  lines().show("one", -1, -1.0f, -1.0f);
  SPRITE *one = lines().texts[2];
  lines().show("two", -1, -1.0f, -1.0f);
  SPRITE *two = lines().texts[2];
  lines().show("three", -1, -1.0f, -1.0f);
  SPRITE *three = lines().texts[2];
  EXPECT_EQ(lines().texts[0], one);
  EXPECT_EQ(lines().texts[1], two);
  // The places are measured before the fourth message, since showing it moves the sprites that
  // remain.
  const float topY = one->position.y;
  const float step = two->position.y - one->position.y;
  lines().show("four", -1, -1.0f, -1.0f);
  EXPECT_EQ(lines().texts[0], two) << "the top line went";
  EXPECT_EQ(lines().texts[1], three);
  EXPECT_FLOAT_EQ(two->position.y, topY) << "the others moved up one line";
  EXPECT_FLOAT_EQ(step, 0.0f + lines().lineHeight()) << "lines are one line height apart";
}

TEST_F(MessageLines, ScrollIntervalEmptiesTheLinesInTime) {
  lines().scrollInterval = 100;
  lines().show("one", -1, -1.0f, -1.0f);
  // Five tacts make exactly 100 ms, which is not yet more than the interval, so the sixth brings
  // the first scroll and moves the text from slot 2 to slot 1.
  for (int i = 0; i < 6; ++i)
    tact();
  EXPECT_EQ(lines().texts[2], nullptr);
  EXPECT_NE(lines().texts[1], nullptr) << "one scroll after more than 100 ms";
  // Twelve more tacts allow two further scrolls of six tacts each: from slot 1 to slot 0, then off
  // the top.
  for (int i = 0; i < 12; ++i)
    tact();
  EXPECT_EQ(lines().texts[0], nullptr) << "scrolled up and away";
  EXPECT_EQ(lines().texts[1], nullptr);
}

// The conditions are added one at a time: the class alone fails, a link whose weapon lacks the bit
// fails, and setting 0x800 succeeds. Changing just the class afterwards fails again, so no single
// condition is enough.
TEST(ManWithFlaggedLink, NeedsClassSevenAndTheLinkWeaponBit) {
  WeaponRecord weapon;
  VID link, man;
  man.spriteClass = image_class::Man;
  EXPECT_FALSE(isManWithFlaggedLink(&man));
  man.linkVid = &link;
  link.weapon = &weapon;
  EXPECT_FALSE(isManWithFlaggedLink(&man));
  weapon.options = 0x800;
  EXPECT_TRUE(isManWithFlaggedLink(&man));
  man.spriteClass = image_class::Unit;
  EXPECT_FALSE(isManWithFlaggedLink(&man));
  EXPECT_FALSE(isManWithFlaggedLink(nullptr));
}

} // namespace
} // namespace world_test
