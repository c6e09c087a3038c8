// SDL events into Win32 messages: virtual-key codes, PC scan codes, mouse packing, key and cursor state.
#include <atomic>
#include <cmath>

#include "window_internal.h"

namespace winapi::detail {
namespace {

// Turns SDL events into posted Win32 messages and keeps the keyboard and cursor state that
// programs ask for. translateEvent is the way in: it gives the event to a dialog or to one of the
// translators, which find the target window and post to the queue of that window's thread. Input
// state is stored before the message is built, because the button flags and the message's cursor
// point are read back from it. The state is atomic, since GetKeyState, GetAsyncKeyState and
// GetCursorPos may be called from other threads.
std::atomic<std::uint8_t> keyDown[256];
// Flips between 0 and 1 at each first press of a key and shows up as bit 0 of GetKeyState. It
// starts at 0, whatever state the keyboard's locks are in.
std::atomic<std::uint8_t> keyToggled[256];
std::atomic<int> cursorX{0};
std::atomic<int> cursorY{0};

// Windows' codes for a key position (US layout), with the PC set-1 scan code and the E0 prefix flag.
KeyCodes byScancode(SDL_Scancode code, bool numLock) {
  switch (code) {
  case SDL_SCANCODE_ESCAPE: return {VK_ESCAPE, 0x01, false};
  case SDL_SCANCODE_1: return {'1', 0x02, false};
  case SDL_SCANCODE_2: return {'2', 0x03, false};
  case SDL_SCANCODE_3: return {'3', 0x04, false};
  case SDL_SCANCODE_4: return {'4', 0x05, false};
  case SDL_SCANCODE_5: return {'5', 0x06, false};
  case SDL_SCANCODE_6: return {'6', 0x07, false};
  case SDL_SCANCODE_7: return {'7', 0x08, false};
  case SDL_SCANCODE_8: return {'8', 0x09, false};
  case SDL_SCANCODE_9: return {'9', 0x0A, false};
  case SDL_SCANCODE_0: return {'0', 0x0B, false};
  case SDL_SCANCODE_MINUS: return {VK_OEM_MINUS, 0x0C, false};
  case SDL_SCANCODE_EQUALS: return {VK_OEM_PLUS, 0x0D, false};
  case SDL_SCANCODE_BACKSPACE: return {VK_BACK, 0x0E, false};
  case SDL_SCANCODE_TAB: return {VK_TAB, 0x0F, false};
  case SDL_SCANCODE_Q: return {'Q', 0x10, false};
  case SDL_SCANCODE_W: return {'W', 0x11, false};
  case SDL_SCANCODE_E: return {'E', 0x12, false};
  case SDL_SCANCODE_R: return {'R', 0x13, false};
  case SDL_SCANCODE_T: return {'T', 0x14, false};
  case SDL_SCANCODE_Y: return {'Y', 0x15, false};
  case SDL_SCANCODE_U: return {'U', 0x16, false};
  case SDL_SCANCODE_I: return {'I', 0x17, false};
  case SDL_SCANCODE_O: return {'O', 0x18, false};
  case SDL_SCANCODE_P: return {'P', 0x19, false};
  case SDL_SCANCODE_LEFTBRACKET: return {VK_OEM_4, 0x1A, false};
  case SDL_SCANCODE_RIGHTBRACKET: return {VK_OEM_6, 0x1B, false};
  case SDL_SCANCODE_RETURN: return {VK_RETURN, 0x1C, false};
  case SDL_SCANCODE_LCTRL: return {VK_CONTROL, 0x1D, false};
  case SDL_SCANCODE_A: return {'A', 0x1E, false};
  case SDL_SCANCODE_S: return {'S', 0x1F, false};
  case SDL_SCANCODE_D: return {'D', 0x20, false};
  case SDL_SCANCODE_F: return {'F', 0x21, false};
  case SDL_SCANCODE_G: return {'G', 0x22, false};
  case SDL_SCANCODE_H: return {'H', 0x23, false};
  case SDL_SCANCODE_J: return {'J', 0x24, false};
  case SDL_SCANCODE_K: return {'K', 0x25, false};
  case SDL_SCANCODE_L: return {'L', 0x26, false};
  case SDL_SCANCODE_SEMICOLON: return {VK_OEM_1, 0x27, false};
  case SDL_SCANCODE_APOSTROPHE: return {VK_OEM_7, 0x28, false};
  case SDL_SCANCODE_GRAVE: return {VK_OEM_3, 0x29, false};
  case SDL_SCANCODE_LSHIFT: return {VK_SHIFT, 0x2A, false};
  case SDL_SCANCODE_BACKSLASH: return {VK_OEM_5, 0x2B, false};
  case SDL_SCANCODE_Z: return {'Z', 0x2C, false};
  case SDL_SCANCODE_X: return {'X', 0x2D, false};
  case SDL_SCANCODE_C: return {'C', 0x2E, false};
  case SDL_SCANCODE_V: return {'V', 0x2F, false};
  case SDL_SCANCODE_B: return {'B', 0x30, false};
  case SDL_SCANCODE_N: return {'N', 0x31, false};
  case SDL_SCANCODE_M: return {'M', 0x32, false};
  case SDL_SCANCODE_COMMA: return {VK_OEM_COMMA, 0x33, false};
  case SDL_SCANCODE_PERIOD: return {VK_OEM_PERIOD, 0x34, false};
  case SDL_SCANCODE_SLASH: return {VK_OEM_2, 0x35, false};
  // Right Shift has its own scan code and no extended flag, unlike right Ctrl and right Alt.
  case SDL_SCANCODE_RSHIFT: return {VK_SHIFT, 0x36, false};
  case SDL_SCANCODE_KP_MULTIPLY: return {VK_MULTIPLY, 0x37, false};
  case SDL_SCANCODE_LALT: return {VK_MENU, 0x38, false};
  case SDL_SCANCODE_SPACE: return {VK_SPACE, 0x39, false};
  case SDL_SCANCODE_CAPSLOCK: return {VK_CAPITAL, 0x3A, false};
  case SDL_SCANCODE_F1: return {VK_F1, 0x3B, false};
  case SDL_SCANCODE_F2: return {VK_F2, 0x3C, false};
  case SDL_SCANCODE_F3: return {VK_F3, 0x3D, false};
  case SDL_SCANCODE_F4: return {VK_F4, 0x3E, false};
  case SDL_SCANCODE_F5: return {VK_F5, 0x3F, false};
  case SDL_SCANCODE_F6: return {VK_F6, 0x40, false};
  case SDL_SCANCODE_F7: return {VK_F7, 0x41, false};
  case SDL_SCANCODE_F8: return {VK_F8, 0x42, false};
  case SDL_SCANCODE_F9: return {VK_F9, 0x43, false};
  case SDL_SCANCODE_F10: return {VK_F10, 0x44, false};
  // Num Lock and Pause share scan code 0x45; the extended flag, set here and not for Pause, keeps
  // them apart.
  case SDL_SCANCODE_NUMLOCKCLEAR: return {VK_NUMLOCK, 0x45, true};
  case SDL_SCANCODE_SCROLLLOCK: return {VK_SCROLL, 0x46, false};
  // Keypad digits are navigation keys while Num Lock is off, as on Windows.
  case SDL_SCANCODE_KP_7: return {numLock ? WORD(VK_NUMPAD0 + 7) : VK_HOME, 0x47, false};
  case SDL_SCANCODE_KP_8: return {numLock ? WORD(VK_NUMPAD0 + 8) : VK_UP, 0x48, false};
  case SDL_SCANCODE_KP_9: return {numLock ? WORD(VK_NUMPAD0 + 9) : VK_PRIOR, 0x49, false};
  case SDL_SCANCODE_KP_MINUS: return {VK_SUBTRACT, 0x4A, false};
  case SDL_SCANCODE_KP_4: return {numLock ? WORD(VK_NUMPAD0 + 4) : VK_LEFT, 0x4B, false};
  case SDL_SCANCODE_KP_5: return {numLock ? WORD(VK_NUMPAD0 + 5) : VK_CLEAR, 0x4C, false};
  case SDL_SCANCODE_KP_6: return {numLock ? WORD(VK_NUMPAD0 + 6) : VK_RIGHT, 0x4D, false};
  case SDL_SCANCODE_KP_PLUS: return {VK_ADD, 0x4E, false};
  case SDL_SCANCODE_KP_1: return {numLock ? WORD(VK_NUMPAD0 + 1) : VK_END, 0x4F, false};
  case SDL_SCANCODE_KP_2: return {numLock ? WORD(VK_NUMPAD0 + 2) : VK_DOWN, 0x50, false};
  case SDL_SCANCODE_KP_3: return {numLock ? WORD(VK_NUMPAD0 + 3) : VK_NEXT, 0x51, false};
  case SDL_SCANCODE_KP_0: return {numLock ? WORD(VK_NUMPAD0) : VK_INSERT, 0x52, false};
  case SDL_SCANCODE_KP_PERIOD: return {numLock ? VK_DECIMAL : VK_DELETE, 0x53, false};
  case SDL_SCANCODE_NONUSBACKSLASH: return {VK_OEM_102, 0x56, false};
  case SDL_SCANCODE_F11: return {VK_F11, 0x57, false};
  case SDL_SCANCODE_F12: return {VK_F12, 0x58, false};
  case SDL_SCANCODE_F13: return {VK_F13, 0x64, false};
  case SDL_SCANCODE_F14: return {WORD(VK_F13 + 1), 0x65, false};
  case SDL_SCANCODE_F15: return {WORD(VK_F13 + 2), 0x66, false};
  case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, 0x1C, true};
  case SDL_SCANCODE_RCTRL: return {VK_CONTROL, 0x1D, true};
  case SDL_SCANCODE_KP_DIVIDE: return {VK_DIVIDE, 0x35, true};
  case SDL_SCANCODE_PRINTSCREEN: return {VK_SNAPSHOT, 0x37, true};
  case SDL_SCANCODE_RALT: return {VK_MENU, 0x38, true};
  case SDL_SCANCODE_PAUSE: return {VK_PAUSE, 0x45, false};
  case SDL_SCANCODE_HOME: return {VK_HOME, 0x47, true};
  case SDL_SCANCODE_UP: return {VK_UP, 0x48, true};
  case SDL_SCANCODE_PAGEUP: return {VK_PRIOR, 0x49, true};
  case SDL_SCANCODE_LEFT: return {VK_LEFT, 0x4B, true};
  case SDL_SCANCODE_RIGHT: return {VK_RIGHT, 0x4D, true};
  case SDL_SCANCODE_END: return {VK_END, 0x4F, true};
  case SDL_SCANCODE_DOWN: return {VK_DOWN, 0x50, true};
  case SDL_SCANCODE_PAGEDOWN: return {VK_NEXT, 0x51, true};
  case SDL_SCANCODE_INSERT: return {VK_INSERT, 0x52, true};
  case SDL_SCANCODE_DELETE: return {VK_DELETE, 0x53, true};
  case SDL_SCANCODE_LGUI: return {VK_LWIN, 0x5B, true};
  case SDL_SCANCODE_RGUI: return {VK_RWIN, 0x5C, true};
  case SDL_SCANCODE_APPLICATION: return {VK_APPS, 0x5D, true};
  case SDL_SCANCODE_MUTE: return {VK_VOLUME_MUTE, 0x20, true};
  case SDL_SCANCODE_VOLUMEDOWN: return {VK_VOLUME_DOWN, 0x2E, true};
  case SDL_SCANCODE_VOLUMEUP: return {VK_VOLUME_UP, 0x30, true};
  default: return {0, 0, false};
  }
}

bool isDown(WORD vk) { return keyDown[vk & 0xFF].load() != 0; }

// Looks for the event's own window, then for the focus window, then for this thread's first
// visible top-level one. A focused control ends the search with null, so the event is dropped
// rather than given to another window.
WindowPtr targetWindow(Uint32 sdlWindowId) {
  if (WindowPtr w = windowOfSdl(sdlWindowId))
    return w;
  // Events without a window (pushed ones) go to the focus window, else to the first shown one.
  if (WindowPtr w = find(GetFocus()))
    return w->control ? nullptr : w;
  for (const WindowPtr &w : windowsOwnedBy(std::this_thread::get_id()))
    if (w->visible && !w->control && !(w->style & WS_CHILD))
      return w;
  return nullptr;
}

// Stamps the message with the stored cursor, so mouse translators must update cursorX and cursorY
// first.
void postTo(const WindowPtr &w, UINT message, WPARAM wParam, LPARAM lParam) {
  POINT pt{cursorX.load(), cursorY.load()};
  post(w->owner, MSG{handleOf(*w), message, wParam, lParam, SDL_GetTicks(), pt});
}

// Only the UI thread asks SDL and refreshes the stored position; other threads get the last one
// stored. The lock is released on return, before hitsClient calls the window procedure.
void clientOrigin(const WindowPtr &w, int &x, int &y) {
  std::lock_guard guard(lock());
  if (w->sdl && winapi::isUiThread())
    SDL_GetWindowPosition(w->sdl, &w->x, &w->y);
  x = w->x;
  y = w->y;
}

// Windows asks the window where the cursor is before each mouse message.
bool hitsClient(const WindowPtr &w, int screenX, int screenY) {
  // Negative screen positions survive the cut to 16 bits: -5 becomes 0xFFFB, which a signed 16-bit
  // read turns back into -5.
  const LRESULT hit =
      callProc(handleOf(*w), WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(screenX), static_cast<WORD>(screenY)));
  return hit == HTCLIENT;
}

// Rebuilds all nine entries from one mask, so the shared codes stay right with both keys held:
// when left Shift is released while right Shift is down, VK_SHIFT stays down.
void updateModifiers(Uint16 mod) {
  setKeyDown(VK_SHIFT, (mod & KMOD_SHIFT) != 0);
  setKeyDown(VK_LSHIFT, (mod & KMOD_LSHIFT) != 0);
  setKeyDown(VK_RSHIFT, (mod & KMOD_RSHIFT) != 0);
  setKeyDown(VK_CONTROL, (mod & KMOD_CTRL) != 0);
  setKeyDown(VK_LCONTROL, (mod & KMOD_LCTRL) != 0);
  setKeyDown(VK_RCONTROL, (mod & KMOD_RCTRL) != 0);
  setKeyDown(VK_MENU, (mod & KMOD_ALT) != 0);
  setKeyDown(VK_LMENU, (mod & KMOD_LALT) != 0);
  setKeyDown(VK_RMENU, (mod & KMOD_RALT) != 0);
}

void translateKey(const SDL_KeyboardEvent &key) {
  WindowPtr w = targetWindow(key.windowID);
  if (!w)
    return;
  const KeyCodes codes = keyCodes(key.keysym);
  if (!codes.vk)
    return;
  const bool down = key.type == SDL_KEYDOWN;
  // The modifier state that goes with this key: SDL reports it before the key itself changes it.
  Uint16 mod = key.keysym.mod;
  const auto modBit = [&](Uint16 bit) { mod = down ? Uint16(mod | bit) : Uint16(mod & ~bit); };
  switch (key.keysym.scancode) {
  case SDL_SCANCODE_LSHIFT: modBit(KMOD_LSHIFT); break;
  case SDL_SCANCODE_RSHIFT: modBit(KMOD_RSHIFT); break;
  case SDL_SCANCODE_LCTRL: modBit(KMOD_LCTRL); break;
  case SDL_SCANCODE_RCTRL: modBit(KMOD_RCTRL); break;
  case SDL_SCANCODE_LALT: modBit(KMOD_LALT); break;
  case SDL_SCANCODE_RALT: modBit(KMOD_RALT); break;
  default: break;
  }
  // Read before updateModifiers overwrites it; afterwards a first press of Shift would look like a
  // repeat.
  const bool wasDown = isDown(codes.vk);
  updateModifiers(mod);
  // The shared modifier codes were already set from the mask; setting them from this one key would
  // clear VK_CONTROL while the other Ctrl is still held.
  if (codes.vk != VK_SHIFT && codes.vk != VK_CONTROL && codes.vk != VK_MENU)
    setKeyDown(codes.vk, down);
  // Auto-repeat must not flip the toggle, or a held Caps Lock would switch back and forth.
  if (down && !key.repeat)
    keyToggled[codes.vk].store(keyToggled[codes.vk].load() ^ 1);

  // When Alt itself is released the mask has already lost its bit, so that case is added by hand
  // and the release still goes out as WM_SYSKEYUP.
  const bool alt = (mod & KMOD_ALT) != 0 || (codes.vk == VK_MENU && !down);
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  // Alt combinations (without Ctrl, which makes AltGr) and F10 are system keys.
  const bool system = (alt && !ctrl) || codes.vk == VK_F10;
  // The low word is the repeat count, always 1 because each repeat posts its own message; the scan
  // code starts at bit 16. A press of the A key on a US layout gives 0x001E0001.
  LPARAM lParam = 1 | (static_cast<LPARAM>(codes.scan) << 16);
  if (codes.extended)
    lParam |= KF_EXTENDED_BIT;
  if (alt && !ctrl)
    lParam |= KF_ALTDOWN_BIT;
  if (down) {
    // This bit says that the key was already down, so it is set for repeats and, below, for every
    // release.
    if (key.repeat || wasDown)
      lParam |= KF_REPEAT_BIT;
  } else {
    lParam |= KF_REPEAT_BIT | KF_UP_BIT;
  }
  const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  postTo(w, message, codes.vk, lParam);
}

// Gives 0 for a button without a Windows code; translateButton then ignores the event.
WORD buttonVk(Uint8 button) {
  switch (button) {
  case SDL_BUTTON_LEFT: return VK_LBUTTON;
  case SDL_BUTTON_RIGHT: return VK_RBUTTON;
  case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
  case SDL_BUTTON_X1: return VK_XBUTTON1;
  case SDL_BUTTON_X2: return VK_XBUTTON2;
  default: return 0;
  }
}

void translateButton(const SDL_MouseButtonEvent &button) {
  WindowPtr w = targetWindow(button.windowID);
  const WORD vk = buttonVk(button.button);
  if (!w || !vk)
    return;
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  // The key table changes before mouseKeyFlags reads it, so a left press carries MK_LBUTTON and
  // its release does not.
  setKeyDown(vk, down);
  int ox = 0, oy = 0;
  clientOrigin(w, ox, oy);
  // SDL gives client coordinates: with the window at (100, 50), a click at (20, 10) puts the
  // cursor at (120, 60), while the message keeps (20, 10). Key state and cursor are updated even
  // when the hit test below drops the message.
  cursorX = ox + button.x;
  cursorY = oy + button.y;
  if (!hitsClient(w, ox + button.x, oy + button.y))
    return;
  const LPARAM lParam = MAKELPARAM(static_cast<WORD>(button.x), static_cast<WORD>(button.y));
  const WPARAM flags = mouseKeyFlags();
  switch (vk) {
  case VK_LBUTTON: postTo(w, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, flags, lParam); break;
  case VK_RBUTTON: postTo(w, down ? WM_RBUTTONDOWN : WM_RBUTTONUP, flags, lParam); break;
  case VK_MBUTTON: postTo(w, down ? WM_MBUTTONDOWN : WM_MBUTTONUP, flags, lParam); break;
  default:
    // Both extra buttons use the same message; the high word of wParam says which one it was.
    postTo(w, down ? WM_XBUTTONDOWN : WM_XBUTTONUP,
           MAKEWPARAM(static_cast<WORD>(flags), vk == VK_XBUTTON1 ? XBUTTON1 : XBUTTON2), lParam);
    break;
  }
}

void translateMotion(const SDL_MouseMotionEvent &motion) {
  WindowPtr w = targetWindow(motion.windowID);
  if (!w)
    return;
  int ox = 0, oy = 0;
  clientOrigin(w, ox, oy);
  // Stored ahead of the hit test, so the cursor stays current over parts of the window that are
  // not client area.
  cursorX = ox + motion.x;
  cursorY = oy + motion.y;
  if (!hitsClient(w, ox + motion.x, oy + motion.y))
    return;
  postTo(w, WM_MOUSEMOVE, mouseKeyFlags(), MAKELPARAM(static_cast<WORD>(motion.x), static_cast<WORD>(motion.y)));
}

void translateWheel(const SDL_MouseWheelEvent &wheel) {
  WindowPtr w = targetWindow(wheel.windowID);
  if (!w)
    return;
  // A flipped event has its values reversed; the sign turns them back.
  const float sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  // One notch is WHEEL_DELTA, 120, and precise devices send fractions, so a quarter notch gives
  // 30. Movement that rounds to 0 posts nothing and is not carried over to the next event.
  const int dy = static_cast<int>(std::lround(sign * wheel.preciseY * WHEEL_DELTA));
  const int dx = static_cast<int>(std::lround(sign * wheel.preciseX * WHEEL_DELTA));
  const int sx = cursorX.load(), sy = cursorY.load();
  if (!hitsClient(w, sx, sy))
    return;
  // Wheel messages carry the cursor in screen coordinates.
  const LPARAM lParam = MAKELPARAM(static_cast<WORD>(sx), static_cast<WORD>(sy));
  const WORD flags = static_cast<WORD>(mouseKeyFlags());
  // The cast through short keeps the sign in 16 bits: -120 becomes 0xFF88. A diagonal scroll posts
  // both messages.
  if (dy)
    postTo(w, WM_MOUSEWHEEL, MAKEWPARAM(flags, static_cast<WORD>(static_cast<short>(dy))), lParam);
  if (dx)
    postTo(w, WM_MOUSEHWHEEL, MAKEWPARAM(flags, static_cast<WORD>(static_cast<short>(dx))), lParam);
}

// Unlike input, window events have no fallback: an id that matches no window is ignored.
void translateWindowEvent(const SDL_WindowEvent &event) {
  WindowPtr w = windowOfSdl(event.windowID);
  if (!w)
    return;
  switch (event.event) {
  case SDL_WINDOWEVENT_CLOSE:
    // The window manager's close request, as the close box sends it.
    postTo(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    break;
  case SDL_WINDOWEVENT_MOVED: {
    int x = 0, y = 0;
    clientOrigin(w, x, y);
    postTo(w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    break;
  }
  case SDL_WINDOWEVENT_SIZE_CHANGED: {
    // The new size is stored before WM_SIZE is posted, so a handler already finds it in place; the
    // braces end the lock ahead of the post.
    std::lock_guard guard(lock());
    w->width = event.data1;
    w->height = event.data2;
  }
    postTo(w, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(event.data1), static_cast<WORD>(event.data2)));
    break;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
    postTo(w, WM_ACTIVATEAPP, TRUE, 0);
    postTo(w, WM_SETFOCUS, 0, 0);
    break;
  case SDL_WINDOWEVENT_FOCUS_LOST:
    postTo(w, WM_ACTIVATEAPP, FALSE, 0);
    postTo(w, WM_KILLFOCUS, 0, 0);
    break;
  default: break;
  }
}

// The result 0 means no window, as SDL never uses it for an id.
Uint32 eventWindowId(const SDL_Event &event) {
  switch (event.type) {
  case SDL_WINDOWEVENT: return event.window.windowID;
  case SDL_KEYDOWN:
  case SDL_KEYUP: return event.key.windowID;
  case SDL_MOUSEMOTION: return event.motion.windowID;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: return event.button.windowID;
  case SDL_MOUSEWHEEL: return event.wheel.windowID;
  default: return 0;
  }
}

} // namespace

KeyCodes keyCodes(const SDL_Keysym &key) {
  // Letters and digits follow the layout, as Windows' virtual keys do; the rest the key's position.
  KeyCodes codes = byScancode(key.scancode, (key.mod & KMOD_NUM) != 0);
  // On a French layout the key in the Q position has the symbol 'a': its virtual key becomes 'A'
  // while the scan code stays 0x10. Digits and other keys keep the code of their position.
  if (key.sym >= 'a' && key.sym <= 'z')
    codes.vk = static_cast<WORD>(key.sym - 'a' + 'A');
  return codes;
}

void setKeyDown(WORD vk, bool down) { keyDown[vk & 0xFF].store(down ? 1 : 0); }

// Built from the key table, so callers must record a button change before asking.
WPARAM mouseKeyFlags() {
  WPARAM flags = 0;
  if (isDown(VK_LBUTTON))
    flags |= MK_LBUTTON;
  if (isDown(VK_RBUTTON))
    flags |= MK_RBUTTON;
  if (isDown(VK_SHIFT))
    flags |= MK_SHIFT;
  if (isDown(VK_CONTROL))
    flags |= MK_CONTROL;
  if (isDown(VK_MBUTTON))
    flags |= MK_MBUTTON;
  if (isDown(VK_XBUTTON1))
    flags |= MK_XBUTTON1;
  if (isDown(VK_XBUTTON2))
    flags |= MK_XBUTTON2;
  return flags;
}

void translateEvent(const SDL_Event &event) {
  // Input without a window (pushed events) goes to a running modal dialog first.
  const Uint32 id = eventWindowId(event);
  // The range from key to wheel events takes in SDL's text input too. eventWindowId returns 0 for
  // that, so it reaches an active dialog.
  WindowPtr w =
      id ? windowOfSdl(id) : (event.type >= SDL_KEYDOWN && event.type <= SDL_MOUSEWHEEL ? activeDialog() : nullptr);
  // A dialog takes the event whole: none of the translators below run for it.
  if (w && w->dialogProc) {
    dialogHandlesEvent(w, event);
    return;
  }
  switch (event.type) {
  case SDL_QUIT:
    // A termination request to the process closes its windows, so that it ends as after a close.
    for (const WindowPtr &w : windowsOwnedBy(std::this_thread::get_id()))
      if (!(w->style & WS_CHILD))
        postTo(w, WM_CLOSE, 0, 0);
    break;
  case SDL_WINDOWEVENT: translateWindowEvent(event.window); break;
  case SDL_KEYDOWN:
  case SDL_KEYUP: translateKey(event.key); break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: translateButton(event.button); break;
  case SDL_MOUSEMOTION: translateMotion(event.motion); break;
  case SDL_MOUSEWHEEL: translateWheel(event.wheel); break;
  default: break;
  }
}

} // namespace winapi::detail

using namespace winapi::detail;

BOOL GetCursorPos(LPPOINT point) {
  if (!point)
    return FALSE;
  // Only the UI thread asks SDL; a call from another thread returns the position stored last,
  // which may lag behind the real one.
  if (winapi::isUiThread()) {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    cursorX = x;
    cursorY = y;
  }
  point->x = cursorX.load();
  point->y = cursorY.load();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Stored before the warp is requested, so a GetCursorPos on another thread can already see the
  // new position.
  cursorX = x;
  cursorY = y;
  runOnUiThread([x, y] { SDL_WarpMouseGlobal(x, y); });
  return TRUE;
}

// Bit 15 makes the result negative while the key is down and bit 0 is the toggle, so a held key
// that is toggled on gives 0x8001. The table changes when events are translated, not when a
// message is fetched, so the answer can be ahead of the message being handled.
SHORT GetKeyState(int virtualKey) {
  const int vk = virtualKey & 0xFF;
  SHORT state = keyDown[vk].load() ? SHORT(0x8000) : SHORT(0);
  if (keyToggled[vk].load())
    state = SHORT(state | 1);
  return state;
}

// Reads the same table as GetKeyState, without the toggle; it does not report presses since the
// last call.
SHORT GetAsyncKeyState(int virtualKey) { return keyDown[virtualKey & 0xFF].load() ? SHORT(0x8000) : SHORT(0); }
