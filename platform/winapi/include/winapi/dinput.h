// DirectInput 8 for game controllers: enumeration, data format, ranges, acquisition and DIJOYSTATE2.
#pragma once

#include "winapi/objbase.h"
#include "winapi/winuser.h"

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;
constexpr HRESULT DI_PROPNOEFFECT = S_FALSE;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001E);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000C);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209);
constexpr HRESULT DIERR_DEVICENOTREG = REGDB_E_CLASSNOTREG;
constexpr HRESULT DIERR_NOTFOUND = static_cast<HRESULT>(0x80070002);
constexpr HRESULT DIERR_OBJECTNOTFOUND = DIERR_NOTFOUND;
constexpr HRESULT DIERR_NOMOREITEMS = static_cast<HRESULT>(0x80070103);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AA);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015);

constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ALLDEVICES = 0x0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;

// Object types: the low byte is the kind, bits 8-23 the instance number.
constexpr DWORD DIDFT_ALL = 0x0;
constexpr DWORD DIDFT_RELAXIS = 0x1;
constexpr DWORD DIDFT_ABSAXIS = 0x2;
constexpr DWORD DIDFT_AXIS = 0x3;
constexpr DWORD DIDFT_PSHBUTTON = 0x4;
constexpr DWORD DIDFT_TGLBUTTON = 0x8;
constexpr DWORD DIDFT_BUTTON = 0xC;
constexpr DWORD DIDFT_POV = 0x10;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) { return (n & 0xFFFF) << 8; }
constexpr DWORD DIDFT_GETINSTANCE(DWORD type) { return (type >> 8) & 0xFFFF; }
constexpr DWORD DIDFT_GETTYPE(DWORD type) { return type & 0xFF; }

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPH_BYID = 2;

// Device types (low byte) as EnumDevices reports them.
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;

extern const IID IID_IDirectInput8A;
extern const IID IID_IDirectInputDevice8A;
extern const IID IID_IDirectInputJoyConfig8;
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_Button;
extern const GUID GUID_POV;

// Properties are named by small numbers in place of a GUID's address, as Windows does.
inline const GUID *const DIPROP_RANGE = reinterpret_cast<const GUID *>(std::uintptr_t{4});
inline const GUID *const DIPROP_DEADZONE = reinterpret_cast<const GUID *>(std::uintptr_t{5});

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
using LPCDIPROPHEADER = const DIPROPHEADER *;
using LPDIPROPHEADER = DIPROPHEADER *;

struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DIJOYSTATE2 {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];     // hundredths of a degree clockwise from north; 0xFFFFFFFF when centred
  BYTE rgbButtons[128]; // bit 7 set while pressed
  LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
  LONG rglVSlider[2];
  LONG lAX, lAY, lAZ, lARx, lARy, lARz;
  LONG rglASlider[2];
  LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
  LONG rglFSlider[2];
};

struct DIJOYSTATE {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};

// Only the two predefined joystick formats are known; the record names which one.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  const void *rgodf;
};
extern const DIDATAFORMAT c_dfDIJoystick;
extern const DIDATAFORMAT c_dfDIJoystick2;

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct; // Data1: vendor id in the low word, product id in the high word
  DWORD dwDevType;
  CHAR tszInstanceName[260];
  CHAR tszProductName[260];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
using LPCDIDEVICEINSTANCEA = const DIDEVICEINSTANCEA *;

struct DIDEVICEOBJECTINSTANCEA {
  DWORD dwSize;
  GUID guidType;
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
  CHAR tszName[260];
  DWORD dwFFMaxForce;
  DWORD dwFFForceResolution;
  WORD wCollectionNumber;
  WORD wDesignatorIndex;
  WORD wUsagePage;
  WORD wUsage;
  DWORD dwDimension;
  WORD wExponent;
  WORD wReportId;
};
using LPCDIDEVICEOBJECTINSTANCEA = const DIDEVICEOBJECTINSTANCEA *;

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(LPCDIDEVICEINSTANCEA instance, LPVOID ref);
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref);

struct DIJOYCONFIG {
  DWORD dwSize;
  GUID guidInstance;
  BYTE reserved[1176 - sizeof(DWORD) - sizeof(GUID)];
};
constexpr DWORD DIJC_GUIDINSTANCE = 0x1;

class IDirectInputDevice8A : public IUnknown {
public:
  virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
  virtual HRESULT GetProperty(const GUID *property, LPDIPROPHEADER header) = 0;
  virtual HRESULT SetProperty(const GUID *property, LPCDIPROPHEADER header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT *format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA *instance) = 0;
  virtual HRESULT Poll() = 0;
};
using LPDIRECTINPUTDEVICE8A = IDirectInputDevice8A *;

class IDirectInput8A : public IUnknown {
public:
  virtual HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8A *device, LPUNKNOWN outer) = 0;
  virtual HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
  virtual HRESULT GetDeviceStatus(REFGUID instance) = 0;
};
using LPDIRECTINPUT8A = IDirectInput8A *;

class IDirectInputJoyConfig8 : public IUnknown {
public:
  virtual HRESULT GetConfig(UINT id, DIJOYCONFIG *config, DWORD flags) = 0;
};

// Game controllers come from SDL's joystick and game-controller API: a controller with a mapping
// shows left stick X/Y, right stick Z/Rz, triggers Rx/Ry, buttons X A B Y, shoulders, triggers,
// back, start, stick buttons, then the rest, and its d-pad as POV 0; any other device its axes,
// buttons and hats in order.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID *out, LPUNKNOWN outer);
