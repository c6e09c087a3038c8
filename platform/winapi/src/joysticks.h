// SDL's joystick subsystem as the DirectInput and WMI stand-ins share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winapi::detail {

struct JoystickInfo {
  std::int32_t instanceId;
  std::uint16_t vendor;
  std::uint16_t product;
  bool controller; // SDL knows a game-controller mapping for it
  std::string name;
};

// Counted start and stop of SDL's joystick and game-controller subsystems; false when SDL refuses.
bool acquireJoysticks();
void releaseJoysticks();
// Brings SDL's device states up to date unless the UI thread's pump does.
void updateJoysticks();
// The attached devices, after SDL has looked for new and removed ones.
std::vector<JoystickInfo> listJoysticks();

} // namespace winapi::detail
