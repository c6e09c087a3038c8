// The kinds of input control the frame hands window messages to, and a queued window message.
#pragma once

#include "input/input_handler.h"
#include "winapi/winuser.h"

namespace input {

// One window message as the window procedure queued it for the game-loop thread.
struct WindowMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class KeyboardControl : public Control {};

class MouseControl : public Control {
public:
  // True when the message was the mouse's and is consumed.
  virtual bool handleMessage(const WindowMessage &message) { return false; }
};

class JoystickControl : public Control {
public:
  bool active = false;
};

} // namespace input
