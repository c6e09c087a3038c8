// The input handler and its controls: order, lookup, flags, the message drain and the mouse.
#include <gtest/gtest.h>

#include <list>

#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "input/key.h"
#include "input/touch_control.h"

namespace {

using input::ActionStates;
using input::WindowMessage;

// The fields are plain and public so that a test can change the world's answers between two calls
// on the handler.
struct FakeWorld : input::WorldLink {
  bool started = true;
  bool gameplay = false;
  // The desktop tests bring on the sweep of lost key-ups by setting this count to 0. A non-zero
  // value keeps that sweep away from keys that only exist as messages here.
  std::uint32_t frames = 5;
  bool pointer = false;
  bool isStarted() const override { return started; }
  bool isGameplayActive() const override { return gameplay; }
  std::uint32_t framesThisSecond() const override { return frames; }
  bool isPointerEnabled() const override { return pointer; }
};

// No window stands behind this value. It only has to be non-null, to fill the messages and to
// count as the joystick's known window.
HWND fakeWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x5150}); }

class Handler : public ::testing::Test {
protected:
  void SetUp() override {
    gameInput.setWorld(&world);
    handler.bindGameInput(&gameInput);
  }
  // The handler lets go of gameInput while both still exist, before the members are destroyed.
  void TearDown() override { handler.bindGameInput(nullptr); }
  // The window is already known, so no polling thread starts here.
  void take(std::list<WindowMessage> queue) {
    // The window must be stored before the messages are taken, because taking one with no window
    // known would start the polling thread.
    joystick()->window = fakeWindow();
    handler.takeMessages(queue, &world);
    EXPECT_TRUE(queue.empty());
  }
  // The lookup goes by the base type and the downcast is unchecked. It holds only while the native
  // handler registers the Windows control as its MouseControl.
  input::WindowsMouseControl *mouse() {
    return static_cast<input::WindowsMouseControl *>(handler.getControl<input::MouseControl>());
  }
  input::WindowsJoystickControl *joystick() {
    return static_cast<input::WindowsJoystickControl *>(handler.getControl<input::JoystickControl>());
  }
  // One frame as the game loop runs it around the map tact.
  void frame() {
    // The controls update first and the binder second, so that key changes made by the controls
    // reach the action states in the same frame.
    handler.update();
    gameInput.keyBinder().update(gameInput.actionStates());
  }
  void endFrame() {
    gameInput.actionStates().clearTriggered();
    handler.resetFrame();
  }

  // Members are destroyed in reverse order: the handler goes first, while the game input and the
  // world it was linked to are still alive.
  FakeWorld world;
  input::GameInput gameInput;
  input::InputHandlerNative handler;
};

TEST_F(Handler, ControlsFlagsAndLookup) {
  EXPECT_EQ(handler.flags(), input::InputHandler::HasKeyboard | input::InputHandler::HasMouse);
  auto *keyboard = handler.getControl<input::KeyboardControl>();
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(mouse(), nullptr);
  ASSERT_NE(joystick(), nullptr);
  EXPECT_EQ(keyboard->present.load(), 1);
  EXPECT_EQ(mouse()->present.load(), 1);
  // The joystick control is registered and enabled but not present, which is why the flags above
  // name only the keyboard and the mouse.
  EXPECT_EQ(joystick()->present.load(), 0);
  EXPECT_EQ(joystick()->enabled, 1);
  EXPECT_FALSE(joystick()->isRunning());
  EXPECT_EQ(handler.findControl<input::TouchControl>(), nullptr);
  EXPECT_EQ(keyboard->gameInput, &gameInput);
}

TEST_F(Handler, DefaultBindings) {
  const input::KeyBinder &binder = gameInput.keyBinder();
  const struct {
    const char *text;
    int type;
  } bindings[] = {{"ESC", ActionStates::Back},          {"PAUSE", ActionStates::Pause},
                  {"LEFT", ActionStates::MoveLeft},     {"RIGHT", ActionStates::MoveRight},
                  {"UP", ActionStates::MoveUp},         {"DOWN", ActionStates::MoveDown},
                  {"GAMEPAD BACK", ActionStates::Back}, {"GAMEPAD START", ActionStates::Pause}};
  for (const auto &b : bindings)
    EXPECT_EQ(binder.actionForCombination(b.text), b.type) << b.text;
  EXPECT_EQ(binder.indexForCombination("GAMEPAD BACK"), 1);
}

// A control counted by the test: update only while enabled, resetFrame always.
struct CountingControl : input::IControl {
  int updates = 0;
  int resets = 0;
  void update() override { ++updates; }
  void resetFrame() override { ++resets; }
  // The lookup by type relies on this id, so it has to be the one of this very class and not of
  // the base.
  unsigned int typeId() const override { return core::TypeId<CountingControl>::typeId(); }
};

struct CountingHandler : input::InputHandler {
  CountingHandler() {
    for (int i = 0; i < 2; ++i) {
      auto control = std::make_unique<CountingControl>();
      control->enabled = i == 0 ? 1 : 0;
      // The raw pointer is taken before the move, which empties the unique_ptr. The handler then
      // owns the control, and the pointer is good for as long as the handler lives.
      controls[i] = control.get();
      addControl(std::move(control));
    }
  }
  CountingControl *controls[2];
};

TEST(InputHandler, DisabledControlIsResetButNotUpdated) {
  CountingHandler handler;
  handler.update();
  handler.resetFrame();
  EXPECT_EQ(handler.controls[0]->updates, 1);
  EXPECT_EQ(handler.controls[1]->updates, 0);
  EXPECT_EQ(handler.controls[0]->resets, 1);
  EXPECT_EQ(handler.controls[1]->resets, 1);
  // The first control of a type answers the lookup.
  EXPECT_EQ(handler.getControl<CountingControl>(), handler.controls[0]);
}

TEST_F(Handler, MessagesBeforeTheMapStartsAreDropped) {
  world.started = false;
  std::list<WindowMessage> queue{{fakeWindow(), WM_KEYDOWN, 'A', 0}};
  handler.takeMessages(queue, &world);
  // The queue is emptied although nothing is handled, so early key presses cannot pile up and
  // arrive once the map starts.
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(gameInput.keyBinder().isPressed('A'));
  // The polling thread starts only with a message the map has taken.
  EXPECT_FALSE(joystick()->isRunning());
  EXPECT_EQ(joystick()->window.load(), nullptr);
  std::list<WindowMessage> without{{fakeWindow(), WM_KEYDOWN, 'A', 0}};
  // A null world counts as one that has not started.
  handler.takeMessages(without, nullptr);
  EXPECT_FALSE(gameInput.keyBinder().isPressed('A'));
}

TEST_F(Handler, KeysReachTheBinderAndConsumedMouseMessagesDoNot) {
  // Only A and D may count as presses. B rides on a message that is not a key, 300 and 255 are key
  // codes that must be ignored, and C belongs to the wheel message.
  take({{fakeWindow(), WM_ACTIVATEAPP, 'B', 0},
        {fakeWindow(), WM_KEYDOWN, 'A', 0},
        {fakeWindow(), WM_KEYDOWN, 300, 0},
        {fakeWindow(), WM_KEYDOWN, 255, 0},
        // A consumed message, carrying a key code in wParam, never reaches the keyboard handling.
        {fakeWindow(), WM_MOUSEWHEEL, 'C', 0},
        {fakeWindow(), WM_KEYUP, 'A', 0},
        {fakeWindow(), WM_KEYDOWN, 'D', 0}});
  const input::KeyBinder &binder = gameInput.keyBinder();
  EXPECT_FALSE(binder.isPressed('A'));
  EXPECT_TRUE(binder.isPressed('D'));
  EXPECT_FALSE(binder.isPressed('B'));
  EXPECT_FALSE(binder.isPressed('C'));
  EXPECT_FALSE(binder.isPressed(255));
  // A was released again within the same queue but still counts, because the counter follows
  // presses and not keys that are down.
  EXPECT_EQ(binder.newPresses(), 2);
}

struct MouseCase {
  const char *name;
  WindowMessage message;
  bool consumed;
  int wheel;
};

// Handler is already a testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class MouseMessages : public Handler, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseMessages, ConsumeAndWheel) {
  const MouseCase &c = GetParam();
  EXPECT_EQ(mouse()->handleMessage(c.message), c.consumed);
  EXPECT_EQ(mouse()->wheel, c.wheel);
}

// The wheel distance travels as a signed value in the high word of wParam. The cast to WORD keeps
// the bits of a negative one: -240 becomes 0xFF10.
WPARAM wheelDelta(short delta) { return MAKEWPARAM(0, static_cast<WORD>(delta)); }

// A button-down counts only with its own button's flag in wParam, so the right button with
// MK_LBUTTON is refused, while a button-up needs no flag. A wheel notch is 120: 60 is consumed but
// gives 0, and -240 gives -2.
const MouseCase mouseCases[] = {
    {"LeftDownWithoutFlag", {nullptr, WM_LBUTTONDOWN, 0, 0}, false, 0},
    {"RightDownWithoutFlag", {nullptr, WM_RBUTTONDOWN, MK_LBUTTON, 0}, false, 0},
    {"MiddleDownWithoutFlag", {nullptr, WM_MBUTTONDOWN, 0, 0}, false, 0},
    {"LeftDown", {nullptr, WM_LBUTTONDOWN, MK_LBUTTON, 0}, true, 0},
    {"LeftUp", {nullptr, WM_LBUTTONUP, 0, 0}, true, 0},
    {"WheelHalfNotch", {nullptr, WM_MOUSEWHEEL, wheelDelta(60), 0}, true, 0},
    {"WheelTwoDown", {nullptr, WM_MOUSEWHEEL, wheelDelta(-240), 0}, true, -2},
    {"WheelOneUp", {nullptr, WM_MOUSEWHEEL, wheelDelta(120), 0}, true, 1},
    {"KeyIsNotTheMouses", {nullptr, WM_KEYDOWN, 'A', 0}, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Messages, MouseMessages, ::testing::ValuesIn(mouseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Handler, PressAndReleaseInOneFrameClick) {
  ActionStates &states = gameInput.actionStates();
  // Both messages are taken before the one update, which is what makes them a click. The release
  // also ends PointerDown, so no trace of the press is left in that state.
  take({{fakeWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0}, {fakeWindow(), WM_LBUTTONUP, 0, 0}});
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::Click));
  EXPECT_TRUE(states.isActive(ActionStates::PointerUp));
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown));
  EXPECT_EQ(mouse()->lastButton, 1);
  EXPECT_EQ(mouse()->lastReleased, 1);
  endFrame();
  EXPECT_FALSE(states.isActive(ActionStates::Click));
  // The reset returns the two fields to different idle values, -1 for the pressed button and 7 for
  // the released one.
  EXPECT_EQ(mouse()->lastButton, -1);
  EXPECT_EQ(mouse()->lastReleased, 7);
}

TEST_F(Handler, PressAndReleaseAcrossFramesGiveNoClick) {
  ActionStates &states = gameInput.actionStates();
  take({{fakeWindow(), WM_RBUTTONDOWN, MK_RBUTTON, 0}, {fakeWindow(), WM_LBUTTONDOWN, MK_LBUTTON, 0}});
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::PointerDown));
  EXPECT_TRUE(states.isActive(ActionStates::PointerAltDown));
  endFrame();
  frame();
  // PointerDown is a held type, so it outlives the end of the frame without a new message.
  EXPECT_TRUE(states.isActive(ActionStates::PointerDown));
  endFrame();
  // The releases come in a later frame than the presses, so the pointer-up states are set but
  // neither click is.
  take({{fakeWindow(), WM_LBUTTONUP, 0, 0}, {fakeWindow(), WM_RBUTTONUP, 0, 0}});
  frame();
  EXPECT_TRUE(states.isActive(ActionStates::PointerUp));
  EXPECT_TRUE(states.isActive(ActionStates::PointerAltUp));
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown));
  EXPECT_FALSE(states.isActive(ActionStates::Click));
  EXPECT_FALSE(states.isActive(ActionStates::AltClick));
}

TEST_F(Handler, KeyboardOnKeyIsTheVirtualPointerInMenus) {
  auto *keyboard = handler.getControl<input::KeyboardControl>();
  ActionStates &states = gameInput.actionStates();
  keyboard->onKey(input::keys::GAMEPAD_A.code(), 1);
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown)); // emulation off
  // The flag is looked at when the key arrives, so switching it on affects the next press without
  // binding anything again.
  gameInput.emulateMouseInMenu = true;
  keyboard->onKey(input::keys::GAMEPAD_A.code(), 1);
  EXPECT_TRUE(states.isActive(ActionStates::PointerDown));
  keyboard->onKey(input::keys::GAMEPAD_A.code(), 0);
  EXPECT_TRUE(states.isActive(ActionStates::PointerUp));
  // No frame ends between press and release, so the pair is a click here too. onKey acts on the
  // states at once, with no update needed.
  EXPECT_TRUE(states.isActive(ActionStates::Click));
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown));
}

} // namespace
