// The joystick's polling thread: start with the first message, detection windows, axes, unplugging, stop.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <list>
#include <thread>

#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;

// Runs the joystick control's own polling thread against an SDL virtual joystick, so the tests
// pass in real time and wait for results with a deadline. The fixture brings up SDL, builds the
// input handler on it and binds a game input whose world reports running gameplay; a first window
// message then starts the thread. The tests move virtual axes, detach the pad or start detection
// again, and read the outcome from the handler's flags, the control's counts and axis values, and
// the captured log.
struct World : input::WorldLink {
  bool isStarted() const override { return true; }
  bool isGameplayActive() const override { return true; }
  std::uint32_t framesThisSecond() const override { return 1; }
  bool isPointerEnabled() const override { return false; }
};

class Pad {
public:
  // Needs SDL's joystick subsystem up, which SetUp sees to. The instance id is kept because a
  // device index can shift when devices come and go.
  Pad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x045E;
    desc.product_id = 0x02EA;
    desc.name = "Korvane thread pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index);
    instance_ = SDL_JoystickInstanceID(joystick_);
  }
  ~Pad() {
    detach();
    SDL_JoystickClose(joystick_);
  }
  // Looks the device up by instance id and stops after detaching, since the list has just changed
  // under the loop. A second call finds no match and does nothing, so the destructor can follow a
  // test that unplugged the pad itself.
  void detach() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
        SDL_JoystickDetachVirtual(i);
        return;
      }
  }
  // SDL only stores the value here; it shows in the joystick's state after SDL's next joystick
  // update.
  void axis(SDL_GameControllerAxis axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }

private:
  SDL_Joystick *joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
};

class JoystickThread : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    handler = std::make_unique<input::InputHandlerNative>();
    gameInput.setWorld(&world);
    handler->bindGameInput(&gameInput);
    // Not owned: the pointer dangles once the handler is reset.
    joystick = static_cast<input::WindowsJoystickControl *>(handler->getControl<input::JoystickControl>());
  }
  void TearDown() override {
    // The handler goes first, ending its thread while SDL is still up. Resetting again after a
    // test did so itself is harmless.
    handler.reset();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }
  // The first window message starts the thread, as the game loop's drain does.
  void firstMessage() {
    std::list<input::WindowMessage> queue{{reinterpret_cast<HWND>(std::uintptr_t{0x5150}), WM_MOVE, 0, 0}};
    handler->takeMessages(queue, &world);
  }
  bool waitConnected(bool connected, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (((handler->flags() & input::InputHandler::JoystickConnected) != 0) == connected &&
          joystick->present.load() == (connected ? 1 : 0))
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Frames until the axis reads the value (the thread polls ten times a second).
  bool waitAxis(int axis, float value) {
    for (int i = 0; i < 300; ++i) {
      handler->update();
      // The tolerance absorbs scaling: 32767 / 32768 is 0.99997 and still counts as 1.
      if (std::abs(joystick->getAxis(axis) - value) < 0.002f)
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  World world;
  input::GameInput gameInput;
  std::unique_ptr<input::InputHandlerNative> handler;
  input::WindowsJoystickControl *joystick = nullptr;
};

TEST_F(JoystickThread, FindsThePadAndItsAxesLandOnTwoToSeven) {
  test::LogCapture log(core::LOG_DEBUG);
  Pad pad;
  EXPECT_FALSE(joystick->isRunning());
  firstMessage();
  EXPECT_TRUE(joystick->isRunning());
  ASSERT_TRUE(waitConnected(true, 3s)) << log.text();
  EXPECT_TRUE(log.has("Joystick: dx joystick found"));
  EXPECT_EQ(joystick->connectedCount(), 1u);
  // Each game axis is the SDL axis number plus two: LEFTX is 0 and lands on 2, TRIGGERRIGHT is 5
  // and lands on 7. Left Y keeps its sign.
  const struct {
    SDL_GameControllerAxis sdl;
    Sint16 raw;
    int axis;
    float value;
  } axes[] = {{SDL_CONTROLLER_AXIS_LEFTX, 32767, 2, 1.0f},       {SDL_CONTROLLER_AXIS_LEFTY, -32768, 3, -1.0f},
              {SDL_CONTROLLER_AXIS_RIGHTX, 32767, 4, 1.0f},      {SDL_CONTROLLER_AXIS_RIGHTY, 32767, 5, 1.0f},
              {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 6, 1.0f}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 7, 1.0f}};
  for (const auto &a : axes)
    pad.axis(a.sdl, a.raw);
  for (const auto &a : axes)
    EXPECT_TRUE(waitAxis(a.axis, a.value)) << "axis " << a.axis << " reads " << joystick->getAxis(a.axis);
  // Unplugged: the count goes down, and with it the connected flag and the present flag.
  pad.detach();
  EXPECT_TRUE(waitConnected(false, 3s)) << log.text();
  EXPECT_EQ(joystick->connectedCount(), 0u);
  // Reset here rather than left to TearDown, because the log capture is gone by then and the exit
  // line would be missed.
  handler.reset();
  EXPECT_TRUE(log.has("Joystick: Exit thred...", core::LOG_DEBUG));
}

TEST_F(JoystickThread, DetectionRunsInFiveSecondWindowsOpenedByStart) {
  test::LogCapture log(core::LOG_DEBUG);
  firstMessage();
  // Once a second within five seconds: at most five looks, then none.
  std::this_thread::sleep_for(5500ms);
  const int looks = log.count("Joystick: detect DirectX device");
  // The lower bound leaves room for a slow scheduler.
  EXPECT_GE(looks, 3);
  EXPECT_LE(looks, 5);
  Pad pad;
  // Longer than the one second between looks, so a window still open would have logged another.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(log.count("Joystick: detect DirectX device"), looks);
  EXPECT_FALSE(waitConnected(true, 0ms));
  // A new start (input command 15) opens another window: the pad is found about a second later.
  const auto start = std::chrono::steady_clock::now();
  joystick->startThread();
  ASSERT_TRUE(waitConnected(true, 3s)) << log.text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  // The closed window did not end the thread; the second start was served without an exit line.
  EXPECT_EQ(log.count("Joystick: Exit thred..."), 0);
}

TEST_F(JoystickThread, WithoutAPadTheGameRunsOn) {
  test::LogCapture log(core::LOG_DEBUG);
  firstMessage();
  // Waits for a first look, so the frames below run after detection has really been tried.
  ASSERT_FALSE(log.waitFor("Joystick: detect DirectX device", 3s).empty());
  for (int i = 0; i < 5; ++i) {
    handler->update();
    handler->resetFrame();
  }
  EXPECT_EQ(joystick->getAxis(2), 0.0f);
  EXPECT_FALSE(waitConnected(true, 0ms));
  handler.reset();
  EXPECT_TRUE(log.has("Joystick: Exit thred..."));
}

} // namespace
