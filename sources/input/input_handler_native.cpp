// The Windows input handler: its controls, the keyboard and mouse forms and the message drain.
#include "input/input_handler_native.h"

#include "core/configuration.h"
#include "input/game_input.h"
#include "input/key.h"

namespace input {

void KeyboardControl::update() {
  if (!gameInput)
    return;
  KeyBinder &binder = gameInput->keyBinder();
  ActionStates &states = gameInput->actionStates();
  const WorldLink *world = gameInput->world();
  // A key whose key-up was lost (focus moved away while it was held) is released here. Gamepad
  // codes are left alone: Windows never reports them down.
  if (world && world->framesThisSecond() == 0) {
    const KeyRegistry &registry = KeyRegistry::instance();
    // Clears only: a code the binder holds but GetKeyState reports up is released, never the
    // reverse. Bit 0x8000 is the down state; the low bit is the toggle state and must be masked
    // out.
    for (std::uint32_t code = 0; code < 255; ++code)
      if (binder.isPressed(code) && registry.deviceOf(code) != DEVICE_GAMEPAD && !(GetKeyState(int(code)) & 0x8000))
        binder.setKeyState(code, 0);
  }
  const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  const bool control = GetKeyState(VK_CONTROL) & 0x8000;
  const bool alt = GetKeyState(VK_MENU) & 0x8000;
  states.setState(ActionStates::Shift, shift);
  states.setState(ActionStates::Ctrl, control);
  states.setState(ActionStates::Alt, alt);
  // Alt arrives as a system key, which the frame does not forward.
  binder.setKeyState(keys::ALT.code(), alt ? 1 : 0);
}

WindowsMouseControl::WindowsMouseControl() {
  // The game draws its own pointer.
  SetCursor(nullptr);
}

// When the query fails, the previous origin stays in use.
void WindowsMouseControl::readOrigin(HWND window) {
  RECT rect{};
  if (GetWindowRect(window, &rect))
    origin = POINT{rect.left, rect.top};
}

// True means the message is used up: takeMessages then skips the keyboard step for it.
bool WindowsMouseControl::handleMessage(const WindowMessage &message) {
  switch (message.message) {
  case WM_MOVE: readOrigin(message.window); return true;
  // Hit tests carry screen coordinates, so the window's origin is read afresh and subtracted. For
  // a window at 100, 100 with caption 23 and frame 4, a cursor at 500, 400 gives x 400 and y 300 -
  // 27 = 273; with DesktopFullScreen 1, y stays 300.
  case WM_NCHITTEST: {
    readOrigin(message.window);
    int px = GET_X_LPARAM(message.lParam) - origin.x;
    int py = GET_Y_LPARAM(message.lParam) - origin.y;
    core::Configuration *config = core::Configuration::instancePtr();
    const bool desktopFullScreen = config && config->getInt("graph", "DesktopFullScreen", 0) == 1;
    if (!desktopFullScreen)
      py -= GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    x = static_cast<float>(px);
    y = static_cast<float>(py);
    return true;
  }
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN: {
    // Button codes are 1 left, 2 right and 4 middle; the second argument of pushButtonEvent is 0
    // for a press and 1 for a release.
    const int button = message.message == WM_LBUTTONDOWN ? 1 : message.message == WM_RBUTTONDOWN ? 2 : 4;
    const WPARAM flag = button == 1 ? MK_LBUTTON : button == 2 ? MK_RBUTTON : MK_MBUTTON;
    if (!(message.wParam & flag))
      return false;
    pushButtonEvent(button, 0);
    return true;
  }
  case WM_LBUTTONUP: pushButtonEvent(1, 1); return true;
  case WM_RBUTTONUP: pushButtonEvent(2, 1); return true;
  case WM_MBUTTONUP: pushButtonEvent(4, 1); return true;
  // The delta is signed: 240 gives 2, -120 gives -1.
  case WM_MOUSEWHEEL: wheel = GET_WHEEL_DELTA_WPARAM(message.wParam) / WHEEL_DELTA; return true;
  default: return false;
  }
}

void WindowsMouseControl::setPosition(int px, int py) {
  // The pointer belongs to the window the messages came from; the desktop origin without one.
  RECT rect{};
  // SetCursorPos wants screen coordinates, hence the window's corner is added.
  if (lastWindow && GetWindowRect(lastWindow, &rect))
    SetCursorPos(rect.left + px, rect.top + py);
  else
    SetCursorPos(px, py);
}

InputHandlerNative::InputHandlerNative() {
  addControl(std::make_unique<core::GuardedWrapper<WindowsKeyboardControl>>());
  addControl(std::make_unique<core::GuardedWrapper<WindowsMouseControl>>());
  if (KeyboardControl *keyboard = getControl<KeyboardControl>()) {
    keyboard->present = 1;
    setFlag(HasKeyboard, true);
  }
  if (MouseControl *mouse = getControl<MouseControl>()) {
    mouse->present = 1;
    setFlag(HasMouse, true);
  }
  // The handler is set before the move, which leaves this pointer empty. Unlike the other two, the
  // joystick is not marked present here; its thread starts in takeMessages once a window is known.
  auto joystick = std::make_unique<core::GuardedWrapper<WindowsJoystickControl>>();
  joystick->handler = this;
  addControl(std::move(joystick));
}

// Empties the queue even when the world is null or not started, so input from before the start is
// dropped rather than replayed later.
void InputHandlerNative::takeMessages(std::list<WindowMessage> &queue, const WorldLink *world) {
  if (world && world->isStarted()) {
    // The casts to the Windows classes rely on the constructor having added exactly those
    // controls.
    auto *joystick = static_cast<WindowsJoystickControl *>(getControl<JoystickControl>());
    auto *mouse = static_cast<WindowsMouseControl *>(getControl<MouseControl>());
    auto *keyboard = getControl<KeyboardControl>();
    for (const WindowMessage &message : queue) {
      if (message.message == WM_ACTIVATEAPP)
        continue;
      // The window is stored before the thread starts, and a stored window keeps later messages
      // from starting it again.
      if (joystick && !joystick->window.load() && message.window) {
        joystick->window = message.window;
        joystick->startThread();
      }
      if (mouse) {
        // A message without a window keeps the last known one, which setPosition needs.
        mouse->lastWindow = message.window ? message.window : mouse->lastWindow;
        if (mouse->handleMessage(message))
          continue;
      }
      if (keyboard && keyboard->gameInput && (message.message == WM_KEYDOWN || message.message == WM_KEYUP))
        keyboard->gameInput->keyBinder().setKeyState(static_cast<std::uint32_t>(message.wParam),
                                                     message.message == WM_KEYDOWN ? 1 : 0);
    }
  }
  queue.clear();
}

} // namespace input
