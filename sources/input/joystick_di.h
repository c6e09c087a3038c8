// input::DI: the DirectInput wrapper of the joystick's polling thread.
#pragma once

#include <cstdint>
#include <set>

#include "winapi/dinput.h"

namespace input {

class WindowsJoystickControl;

class DI {
public:
  DI();
  ~DI();
  DI(const DI &) = delete;
  DI &operator=(const DI &) = delete;

  // Opens the first controller that is not an XInput device; true with a device.
  bool detectJoystick();
  // Ranges of the device's axes to -1000 … 1000, and their axis numbers.
  std::set<int> listAxises();
  // One read of the device into the control's queues.
  void poll(WindowsJoystickControl &control);

  HWND window = nullptr;
  bool configValid = false;
  std::set<std::uint32_t> xinputProducts;
  IDirectInput8A *input = nullptr;
  // Owned; tests may hand in a device of their own.
  IDirectInputDevice8A *device = nullptr;
  std::set<int> axes;
  // Set when the opened device was unplugged (it has been released).
  bool lost = false;
  // The configured joystick 0 (read once; only its instance GUID is used).
  DIJOYCONFIG config{};

private:
  void scanXInputDevices();
  void releaseDevice();
};

} // namespace input
