// Window classes, window records, thread message queues, the pump and the default window procedure.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <strings.h>
#include <unordered_map>

#include "window_internal.h"

namespace winapi::detail {
namespace {

// Provides Win32 windows and message loops on top of SDL. The first thread to bring up video
// becomes the UI thread, whose pump polls SDL; other threads leave calls in its queue and wake it
// with a registered SDL event. Posted messages pass through a per-thread queue to PeekMessageA or
// GetMessageA and on to DispatchMessageA, while SendMessageA calls the procedure directly or waits
// for the owning thread to run it. Both ways end in callProc, which picks the control, dialog,
// class or default procedure. Windows, classes and queues share one recursive mutex, and a class
// must be registered before its windows are created.
struct ClassRecord {
  WNDCLASSA wc;
  std::string name;
  std::string menuName;
};

// The process-wide state. The mutex is recursive because functions that hold it call others here
// that take it again, as SetWindowPos does through runOnUiThread.
struct State {
  std::recursive_mutex mutex;
  std::map<std::uintptr_t, WindowPtr> windows;
  // Handles are this counter's values, 0x10010, 0x10014 and so on, above the desktop's 0x10000. It
  // only grows, so a stale handle does not come to name a newer window.
  std::uintptr_t nextId = 0x10010;
  std::map<std::string, ClassRecord> classes; // by lower-case name
  ATOM nextAtom = 0xC000;
  std::unordered_map<std::thread::id, ThreadQueue> queues;
  std::thread::id uiThread;
  int video = 0; // 0 not tried, 1 up, -1 unavailable
  std::string videoError;
  bool joysticks = false;
  // Destroyed windows stay mapped-out SDL windows until exit: an EGL surface may still refer to them.
  std::vector<SDL_Window *> graveyard;
  // The two cursor fields are atomic because SetCursor and ShowCursor change them without the
  // mutex.
  std::atomic<int> cursorCount{0};
  std::atomic<HCURSOR> cursor{nullptr};
  HWND focus = nullptr;
  // What wakes the UI thread waiting in GetMessageA: an SDL event of this type.
  Uint32 wakeEvent = 0;

  ~State() {
    // Nothing needs tearing down unless video came up. Windows still open join the graveyard
    // first, and all of them go before the video subsystem they depend on.
    if (video == 1) {
      for (auto &entry : windows)
        if (entry.second->sdl)
          graveyard.push_back(entry.second->sdl);
      for (SDL_Window *w : graveyard)
        SDL_DestroyWindow(w);
      if (joysticks)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
};

State &state() {
  static State s;
  return s;
}

std::string lower(const std::string &text) {
  std::string out = text;
  // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
  // above 127 have where char is signed.
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr std::uintptr_t desktopId = 0x10000;

bool hasFrame(LONG style) { return (style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) != 0; }

// Reads position, size and frame from SDL (UI thread only).
void refreshGeometry(Window &w) {
  // SDL's window calls belong to the UI thread, so on other threads the record keeps the values
  // last read or set. Position and size are those of the client area; the frame is stored apart.
  if (!w.sdl || std::this_thread::get_id() != state().uiThread)
    return;
  SDL_GetWindowPosition(w.sdl, &w.x, &w.y);
  SDL_GetWindowSize(w.sdl, &w.width, &w.height);
  if (hasFrame(w.style))
    frameExtents(w.sdl, w.frameLeft, w.frameTop, w.frameRight, w.frameBottom);
  else
    w.frameLeft = w.frameTop = w.frameRight = w.frameBottom = 0;
}

} // namespace

std::recursive_mutex &lock() { return state().mutex; }

// The caller must hold lock(). The returned pointer keeps the record alive even after the window
// is removed from the map.
WindowPtr findLocked(std::uintptr_t id) {
  auto it = state().windows.find(id);
  return it == state().windows.end() ? nullptr : it->second;
}

WindowPtr find(HWND hwnd) {
  std::lock_guard guard(lock());
  return findLocked(reinterpret_cast<std::uintptr_t>(hwnd));
}

HWND handleOf(const Window &window) { return reinterpret_cast<HWND>(window.id); }

// Assigns the id, so handleOf gives a usable handle only after this call. The calling thread
// becomes the owner, which decides where messages go and who may destroy the window.
WindowPtr addWindow(std::shared_ptr<Window> window) {
  std::lock_guard guard(lock());
  window->id = state().nextId;
  state().nextId += 4;
  window->owner = std::this_thread::get_id();
  state().windows[window->id] = window;
  return window;
}

// Returns a snapshot in order of creation, so the caller can destroy windows while walking it.
std::vector<WindowPtr> windowsOwnedBy(std::thread::id thread) {
  std::lock_guard guard(lock());
  std::vector<WindowPtr> out;
  for (auto &entry : state().windows)
    if (entry.second->owner == thread)
      out.push_back(entry.second);
  return out;
}

// Controls are passed over, so the result is a window that is not a control, or null once it has
// been removed.
WindowPtr windowOfSdl(Uint32 sdlWindowId) {
  std::lock_guard guard(lock());
  for (auto &entry : state().windows)
    if (entry.second->sdl && SDL_GetWindowID(entry.second->sdl) == sdlWindowId && !entry.second->control)
      return entry.second;
  return nullptr;
}

void removeWindow(std::uintptr_t id) {
  std::lock_guard guard(lock());
  auto it = state().windows.find(id);
  if (it == state().windows.end())
    return;
  if (it->second->sdl && !it->second->control) {
    // Only hidden here, because calls already queued for the UI thread may still hold this pointer
    // too.
    SDL_HideWindow(it->second->sdl);
    state().graveyard.push_back(it->second->sdl);
  }
  if (state().focus == reinterpret_cast<HWND>(id))
    state().focus = nullptr;
  state().windows.erase(it);
}

// References to unordered_map elements survive rehashing, so the result stays valid after the lock
// is released. The queue's contents still need the lock when other threads can reach them.
ThreadQueue &queueOf(std::thread::id thread) {
  std::lock_guard guard(lock());
  return state().queues[thread];
}

// Wakes the UI thread from its wait in GetMessageA when something was queued for it.
void wake(std::thread::id thread) {
  // A thread that queues something for itself is not asleep. Threads other than the UI thread poll
  // in GetMessageA and need no wake-up either.
  if (thread == std::this_thread::get_id())
    return;
  Uint32 type = 0;
  {
    std::lock_guard guard(lock());
    if (state().video != 1 || thread != state().uiThread)
      return;
    type = state().wakeEvent;
  }
  if (type != 0) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  }
}

void post(std::thread::id thread, const MSG &msg) {
  {
    std::lock_guard guard(lock());
    state().queues[thread].posted.push_back(msg);
  }
  // Queued first, woken second: the other way round, the UI thread could look, find nothing and go
  // back to sleep.
  wake(thread);
}

// The first successful call makes its thread the UI thread for the rest of the process. Later
// calls return true on that thread only, and a failure is remembered and not tried again.
bool ensureVideo() {
  std::lock_guard guard(lock());
  State &s = state();
  if (s.video == 1)
    return std::this_thread::get_id() == s.uiThread;
  if (s.video == -1)
    return false;
  initNativeThreads();
  // The hints must be in place before SDL_InitSubSystem. This one stops SDL from queuing a quit
  // event when its last window closes; the next keeps it from asking the window manager to turn
  // compositing off.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Windows leaves the screen saver alone unless a program asks; so does this process.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Without a choice of its own SDL falls back to drivers that show nothing (offscreen): a dialog
  // there waits for a person who can never see it. The host draws through X11, so X11 it is,
  // unless the environment names a driver.
  const char *chosen = SDL_getenv("SDL_VIDEODRIVER");
  if (!chosen || !*chosen)
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    s.video = -1;
    s.videoError = displayFailure(SDL_GetError());
    return false;
  }
  watchDisplayConnection();
  s.video = 1;
  s.uiThread = std::this_thread::get_id();
  const Uint32 wakeEvent = SDL_RegisterEvents(1);
  // SDL returns the largest Uint32 when no event type is left. It is stored as 0, which makes
  // GetMessageA wait in short slices instead of relying on wake-ups.
  s.wakeEvent = wakeEvent == static_cast<Uint32>(-1) ? 0 : wakeEvent;
  // Game controllers belong to the thread that pumps events: the pump keeps their state current,
  // and other threads (DirectInput's users) only read it.
  s.joysticks = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
  return true;
}

bool uiPumpsJoysticks() {
  std::lock_guard guard(lock());
  return state().video == 1 && state().joysticks;
}

// Runs the call at once on the UI thread; from any other thread it only queues it and returns, so
// the call must own copies of what it uses. Without video the call is dropped.
void runOnUiThread(std::function<void()> call) {
  std::thread::id ui;
  {
    std::lock_guard guard(lock());
    if (state().video != 1)
      return;
    ui = state().uiThread;
    if (ui == std::this_thread::get_id()) {
      // An empty id marks the case to run here, after the lock is released. The call has been
      // moved away only in the other branch.
      ui = {};
    } else {
      state().queues[ui].calls.push_back(std::move(call));
    }
  }
  if (ui != std::thread::id())
    wake(ui);
  else
    call();
}

void runPendingCalls() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard guard(lock());
      auto &calls = state().queues[std::this_thread::get_id()].calls;
      if (calls.empty())
        return;
      // Taken off the queue before it runs, so that a call which pumps messages itself does not
      // start it again. It runs without the lock and may queue more calls, which this loop picks
      // up as well.
      call = std::move(calls.front());
      calls.pop_front();
    }
    call();
  }
}

// Declared ahead because it and callProc call each other.
LRESULT dialogWindowProc(const WindowPtr &w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the procedure on the current thread and without the lock, so callers see to it that this is
// the owner. The local pointer keeps the record alive when the procedure destroys its own window.
// An unknown handle gives 0.
LRESULT callProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = find(hwnd);
  if (!w)
    return 0;
  if (w->control)
    return controlProc(hwnd, message, wParam, lParam);
  if (w->dialogProc)
    return dialogWindowProc(w, hwnd, message, wParam, lParam);
  WNDPROC proc = w->proc;
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT dialogWindowProc(const WindowPtr &w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR handled = w->dialogProc(hwnd, message, wParam, lParam);
  // For WM_INITDIALOG the return value itself is the answer. For other messages it only says
  // whether the message was handled, and the result is what the procedure stored under
  // DWLP_MSGRESULT.
  if (message == WM_INITDIALOG)
    return handled;
  if (handled)
    return w->dialogResult;
  switch (message) {
  case WM_CLOSE:
    // The dialog manager turns the close box into Cancel.
    callProc(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  default: return 0;
  }
}

} // namespace winapi::detail

using namespace winapi::detail;

namespace winapi {

std::uintptr_t nativeWindow(HWND hwnd) {
  WindowPtr w = find(hwnd);
  return w ? w->native : 0;
}

// False on every thread until video is up.
bool isUiThread() {
  std::lock_guard guard(lock());
  return state().video == 1 && std::this_thread::get_id() == state().uiThread;
}

// Not a mere query: the first call starts video and ties it to the calling thread. On other
// threads it returns false even while video is running.
bool videoAvailable() { return ensureVideo(); }

std::string videoFailure() {
  std::lock_guard guard(lock());
  return state().videoError;
}

} // namespace winapi

ATOM RegisterClassA(const WNDCLASSA *wndClass) {
  if (!wndClass || !wndClass->lpszClassName || IS_INTRESOURCE(wndClass->lpszClassName) || !wndClass->lpfnWndProc)
    return 0;
  std::lock_guard guard(lock());
  std::string key = lower(wndClass->lpszClassName);
  // Names are compared in lower case, so "Main" and "MAIN" clash. The second registration fails
  // and the first stays.
  if (state().classes.count(key))
    return 0;
  ClassRecord record{*wndClass, wndClass->lpszClassName, {}};
  if (wndClass->lpszMenuName)
    record.menuName = winapi::resourceName(wndClass->lpszMenuName);
  // The caller's strings may be gone after this call, so the record keeps its own copies and drops
  // the pointers.
  record.wc.lpszClassName = nullptr;
  record.wc.lpszMenuName = nullptr;
  state().classes[key] = std::move(record);
  return state().nextAtom++;
}

// Windows that already exist go on working, since each copied the procedure when it was created.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (!className || IS_INTRESOURCE(className))
    return FALSE;
  std::lock_guard guard(lock());
  return state().classes.erase(lower(className)) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (!className || IS_INTRESOURCE(className))
    return nullptr;
  WNDPROC proc = nullptr;
  {
    std::lock_guard guard(lock());
    auto it = state().classes.find(lower(className));
    if (it == state().classes.end())
      return nullptr;
    // Only the procedure is needed, so the lock ends here and is not held while window procedures
    // run below.
    proc = it->second.wc.lpfnWndProc;
  }
  // Fails on any thread but the UI thread, so each window made here is owned by it.
  if (!ensureVideo())
    return nullptr;
  // CW_USEDEFAULT is itself a negative int, hence the second test: the default gives 640, while 0
  // or -5 gives 1.
  if (width == CW_USEDEFAULT || width <= 0)
    width = width == CW_USEDEFAULT ? 640 : 1;
  if (height == CW_USEDEFAULT || height <= 0)
    height = height == CW_USEDEFAULT ? 480 : 1;
  const int sdlX = x == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : x;
  const int sdlY = y == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : y;
  // Created hidden, so that nothing appears before WM_CREATE has been handled; ShowWindow below
  // follows WS_VISIBLE.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (!hasFrame(static_cast<LONG>(style)))
    flags |= SDL_WINDOW_BORDERLESS;
  SDL_Window *sdl = SDL_CreateWindow(windowName ? windowName : "", sdlX, sdlY, width, height, flags);
  if (!sdl)
    return nullptr;

  auto w = std::make_shared<Window>();
  w->className = className;
  w->proc = proc;
  w->style = static_cast<LONG>(style);
  w->exStyle = exStyle;
  w->title = windowName ? windowName : "";
  w->parent = reinterpret_cast<std::uintptr_t>(parent);
  w->sdl = sdl;
  w->native = nativeWindowOf(sdl);
  refreshGeometry(*w);
  // The window must be in the map before the first message, because callProc finds it by handle.
  addWindow(w);
  HWND hwnd = handleOf(*w);

  // The structure lists height before width and y before x. It lives on this stack, so a procedure
  // may use the pointer only during the two messages.
  CREATESTRUCTA create{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
  // The procedure can refuse the window with 0 from WM_NCCREATE or -1 from WM_CREATE. One that
  // passes WM_NCCREATE to DefWindowProcA gets the TRUE needed here.
  if (!callProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
      callProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (style & WS_VISIBLE)
    ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  WindowPtr w = find(hwnd);
  if (!w || w->destroyed)
    return FALSE;
  // As on Windows, a window can only be destroyed by the thread that created it.
  if (w->owner != std::this_thread::get_id())
    return FALSE;
  // Set before any message goes out, so a handler that calls DestroyWindow again gets FALSE
  // instead of recursing.
  w->destroyed = true;
  // Children go first, each with its own children, so they are gone when the parent sees
  // WM_DESTROY. Windows that merely name this one as parent, without WS_CHILD, are left alone.
  for (const WindowPtr &child : windowsOwnedBy(w->owner))
    if (child->parent == w->id && (child->style & WS_CHILD))
      DestroyWindow(handleOf(*child));
  callProc(hwnd, WM_DESTROY, 0, 0);
  callProc(hwnd, WM_NCDESTROY, 0, 0);
  // Removed last, so the handle still works inside both handlers above.
  removeWindow(w->id);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return find(hwnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  WindowPtr w = find(hwnd);
  return w && w->visible ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call worked. A minimized window
// counts as visible. The flag changes at once, while the SDL part may run later if this is not the
// UI thread.
BOOL ShowWindow(HWND hwnd, int command) {
  WindowPtr w = find(hwnd);
  if (!w)
    return FALSE;
  const BOOL wasVisible = w->visible ? TRUE : FALSE;
  w->visible = command != SW_HIDE;
  if (w->sdl && !w->control) {
    SDL_Window *sdl = w->sdl;
    runOnUiThread([sdl, command] {
      switch (command) {
      case SW_HIDE: SDL_HideWindow(sdl); break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
        SDL_ShowWindow(sdl);
        SDL_MinimizeWindow(sdl);
        break;
      case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(sdl);
        SDL_MaximizeWindow(sdl);
        break;
      case SW_RESTORE:
        SDL_ShowWindow(sdl);
        SDL_RestoreWindow(sdl);
        break;
      case SW_SHOWNOACTIVATE: SDL_ShowWindow(sdl); break;
      // Raising also asks for input focus, which is why SW_SHOWNOACTIVATE above leaves it out.
      default:
        SDL_ShowWindow(sdl);
        SDL_RaiseWindow(sdl);
        break;
      }
    });
    refreshGeometry(*w);
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) { return find(hwnd) ? TRUE : FALSE; }

// Menus are never drawn: the window keeps none.
BOOL SetMenu(HWND hwnd, HMENU) { return find(hwnd) ? TRUE : FALSE; }

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  WindowPtr w = find(hwnd);
  if (!w)
    return FALSE;
  w->title = text ? text : "";
  if (w->sdl && !w->control) {
    SDL_Window *sdl = w->sdl;
    // Copied for the queued call, because the record's title may change before the UI thread gets
    // to it.
    std::string title = w->title;
    runOnUiThread([sdl, title] { SDL_SetWindowTitle(sdl, title.c_str()); });
  }
  return TRUE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  WindowPtr w = find(hwnd);
  if (!w || !buffer || size <= 0)
    return 0;
  // One byte is kept for the terminator: "Window" with a size of 5 gives "Wind" and returns 4.
  const int n = std::min<int>(size - 1, static_cast<int>(w->title.size()));
  std::memcpy(buffer, w->title.data(), static_cast<std::size_t>(n));
  buffer[n] = 0;
  return n;
}

// Returns the previous value. Zero may mean that the old value was zero, the handle is unknown or
// the index is not supported.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  WindowPtr w = find(hwnd);
  if (!w)
    return 0;
  std::lock_guard guard(lock());
  LONG_PTR previous = 0;
  switch (index) {
  case GWLP_USERDATA:
    previous = w->userData;
    w->userData = value;
    break;
  case GWLP_WNDPROC:
    previous = reinterpret_cast<LONG_PTR>(w->proc);
    w->proc = reinterpret_cast<WNDPROC>(value);
    break;
  case GWLP_ID:
    previous = w->controlId;
    w->controlId = static_cast<int>(value);
    break;
  case GWL_EXSTYLE:
    previous = w->exStyle;
    w->exStyle = static_cast<DWORD>(value);
    break;
  case GWL_STYLE: {
    previous = w->style;
    w->style = static_cast<LONG>(value);
    const bool bordered = hasFrame(w->style);
    // SDL knows only bordered or not, so it is called only when that changes. Going from
    // WS_CAPTION to WS_THICKFRAME changes the stored style alone.
    if (w->sdl && !w->control && bordered != hasFrame(static_cast<LONG>(previous))) {
      SDL_Window *sdl = w->sdl;
      runOnUiThread([sdl, bordered] { SDL_SetWindowBordered(sdl, bordered ? SDL_TRUE : SDL_FALSE); });
      refreshGeometry(*w);
    }
    break;
  }
  case DWLP_MSGRESULT:
    if (w->dialogProc) {
      previous = w->dialogResult;
      w->dialogResult = value;
    }
    break;
  default: return 0;
  }
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  WindowPtr w = find(hwnd);
  if (!w)
    return 0;
  std::lock_guard guard(lock());
  switch (index) {
  case GWLP_USERDATA: return w->userData;
  case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
  case GWLP_ID: return w->controlId;
  case GWL_STYLE: return w->style;
  case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
  case DWLP_MSGRESULT: return w->dialogProc ? w->dialogResult : 0;
  default: return 0;
  }
}

// The 32-bit forms keep the low 32 bits, as on 64-bit Windows.
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (index == GWL_STYLE)
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, static_cast<LONG_PTR>(value)));
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect)
    return FALSE;
  WindowPtr w = find(hwnd);
  if (!w)
    return FALSE;
  std::lock_guard guard(lock());
  refreshGeometry(*w);
  *rect = RECT{0, 0, w->width, w->height};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect)
    return FALSE;
  // The desktop has no record; its rectangle is the bounds of the first display. This needs the UI
  // thread, since ensureVideo fails elsewhere.
  if (reinterpret_cast<std::uintptr_t>(hwnd) == desktopId) {
    SDL_Rect bounds{};
    if (!ensureVideo() || SDL_GetDisplayBounds(0, &bounds) != 0)
      return FALSE;
    *rect = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    return TRUE;
  }
  WindowPtr w = find(hwnd);
  if (!w)
    return FALSE;
  std::lock_guard guard(lock());
  // The outer rectangle adds the frame to the client area. A 640 by 480 client at 100,130 with a
  // frame of 4 left, right and below and 30 above gives 96, 100, 744, 614.
  refreshGeometry(*w);
  *rect =
      RECT{w->x - w->frameLeft, w->y - w->frameTop, w->x + w->width + w->frameRight, w->y + w->height + w->frameBottom};
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
  WindowPtr w = find(hwnd);
  if (!w)
    return FALSE;
  std::lock_guard guard(lock());
  // The frame sizes must be current before they are taken off below. With 4 left, right and below
  // and 30 above, an outer 800 by 600 leaves a client area of 792 by 566.
  refreshGeometry(*w);
  // The given size and position are the outer window's; SDL sizes and places the client area.
  if (!(flags & SWP_NOSIZE)) {
    w->width = std::max(1, width - w->frameLeft - w->frameRight);
    w->height = std::max(1, height - w->frameTop - w->frameBottom);
  }
  if (!(flags & SWP_NOMOVE)) {
    w->x = x + w->frameLeft;
    w->y = y + w->frameTop;
  }
  if (w->sdl && !w->control) {
    SDL_Window *sdl = w->sdl;
    // The numbers are copied so that a queued call applies this request, even if the record
    // changes in the meantime.
    const int cx = w->x, cy = w->y, cw = w->width, ch = w->height;
    runOnUiThread([sdl, flags, cx, cy, cw, ch] {
      if (!(flags & SWP_NOSIZE))
        SDL_SetWindowSize(sdl, cw, ch);
      if (!(flags & SWP_NOMOVE))
        SDL_SetWindowPosition(sdl, cx, cy);
      if (flags & SWP_SHOWWINDOW)
        SDL_ShowWindow(sdl);
      if (flags & SWP_HIDEWINDOW)
        SDL_HideWindow(sdl);
    });
  }
  if (flags & SWP_SHOWWINDOW)
    w->visible = true;
  if (flags & SWP_HIDEWINDOW)
    w->visible = false;
  return TRUE;
}

// Leaves the rectangle as given, which fits CreateWindowExA, where width and height size the
// client area.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL) {
  // The frame belongs to the window manager here; a client rectangle is also the window's.
  return rect ? TRUE : FALSE;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(desktopId); }

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN || index == SM_CYSCREEN) {
    RECT desktop{};
    // Off the UI thread, or without video, the rectangle cannot be read and the metric is 0.
    if (!GetWindowRect(GetDesktopWindow(), &desktop))
      return 0;
    return index == SM_CXSCREEN ? desktop.right - desktop.left : desktop.bottom - desktop.top;
  }
  if (index != SM_CYCAPTION && index != SM_CYFRAME && index != SM_CXFRAME)
    return 0;
  // The decoration a window manager draws: the bottom edge is the sizing frame, the rest of the
  // top edge the caption. Read from the first framed top-level window (0 without a window manager).
  std::lock_guard guard(lock());
  for (const auto &[id, w] : state().windows) {
    if (w->destroyed || (w->style & WS_CHILD) || !hasFrame(w->style) || w->control)
      continue;
    refreshGeometry(*w);
    switch (index) {
    // With 30 above and 4 below, the caption is 26 and the sizing frame 4.
    case SM_CYCAPTION: return std::max(0, w->frameTop - w->frameBottom);
    case SM_CYFRAME: return w->frameBottom;
    default: return w->frameLeft;
    }
  }
  return 0;
}

// An unknown handle returns null and leaves the focus where it was. No focus messages are sent
// from here.
HWND SetFocus(HWND hwnd) {
  HWND previous;
  {
    std::lock_guard guard(lock());
    previous = state().focus;
  }
  WindowPtr w = find(hwnd);
  if (!w)
    return nullptr;
  {
    std::lock_guard guard(lock());
    state().focus = hwnd;
  }
  if (w->sdl && !w->control) {
    SDL_Window *sdl = w->sdl;
    runOnUiThread([sdl] {
      // Checked when the call runs, not when it is queued; X11 does not give input focus to an
      // unmapped window.
      if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN)
        SDL_SetWindowInputFocus(sdl);
    });
  }
  return previous;
}

HWND GetFocus() {
  std::lock_guard guard(lock());
  return state().focus;
}

// Both share the one focus kept for the process, so they can return a control's handle.
HWND GetActiveWindow() { return GetFocus(); }
HWND GetForegroundWindow() { return GetFocus(); }

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  WindowPtr w = find(hwnd);
  if (!w || !point)
    return FALSE;
  std::lock_guard guard(lock());
  refreshGeometry(*w);
  // The stored position is the client area's corner, so the frame plays no part: with the client
  // at 100,130, screen point 110,150 becomes 10,20.
  point->x -= w->x;
  point->y -= w->y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  WindowPtr w = find(hwnd);
  if (!w || !point)
    return FALSE;
  std::lock_guard guard(lock());
  refreshGeometry(*w);
  point->x += w->x;
  point->y += w->y;
  return TRUE;
}

// A window's device context is the display connection EGL draws through.
HDC GetDC(HWND hwnd) {
  if (reinterpret_cast<std::uintptr_t>(hwnd) != desktopId) {
    WindowPtr w = find(hwnd);
    if (!w || !w->native)
      return nullptr;
  }
  return static_cast<HDC>(nativeDisplay());
}

// GetDC hands out the shared display, so there is nothing to free.
int ReleaseDC(HWND, HDC dc) { return dc ? 1 : 0; }

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (!msg)
    return FALSE;
  // Calls sent from other threads run before any posted message is looked at.
  runPendingCalls();
  // A null window matches every message, and a range of 0 to 0 means no filter. Messages that do
  // not match stay queued in their order.
  const auto matches = [&](const MSG &m) {
    if (hwnd && m.hwnd != hwnd)
      return false;
    if (filterMin == 0 && filterMax == 0)
      return true;
    return m.message >= filterMin && m.message <= filterMax;
  };
  const bool ui = winapi::isUiThread();
  for (;;) {
    {
      std::lock_guard guard(lock());
      ThreadQueue &queue = state().queues[std::this_thread::get_id()];
      for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!matches(*it))
          continue;
        *msg = *it;
        if (removeMessage & PM_REMOVE)
          queue.posted.erase(it);
        return TRUE;
      }
    }
    // One SDL event at a time, so that key and button states are those of the message handed out.
    SDL_Event event;
    // Only the UI thread takes events from SDL. Other threads leave after one look at their queue.
    if (!ui || !SDL_PollEvent(&event))
      break;
    translateEvent(event);
    // Handling an event may have taken a while or queued work, so waiting calls run before the
    // posted messages are searched again.
    runPendingCalls();
  }
  std::lock_guard guard(lock());
  ThreadQueue &queue = state().queues[std::this_thread::get_id()];
  // Quit is looked at last, once no posted message matches and SDL has no more events, so it does
  // not overtake them. The message range applies to it, the window filter does not.
  if (queue.quitPosted && (filterMin == 0 && filterMax == 0 ? true : WM_QUIT >= filterMin && WM_QUIT <= filterMax)) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, SDL_GetTicks(), {}};
    if (removeMessage & PM_REMOVE)
      queue.quitPosted = false;
    return TRUE;
  }
  return FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  // Sleeps until something arrives: input or a window event through SDL, a message or call from
  // another thread through the wake-up each queueing sends. An SDL event that is not this
  // thread's message (a wake-up, a window's expose) is taken by the next look and waited past.
  while (!PeekMessageA(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
    if (winapi::isUiThread()) {
      // With a null argument SDL leaves the event in its queue for PeekMessageA to take. Without a
      // wake-up event the wait is cut to 10 ms, so that messages from other threads are still
      // noticed.
      if (state().wakeEvent != 0)
        SDL_WaitEvent(nullptr);
      else
        SDL_WaitEventTimeout(nullptr, 10);
      continue;
    }
    // Only the thread itself posts to a thread without windows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // FALSE ends the usual message loop; the exit code is then in wParam.
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Character messages are not made: nothing reads them.
BOOL TranslateMessage(const MSG *msg) { return FALSE; }

// A message without a window does nothing here; the loop that fetched it must handle it. One whose
// window has since been destroyed gives 0 through callProc.
LRESULT DispatchMessageA(const MSG *msg) {
  if (!msg || !msg->hwnd)
    return 0;
  return callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{hwnd, message, wParam, lParam, SDL_GetTicks(), {}};
  // Without a window the message goes to the calling thread's own queue.
  if (!hwnd) {
    post(std::this_thread::get_id(), msg);
    return TRUE;
  }
  WindowPtr w = find(hwnd);
  if (!w)
    return FALSE;
  // Queued for the thread that created the window, whichever thread posts.
  post(w->owner, msg);
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = find(hwnd);
  if (!w)
    return 0;
  if (w->owner == std::this_thread::get_id())
    return callProc(hwnd, message, wParam, lParam);
  // Another thread's window: its thread runs the call at its next pump while this one waits.
  auto task = std::make_shared<std::packaged_task<LRESULT()>>(
      [hwnd, message, wParam, lParam] { return callProc(hwnd, message, wParam, lParam); });
  std::future<LRESULT> result = task->get_future();
  {
    std::lock_guard guard(lock());
    state().queues[w->owner].calls.push_back([task] { (*task)(); });
  }
  wake(w->owner);
  // Blocks until the owner pumps messages. This thread runs none of its own queued calls
  // meanwhile, and it must not hold lock(), which the owner needs to fetch the call.
  return result.get();
}

// Sets a flag instead of queuing a message, so a second call merely replaces the exit code. It
// acts on the calling thread's own loop and needs no wake-up.
void PostQuitMessage(int exitCode) {
  std::lock_guard guard(lock());
  ThreadQueue &queue = state().queues[std::this_thread::get_id()];
  queue.quitPosted = true;
  queue.quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  // CreateWindowExA takes 0 as a refusal, so the default has to be TRUE.
  case WM_NCCREATE: return TRUE;
  case WM_CLOSE: DestroyWindow(hwnd); return 0;
  case WM_NCHITTEST: {
    WindowPtr w = find(hwnd);
    if (!w)
      return HTNOWHERE;
    std::lock_guard guard(lock());
    refreshGeometry(*w);
    // The coordinates are relative to the screen and signed, since a display can lie left of or
    // above the first one.
    const int px = GET_X_LPARAM(lParam), py = GET_Y_LPARAM(lParam);
    if (px >= w->x && px < w->x + w->width && py >= w->y && py < w->y + w->height)
      return HTCLIENT;
    // With the client area's top at 130 and 30 above it, rows 100 to 129 count as the caption.
    if (py < w->y && py >= w->y - w->frameTop)
      return HTCAPTION;
    return HTNOWHERE;
  }
  // Alt+F4 travels as WM_SYSCOMMAND, then WM_CLOSE, then DestroyWindow. Each message goes through
  // the window's own procedure, which can stop it there.
  case WM_SYSKEYDOWN:
    if (wParam == VK_F4 && (lParam & KF_ALTDOWN_BIT))
      SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  case WM_SYSCOMMAND:
    // The low four bits are not part of the command, so 0xF063 is still SC_CLOSE, 0xF060.
    switch (wParam & 0xFFF0) {
    case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
    default: break; // interactive move, size and the system menu have no counterpart here
    }
    return 0;
  default: return 0;
  }
}

// Calls the given procedure directly, without the choice callProc makes, so a replacement
// procedure can pass messages on to the one it replaced.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  // Named cursors are never drawn here: any cursor shows the system arrow, none hides it.
  HCURSOR previous = state().cursor.exchange(cursor);
  const bool shown = cursor != nullptr;
  runOnUiThread([shown] { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); });
  return previous;
}

int ShowCursor(BOOL show) {
  // fetch_add returns the old count, so the step is added again to get the new one. The cursor
  // shows from 0 upwards: two hides from 0 give -2, and it takes two shows to bring it back.
  const int count = state().cursorCount.fetch_add(show ? 1 : -1) + (show ? 1 : -1);
  runOnUiThread([count] { SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE); });
  return count;
}
