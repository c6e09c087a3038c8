// The Windows input handler with its keyboard, mouse and joystick controls.
#pragma once

#include <atomic>

#include "input/controls.h"

namespace input {

class WindowsKeyboardControl : public KeyboardControl {};

class WindowsMouseControl : public MouseControl {
public:
  // Mouse buttons and the wheel are the mouse's; the pointer position is read from the cursor.
  bool handleMessage(const WindowMessage &message) override;
  void resetFrame() override { wheel = 0; }

  WPARAM buttons = 0;
  int wheel = 0;
  POINT lastPoint{0, 0};
};

class WindowsJoystickControl : public JoystickControl {
public:
  // Starts polling for the window; the game loop calls it once, with the first message's window.
  void startThread();
  bool started() const { return starts_.load() > 0; }
  int starts() const { return starts_.load(); }

  HWND window = nullptr;

private:
  std::atomic<int> starts_{0};
};

class InputHandlerNative : public InputHandler {
public:
  InputHandlerNative();
};

} // namespace input
