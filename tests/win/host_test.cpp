// The host in one process: the window procedure's queue, accelerators in the pump, the frame's drain.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "democontent/demo_content.h"
#include "input/input_handler_native.h"
#include "settings/registry.h"
#include "world/map/map.h"
#include "support/display.h"
#include "support/settings_support.h"
#include "win/application_native.h"
#include "win/engine_main.h"
#include "win/game_loop.h"
#include "win/host_resources.h"

namespace {

namespace fs = std::filesystem;

// Puts a key event into SDL's queue, where it waits until pumpPushed() runs the pump. Both
// scancode and keycode are filled in, and mod carries the modifiers, so Shift+F9 needs no separate
// Shift event.
void pushKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// Queues a left button event at x, y; the window procedure later delivers the position packed in
// lParam.
void pushButton(bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

// Runs a complete application against a generated demo in a temporary folder. SetUp changes into
// the demo, creates the components, initialises them and opens a 640 by 480 window. Tests then
// either push SDL events and pump them through the window procedure, or write to the input queue
// directly and run frames. That queue is shared under inputMutex(), so tests lock it for each
// access.
class Host : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test_support::ensureDisplay())
      GTEST_SKIP() << "no X display";
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so"})
      if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
        break;
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a literal.
    char pattern[] = "/tmp/korvane-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Both variables are set before the application exists, so whatever follows them stays inside
    // the temporary folder.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    democontent::Options options;
    options.title = "Host test";
    options.config = configuration();
    // The writer returns an error text; an empty one means success.
    ASSERT_EQ(democontent::write((root_ / "demo").string(), options), "");
    // Remembered before the change so that TearDown can go back. It stays empty when SetUp ends
    // earlier.
    previous_ = fs::current_path();
    fs::current_path(root_ / "demo");
    test_support::useTestKeyMaterial();
    registerHostResources();
    app_ = std::make_unique<ApplicationNative>(nullptr, nullptr, SW_SHOW);
    instance_context::set(&app_->esContext());
    // Collects the log so that a failed initialisation prints its messages with the assertion.
    test_support::LogCollector log;
    app_->createComponents();
    ASSERT_TRUE(app_->initialize()) << ::testing::PrintToString(log.lines());
    if (createsWindow()) {
      ASSERT_TRUE(app_->createWindow(StartDialogResult{640, 480}));
    }
  }
  // Called from SetUp and not from a constructor, so a derived fixture's override takes effect.
  virtual std::map<std::string, std::string> configuration() const { return {}; }
  virtual bool createsWindow() const { return true; }
  void TearDown() override {
    // Null when SetUp was skipped or failed before the application was made.
    if (app_) {
      // Shutdown goes from the inside out: the application lets go of its parts while the window
      // exists, then the window goes, then the object that knows its handle.
      app_->deinitialize();
      if (HWND hwnd = app_->window())
        DestroyWindow(hwnd);
      app_.reset();
    }
    // The class belongs to the process on Windows; each test makes its own.
    UnregisterClassA(gameWindowClass, nullptr);
    // Leaves the demo folder before it is deleted.
    if (!previous_.empty())
      fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs the pump until the events pushed so far are dispatched.
  void pumpPushed() {
    // The quit message is handed out after the other waiting messages, so run() dispatches the
    // pushed events first and then returns instead of waiting for more.
    PostQuitMessage(0);
    app_->run();
  }

  std::vector<input::WindowMessage> queued() {
    // Copies the queue under the lock, so the checks can take their time without holding it.
    std::lock_guard guard(app_->inputMutex());
    return {app_->inputQueue().begin(), app_->inputQueue().end()};
  }

  // The frames run on the test's thread.
  test_support::GameThreadScope gameThread_;
  fs::path root_, previous_;
  std::unique_ptr<ApplicationNative> app_;
};

TEST_F(Host, WindowProcedureQueuesInputAndAcceleratorsTakeKeyDowns) {
  const HWND hwnd = app_->window();
  char title[64] = {};
  GetWindowTextA(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Host test");
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  {
    // Empties the queue first, so the checks below see just what the pushed events cause.
    std::lock_guard guard(app_->inputMutex());
    app_->inputQueue().clear();
  }
  pushKey(SDL_SCANCODE_F2, SDLK_F2, 0, true);
  pushKey(SDL_SCANCODE_F2, SDLK_F2, 0, false);
  pushKey(SDL_SCANCODE_A, SDLK_a, 0, true);
  pushKey(SDL_SCANCODE_A, SDLK_a, 0, false);
  pushKey(SDL_SCANCODE_F9, SDLK_F9, KMOD_LSHIFT, true);
  pushKey(SDL_SCANCODE_F9, SDLK_F9, KMOD_LSHIFT, false);
  // F3 gets no key-up, so it must leave no trace in the queue at all.
  pushKey(SDL_SCANCODE_F3, SDLK_F3, 0, true);
  pushButton(true, 10, 20);
  pumpPushed();

  // Key-ups are stored with 0x10000 added, above the range of virtual key codes, so one list shows
  // both kind and order. F2 is 0x71, so its release appears as 0x10071.
  std::vector<UINT> keys;
  std::vector<input::WindowMessage> buttons;
  int hitTests = 0;
  for (const input::WindowMessage &m : queued()) {
    EXPECT_EQ(m.window, hwnd);
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP)
      keys.push_back(m.message == WM_KEYDOWN ? static_cast<UINT>(m.wParam) : 0x10000u | static_cast<UINT>(m.wParam));
    if (m.message == WM_LBUTTONDOWN)
      buttons.push_back(m);
    if (m.message == WM_NCHITTEST)
      ++hitTests;
  }
  // Key-downs of F2, F3 and Shift+F9 went to the accelerators; their key-ups were queued.
  EXPECT_EQ(keys, (std::vector<UINT>{0x10000u | VK_F2, 'A', 0x10000u | 'A', 0x10000u | VK_F9}));
  ASSERT_EQ(buttons.size(), 1u);
  // lParam holds x in the low word and y in the high word: 20 * 65536 + 10 = 1310730.
  EXPECT_EQ(buttons[0].lParam, MAKELPARAM(10, 20));
  EXPECT_GE(hitTests, 1);

  // The point lies far outside the 640 by 480 client area, yet the procedure must still call it
  // client area.
  EXPECT_EQ(SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(5000, 5000)), HTCLIENT);
  for (WPARAM refused : {SC_MOVE, SC_SIZE, SC_MAXIMIZE, SC_MONITORPOWER})
    EXPECT_EQ(SendMessageA(hwnd, WM_SYSCOMMAND, refused, 0), 1) << refused;
  // SC_MOVE is 0xF010 and this is 0xF012. It gets through, so the procedure has to compare the
  // whole value and not mask off the low four bits.
  EXPECT_EQ(SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE | 2, 0), 0);
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(Host, FrameHandsQueuedMessagesOnInOrder) {
  ASSERT_TRUE(app_->initGraphics());
  GameLoop loop(*app_, false);
  app_->onActivate(true);
  MAP &map = app_->map();
  const HWND hwnd = app_->window();
  {
    std::lock_guard guard(app_->inputMutex());
    app_->inputQueue().clear();
    app_->inputQueue().push_back({hwnd, WM_ACTIVATEAPP, TRUE, 0});
    // The lParam follows the Windows key layout: repeat count 1 in the low word and scan code 0x11
    // from bit 16. The key-up below also sets bits 30 and 31, for "was down" and "released", which
    // gives 0xC0110001.
    app_->inputQueue().push_back({hwnd, WM_KEYDOWN, 'W', 0x00110001});
    app_->inputQueue().push_back({hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4)});
    app_->inputQueue().push_back({hwnd, WM_KEYUP, 'W', static_cast<LPARAM>(0xC0110001u)});
  }
  // The block above has released the mutex by now; the frame drains the same queue on this thread.
  loop.frame();
  EXPECT_TRUE(queued().empty());
  // W went down once and up again, in that order.
  input::KeyBinder &binder = map.gameInput().keyBinder();
  // Order shows here: if the key-up were handled before the key-down, W would still count as
  // pressed.
  EXPECT_FALSE(binder.isPressed('W'));
  EXPECT_EQ(binder.newPresses(), 1);
  EXPECT_EQ(binder.lastCharacter(), 'W');
  // The button press reached the mouse, whose update made it the held pointer action.
  EXPECT_TRUE(map.gameInput().actionStates().isActive(input::ActionStates::PointerDown));
  auto *joystick =
      static_cast<input::WindowsJoystickControl *>(app_->inputHandler()->getControl<input::JoystickControl>());
  ASSERT_NE(joystick, nullptr);
  EXPECT_EQ(joystick->window.load(), hwnd);
  EXPECT_TRUE(joystick->isRunning());
  EXPECT_TRUE(map.resourcesLoaded);

  // While the map is inactive, queued messages are dropped, not delayed.
  map.active = false;
  {
    std::lock_guard guard(app_->inputMutex());
    app_->inputQueue().push_back({hwnd, WM_KEYDOWN, 'Q', 0x00100001});
  }
  loop.frame();
  map.active = true;
  loop.frame();
  EXPECT_FALSE(binder.isPressed('Q'));
  // The count is still the one from W. A 2 would mean that Q was kept back and delivered once the
  // map became active again.
  EXPECT_EQ(binder.newPresses(), 1);
}

TEST_F(Host, LostContextIsRebuiltByTheNextFrame) {
  ASSERT_TRUE(app_->initGraphics());
  GameLoop loop(*app_, false);
  app_->onActivate(true);
  loop.frame();
  ESContext &context = app_->esContext();
  // Reports the loss by hand, as no real one happens. The handler clears the renderer's ready flag
  // along with the context, so the next frame has to restore both.
  EXPECT_TRUE(context.handleEglError(EGL_CONTEXT_LOST));
  EXPECT_EQ(context.context, EGL_NO_CONTEXT);
  EXPECT_FALSE(context.rendererReady);
  loop.frame();
  EXPECT_NE(context.context, EGL_NO_CONTEXT);
  EXPECT_TRUE(context.rendererReady);
  // Rebuilding isn't enough: the new context must also be current on this thread for GL calls to
  // reach it.
  EXPECT_EQ(eglGetCurrentContext(), context.context);
}

// Desktop full screen in the configuration, also as its "win." twin.
class HostStart : public Host {
protected:
  std::map<std::string, std::string> configuration() const override {
    return {{"graph/DesktopFullScreen", "1"}, {"graph/win.DesktopFullScreen", "1"}};
  }
  // These tests open the window themselves, after they have looked at or changed the start
  // settings.
  bool createsWindow() const override { return false; }
};

TEST_F(HostStart, FullScreenSkipsTheDialogAndOpensBorderlessAtDesktopSize) {
  EXPECT_FALSE(startDialogWanted());
  // The result carries no size, so the desktop's has to be used.
  ASSERT_TRUE(app_->createWindow(StartDialogResult{}));
  RECT desktop{}, client{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetClientRect(app_->window(), &client);
  EXPECT_EQ(client.right, desktop.right);
  EXPECT_EQ(client.bottom, desktop.bottom);
  EXPECT_EQ(GetWindowLongA(app_->window(), GWL_STYLE), 0);
}

TEST_F(HostStart, ShowInWindowBringsTheDialogAndAWindowedStart) {
  core::Registry::instance().setInt("show.in.window", 1);
  EXPECT_TRUE(startDialogWanted());
  // The configuration still asks for desktop full screen, so this has to come before
  // createWindow() for the dialog's size to count.
  prepareWindowedStart();
  ASSERT_TRUE(app_->createWindow(StartDialogResult{1024, 768}));
  RECT client{};
  GetClientRect(app_->window(), &client);
  EXPECT_EQ(client.right, 1024);
  EXPECT_EQ(client.bottom, 768);
  EXPECT_EQ(GetWindowLongA(app_->window(), GWL_STYLE), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
}

} // namespace
