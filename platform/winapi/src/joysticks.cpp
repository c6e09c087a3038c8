// The SDL joystick subsystem shared by the DirectInput and WMI stand-ins.
#include "joysticks.h"

#include <mutex>

#include <SDL.h>

#include "window_internal.h"

namespace winapi::detail {
namespace {

std::mutex &joystickLock() {
  static std::mutex m;
  return m;
}
int users = 0;

} // namespace

bool acquireJoysticks() {
  std::lock_guard guard(joystickLock());
  if (users == 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
    return false;
  ++users;
  return true;
}

void releaseJoysticks() {
  std::lock_guard guard(joystickLock());
  if (users > 0 && --users == 0)
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

void updateJoysticks() {
  // With a pumping UI thread SDL updates its devices there; calling in from here as well would let
  // two threads run SDL's device detection at once.
  if (!uiPumpsJoysticks() || isUiThread())
    SDL_JoystickUpdate();
}

std::vector<JoystickInfo> listJoysticks() {
  std::vector<JoystickInfo> out;
  updateJoysticks();
  SDL_LockJoysticks();
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    const char *name = SDL_JoystickNameForIndex(i);
    out.push_back({SDL_JoystickGetDeviceInstanceID(i), SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i),
                   SDL_IsGameController(i) == SDL_TRUE, name ? name : ""});
  }
  SDL_UnlockJoysticks();
  return out;
}

} // namespace winapi::detail
