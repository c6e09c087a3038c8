// The SDL joystick subsystem shared by the DirectInput and WMI stand-ins.
#include "joysticks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <SDL.h>

#include "window_internal.h"

namespace winapi::detail {
namespace {

std::mutex &joystickLock() {
  static std::mutex m;
  return m;
}
int users = 0;

// The device that KORVANE_VIRTUAL_JOYSTICK names a command file for; attached with the subsystem.
struct VirtualJoystick {
  int fd = -1;
  SDL_Joystick *joystick = nullptr;
  SDL_JoystickID instance = -1;
  std::string pending;
};
VirtualJoystick virtualJoystick;

// One command line: "axis N VALUE", "button N 0|1" or "hat N MASK"; anything else is reported and skipped.
void applyVirtualCommand(const std::string &line) {
  char kind[16] = {};
  int index = 0;
  long value = 0;
  char rest = 0;
  if (line.empty() || line[0] == '#')
    return;
  const int fields = std::sscanf(line.c_str(), "%15s %d %ld %c", kind, &index, &value, &rest);
  const std::string word = kind;
  int result = -1;
  if (fields == 3 && index >= 0) {
    if (word == "axis" && value >= SDL_JOYSTICK_AXIS_MIN && value <= SDL_JOYSTICK_AXIS_MAX)
      result = SDL_JoystickSetVirtualAxis(virtualJoystick.joystick, index, static_cast<Sint16>(value));
    else if (word == "button" && (value == 0 || value == 1))
      result = SDL_JoystickSetVirtualButton(virtualJoystick.joystick, index, static_cast<Uint8>(value));
    else if (word == "hat" && value >= 0 && value <= 15)
      result = SDL_JoystickSetVirtualHat(virtualJoystick.joystick, index, static_cast<Uint8>(value));
  }
  if (result != 0)
    std::fprintf(stderr, "virtual joystick: ignored \"%s\"\n", line.c_str());
}

// Called by SDL on each device update: takes the complete lines written to the file since the last one.
void SDLCALL readVirtualCommands(void *) {
  if (virtualJoystick.fd < 0 || !virtualJoystick.joystick)
    return;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(virtualJoystick.fd, buffer, sizeof buffer)) > 0)
    virtualJoystick.pending.append(buffer, static_cast<std::size_t>(got));
  std::size_t start = 0;
  for (std::size_t end; (end = virtualJoystick.pending.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = virtualJoystick.pending.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    applyVirtualCommand(line);
  }
  virtualJoystick.pending.erase(0, start);
  // A line that never ends must not grow without bound.
  if (virtualJoystick.pending.size() > 4096)
    virtualJoystick.pending.clear();
}

void attachVirtualJoystick() {
  const char *path = std::getenv("KORVANE_VIRTUAL_JOYSTICK");
  if (!path || !*path)
    return;
  // Non-blocking, so that a FIFO without a writer neither stops the open nor the reads.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "virtual joystick: cannot open %s\n", path);
    return;
  }
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = 6;
  desc.nbuttons = 12;
  desc.nhats = 1;
  desc.vendor_id = 0x1209;
  desc.product_id = 0x4B56;
  desc.name = "Korvane virtual joystick";
  desc.Update = readVirtualCommands;
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  SDL_Joystick *joystick = device < 0 ? nullptr : SDL_JoystickOpen(device);
  if (!joystick) {
    std::fprintf(stderr, "virtual joystick: %s\n", SDL_GetError());
    if (device >= 0)
      SDL_JoystickDetachVirtual(device);
    close(fd);
    return;
  }
  virtualJoystick = {fd, joystick, SDL_JoystickInstanceID(joystick), {}};
}

void detachVirtualJoystick() {
  if (!virtualJoystick.joystick)
    return;
  SDL_JoystickClose(virtualJoystick.joystick);
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == virtualJoystick.instance) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  close(virtualJoystick.fd);
  virtualJoystick = {};
}

} // namespace

bool acquireJoysticks() {
  std::lock_guard guard(joystickLock());
  if (users == 0) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
      return false;
    attachVirtualJoystick();
  }
  ++users;
  return true;
}

void releaseJoysticks() {
  std::lock_guard guard(joystickLock());
  if (users > 0 && --users == 0) {
    detachVirtualJoystick();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }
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
