// The window stand-in: SDL events become Win32 messages, default handling, accelerators, threads, geometry.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/display.h"
#include "winapi/objbase.h"
#include "winapi/timeapi.h"
#include "winapi/winuser.h"
#include "korvane_build_paths.h"

namespace {

// The tests push SDL events or call the Win32 functions and check which messages reach a window
// procedure. CALLBACK_record appends what it receives to the shared list seen and then applies the
// default handling; pump dispatches the queue, and only picks one message type out of the list. A
// test therefore pushes, pumps and then inspects. WindowTest gives each test a newly shown window
// and an emptied list, and a destroyed window posts quit code 7, which pump returns. The last
// tests need no window and check per-thread COM counts, timer periods and the cursor counter.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// No lock guards this list: a message sent from another thread is run by the thread that owns the
// window, while that thread pumps.
std::vector<Seen> seen;
LRESULT hitTestAnswer = -100; // -100: the default procedure answers

// Recording comes before the default handling because DefWindowProcA can send further messages
// that re-enter this procedure. The list thus shows the outer message first, for instance
// WM_SYSCOMMAND before the WM_CLOSE it causes.
LRESULT CALLBACK_record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back({message, wParam, lParam});
  if (message == WM_NCHITTEST && hitTestAnswer != -100)
    return hitTestAnswer;
  // This holds for any window of the class, not just the fixture's. A test that destroys a second
  // window must pump afterwards to take the quit off the queue.
  if (message == WM_DESTROY)
    PostQuitMessage(7);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void registerTestClass() {
  // The static runs the registration once per process, since registering the same class name again
  // would fail; later calls only check the stored result.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = CALLBACK_record;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "TestWndClass";
    return RegisterClassA(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
}

// Dispatches everything queued; returns the exit code of a WM_QUIT met on the way, or -1.
int pump() {
  int quit = -1;
  MSG msg;
  // The loop ends after three empty peeks in a row, and any message sets the count back to 0. A
  // single empty peek is not taken as proof that everything has arrived.
  for (int idle = 0; idle < 3;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      idle = 0;
      if (msg.message == WM_QUIT) {
        quit = static_cast<int>(msg.wParam);
        // WM_QUIT belongs to no window, so it is not dispatched. The loop goes on, so messages
        // that follow it are still handled.
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      ++idle;
    }
  }
  return quit;
}

// The result holds copies in order of arrival, so it stays valid when seen grows or is cleared.
std::vector<Seen> only(UINT message) {
  std::vector<Seen> out;
  for (const Seen &s : seen)
    if (s.message == message)
      out.push_back(s);
  return out;
}

// SDL_PushEvent does not update SDL's own keyboard state, so the modifiers must be given in mod
// with every event.
void pushKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, bool down, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void pushButton(Uint8 button, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test_support::ensureDisplay())
      GTEST_SKIP() << "no X display";
    registerTestClass();
    hwnd = CreateWindowExA(WS_EX_APPWINDOW, "TestWndClass", "Window test", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                           0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    // Creating and showing the window already produces messages. They are dispatched first and
    // then cleared, so that a test counts only what it caused.
    pump();
    seen.clear();
    hitTestAnswer = -100;
  }
  void TearDown() override {
    // hwnd is still null when SetUp skipped the test, and the window may already be gone when the
    // test closed it.
    if (hwnd && IsWindow(hwnd))
      DestroyWindow(hwnd);
    // Destroying the window posts a quit. It is consumed here so that the next test's pump does
    // not return 7 for a window it never closed.
    pump();
  }
  HWND hwnd = nullptr;
};

// The expected lParam packs the repeat count in the low word, the scan code in bits 16 to 23, the
// extended flag in bit 24 and the Alt flag in bit 29. For example, 0x01480001 is count 1, scan
// code 0x48, extended.
struct KeyCase {
  const char *name;
  SDL_Scancode scancode;
  SDL_Keycode sym;
  Uint16 mod;
  UINT message;
  WPARAM vk;
  LPARAM lParam;
};

class KeyTranslation : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTranslation, KeyDownCarriesWindowsCodesAndPacking) {
  const KeyCase &c = GetParam();
  pushKey(c.scancode, c.sym, c.mod, true);
  pump();
  std::vector<Seen> keys = only(c.message);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].wParam, c.vk);
  EXPECT_EQ(keys[0].lParam, c.lParam) << std::hex << keys[0].lParam;
  // The key is released again so that it does not count as held in the next case.
  pushKey(c.scancode, c.sym, c.mod, false);
  pump();
}

// The scan code follows the key's position and the virtual key its symbol: SCANCODE_Q with SDLK_a
// gives 'A' but scan code 0x10. Keypad 7 keeps 0x47 whether it means 0x67 or VK_HOME. Alt+X
// becomes 0x202D0001, which is bit 29, scan code 0x2D and count 1. Control with right Alt is
// AltGr, which types characters, so it stays an ordinary WM_KEYDOWN without bit 29.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslation,
    ::testing::Values(
        KeyCase{"letter", SDL_SCANCODE_A, SDLK_a, 0, WM_KEYDOWN, 'A', 0x001E0001},
        KeyCase{"digit", SDL_SCANCODE_1, SDLK_1, 0, WM_KEYDOWN, '1', 0x00020001},
        KeyCase{"function_key", SDL_SCANCODE_F2, SDLK_F2, 0, WM_KEYDOWN, VK_F2, 0x003C0001},
        KeyCase{"arrow_is_extended", SDL_SCANCODE_UP, SDLK_UP, 0, WM_KEYDOWN, VK_UP, 0x01480001},
        KeyCase{"keypad_enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, WM_KEYDOWN, VK_RETURN, 0x011C0001},
        KeyCase{"right_control", SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
        KeyCase{"left_shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, WM_KEYDOWN, VK_SHIFT, 0x002A0001},
        KeyCase{"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, WM_KEYDOWN, VK_SPACE, 0x00390001},
        KeyCase{"keypad_with_num_lock", SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, WM_KEYDOWN, 0x67, 0x00470001},
        KeyCase{"keypad_without_num_lock", SDL_SCANCODE_KP_7, SDLK_KP_7, 0, WM_KEYDOWN, VK_HOME, 0x00470001},
        KeyCase{"layout_letter", SDL_SCANCODE_Q, SDLK_a, 0, WM_KEYDOWN, 'A', 0x00100001},
        KeyCase{"alt_combination_is_system", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, WM_SYSKEYDOWN, 'X', 0x202D0001},
        KeyCase{"f10_is_system", SDL_SCANCODE_F10, SDLK_F10, 0, WM_SYSKEYDOWN, VK_F10, 0x00440001},
        KeyCase{"altgr_is_not_system", SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_RALT, WM_KEYDOWN, 'Q', 0x00100001}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST_F(WindowTest, KeyUpAndRepeatSetTheirBits) {
  pushKey(SDL_SCANCODE_A, SDLK_a, 0, true);
  pushKey(SDL_SCANCODE_A, SDLK_a, 0, true, true);
  pushKey(SDL_SCANCODE_A, SDLK_a, 0, false);
  pump();
  std::vector<Seen> downs = only(WM_KEYDOWN), ups = only(WM_KEYUP);
  ASSERT_EQ(downs.size(), 2u);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(downs[0].lParam, 0x001E0001);
  // Bit 30 says the key was already down: 0x001E0001 + 0x40000000. A release sets bit 31 as well,
  // giving 0xC01E0001.
  EXPECT_EQ(downs[1].lParam, 0x401E0001);
  // Bit 31 is the sign bit of a 32-bit value, so the cast compares just the low 32 bits, whatever
  // the width and sign of LPARAM.
  EXPECT_EQ(static_cast<std::uint32_t>(ups[0].lParam), 0xC01E0001u);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
}

TEST_F(WindowTest, KeyStateFollowsKeys) {
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, true);
  pump();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetAsyncKeyState(VK_LSHIFT), 0);
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false);
  pump();
  // A held key sets the top bit and makes the value negative. The low bit is a toggle that may
  // remain after the release, so the check is for not negative instead of zero.
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(WindowTest, MouseButtonsAreHitTestedThenPackedInClientPoints) {
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, true);
  pushButton(SDL_BUTTON_LEFT, true, 10, 20);
  pushButton(SDL_BUTTON_LEFT, false, 10, 20);
  pushButton(SDL_BUTTON_RIGHT, true, 300, 400);
  pushButton(SDL_BUTTON_MIDDLE, true, 1, 2);
  pushButton(SDL_BUTTON_MIDDLE, false, 1, 2);
  pushButton(SDL_BUTTON_RIGHT, false, 300, 400);
  pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, false);
  pump();
  // The range takes in the left, right and middle button messages. WM_MOUSEMOVE lies just below it
  // and the hit tests far below, so neither disturbs the count of six.
  std::vector<Seen> mouse;
  for (const Seen &s : seen)
    if (s.message >= WM_LBUTTONDOWN && s.message <= WM_MBUTTONUP)
      mouse.push_back(s);
  ASSERT_EQ(mouse.size(), 6u);
  EXPECT_EQ(mouse[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(mouse[0].wParam, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(mouse[0].lParam, MAKELPARAM(10, 20));
  EXPECT_EQ(mouse[1].message, WM_LBUTTONUP);
  // wParam describes the state after the event: a press includes its own button and a release no
  // longer does. The middle press at index 3 also carries MK_RBUTTON because the right button is
  // still held.
  EXPECT_EQ(mouse[1].wParam, MK_SHIFT);
  EXPECT_EQ(mouse[2].message, WM_RBUTTONDOWN);
  EXPECT_EQ(mouse[2].wParam, MK_RBUTTON | MK_SHIFT);
  EXPECT_EQ(mouse[2].lParam, MAKELPARAM(300, 400));
  EXPECT_EQ(mouse[3].message, WM_MBUTTONDOWN);
  EXPECT_EQ(mouse[3].wParam, MK_RBUTTON | MK_MBUTTON | MK_SHIFT);
  EXPECT_EQ(mouse[4].message, WM_MBUTTONUP);
  EXPECT_EQ(mouse[5].message, WM_RBUTTONUP);
  // Every mouse message was preceded by a hit test in screen coordinates.
  EXPECT_GE(only(WM_NCHITTEST).size(), 6u);
  // The recorded point is handed back to the default procedure, which must place it inside the
  // client area; that shows the point was in screen coordinates.
  EXPECT_EQ(DefWindowProcA(hwnd, WM_NCHITTEST, 0, only(WM_NCHITTEST)[0].lParam), HTCLIENT);
}

TEST_F(WindowTest, ClicksOutsideTheClientAnswerAreNotClientMessages) {
  // With this answer the procedure claims that every point lies on the caption. Press and release
  // each ask once, which makes two hit tests, and no client button message may follow.
  hitTestAnswer = HTCAPTION;
  pushButton(SDL_BUTTON_LEFT, true, 10, 20);
  pushButton(SDL_BUTTON_LEFT, false, 10, 20);
  pump();
  EXPECT_EQ(only(WM_NCHITTEST).size(), 2u);
  EXPECT_TRUE(only(WM_LBUTTONDOWN).empty());
}

TEST_F(WindowTest, WheelDeltasAreMultiplesOf120InScreenPoints) {
  // The wheel events below carry no position, so their points come from this motion: client 5, 6
  // plus the client area's origin on the screen.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 5;
  motion.motion.y = 6;
  SDL_PushEvent(&motion);
  // Each notch counts 120 and a flipped direction reverses the sign, so 1 becomes 120, -2 becomes
  // -240 and a flipped 1 becomes -120.
  const struct {
    float y;
    Uint32 direction;
    short delta;
  } wheels[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120}, {-2, SDL_MOUSEWHEEL_NORMAL, -240}, {1, SDL_MOUSEWHEEL_FLIPPED, -120}};
  for (const auto &w : wheels) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = static_cast<Sint32>(w.y);
    e.wheel.preciseY = w.y;
    e.wheel.direction = w.direction;
    SDL_PushEvent(&e);
  }
  pump();
  ASSERT_EQ(only(WM_MOUSEMOVE).size(), 1u);
  EXPECT_EQ(only(WM_MOUSEMOVE)[0].lParam, MAKELPARAM(5, 6));
  std::vector<Seen> wheel = only(WM_MOUSEWHEEL);
  ASSERT_EQ(wheel.size(), 3u);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[i].wParam), wheels[i].delta);
    EXPECT_EQ(GET_X_LPARAM(wheel[i].lParam), origin.x + 5);
    EXPECT_EQ(GET_Y_LPARAM(wheel[i].lParam), origin.y + 6);
  }
}

// The default procedure turns the system key into SC_CLOSE, that into WM_CLOSE and that into
// destruction, where CALLBACK_record posts 7. The order check covers the whole chain.
TEST_F(WindowTest, AltF4ClosesThroughTheDefaultProcedure) {
  pushKey(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, true);
  pushKey(SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, true);
  EXPECT_EQ(pump(), 7);
  EXPECT_FALSE(IsWindow(hwnd));
  std::vector<UINT> order;
  for (const Seen &s : seen)
    if (s.message == WM_SYSCOMMAND || s.message == WM_CLOSE || s.message == WM_DESTROY || s.message == WM_NCDESTROY)
      order.push_back(s.message);
  EXPECT_EQ(order, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(only(WM_SYSCOMMAND)[0].wParam, SC_CLOSE);
  // The window is gone by now, but the keys are still released so that Alt and F4 do not stay held
  // for later tests.
  pushKey(SDL_SCANCODE_F4, SDLK_F4, 0, false);
  pushKey(SDL_SCANCODE_LALT, SDLK_LALT, 0, false);
  pump();
}

TEST_F(WindowTest, WindowManagerCloseRequestEndsInQuit) {
  const std::string tool = std::string(KORVANE_BINARY_DIR) + "/tools/xclose/korvane-xclose";
  // The quoted text must match the title given in SetUp. This thread does not pump while the tool
  // runs, so the close request is handled only in the loop below.
  ASSERT_EQ(std::system((tool + " --wait 5 \"Window test\"").c_str()), 0);
  int quit = -1;
  // The request comes from another process and may arrive late, so the queue is polled up to 200
  // times with 10 ms between, about two seconds.
  for (int i = 0; i < 200 && quit < 0; ++i) {
    quit = pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(quit, 7);
  EXPECT_FALSE(IsWindow(hwnd));
  ASSERT_FALSE(only(WM_SYSCOMMAND).empty());
  EXPECT_EQ(only(WM_SYSCOMMAND)[0].wParam, SC_CLOSE);
}

// The quit is posted while WM_CLOSE is being dispatched, with WM_USER still waiting, yet it is
// reported only once no posted message is left. The test peeks for itself because pump does not
// tell the order in which messages leave the queue.
TEST_F(WindowTest, PostedCloseDestroysAndQuitComesLast) {
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  PostMessageA(hwnd, WM_USER, 1, 2);
  MSG msg;
  std::vector<UINT> received;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    received.push_back(msg.message);
    if (msg.message != WM_QUIT)
      DispatchMessageA(&msg);
  }
  EXPECT_EQ(received, (std::vector<UINT>{WM_CLOSE, WM_USER, WM_QUIT}));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, OtherThreadsPostAndSendButCannotDestroy) {
  std::atomic<LRESULT> sent{-1};
  BOOL destroyed = TRUE;
  std::thread other([&] {
    destroyed = DestroyWindow(hwnd);
    PostMessageA(hwnd, WM_USER + 1, 3, 4);
    sent = SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(1, 1));
  });
  // SendMessageA in the other thread returns only after this thread has run the message, so this
  // thread must pump before it joins. The initial -1 in sent means that no answer has come yet.
  for (int i = 0; i < 500 && sent.load() == -1; ++i) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  other.join();
  EXPECT_EQ(destroyed, FALSE);
  EXPECT_TRUE(IsWindow(hwnd));
  ASSERT_EQ(only(WM_USER + 1).size(), 1u);
  EXPECT_EQ(only(WM_USER + 1)[0].lParam, 4);
  EXPECT_NE(sent.load(), -1);
}

// GetMessageA sleeps until something comes: another thread's post and its sent message (a call
// the waiting thread must run) each wake it; without the wake-ups this test never ends.
TEST_F(WindowTest, GetMessageWakesForOtherThreadsPostsAndSends) {
  std::atomic<bool> waiting{false};
  std::atomic<LRESULT> sent{-1};
  std::thread other([&] {
    while (!waiting.load())
      std::this_thread::yield();
    // Give the UI thread the time to fall asleep; the test holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessageA(hwnd, WM_USER + 2, 5, 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sent = SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(1, 1));
    PostMessageA(hwnd, WM_USER + 3, 0, 0);
  });
  MSG msg;
  std::vector<UINT> received;
  waiting = true;
  // GetMessageA returns 0 for WM_QUIT and -1 for an error, and both end the loop. The sent
  // WM_NCHITTEST runs inside the call and is never returned, so it does not appear in received.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message >= WM_USER)
      received.push_back(msg.message);
    // Dispatching comes before the break so that the last message reaches the procedure as well.
    DispatchMessageA(&msg);
    if (msg.message == WM_USER + 3)
      break;
  }
  other.join();
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER + 2, WM_USER + 3}));
  EXPECT_NE(sent.load(), -1);
  ASSERT_EQ(only(WM_USER + 2).size(), 1u);
  EXPECT_EQ(only(WM_USER + 2)[0].lParam, 6);
}

TEST_F(WindowTest, AcceleratorsTakeKeyDownsOnly) {
  winapi::registerAccelerators("TestAccel", {{FVIRTKEY | FNOINVERT, VK_F10, 40003},
                                             {FVIRTKEY | FNOINVERT, VK_F2, 40002},
                                             {FVIRTKEY | FNOINVERT, VK_F3, 40001},
                                             {FVIRTKEY | FNOINVERT | FSHIFT, VK_F9, 40023}});
  HACCEL table = LoadAcceleratorsA(nullptr, "TestAccel");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(LoadAcceleratorsA(nullptr, "Missing"), nullptr);
  // Shift must match exactly: F9 alone and Shift+F2 are both refused. Releases are never taken,
  // while F10 works although it arrives as a system key.
  const struct {
    UINT message;
    WPARAM key;
    bool shift;
    int taken;
    int command;
  } cases[] = {{WM_KEYDOWN, VK_F2, false, 1, 40002}, {WM_KEYUP, VK_F2, false, 0, 0},
               {WM_KEYDOWN, VK_F3, false, 1, 40001}, {WM_SYSKEYDOWN, VK_F10, false, 1, 40003},
               {WM_SYSKEYUP, VK_F10, false, 0, 0},   {WM_KEYDOWN, VK_F9, false, 0, 0},
               {WM_KEYDOWN, VK_F9, true, 1, 40023},  {WM_KEYDOWN, VK_F2, true, 0, 0},
               {WM_KEYDOWN, 'A', false, 0, 0}};
  for (const auto &c : cases) {
    // A MSG has no field for modifiers, so Shift is put into the key state through a real event
    // first. Cases without Shift push a release, which also undoes the case before.
    pushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, c.shift ? KMOD_LSHIFT : 0, c.shift);
    pump();
    seen.clear();
    MSG msg{hwnd, c.message, c.key, 1, 0, {}};
    EXPECT_EQ(TranslateAcceleratorA(hwnd, table, &msg), c.taken) << c.key << " " << c.message;
    // No pump is needed, because the command is sent straight to the window procedure. The high
    // word of 1 marks it as coming from an accelerator.
    std::vector<Seen> commands = only(WM_COMMAND);
    if (c.taken) {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(LOWORD(commands[0].wParam), c.command);
      EXPECT_EQ(HIWORD(commands[0].wParam), 1);
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
  MSG msg{hwnd, WM_KEYDOWN, VK_F2, 1, 0, {}};
  EXPECT_EQ(TranslateAcceleratorA(hwnd, nullptr, &msg), 0);
  EXPECT_EQ(TranslateAcceleratorA(nullptr, table, &msg), 0);
}

TEST_F(WindowTest, ClientSizeAndStyleChanges) {
  HWND big = CreateWindowExA(WS_EX_APPWINDOW, "TestWndClass", "Sized", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                             1280, 1024, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(big, nullptr);
  ShowWindow(big, SW_SHOW);
  RECT client{}, outer{};
  ASSERT_TRUE(GetClientRect(big, &client));
  ASSERT_TRUE(GetWindowRect(big, &outer));
  // The client rectangle starts at 0, so this is outer size minus client size, the space taken by
  // the frame. With outer edges at 100 and 1386 and a client width of 1280, dx is 1386 - 1280 -
  // 100 = 6.
  const int dx = (outer.right - client.right) - outer.left, dy = (outer.bottom - client.bottom) - outer.top;
  SetWindowPos(big, nullptr, 0, 0, 1280 + dx, 1024 + dy, SWP_SHOWWINDOW);
  ASSERT_TRUE(GetClientRect(big, &client));
  EXPECT_EQ(client.right, 1280);
  EXPECT_EQ(client.bottom, 1024);
  EXPECT_NE(winapi::nativeWindow(big), 0u);
  EXPECT_NE(GetDC(big), nullptr);

  // SetWindowLongA returns the previous value, here the style given at creation.
  EXPECT_EQ(SetWindowLongA(big, GWL_STYLE, 0), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(GetWindowLongA(big, GWL_STYLE), 0);
  int value = 5;
  SetWindowLongPtrA(big, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&value));
  EXPECT_EQ(reinterpret_cast<int *>(GetWindowLongPtrA(big, GWLP_USERDATA)), &value);
  EXPECT_TRUE(DestroyWindow(big));
  // The second window's destruction posts a quit too, and pump takes it off the queue while the
  // fixture's window lives on.
  EXPECT_EQ(pump(), 7);
  EXPECT_FALSE(DestroyWindow(big));
}

TEST_F(WindowTest, DesktopRectangleIsTheScreen) {
  RECT desktop{};
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(desktop.left, 0);
  EXPECT_EQ(desktop.top, 0);
  EXPECT_GT(desktop.right, 0);
  EXPECT_GT(desktop.bottom, 0);
}

TEST_F(WindowTest, MessagesDuringCreationReachTheProcedure) {
  seen.clear();
  HWND other =
      CreateWindowExA(0, "TestWndClass", "Created", WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  // These messages are sent during CreateWindowExA itself, so they are recorded before any pump.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, WM_NCCREATE);
  EXPECT_EQ(seen[1].message, WM_CREATE);
  DestroyWindow(other);
  pump();
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// The first call on a thread gives S_OK and a nested one S_FALSE. The new thread gets S_OK
// although this one already holds two counts. Both counts must be released before S_OK can come
// back here.
TEST(Com, CountedPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(TimerResolution, OneMillisecondIsAccepted) {
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  // A refused period is not in force, so it needs no matching timeEndPeriod.
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

TEST(Cursor, ShowCountsLikeWindows) {
  const int start = ShowCursor(TRUE);
  EXPECT_EQ(ShowCursor(FALSE), start - 1);
  EXPECT_EQ(ShowCursor(TRUE), start);
  // start was read after the first call had already raised the counter, so this last call brings
  // it back to its value before the test.
  ShowCursor(FALSE);
}

} // namespace
