// Keyboard and mouse controls on a window of the stand-in: pointer motion, Alt and lost key-ups.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <list>
#include <thread>

#include "core/configuration.h"
#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "input/key.h"
#include "support/display.h"

namespace {

using input::ActionStates;
using namespace std::chrono_literals;

// This is global because a window procedure is a plain function with no access to the fixture.
// SetUp and TearDown clear it so that no message passes from one test to the next.
std::list<input::WindowMessage> queued;

// Queues what the game's window procedure queues, and answers the hit test as it does.
LRESULT gameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  // The hit test is queued for the screen position in its lParam. It is answered here and not by
  // DefWindowProcA, so every point of the window counts as client area.
  case WM_NCHITTEST: queued.push_back({hwnd, message, wParam, lParam}); return HTCLIENT;
  case WM_MOVE:
  case WM_KEYDOWN:
  case WM_KEYUP:
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_MOUSEWHEEL: queued.push_back({hwnd, message, wParam, lParam}); break;
  default: break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct World : input::WorldLink {
  // Any value but 0 keeps the sweep of lost key-ups from running until a test asks for it.
  std::uint32_t frames = 3;
  bool isStarted() const override { return true; }
  bool isGameplayActive() const override { return false; }
  std::uint32_t framesThisSecond() const override { return frames; }
  bool isPointerEnabled() const override { return false; }
};

// Events arrive from the X server with a delay, so one empty poll does not mean the queue is done.
// The loop ends after three empty polls in a row, about 15 ms of quiet, and each message starts
// the count again.
void pump() {
  MSG msg;
  for (int idle = 0; idle < 3;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      idle = 0;
      DispatchMessageA(&msg);
    } else {
      ++idle;
      std::this_thread::sleep_for(5ms);
    }
  }
}

// The callers pass the modifiers as they were before the change: none for pressing Alt, KMOD_LALT
// for releasing it. The pump at the end means the window messages are already queued on return.
void pushKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
  pump();
}

class Desktop : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test_support::ensureDisplay())
      GTEST_SKIP() << "no X display";
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so"})
      if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
        break;
    // A window class name can be registered only once per process, so the static keeps the first
    // result for all later tests.
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = gameProc;
      wc.lpszClassName = "InputTestClass";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    window = CreateWindowExA(WS_EX_APPWINDOW, "InputTestClass", "Input test", WS_CAPTION | WS_SYSMENU, 200, 150, 640,
                             480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(window);
    pump();
    handler = std::make_unique<input::InputHandlerNative>();
    gameInput.setWorld(&world);
    handler->bindGameInput(&gameInput);
    mouse = static_cast<input::WindowsMouseControl *>(handler->getControl<input::MouseControl>());
    keyboard = handler->getControl<input::KeyboardControl>();
    // The window is known to the joystick: no polling thread in these tests.
    static_cast<input::WindowsJoystickControl *>(handler->getControl<input::JoystickControl>())->window = window;
    // Creating, showing and focusing the window queues messages of its own, such as moves. They
    // are dropped so that each test sees only what it causes.
    queued.clear();
  }
  void TearDown() override {
    // The handler goes before the window, since its controls still hold the window's handle.
    handler.reset();
    // gtest also runs TearDown after a skip or a failed assertion in SetUp, when no window may
    // exist yet.
    if (window)
      DestroyWindow(window);
    pump();
    queued.clear();
  }
  void take() {
    handler->takeMessages(queued, &world);
    queued.clear();
  }
  // The pointer moved by the X server, as a person's hand would, to a point of the client area.
  void movePointerTo(int clientX, int clientY) {
    POINT p{clientX, clientY};
    // A failed assertion leaves only this helper, not the test, so the caller has to check for
    // itself that a message came.
    ASSERT_TRUE(ClientToScreen(window, &p));
    SetCursorPos(p.x, p.y);
    // The wait ends with the first queued message of any kind, so the queue should be empty before
    // the call. With no message it gives up after 100 pumps, at least 1.5 seconds.
    for (int i = 0; i < 100 && queued.empty(); ++i)
      pump();
  }

  HWND window = nullptr;
  World world;
  input::GameInput gameInput;
  std::unique_ptr<input::InputHandlerNative> handler;
  input::WindowsMouseControl *mouse = nullptr;
  input::KeyboardControl *keyboard = nullptr;
};

TEST_F(Desktop, PointerMotionGivesClientPositions) {
  // The decoration the window manager draws is what the control subtracts.
  RECT outer{};
  POINT client{0, 0};
  ASSERT_TRUE(GetWindowRect(window, &outer));
  ASSERT_TRUE(ClientToScreen(window, &client));
  // The hit test carries screen coordinates, so the control needs the caption and frame sizes to
  // reach client positions. This checks that those metrics match the real decoration.
  EXPECT_EQ(client.y - outer.top, GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME));
  for (const POINT target : {POINT{10, 20}, POINT{320, 240}, POINT{639, 479}}) {
    movePointerTo(target.x, target.y);
    ASSERT_FALSE(queued.empty()) << "no pointer message for " << target.x << "," << target.y;
    take();
    EXPECT_FLOAT_EQ(mouse->x, static_cast<float>(target.x));
    EXPECT_FLOAT_EQ(mouse->y, static_cast<float>(target.y));
  }
}

TEST_F(Desktop, DesktopFullScreenKeepsTheCaption) {
  core::Configuration configuration;
  configuration.setString("graph", "DesktopFullScreen", "1");
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(window, &outer));
  // The message is made by hand, 30 and 40 pixels from the outer corner. The same numbers must
  // come back, which shows that no caption or frame was subtracted.
  queued.push_back({window, WM_NCHITTEST, 0, MAKELPARAM(outer.left + 30, outer.top + 40)});
  take();
  EXPECT_FLOAT_EQ(mouse->x, 30.0f);
  EXPECT_FLOAT_EQ(mouse->y, 40.0f);
}

TEST_F(Desktop, SetPositionMovesTheSystemPointer) {
  // No message has been taken in this test, so the control has not yet learned its window and is
  // given it directly.
  mouse->lastWindow = window;
  mouse->setPosition(50, 60);
  for (int i = 0; i < 100 && queued.empty(); ++i)
    pump();
  POINT p{};
  GetCursorPos(&p);
  RECT outer{};
  GetWindowRect(window, &outer);
  // The target is measured from the window's outer corner, decoration included, and not from the
  // client area.
  EXPECT_EQ(p.x, outer.left + 50);
  EXPECT_EQ(p.y, outer.top + 60);
}

TEST_F(Desktop, AltIsAnActionAndAKeyWhileHeld) {
  ActionStates &states = gameInput.actionStates();
  pushKey(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_NONE, true);
  take();
  handler->update();
  EXPECT_TRUE(states.isActive(ActionStates::Alt));
  EXPECT_TRUE(gameInput.keyBinder().isPressed(input::keys::ALT.code()));
  // Ending the frame and updating again shows that Alt stays active while the key is down, with no
  // second key message.
  states.clearTriggered();
  handler->update();
  EXPECT_TRUE(states.isActive(ActionStates::Alt));
  pushKey(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, false);
  take();
  handler->update();
  EXPECT_FALSE(states.isActive(ActionStates::Alt));
  EXPECT_FALSE(gameInput.keyBinder().isPressed(input::keys::ALT.code()));
  // Shift and Control likewise, as held actions.
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE, true);
  // There is no take() before this update, so the Shift action has to come from the update itself
  // and not from the queued key message.
  handler->update();
  EXPECT_TRUE(states.isActive(ActionStates::Shift));
  EXPECT_FALSE(states.isActive(ActionStates::Ctrl));
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, false);
  handler->update();
  EXPECT_FALSE(states.isActive(ActionStates::Shift));
}

TEST_F(Desktop, LostKeyUpIsRepairedAtTheNextSecond) {
  pushKey(SDL_SCANCODE_W, SDLK_w, KMOD_NONE, true);
  take();
  input::KeyBinder &binder = gameInput.keyBinder();
  ASSERT_TRUE(binder.isPressed('W'));
  // A key-down whose key-up never came, and a gamepad key, which Windows never reports down.
  binder.setKeyState('Q', 1);
  binder.setKeyState(input::keys::GAMEPAD_A.code(), 1);
  // The frame count is still 3, so this update must leave the stale Q alone.
  handler->update();
  EXPECT_TRUE(binder.isPressed('Q'));
  // The first frame of the next second sweeps.
  world.frames = 0;
  handler->update();
  EXPECT_FALSE(binder.isPressed('Q'));
  // The sweep releases only keys that the system reports as up. W is really held and stays, and
  // the gamepad key stays although the system knows nothing of it.
  EXPECT_TRUE(binder.isPressed('W'));
  EXPECT_TRUE(binder.isPressed(input::keys::GAMEPAD_A.code()));
  pushKey(SDL_SCANCODE_W, SDLK_w, KMOD_NONE, false);
  take();
  EXPECT_FALSE(binder.isPressed('W'));
}

TEST_F(Desktop, ButtonPressAndReleaseFromTheServerClick) {
  ActionStates &states = gameInput.actionStates();
  movePointerTo(100, 100);
  take();
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 100;
  e.button.y = 100;
  SDL_PushEvent(&e);
  // Only the type changes, so the release has the same button and position. Both events are pumped
  // before one take(), which puts them in the same frame and makes them a click.
  e.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&e);
  pump();
  take();
  handler->update();
  EXPECT_TRUE(states.isActive(ActionStates::Click));
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown));
}

} // namespace
