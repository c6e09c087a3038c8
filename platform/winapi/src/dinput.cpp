// DirectInput 8 over SDL's joystick and game-controller API.
#include "winapi/dinput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <SDL.h>

#include "joysticks.h"

// {BF798030-483A-4DA2-AA99-5D64ED369700} and friends: the values DirectInput's headers publish.
const IID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const IID IID_IDirectInputDevice8A = {0x54D41080, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
const IID IID_IDirectInputJoyConfig8 = {0xEB0D7DFA, 0x1990, 0x4F27, {0xB4, 0xD6, 0xED, 0xF2, 0xEE, 0xC4, 0xA4, 0x4C}};
const GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Slider = {0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Button = {0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_POV = {0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

const DIDATAFORMAT c_dfDIJoystick = {24, 16, 1, sizeof(DIJOYSTATE), 44, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {24, 16, 1, sizeof(DIJOYSTATE2), 164, nullptr};

#include "ref_counted.h"

namespace {

using winapi::detail::JoystickInfo;

constexpr DWORD centred = 0xFFFFFFFF;
// Instance GUIDs: the SDL instance id in Data1 under a fixed tail.
constexpr GUID instanceBase = {0, 0x4B56, 0x4A53, {'K', 'V', 'J', 'O', 'Y', 'S', 'T', 'K'}};
// Product GUIDs as DirectInput builds them: vendor and product in Data1, "PIDVID" in the tail.
constexpr GUID productBase = {0, 0, 0, {0x00, 0x00, 'P', 'I', 'D', 'V', 'I', 'D'}};

GUID instanceGuid(std::int32_t id) {
  GUID g = instanceBase;
  g.Data1 = static_cast<DWORD>(id);
  return g;
}

bool isInstanceGuid(const GUID &g) {
  GUID base = g;
  base.Data1 = 0;
  return base == instanceBase;
}

DIDEVICEINSTANCEA describe(const JoystickInfo &info) {
  DIDEVICEINSTANCEA d{};
  d.dwSize = sizeof(d);
  d.guidInstance = instanceGuid(info.instanceId);
  d.guidProduct = productBase;
  d.guidProduct.Data1 = static_cast<DWORD>(info.vendor) | (static_cast<DWORD>(info.product) << 16);
  d.dwDevType = info.controller ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
  std::snprintf(d.tszInstanceName, sizeof(d.tszInstanceName), "%s", info.name.c_str());
  std::snprintf(d.tszProductName, sizeof(d.tszProductName), "%s", info.name.c_str());
  d.wUsagePage = 1;
  d.wUsage = info.controller ? 5 : 4;
  return d;
}

// The axis slots of DIJOYSTATE2 in object order.
const GUID *const axisGuids[8] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                  &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
const DWORD axisOffsets[8] = {offsetof(DIJOYSTATE2, lX),        offsetof(DIJOYSTATE2, lY),
                              offsetof(DIJOYSTATE2, lZ),        offsetof(DIJOYSTATE2, lRx),
                              offsetof(DIJOYSTATE2, lRy),       offsetof(DIJOYSTATE2, lRz),
                              offsetof(DIJOYSTATE2, rglSlider), offsetof(DIJOYSTATE2, rglSlider) + sizeof(LONG)};
const char *const axisNames[8] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                  "Y Rotation", "Z Rotation", "Slider", "Slider"};

// A mapped controller's buttons in the order the game reads them, then the rest.
const SDL_GameControllerButton controllerButtons[] = {SDL_CONTROLLER_BUTTON_X,
                                                      SDL_CONTROLLER_BUTTON_A,
                                                      SDL_CONTROLLER_BUTTON_B,
                                                      SDL_CONTROLLER_BUTTON_Y,
                                                      SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                      SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                      SDL_CONTROLLER_BUTTON_INVALID,
                                                      SDL_CONTROLLER_BUTTON_INVALID, // triggers, from their axes
                                                      SDL_CONTROLLER_BUTTON_BACK,
                                                      SDL_CONTROLLER_BUTTON_START,
                                                      SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                      SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                                      SDL_CONTROLLER_BUTTON_GUIDE,
                                                      SDL_CONTROLLER_BUTTON_MISC1,
                                                      SDL_CONTROLLER_BUTTON_PADDLE1,
                                                      SDL_CONTROLLER_BUTTON_PADDLE2,
                                                      SDL_CONTROLLER_BUTTON_PADDLE3,
                                                      SDL_CONTROLLER_BUTTON_PADDLE4,
                                                      SDL_CONTROLLER_BUTTON_TOUCHPAD};
constexpr int controllerButtonCount = sizeof(controllerButtons) / sizeof(controllerButtons[0]);
// Stick X/Y, right stick as Z/Rz, triggers as Rx/Ry.
const SDL_GameControllerAxis controllerAxes[6] = {SDL_CONTROLLER_AXIS_LEFTX,        SDL_CONTROLLER_AXIS_LEFTY,
                                                  SDL_CONTROLLER_AXIS_RIGHTX,       SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                                                  SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_RIGHTY};

DWORD hatAngle(Uint8 hat) {
  switch (hat) {
  case SDL_HAT_UP: return 0;
  case SDL_HAT_RIGHTUP: return 4500;
  case SDL_HAT_RIGHT: return 9000;
  case SDL_HAT_RIGHTDOWN: return 13500;
  case SDL_HAT_DOWN: return 18000;
  case SDL_HAT_LEFTDOWN: return 22500;
  case SDL_HAT_LEFT: return 27000;
  case SDL_HAT_LEFTUP: return 31500;
  default: return centred;
  }
}

struct AxisRange {
  LONG min = 0;
  LONG max = 65535;
  DWORD deadZone = 0; // 0 … 10000 of the half range
};

class Device final : public winapi::detail::RefCounted<IDirectInputDevice8A> {
public:
  Device(const JoystickInfo &info, SDL_Joystick *joystick, SDL_GameController *controller)
      : info_(info), joystick_(joystick), controller_(controller) {
    if (controller_) {
      axes_ = 6;
      buttons_ = controllerButtonCount;
      hats_ = 1;
    } else {
      axes_ = std::clamp(SDL_JoystickNumAxes(joystick_), 0, 8);
      buttons_ = std::clamp(SDL_JoystickNumButtons(joystick_), 0, 128);
      hats_ = std::clamp(SDL_JoystickNumHats(joystick_), 0, 4);
    }
  }
  ~Device() override {
    if (controller_)
      SDL_GameControllerClose(controller_);
    else
      SDL_JoystickClose(joystick_);
    winapi::detail::releaseJoysticks();
  }

  HRESULT QueryInterface(REFIID iid, void **object) override {
    if (!object)
      return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectInputDevice8A) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override {
    if (!callback)
      return DIERR_INVALIDPARAM;
    const DWORD kinds = flags == DIDFT_ALL ? (DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV) : flags;
    auto emit = [&](const GUID &type, DWORD offset, DWORD objectType, const char *name) {
      DIDEVICEOBJECTINSTANCEA o{};
      o.dwSize = sizeof(o);
      o.guidType = type;
      o.dwOfs = offset;
      o.dwType = objectType;
      std::snprintf(o.tszName, sizeof(o.tszName), "%s", name);
      return callback(&o, ref) != DIENUM_STOP;
    };
    if (kinds & DIDFT_AXIS)
      for (int i = 0; i < axes_; ++i)
        if (!emit(*axisGuids[i], axisOffsets[i], DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i), axisNames[i]))
          return DI_OK;
    if (kinds & DIDFT_BUTTON)
      for (int i = 0; i < buttons_; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Button %d", i);
        if (!emit(GUID_Button, offsetof(DIJOYSTATE2, rgbButtons) + i, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i), name))
          return DI_OK;
      }
    if (kinds & DIDFT_POV)
      for (int i = 0; i < hats_; ++i)
        if (!emit(GUID_POV, offsetof(DIJOYSTATE2, rgdwPOV) + i * sizeof(DWORD), DIDFT_POV | DIDFT_MAKEINSTANCE(i),
                  "Hat Switch"))
          return DI_OK;
    return DI_OK;
  }

  HRESULT GetProperty(const GUID *property, LPDIPROPHEADER header) override {
    std::lock_guard guard(mutex_);
    int first = 0, last = 0;
    if (HRESULT hr = axesOf(property, header, first, last); FAILED(hr))
      return hr;
    if (property == DIPROP_RANGE) {
      auto *range = reinterpret_cast<DIPROPRANGE *>(header);
      range->lMin = ranges_[first].min;
      range->lMax = ranges_[first].max;
    } else {
      reinterpret_cast<DIPROPDWORD *>(header)->dwData = ranges_[first].deadZone;
    }
    return DI_OK;
  }

  HRESULT SetProperty(const GUID *property, LPCDIPROPHEADER header) override {
    std::lock_guard guard(mutex_);
    int first = 0, last = 0;
    if (HRESULT hr = axesOf(property, header, first, last); FAILED(hr))
      return hr;
    if (property == DIPROP_RANGE) {
      const auto *range = reinterpret_cast<const DIPROPRANGE *>(header);
      if (range->lMin >= range->lMax)
        return DIERR_INVALIDPARAM;
      for (int i = first; i < last; ++i) {
        ranges_[i].min = range->lMin;
        ranges_[i].max = range->lMax;
      }
    } else {
      const DWORD zone = reinterpret_cast<const DIPROPDWORD *>(header)->dwData;
      if (zone > 10000)
        return DIERR_INVALIDPARAM;
      for (int i = first; i < last; ++i)
        ranges_[i].deadZone = zone;
    }
    return DI_OK;
  }

  HRESULT Acquire() override {
    std::lock_guard guard(mutex_);
    if (!format_)
      return DIERR_INVALIDPARAM;
    if (!SDL_JoystickGetAttached(joystick_))
      return DIERR_UNPLUGGED;
    if (acquired_)
      return S_FALSE;
    acquired_ = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    std::lock_guard guard(mutex_);
    if (!acquired_)
      return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
  }

  HRESULT Poll() override {
    std::lock_guard guard(mutex_);
    if (!acquired_)
      return DIERR_NOTACQUIRED;
    winapi::detail::updateJoysticks();
    if (!SDL_JoystickGetAttached(joystick_)) {
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    return DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    std::lock_guard guard(mutex_);
    if (!format_ || !data || size != format_->dwDataSize)
      return DIERR_INVALIDPARAM;
    if (!acquired_)
      return DIERR_NOTACQUIRED;
    if (!SDL_JoystickGetAttached(joystick_)) {
      acquired_ = false;
      return DIERR_INPUTLOST;
    }
    DIJOYSTATE2 state{};
    read(state);
    std::memcpy(data, &state, size);
    return DI_OK;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT *format) override {
    std::lock_guard guard(mutex_);
    if (acquired_)
      return DIERR_ACQUIRED;
    if (format != &c_dfDIJoystick && format != &c_dfDIJoystick2)
      return DIERR_INVALIDPARAM;
    format_ = format;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    const bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
    const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
    if (exclusive == shared || foreground == background)
      return DIERR_INVALIDPARAM;
    // Exclusive and foreground levels belong to a window.
    if ((exclusive || foreground) && !window)
      return E_INVALIDARG;
    return DI_OK;
  }

  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA *instance) override {
    if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCEA))
      return DIERR_INVALIDPARAM;
    *instance = describe(info_);
    return DI_OK;
  }

private:
  // The axes a property header names: one by id or offset, or all of them.
  HRESULT axesOf(const GUID *property, const DIPROPHEADER *header, int &first, int &last) const {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER))
      return DIERR_INVALIDPARAM;
    if (property == DIPROP_RANGE && header->dwSize != sizeof(DIPROPRANGE))
      return DIERR_INVALIDPARAM;
    if (property == DIPROP_DEADZONE && header->dwSize != sizeof(DIPROPDWORD))
      return DIERR_INVALIDPARAM;
    if (property != DIPROP_RANGE && property != DIPROP_DEADZONE)
      return DIERR_INVALIDPARAM;
    switch (header->dwHow) {
    case DIPH_DEVICE:
      if (header->dwObj != 0)
        return DIERR_INVALIDPARAM;
      first = 0;
      last = axes_;
      return DI_OK;
    case DIPH_BYID:
      for (int i = 0; i < axes_; ++i)
        if (DIDFT_GETINSTANCE(header->dwObj) == DWORD(i) && (DIDFT_GETTYPE(header->dwObj) & DIDFT_AXIS)) {
          first = i;
          last = i + 1;
          return DI_OK;
        }
      return DIERR_OBJECTNOTFOUND;
    case DIPH_BYOFFSET:
      for (int i = 0; i < axes_; ++i)
        if (axisOffsets[i] == header->dwObj) {
          first = i;
          last = i + 1;
          return DI_OK;
        }
      return DIERR_OBJECTNOTFOUND;
    default: return DIERR_INVALIDPARAM;
    }
  }

  // A stick value (-32768 … 32767) in the axis's range, after its dead zone.
  LONG scaleStick(int axis, int value) const {
    const AxisRange &r = ranges_[axis];
    const double unit = std::clamp(value / 32767.0, -1.0, 1.0);
    const double zoned = std::abs(unit) * 10000.0 < r.deadZone ? 0.0 : unit;
    const double mid = (static_cast<double>(r.min) + r.max) / 2.0;
    const double half = (static_cast<double>(r.max) - r.min) / 2.0;
    return static_cast<LONG>(std::lround(mid + zoned * half));
  }

  void read(DIJOYSTATE2 &state) const {
    LONG *axes[8] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                     &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
    for (DWORD &pov : state.rgdwPOV)
      pov = centred;
    if (controller_) {
      for (int i = 0; i < 6; ++i)
        *axes[i] = scaleStick(i, SDL_GameControllerGetAxis(controller_, controllerAxes[i]));
      for (int i = 0; i < controllerButtonCount; ++i) {
        bool down;
        if (i == 6 || i == 7)
          down = triggerPressed(i == 6 ? 3 : 4, *axes[i == 6 ? 3 : 4]);
        else
          down = SDL_GameControllerGetButton(controller_, controllerButtons[i]) != 0;
        state.rgbButtons[i] = down ? 0x80 : 0;
      }
      const bool up = SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_UP);
      const bool down = SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      const bool left = SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
      const bool right = SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
      Uint8 hat = SDL_HAT_CENTERED;
      if (up && !down)
        hat |= SDL_HAT_UP;
      if (down && !up)
        hat |= SDL_HAT_DOWN;
      if (left && !right)
        hat |= SDL_HAT_LEFT;
      if (right && !left)
        hat |= SDL_HAT_RIGHT;
      state.rgdwPOV[0] = hatAngle(hat);
      return;
    }
    for (int i = 0; i < axes_; ++i)
      *axes[i] = scaleStick(i, SDL_JoystickGetAxis(joystick_, i));
    for (int i = 0; i < buttons_; ++i)
      state.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
    for (int i = 0; i < hats_; ++i)
      state.rgdwPOV[i] = hatAngle(SDL_JoystickGetHat(joystick_, i));
  }

  // A trigger counts as a pressed button from four tenths of its travel on, as the game reads its axis.
  bool triggerPressed(int axis, LONG scaled) const {
    const AxisRange &r = ranges_[axis];
    const double mid = (static_cast<double>(r.min) + r.max) / 2.0;
    const double half = (static_cast<double>(r.max) - r.min) / 2.0;
    return (scaled - mid) * 10.0 >= 4.0 * half;
  }

  JoystickInfo info_;
  SDL_Joystick *joystick_;
  SDL_GameController *controller_;
  int axes_ = 0, buttons_ = 0, hats_ = 0;
  AxisRange ranges_[8];
  const DIDATAFORMAT *format_ = nullptr;
  bool acquired_ = false;
  mutable std::mutex mutex_;
};

class JoyConfig final : public winapi::detail::RefCounted<IDirectInputJoyConfig8> {
public:
  HRESULT QueryInterface(REFIID iid, void **object) override {
    if (!object)
      return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectInputJoyConfig8) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // No joystick is configured in a control panel here: every id answers "no such entry".
  HRESULT GetConfig(UINT, DIJOYCONFIG *config, DWORD) override {
    if (!config || config->dwSize != sizeof(DIJOYCONFIG))
      return DIERR_INVALIDPARAM;
    return DIERR_NOMOREITEMS;
  }
};

class DirectInput final : public winapi::detail::RefCounted<IDirectInput8A> {
public:
  ~DirectInput() override { winapi::detail::releaseJoysticks(); }

  HRESULT QueryInterface(REFIID iid, void **object) override {
    if (!object)
      return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectInput8A) {
      AddRef();
      *object = this;
      return S_OK;
    }
    if (iid == IID_IDirectInputJoyConfig8) {
      *object = static_cast<IDirectInputJoyConfig8 *>(new JoyConfig);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8A *device, LPUNKNOWN outer) override {
    if (!device || outer)
      return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (!isInstanceGuid(instance))
      return DIERR_DEVICENOTREG;
    const auto id = static_cast<std::int32_t>(instance.Data1);
    const std::vector<JoystickInfo> list = winapi::detail::listJoysticks();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].instanceId != id)
        continue;
      if (!winapi::detail::acquireJoysticks())
        return DIERR_GENERIC;
      SDL_GameController *controller = list[i].controller ? SDL_GameControllerOpen(static_cast<int>(i)) : nullptr;
      SDL_Joystick *joystick =
          controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(static_cast<int>(i));
      if (!joystick || SDL_JoystickInstanceID(joystick) != id) {
        if (controller)
          SDL_GameControllerClose(controller);
        else if (joystick)
          SDL_JoystickClose(joystick);
        winapi::detail::releaseJoysticks();
        return DIERR_DEVICENOTREG;
      }
      *device = new Device(list[i], joystick, controller);
      return DI_OK;
    }
    return DIERR_DEVICENOTREG;
  }

  HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) override {
    if (!callback)
      return DIERR_INVALIDPARAM;
    if (deviceType != DI8DEVCLASS_ALL && deviceType != DI8DEVCLASS_GAMECTRL)
      return DI_OK; // no keyboards, mice or other classes here
    for (const JoystickInfo &info : winapi::detail::listJoysticks()) {
      const DIDEVICEINSTANCEA description = describe(info);
      if (callback(&description, ref) == DIENUM_STOP)
        break;
    }
    return DI_OK;
  }

  HRESULT GetDeviceStatus(REFGUID instance) override {
    if (!isInstanceGuid(instance))
      return DIERR_DEVICENOTREG;
    for (const JoystickInfo &info : winapi::detail::listJoysticks())
      if (info.instanceId == static_cast<std::int32_t>(instance.Data1))
        return DI_OK;
    return S_FALSE; // DI_NOTATTACHED
  }
};

} // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID *out, LPUNKNOWN outer) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  if (version != DIRECTINPUT_VERSION || outer)
    return DIERR_INVALIDPARAM;
  if (iid != IID_IDirectInput8A)
    return DIERR_NOINTERFACE;
  if (!winapi::detail::acquireJoysticks())
    return DIERR_GENERIC;
  *out = static_cast<IDirectInput8A *>(new DirectInput);
  return DI_OK;
}
