// The game input: virtual mouse, pointer mapping and fire, menu navigation, move directions, the input built-in.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "input/controls.h"
#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "input/key.h"
#include "script/script.h"
#include "support/log_capture.h"
#include "support/int_store.h"

namespace {

using input::ActionStates;

script::StackObject I(int value) { return script::StackObject(value); }
script::StackObject T(const char *text) { return script::StackObject(STRING(text)); }

using IntStore = test::IntStore;

// The world the game input sees. Its queries answer from public fields, so a test sets them before
// frame() and afterwards reads what came back in moves and modes. Gameplay is off by default: a
// test starts in a menu unless it says otherwise.
struct FakeGame : input::GameWorld {
  bool gameplay = false;
  bool hasHero = true;
  Hero hero;
  View shown;
  bool hasView = true;
  VECTOR2 window{640.0f, 480.0f};
  std::uint32_t milliseconds = 16;
  bool pointer = true;
  bool overMenu = false;
  std::vector<VECTOR2> moves;
  input::AimModes modes;

  FakeGame() {
    // Entries 2 and 3 are the viewport's size, equal to the window. The largest pointer position
    // is one less, (639, 479), while the emulated mouse itself may stand at 640.
    shown.viewport[2] = 640.0f;
    shown.viewport[3] = 480.0f;
  }
  bool isGameplayActive() const override { return gameplay; }
  bool localHero(Hero &out) const override {
    out = hero;
    return hasHero;
  }
  bool view(View &out) const override {
    out = shown;
    return hasView;
  }
  VECTOR2 windowSize() const override { return window; }
  std::uint32_t tactMilliseconds() const override { return milliseconds; }
  bool isPointerEnabled() const override { return pointer; }
  void movePointer(float x, float y) override { moves.push_back({x, y}); }
  bool isPointOverMenu(float, float) override { return overMenu; }
  void setAimModes(const input::AimModes &m) override { modes = m; }
};

class GameInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    handler.bindGameInput(&gameInput);
    gameInput.setGameWorld(&game);
    gameInput.init();
    // The joystick thread is never started: the window is already known.
    joystick()->window = reinterpret_cast<HWND>(std::uintptr_t{0x5150});
    // An axis that is not marked present keeps no queued value, so without this loop the values
    // from stick() would be lost and the axes would read 0.
    for (int axis = input::Axis::MoveX; axis <= input::Axis::RightTrigger; ++axis)
      joystick()->setAxisPresent(input::WindowsJoystickControl::device, axis);
  }
  void TearDown() override { handler.bindGameInput(nullptr); }

  input::WindowsJoystickControl *joystick() {
    return static_cast<input::WindowsJoystickControl *>(handler.getControl<input::JoystickControl>());
  }
  input::MouseControl *mouse() { return handler.getControl<input::MouseControl>(); }
  // Marks the joystick as attached and queues both values, which count only from the next
  // handler.update(). A value stays in force over later frames, so a held stick needs a single
  // call.
  void stick(float x, float y, int xAxis = input::Axis::AimX, int yAxis = input::Axis::AimY) {
    joystick()->present = 1;
    joystick()->queueAxis(input::WindowsJoystickControl::device, xAxis, x);
    joystick()->queueAxis(input::WindowsJoystickControl::device, yAxis, y);
  }
  // One frame: the controls, then the game input's update; the one-frame states go at its end.
  void frame() {
    // The handler goes first: it brings the queued buttons and axes into the controls that the
    // game input reads next.
    handler.update();
    gameInput.update();
  }
  // Kept apart from frame() so that a test can look at the one-frame states in between. Leaving it
  // out lets states such as NavigateDown survive into the next frame's checks.
  void endFrame() {
    gameInput.actionStates().clearTriggered();
    handler.resetFrame();
  }
  // The input built-in: command, A, B and C pushed in order (missing ones 0), then handed over.
  void command(std::initializer_list<script::StackObject> args) {
    int n = 0;
    for (const script::StackObject &v : args) {
      script.push(v);
      ++n;
    }
    // The built-in takes four operands off the stack, so a short list is filled up with zeros.
    // More than four arguments would break the count in pushed().
    for (; n < 4; ++n)
      script.pushInt(0);
    depth = script.operandStack().size();
    gameInput.handleScriptCommand(script);
  }
  // Results left by the last command. depth was taken with the four operands still on the stack:
  // from an empty stack it is 4, and a command that answers with one value leaves size 1, so 1 -
  // (4 - 4) = 1. Popping a result lowers the count, so ask before popping.
  int pushed() { return script.operandStack().size() - (depth - 4); }

  // The store and the world are declared before gameInput, handler and script: members are
  // destroyed in reverse order, so these two outlive the rest.
  IntStore store;
  FakeGame game;
  input::GameInput gameInput;
  input::InputHandlerNative handler;
  SCRIPT script;
  int depth = 0;
};

struct VirtualMouseCase {
  const char *name;
  VECTOR2 start;
  VECTOR2 axes;
  std::uint32_t milliseconds;
  VECTOR2 expected;
};

class VirtualMouse : public GameInputTest, public ::testing::WithParamInterface<VirtualMouseCase> {};

TEST_P(VirtualMouse, RightStickMovesTheMouseByTheTactsMillisecondsWithinTheWindow) {
  const VirtualMouseCase &c = GetParam();
  test::LogCapture log(core::LOG_DEBUG);
  gameInput.emulateMouseInMenu = true;
  game.milliseconds = c.milliseconds;
  mouse()->x = c.start.x;
  mouse()->y = c.start.y;
  stick(c.axes.x, c.axes.y);
  frame();
  EXPECT_FLOAT_EQ(mouse()->x, c.expected.x);
  EXPECT_FLOAT_EQ(mouse()->y, c.expected.y);
  // The pointer sprite follows to the world point under the mouse.
  ASSERT_FALSE(game.moves.empty());
  // The mouse may reach 640, the window's width, but the pointer stops at 639. ClampedRight shows
  // it: 630 + 16 = 646 gives the mouse 640 and the pointer 639. The default view is 1:1, so world
  // and screen x agree.
  EXPECT_FLOAT_EQ(game.moves.back().x, std::min(c.expected.x, 639.0f));
  EXPECT_FLOAT_EQ(gameInput.pointerScreen().y, std::min(c.expected.y, 479.0f));
  EXPECT_TRUE(log.has("VirtualMouse: "));
}

// HalfDownLeft: -0.5 * 40 = -20 and 0.5 * 40 = 20, so (100, 50) becomes (80, 70); a positive y
// axis points down. ClampedTopLeft: 5 - 16 = -11, held at 0 on both axes.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualMouse,
    ::testing::Values(VirtualMouseCase{"FullRight", {100.0f, 50.0f}, {1.0f, 0.0f}, 16, {116.0f, 50.0f}},
                      VirtualMouseCase{"HalfDownLeft", {100.0f, 50.0f}, {-0.5f, 0.5f}, 40, {80.0f, 70.0f}},
                      VirtualMouseCase{"ClampedRight", {630.0f, 50.0f}, {1.0f, 0.0f}, 16, {640.0f, 50.0f}},
                      VirtualMouseCase{"ClampedTopLeft", {5.0f, 5.0f}, {-1.0f, -1.0f}, 16, {0.0f, 0.0f}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GameInputTest, VirtualMouseWaitsForAnEnabledPointerAndMouseEmulation) {
  mouse()->x = 100.0f;
  stick(1.0f, 0.0f);
  frame();
  EXPECT_FLOAT_EQ(mouse()->x, 100.0f);
  gameInput.emulateMouseInMenu = true;
  game.pointer = false;
  frame();
  EXPECT_FLOAT_EQ(mouse()->x, 100.0f);
  game.pointer = true;
  frame();
  EXPECT_FLOAT_EQ(mouse()->x, 116.0f);
}

TEST_F(GameInputTest, PointerPositionIsClampedToTheViewportAndMappedIntoTheWorld) {
  game.shown.zoom = {2.0f, 2.0f};
  game.shown.camera = {100.0f, 50.0f};
  game.shown.offset = {3.0f, 4.0f};
  // Both coordinates are out of range on purpose: 700 becomes 639 and -20 becomes 0. The world
  // point is screen / zoom + camera + offset, so x = 319.5 + 100 + 3 = 422.5 and y = 0 + 50 + 4 =
  // 54.
  gameInput.setPointerPosition(700.0f, -20.0f);
  EXPECT_FLOAT_EQ(gameInput.pointerScreen().x, 639.0f);
  EXPECT_FLOAT_EQ(gameInput.pointerScreen().y, 0.0f);
  EXPECT_FLOAT_EQ(gameInput.pointerWorld().x, 639.0f / 2.0f + 100.0f + 3.0f);
  EXPECT_FLOAT_EQ(gameInput.pointerWorld().y, 0.0f + 50.0f + 4.0f);
  ASSERT_EQ(game.moves.size(), 1u);
  EXPECT_FLOAT_EQ(game.moves[0].x, gameInput.pointerWorld().x);
}

TEST_F(GameInputTest, HeldPointerFiresInGameplayExceptOverAMenu) {
  game.gameplay = true;
  // One down event is enough: the button still counts as held in the second frame, which fires
  // merely because overMenu has changed.
  mouse()->pushButtonEvent(1, 0);
  game.overMenu = true;
  frame();
  EXPECT_TRUE(gameInput.actionStates().isActive(ActionStates::PointerDown));
  EXPECT_FALSE(gameInput.actionStates().isActive(ActionStates::Fire));
  endFrame();
  game.overMenu = false;
  frame();
  EXPECT_TRUE(gameInput.actionStates().isActive(ActionStates::Fire));
  endFrame();
  // Out of gameplay the pointer only points.
  game.gameplay = false;
  frame();
  EXPECT_FALSE(gameInput.actionStates().isActive(ActionStates::Fire));
}

TEST_F(GameInputTest, HeldMovementKeyNavigatesAMenuOnce) {
  ActionStates &states = gameInput.actionStates();
  // A new binding waits for its keys to be seen up once.
  frame();
  endFrame();
  gameInput.keyBinder().setKeyState(input::keys::DOWN.code(), 1);
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::NavigateDown));
  EXPECT_TRUE(states.isActive(ActionStates::AnyAction));
  endFrame();
  // The key is still down, so MoveDown goes on, but NavigateDown belongs to the press alone.
  // Otherwise a held key would run through the menu frame by frame.
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::MoveDown));
  EXPECT_FALSE(states.isActive(ActionStates::NavigateDown));
  endFrame();
  gameInput.keyBinder().setKeyState(input::keys::DOWN.code(), 0);
  frame();
  endFrame();
  gameInput.keyBinder().setKeyState(input::keys::DOWN.code(), 1);
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::NavigateDown));
  // In gameplay the keys move and never navigate.
  endFrame();
  gameInput.keyBinder().setKeyState(input::keys::DOWN.code(), 0);
  frame();
  endFrame();
  game.gameplay = true;
  gameInput.keyBinder().setKeyState(input::keys::DOWN.code(), 1);
  frame();
  EXPECT_FALSE(states.isActive(ActionStates::NavigateDown));
}

// A key pressed and let go between two frames arrives as two window messages in one drain: the menu moves
// once. A tap while the game input is switched off is not kept for later.
TEST_F(GameInputTest, KeyTappedBetweenTwoFramesNavigatesOnce) {
  struct Started : input::WorldLink {
    bool isStarted() const override { return true; }
    bool isGameplayActive() const override { return false; }
    std::uint32_t framesThisSecond() const override { return 1; }
    bool isPointerEnabled() const override { return false; }
  } world;
  ActionStates &states = gameInput.actionStates();
  // Down and up come in the same drain, so the key is already up when frame() runs. Reading the
  // key's state alone would miss the press; the tap has to be remembered until the next frame.
  const auto tap = [&]() {
    const WPARAM down = input::keys::DOWN.code();
    std::list<input::WindowMessage> drain = {{nullptr, WM_KEYDOWN, down, 1}, {nullptr, WM_KEYUP, down, 1}};
    handler.takeMessages(drain, &world);
  };
  frame(); // a new binding waits for its keys to be seen up once
  endFrame();
  // The second round shows that a tap leaves the binding ready for the next one, though the key
  // was up again before each frame.
  for (int press = 1; press <= 2; ++press) {
    tap();
    frame();
    EXPECT_TRUE(states.isActive(ActionStates::NavigateDown)) << "tap " << press;
    endFrame();
    frame();
    EXPECT_FALSE(states.isActive(ActionStates::NavigateDown)) << "after tap " << press;
    endFrame();
  }
  gameInput.setEnabled(false, false);
  tap();
  frame();
  endFrame();
  gameInput.setEnabled(true, true);
  frame();
  EXPECT_FALSE(states.isActive(ActionStates::NavigateDown)) << "a tap while switched off";
}

// direction is a byte angle, 256 to the full turn, clockwise from up: 0 up, 64 right, 128 down,
// 192 left. When moves is false, the expected 0 is just the test's start value.
struct DirectionCase {
  const char *name;
  std::vector<int> actions;
  bool moves;
  int direction;
};

class MoveDirection : public GameInputTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(MoveDirection, MovementActionsTurnIntoADirection) {
  const DirectionCase &c = GetParam();
  game.gameplay = true;
  for (int action : c.actions)
    gameInput.actionStates().setState(action, true);
  std::uint8_t direction = 0;
  EXPECT_EQ(gameInput.getMoveDirection(&direction), c.moves);
  EXPECT_EQ(direction, c.direction);
}

// The diagonals lie 8 steps closer to the horizontal than a true 45 degrees: UpRight is 32 + 8 =
// 40, DownRight 96 - 8 = 88, DownLeft 160 + 8 = 168, UpLeft 224 - 8 = 216. Opposite keys do not
// cancel out; with up and down both held, down wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveDirection,
    ::testing::Values(DirectionCase{"None", {}, false, 0}, DirectionCase{"Up", {ActionStates::MoveUp}, true, 0},
                      DirectionCase{"UpRight", {ActionStates::MoveUp, ActionStates::MoveRight}, true, 40},
                      DirectionCase{"Right", {ActionStates::MoveRight}, true, 64},
                      DirectionCase{"DownRight", {ActionStates::MoveDown, ActionStates::MoveRight}, true, 88},
                      DirectionCase{"Down", {ActionStates::MoveDown}, true, 128},
                      DirectionCase{"DownLeft", {ActionStates::MoveDown, ActionStates::MoveLeft}, true, 168},
                      DirectionCase{"Left", {ActionStates::MoveLeft}, true, 192},
                      DirectionCase{"UpLeft", {ActionStates::MoveUp, ActionStates::MoveLeft}, true, 216},
                      DirectionCase{"UpAndDown", {ActionStates::MoveUp, ActionStates::MoveDown}, true, 128}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GameInputTest, MoveDirectionNeedsGameplayAndFollowsTheLeftStick) {
  gameInput.actionStates().setState(ActionStates::MoveRight, true);
  std::uint8_t direction = 0;
  EXPECT_FALSE(gameInput.getMoveDirection(&direction));
  EXPECT_FALSE(gameInput.getMoveDirection(nullptr));
  // Forced movement counts like gameplay.
  store.values["temp.force.move.like.in.game"] = 1;
  EXPECT_TRUE(gameInput.getMoveDirection(&direction));
  EXPECT_EQ(direction, 64);
  store.values.clear();
  // The action is taken back so that the next direction can come only from the stick.
  gameInput.actionStates().setState(ActionStates::MoveRight, false);
  game.gameplay = true;
  stick(1.0f, 0.0f, input::Axis::MoveX, input::Axis::MoveY);
  frame();
  direction = 0;
  EXPECT_TRUE(gameInput.getMoveDirection(&direction));
  // The stick has its own path to the byte: full right gives 63 here, while the MoveRight action
  // gives 64.
  EXPECT_EQ(direction, 63);
  // Straight up wraps round to 0.
  stick(0.0f, -1.0f, input::Axis::MoveX, input::Axis::MoveY);
  frame();
  // A start value other than 0 shows that the 0 below was written by the call.
  direction = 99;
  EXPECT_TRUE(gameInput.getMoveDirection(&direction));
  EXPECT_EQ(direction, 0);
}

TEST_F(GameInputTest, GamepadAOnTheEnabledPointerClicksInMenus) {
  test::LogCapture log(core::LOG_DEBUG);
  ActionStates &states = gameInput.actionStates();
  gameInput.emulateMouseInMenu = true;
  joystick()->present = 1;
  joystick()->queueButton(std::uint8_t(input::keys::GAMEPAD_A.code()), 1);
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::PointerDown));
  EXPECT_TRUE(gameInput.keyBinder().isPressed(195));
  EXPECT_TRUE(log.has("VirtualMouse: down"));
  endFrame();
  // Letting go raises PointerUp and Click in the same frame and takes PointerDown away.
  joystick()->queueButton(std::uint8_t(input::keys::GAMEPAD_A.code()), 0);
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::PointerUp));
  EXPECT_TRUE(states.isActive(ActionStates::Click));
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown));
  EXPECT_TRUE(log.has("VirtualMouse: click"));
  // With the pointer disabled the button is only a key.
  endFrame();
  game.pointer = false;
  joystick()->queueButton(std::uint8_t(input::keys::GAMEPAD_A.code()), 1);
  frame();
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown));
  EXPECT_TRUE(gameInput.keyBinder().isPressed(195));
}

TEST_F(GameInputTest, AimSettingsReachTheWorldAndTheHybridTrigger) {
  store.values["aim.enabled"] = 1;
  store.values["TypeInput"] = 5;
  gameInput.reloadSettings();
  EXPECT_TRUE(game.modes.enabled);
  EXPECT_TRUE(game.modes.whenManual);
  EXPECT_FALSE(game.modes.smart);
  EXPECT_TRUE(game.modes.hybrid);
  store.values.clear();
  gameInput.reloadSettings();
  EXPECT_FALSE(game.modes.enabled);
  EXPECT_FALSE(game.modes.hybrid);

  game.gameplay = true;
  // The trigger point lies between 0.6 and 0.8 of the stick's way; past it Fire is raised too.
  // Hybrid mode was switched off again just above, so the trigger does not hang on that setting.
  stick(0.6f, 0.0f);
  frame();
  EXPECT_FALSE(gameInput.isHybridAimTriggerPulled());
  stick(0.8f, 0.0f);
  frame();
  EXPECT_TRUE(gameInput.isHybridAimTriggerPulled());
  EXPECT_TRUE(gameInput.actionStates().isActive(ActionStates::Fire));
}

TEST_F(GameInputTest, AimOriginIsTheHeroWhileAutoAimIsOn) {
  game.gameplay = true;
  game.hero.position = {300.0f, 200.0f, 20.0f};
  game.shown.camera = {100.0f, 50.0f};
  gameInput.setPointerPosition(10.0f, 10.0f);
  EXPECT_FLOAT_EQ(gameInput.pointerScreen().x, 10.0f);
  store.values["aim.enabled"] = 1;
  gameInput.reloadSettings();
  gameInput.updateAimOrigin();
  // The hero's place on the screen: x = 300 - 100 = 200, y = 200 - 50 - 20 = 130. The height 20 is
  // taken off y because screen y grows downward.
  EXPECT_FLOAT_EQ(gameInput.pointerScreen().x, 200.0f);
  EXPECT_FLOAT_EQ(gameInput.pointerScreen().y, 130.0f);
}

struct AimTargetCase {
  const char *name;
  bool joystickAttached;
  VECTOR2 aimStick;
  bool answers;
  VECTOR2 point;
  bool pointerAim;
};

class AimTarget : public GameInputTest, public ::testing::WithParamInterface<AimTargetCase> {};

// The hero stands at (300, 200) with height 20; the mouse is at (50, 60) and the view maps it 1:1.
TEST_P(AimTarget, PointerOrAttachedStickGivesThePoint) {
  const AimTargetCase &c = GetParam();
  game.gameplay = true;
  mouse()->x = 50.0f;
  mouse()->y = 60.0f;
  if (c.joystickAttached)
    stick(c.aimStick.x, c.aimStick.y);
  frame();
  VECTOR2 point{-1.0f, -1.0f};
  // Starts as the opposite of the expected value, so a call that leaves it alone fails the test.
  // It is checked in every case, even where no target is given and point does not count.
  bool pointerAim = !c.pointerAim;
  EXPECT_EQ(gameInput.getAimTarget(VECTOR{300.0f, 200.0f, 20.0f}, &point, &pointerAim), c.answers);
  EXPECT_EQ(pointerAim, c.pointerAim);
  if (c.answers) {
    EXPECT_NEAR(point.x, c.point.x, 1e-3f);
    EXPECT_NEAR(point.y, c.point.y, 1e-3f);
  }
}

// The stick aims from the hero's raised position (300, 200 - 20) = (300, 180), 200 units out at
// full deflection: right gives (500, 180), down gives (300, 380). At rest it names no point, and
// the mouse does not step in.
INSTANTIATE_TEST_SUITE_P(Cases, AimTarget,
                         ::testing::Values(
                             // A joystick control without a device must not take the aiming away from the mouse.
                             AimTargetCase{"MouseBesideAnUnattachedJoystick", false, {}, true, {50.0f, 60.0f}, true},
                             AimTargetCase{"AttachedStickAtRest", true, {}, false, {}, false},
                             AimTargetCase{"AttachedStickRight", true, {1.0f, 0.0f}, true, {500.0f, 180.0f}, false},
                             AimTargetCase{"AttachedStickDown", true, {0.0f, 1.0f}, true, {300.0f, 380.0f}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Command 2 binds a text to an action: index -1 appends, index 0 replaces the first entry. 12
// counts the bindings, 10 reads one by index and 13 finds the index of a text. The list goes
// SPACE; then SPACE, ENTER; then TAB, ENTER, so ENTER stays at index 1.
TEST_F(GameInputTest, BindingCommandsAppendAndReplace) {
  command({I(2), I(ActionStates::Fire), T("SPACE"), I(-1)});
  EXPECT_EQ(pushed(), 1);
  EXPECT_EQ(script.popInt(), 1);
  command({I(2), I(ActionStates::Fire), T("ENTER"), I(-1)});
  EXPECT_EQ(script.popInt(), 1);
  command({I(12), I(ActionStates::Fire)});
  EXPECT_EQ(script.popInt(), 2);
  command({I(10), I(ActionStates::Fire), I(1)});
  EXPECT_STREQ(script.popString().c_str(), "ENTER");
  // Index 0 is replaced, not added to.
  command({I(2), I(ActionStates::Fire), T("TAB"), I(0)});
  EXPECT_EQ(script.popInt(), 1);
  command({I(12), I(ActionStates::Fire)});
  EXPECT_EQ(script.popInt(), 2);
  command({I(10), I(ActionStates::Fire), I(0)});
  EXPECT_STREQ(script.popString().c_str(), "TAB");
  command({I(13), T("ENTER")});
  EXPECT_EQ(script.popInt(), 1);
}

// text, when not null, is operand A, and a is ignored. With pushes 0 the stack holds no answer, so
// result is not looked at.
struct CommandCase {
  const char *name;
  int command;
  int a;
  const char *text;
  int pushes;
  int result;
};

class InputCommand : public GameInputTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(InputCommand, AnswersWithoutBindings) {
  const CommandCase &c = GetParam();
  test::LogCapture log(core::LOG_DEBUG);
  if (c.text)
    command({I(c.command), T(c.text)});
  else
    command({I(c.command), I(c.a)});
  ASSERT_EQ(pushed(), c.pushes);
  if (c.pushes) {
    EXPECT_EQ(script.popInt(), c.result);
  } else if (c.command == 4096 + 200) {
    EXPECT_TRUE(log.has("Unknown input command 4296", core::LOG_WARNING));
  }
}

// Lookups that find nothing still push an answer: 0 for the count, -1 for the index, None for the
// action. The joystick is absent because this test does not call stick().
INSTANTIATE_TEST_SUITE_P(Cases, InputCommand,
                         ::testing::Values(CommandCase{"CountUnbound", 12, ActionStates::Fire, nullptr, 1, 0},
                                           CommandCase{"IndexUnbound", 13, 0, "CTRL+Q", 1, -1},
                                           CommandCase{"ActionUnbound", 11, 0, "CTRL+Q", 1, ActionStates::None},
                                           CommandCase{"KeyboardPresent", 0, 1, nullptr, 1, 1},
                                           CommandCase{"JoystickAbsent", 0, 8, nullptr, 1, 0},
                                           CommandCase{"KeyUp", 17, 'A', nullptr, 1, 1},
                                           CommandCase{"SpeedPushesNothing", 14, 250, nullptr, 0, 0},
                                           CommandCase{"Unknown", 4096 + 200, 0, nullptr, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GameInputTest, CaptureCommandsCaptureACombination) {
  ActionStates &states = gameInput.actionStates();
  command({I(7), I(1)});
  EXPECT_EQ(pushed(), 0);
  EXPECT_TRUE(states.isActive(ActionStates::KeyCapture));
  EXPECT_EQ(gameInput.keyBinder().captureDevice(), 1);
  gameInput.keyBinder().setCapturedText(STRING("CTRL+K"));
  command({I(8)});
  EXPECT_STREQ(script.popString().c_str(), "CTRL+K");
  command({I(9), I(1)});
  EXPECT_FALSE(states.isActive(ActionStates::KeyCapture));
  EXPECT_TRUE(states.isActive(ActionStates::KeyCaptureEndAlt));
  // The speed comes in percent: 250 / 100 = 2.5. Command 14 pushes nothing, so the value is read
  // from the game input instead.
  command({I(14), I(250)});
  EXPECT_FLOAT_EQ(gameInput.virtualMouseSpeed(), 2.5f);
}

} // namespace
