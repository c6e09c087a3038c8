// The X11 side of windows: native window ids, EGL's display connection and the frame extents.
#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "winapi/winuser.h"

namespace {

std::atomic<winapi::DisplayLostHandler> lostHandler{nullptr};
std::atomic<bool> connectionLost{false};

// Xlib's own answer to a broken connection is exit() on the thread that noticed, with the other
// threads still drawing and pumping: static objects die under them. The process ends here instead,
// once, without another X call.
int onConnectionBroken(Display *) {
  if (connectionLost.exchange(true)) {
    // Another thread is ending the process already.
    for (;;)
      std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (winapi::DisplayLostHandler handler = lostHandler.load())
    handler();
  std::fputs("The connection to the display was lost.\n", stderr);
  std::_Exit(1);
}

} // namespace

namespace winapi {

void setDisplayLostHandler(DisplayLostHandler handler) { lostHandler.store(handler); }

} // namespace winapi

namespace winapi::detail {

std::string displayFailure(const char *sdlError) {
  const std::string why = sdlError && *sdlError ? std::string(" (") + sdlError + ")" : std::string();
  const char *driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && *driver)
    return std::string("No display: the video driver \"") + driver + "\" can't start" + why;
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display)
    return "No display: DISPLAY is not set";
  return std::string("No display: can't open the X display \"") + display + "\"" + why;
}

void watchDisplayConnection() {
  static std::once_flag once;
  std::call_once(once, [] { XSetIOErrorHandler(&onConnectionBroken); });
}

void initNativeThreads() {
  // EGL draws from the game-loop thread while SDL pumps X events on the main thread.
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

std::uintptr_t nativeWindowOf(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return 0;
  // EGL names the window on a connection of its own: the server must have made it by then, not
  // only SDL's connection have it queued (else, now and then, EGL_BAD_NATIVE_WINDOW).
  XSync(info.info.x11.display, False);
  return static_cast<std::uintptr_t>(info.info.x11.window);
}

// EGL gets a connection of its own, so that it never shares SDL's with another thread.
void *nativeDisplay() {
  static std::mutex mutex;
  static Display *display = nullptr;
  std::lock_guard guard(mutex);
  if (!display)
    display = XOpenDisplay(nullptr);
  return display;
}

void frameExtents(SDL_Window *window, int &left, int &top, int &right, int &bottom) {
  left = top = right = bottom = 0;
  int t = 0, l = 0, b = 0, r = 0;
  if (SDL_GetWindowBordersSize(window, &t, &l, &b, &r) == 0) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
}

} // namespace winapi::detail
