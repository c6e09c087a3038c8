// The Windows input handler's controls.
#include "input/input_handler_native.h"

#include <memory>

namespace input {

bool WindowsMouseControl::handleMessage(const WindowMessage &message) {
  switch (message.message) {
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_RBUTTONDOWN:
  case WM_RBUTTONUP:
  case WM_MBUTTONDOWN:
  case WM_MBUTTONUP:
    buttons = message.wParam;
    lastPoint = POINT{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    return true;
  case WM_MOUSEWHEEL:
    wheel += GET_WHEEL_DELTA_WPARAM(message.wParam);
    return true;
  default:
    return false;
  }
}

void WindowsJoystickControl::startThread() { ++starts_; }

InputHandlerNative::InputHandlerNative() {
  addControl(std::make_shared<WindowsKeyboardControl>());
  addControl(std::make_shared<WindowsMouseControl>());
  addControl(std::make_shared<WindowsJoystickControl>());
}

} // namespace input
