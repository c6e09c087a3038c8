// Shared state of the window stand-in: window records, thread queues and the SDL thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "winapi/winuser.h"

namespace winapi::detail {

struct Control;

struct Window {
  std::uintptr_t id = 0;
  std::string className;
  WNDPROC proc = nullptr;
  DLGPROC dialogProc = nullptr;
  LONG style = 0;
  DWORD exStyle = 0;
  std::string title;
  LONG_PTR userData = 0;
  LONG_PTR dialogResult = 0; // DWLP_MSGRESULT
  std::uintptr_t parent = 0;
  int controlId = 0;
  std::thread::id owner;
  SDL_Window *sdl = nullptr;
  std::uintptr_t native = 0;
  // Client rectangle in screen coordinates and the frame drawn around it by a window manager.
  int x = 0, y = 0, width = 0, height = 0;
  int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
  bool visible = false;
  bool destroyed = false;
  // Dialogs.
  bool dialogEnded = false;
  INT_PTR endResult = 0;
  std::shared_ptr<Control> control; // set for a dialog's child controls
};

using WindowPtr = std::shared_ptr<Window>;

struct ThreadQueue {
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  // Calls handed over by other threads (SendMessageA, cursor and focus changes).
  std::deque<std::function<void()>> calls;
};

// The one lock of the stand-in; never held while a window procedure runs.
std::recursive_mutex &lock();
WindowPtr find(HWND hwnd);
WindowPtr findLocked(std::uintptr_t id);
HWND handleOf(const Window &window);
WindowPtr addWindow(std::shared_ptr<Window> window);
std::vector<WindowPtr> windowsOwnedBy(std::thread::id thread);
WindowPtr windowOfSdl(Uint32 sdlWindowId);
void removeWindow(std::uintptr_t id);
ThreadQueue &queueOf(std::thread::id thread);
void post(std::thread::id thread, const MSG &msg);

// SDL video on the calling thread (the first caller becomes the UI thread); false when no display.
bool ensureVideo();
// Whether the UI thread's pump updates the game controllers (SDL video and joysticks are up).
bool uiPumpsJoysticks();
// Runs `call` on the UI thread: at once when already there, else at its next pump.
void runOnUiThread(std::function<void()> call);
// Drains pending calls of the calling thread.
void runPendingCalls();

// Calls a window's procedure (window procedure or dialog procedure with the dialog defaults).
LRESULT callProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// SDL event translation into the calling thread's queue (mouse hit tests are sent at once).
void translateEvent(const SDL_Event &event);
// The virtual-key code, scan code and extended flag of a key event (0 when it has none).
struct KeyCodes {
  WORD vk;
  BYTE scan;
  bool extended;
};
KeyCodes keyCodes(const SDL_Keysym &key);
void setKeyDown(WORD vk, bool down);
WPARAM mouseKeyFlags();

// Dialogs: built-in control behaviour and event handling while a dialog is modal.
LRESULT controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool dialogHandlesEvent(const WindowPtr &dialog, const SDL_Event &event);
// The modal dialog running on the calling thread, or null.
WindowPtr activeDialog();

// Native handles (kept apart from the X11 headers' macros).
std::uintptr_t nativeWindowOf(SDL_Window *window);
void *nativeDisplay();
void initNativeThreads();
// Why no display could be opened, as one line for a person ("DISPLAY is not set", the server named).
std::string displayFailure(const char *sdlError);
// From here on a broken connection to the X server (SDL's or EGL's) ends the process through the
// handler set with winapi::setDisplayLostHandler instead of Xlib's exit from whichever thread.
void watchDisplayConnection();
void frameExtents(SDL_Window *window, int &left, int &top, int &right, int &bottom);

} // namespace winapi::detail
