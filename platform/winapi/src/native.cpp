// The X11 side of windows: native window ids, EGL's display connection and the frame extents.
#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>

namespace winapi::detail {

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
