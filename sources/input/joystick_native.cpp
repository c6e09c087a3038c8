// The Windows joystick control: the polling thread, device detection and the button queue.
#include <chrono>

#include "core/log.h"
#include "core/utils.h"
#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "input/joystick_di.h"
#include "input/key.h"
#include "winapi/objbase.h"

namespace input {
namespace {

// A background thread looks for a DirectInput controller and polls it, while the game's update
// applies the results. Detection and connection state are shared under detectionLock_, and button
// reports cross threads through a bounded queue under buttonLock_. startThread opens a limited
// time for detection; once a device is in connected_, polling goes on after that time ends. When
// the device is unplugged, deviceLost removes it, and finding it again needs an open detection
// window. update turns queued reports into key states and, in menus, into pointer presses and
// clicks.
constexpr std::uint32_t detectionPeriod = 1000;
// Measured from the latest startThread. With attempts at least a second apart, a window opened at
// 3000 allows them at about 3000, 4000 and so on, but none from 8000.
constexpr std::uint32_t detectionWindow = 5000;
constexpr auto pollPeriod = std::chrono::milliseconds(100);

} // namespace

WindowsJoystickControl::WindowsJoystickControl() {
  const std::uint32_t now = utils::timeFromStartup();
  lastCheck_ = now;
  windowStart_ = now;
}

// The flag ends the loop after its current pass, so the join may wait for one sleep. Destroying a
// thread that is still joinable would terminate the program.
WindowsJoystickControl::~WindowsJoystickControl() {
  running_.store(false);
  if (thread_.joinable())
    thread_.join();
}

// While the thread runs, a call just reopens the detection window. Joining under detectionLock_
// cannot deadlock, because the thread takes that lock no more once it has cleared running_.
void WindowsJoystickControl::startThread() {
  std::lock_guard guard(detectionLock_);
  windowStart_ = utils::timeFromStartup();
  lastDetection_ = 0;
  if (running_.exchange(true))
    return;
  // A thread that ended on its own is joined before the new one starts.
  if (thread_.joinable())
    thread_.join();
  thread_ = std::thread(&WindowsJoystickControl::run, this);
}

void WindowsJoystickControl::run() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    running_.store(false);
    return;
  }
  {
    // The inner block destroys di, and with it the COM interfaces, before CoUninitialize.
    DI di;
    // Read once per thread, so a window set later does not reach this DI.
    di.window = window.load();
    while (running_.load()) {
      detectionStep(di);
      bool polled = false;
      {
        std::lock_guard guard(detectionLock_);
        polled = connected_.count(device) != 0;
      }
      if (polled) {
        di.poll(*this);
        if (di.lost)
          deviceLost(device);
      }
      std::this_thread::sleep_for(pollPeriod);
    }
  }
  CoUninitialize();
  running_.store(false);
  KLOG_DEBUG << "Joystick: Exit thred...";
}

void WindowsJoystickControl::detectionStep(DI &di) {
  const std::uint32_t now = utils::timeFromStartup();
  {
    std::lock_guard guard(detectionLock_);
    // Unsigned differences stay right when the millisecond counter wraps past zero.
    if (now - lastCheck_ < detectionPeriod || now - windowStart_ >= detectionWindow)
      return;
  }
  KLOG_DEBUG << "Joystick: detect DirectX device";
  // Detection runs without the lock, so a slow device enumeration does not hold up startThread or
  // connectedCount.
  if (!di.device)
    di.detectJoystick();
  if (di.device) {
    std::lock_guard guard(detectionLock_);
    if (!connected_.count(device)) {
      KLOG_DEBUG << "Joystick: dx joystick found";
      connected_[device] = di.axes;
      // The flag and present change just on the step from 0 to 1, and deviceLost reverses them on
      // the step back to 0.
      if (++connectedCount_ == 1) {
        if (handler)
          handler->setFlag(InputHandler::JoystickConnected, true);
        present = 1;
      }
      for (int axis : di.axes)
        setAxisPresent(device, axis);
    }
  }
  std::lock_guard guard(detectionLock_);
  // Set after failed attempts too, which spaces the retries. The time is the one taken at the
  // start of the step.
  lastCheck_ = now;
  lastDetection_ = now;
}

void WindowsJoystickControl::deviceLost(int number) {
  std::lock_guard guard(detectionLock_);
  // An unknown or already removed number changes nothing, so the count cannot fall below zero.
  if (!connected_.erase(number))
    return;
  KLOG_DEBUG << "Joystick: dx joystick lost";
  if (--connectedCount_ == 0) {
    if (handler)
      handler->setFlag(InputHandler::JoystickConnected, false);
    present = 0;
  }
}

std::size_t WindowsJoystickControl::connectedCount() const {
  std::lock_guard guard(detectionLock_);
  return static_cast<std::size_t>(connectedCount_);
}

void WindowsJoystickControl::queueButton(std::uint8_t code, int pressed) {
  std::lock_guard guard(buttonLock_);
  // When the queue is full the oldest report goes, so the newest key state survives if update is
  // not called for long.
  if (buttonQueue_.size() >= maxQueued)
    buttonQueue_.pop_front();
  buttonQueue_.push_back({code, pressed});
}

void WindowsJoystickControl::update() {
  if (gameInput) {
    std::lock_guard guard(buttonLock_);
    ActionStates &states = gameInput->actionStates();
    KeyBinder &binder = gameInput->keyBinder();
    while (!buttonQueue_.empty()) {
      const ButtonChange change = buttonQueue_.front();
      buttonQueue_.pop_front();
      const bool pointerButton =
          change.code == keys::GAMEPAD_A.code() || change.code == keys::RIGHT_STICK_BUTTON.code();
      // Every poll reports every button: only a change of the key moves the pointer button, else
      // the other (released) pointer key would end a press in the poll that began it.
      const bool changed = (change.pressed == 1) != binder.isPressed(change.code);
      if (pointerButton && changed && gameInput->emulateMouseInMenu && !gameInput->isInGameplay() &&
          gameInput->isPointerEnabled()) {
        if (change.pressed == 1) {
          states.setState(ActionStates::PointerDown, true);
          gameInput->clickPending = true;
          KLOG_DEBUG << "VirtualMouse: down";
        } else if (change.pressed == 0) {
          if (states.isActive(ActionStates::PointerDown)) {
            KLOG_DEBUG << "VirtualMouse: click";
            states.setState(ActionStates::PointerUp, true);
            states.setState(ActionStates::PointerDown, false);
          }
          // A release clicks just while clickPending is still set.
          if (gameInput->clickPending)
            states.setState(ActionStates::Click, true);
        }
      }
      // Must come after the pointer handling, which compares the report with the binder's previous
      // state.
      binder.setKeyState(change.code, change.pressed);
    }
  }
  JoystickControl::update();
}

} // namespace input
