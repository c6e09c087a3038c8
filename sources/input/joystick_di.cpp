// The DirectInput wrapper: XInput scan over WMI, device detection, axis ranges and the poll.
#include "input/joystick_di.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "core/log.h"
#include "input/input_handler_native.h"
#include "input/key.h"
#include "winapi/wbemidl.h"

namespace input {
namespace {

// DIJOYCONFIG as the game's headers size it.
constexpr DWORD joyConfigSize = 1176;

// Carries the DI into the C-style enumeration callback and brings back the result of the latest
// CreateDevice call. The opened device itself goes straight into di->device, which is what
// detectJoystick checks afterwards.
struct EnumContext {
  DI *di;
  HRESULT created = E_FAIL;
};

BOOL enumDevice(LPCDIDEVICEINSTANCEA instance, LPVOID ref) {
  auto *context = static_cast<EnumContext *>(ref);
  DI &di = *context->di;
  // guidProduct.Data1 holds the vendor id in its low word and the product id in its high word, the
  // same packing scanXInputDevices uses, so the number can be looked up directly.
  if (di.xinputProducts.count(instance->guidProduct.Data1))
    return DIENUM_CONTINUE;
  // With a readable configuration just the configured joystick 0 is accepted; without one, the
  // first non-XInput device that can be created is taken.
  if (di.configValid && instance->guidInstance != di.config.guidInstance)
    return DIENUM_CONTINUE;
  context->created = di.input->CreateDevice(instance->guidInstance, &di.device, nullptr);
  // A device that cannot be created does not end the search: the enumeration goes on to the next
  // one.
  return SUCCEEDED(context->created) ? DIENUM_STOP : DIENUM_CONTINUE;
}

struct ObjectContext {
  IDirectInputDevice8A *device;
  std::set<int> axes;
};

// Gives one axis object the range -1000 to 1000, on which poll's division by 1000 relies, and
// records the Axis number it feeds. An axis of another type, such as a slider, gets the range but
// no number. A refused range ends the enumeration, and the axes found before it stay in the set.
BOOL enumAxis(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) {
  auto *context = static_cast<ObjectContext *>(ref);
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(DIPROPRANGE);
  range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  range.diph.dwHow = DIPH_BYID;
  range.diph.dwObj = object->dwType;
  range.lMin = -1000;
  range.lMax = 1000;
  if (FAILED(context->device->SetProperty(DIPROP_RANGE, &range.diph)))
    return DIENUM_STOP;
  if (object->guidType == GUID_XAxis)
    context->axes.insert(Axis::MoveX);
  else if (object->guidType == GUID_YAxis)
    context->axes.insert(Axis::MoveY);
  else if (object->guidType == GUID_ZAxis)
    context->axes.insert(Axis::AimX);
  else if (object->guidType == GUID_RxAxis)
    context->axes.insert(Axis::LeftTrigger);
  else if (object->guidType == GUID_RyAxis)
    context->axes.insert(Axis::RightTrigger);
  else if (object->guidType == GUID_RzAxis)
    context->axes.insert(Axis::AimY);
  return DIENUM_CONTINUE;
}

const char *hexCode(HRESULT hr) {
  // The buffer is reused by the next call on the same thread, so the text must be consumed before
  // hexCode is called again. Ten characters and the terminator fit in 16.
  static thread_local char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Hat switch d-pad keys: pressed when the angle lies at or up to 99 above one of three angles.
struct HatKey {
  const Key *key;
  DWORD angles[3];
};
// Neighbouring keys share the diagonal angles, so a diagonal presses two of them: 4500 presses
// DPAD_UP and DPAD_RIGHT, while 9050 presses DPAD_RIGHT alone.
const HatKey hatKeys[4] = {{&keys::DPAD_UP, {0, 4500, 31500}},
                           {&keys::DPAD_RIGHT, {9000, 4500, 13500}},
                           {&keys::DPAD_DOWN, {18000, 13500, 22500}},
                           {&keys::DPAD_LEFT, {27000, 22500, 31500}}};

// The position in this table is the DirectInput button number, so button 0 reports GAMEPAD_X and
// button 1 GAMEPAD_A. Reordering it remaps the controller.
const Key *const buttonKeys[12] = {&keys::GAMEPAD_X,     &keys::GAMEPAD_A,         &keys::GAMEPAD_B,
                                   &keys::GAMEPAD_Y,     &keys::LEFT_SHOLDER,      &keys::RIGHT_SHOLDER,
                                   &keys::LEFT_TRIGGER,  &keys::RIGHT_TRIGGER,     &keys::GAMEPAD_BACK,
                                   &keys::GAMEPAD_START, &keys::LEFT_STICK_BUTTON, &keys::RIGHT_STICK_BUTTON};

} // namespace

// COM must be initialized on the calling thread first, as the WMI scan creates a COM object. When
// DirectInput cannot be created, input stays null and detectJoystick returns false from then on.
// When just the configuration is missing, configValid stays false and detection works without that
// filter.
DI::DI() {
  config.dwSize = joyConfigSize;
  scanXInputDevices();
  void *created = nullptr;
  const HRESULT hr = DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr);
  if (FAILED(hr)) {
    KLOG_ERROR << "Joystick: failed to create DirectInput: " << hexCode(hr);
    return;
  }
  input = static_cast<IDirectInput8A *>(created);
  void *joyConfig = nullptr;
  const HRESULT query = input->QueryInterface(IID_IDirectInputJoyConfig8, &joyConfig);
  if (FAILED(query)) {
    KLOG_ERROR << "Joystick: Can't query joystick config. " << hexCode(query);
    return;
  }
  auto *joyConfigInterface = static_cast<IDirectInputJoyConfig8 *>(joyConfig);
  configValid = SUCCEEDED(joyConfigInterface->GetConfig(0, &config, DIJC_GUIDINSTANCE));
  joyConfigInterface->Release();
}

DI::~DI() {
  releaseDevice();
  if (input)
    input->Release();
}

// Device and axes go together, so a released DI never offers the axes of an earlier device. The
// null check lets the destructor call it after an unplug has already released the device.
void DI::releaseDevice() {
  if (device) {
    device->Unacquire();
    device->Release();
    device = nullptr;
  }
  axes.clear();
}

// Call it without an open device, because enumDevice overwrites the pointer. The device is not
// acquired here: the first poll fails, acquires it, and a later poll reads it.
bool DI::detectJoystick() {
  if (!input || !window)
    return false;
  EnumContext context{this};
  const HRESULT hr = input->EnumDevices(DI8DEVCLASS_GAMECTRL, enumDevice, &context, DIEDFL_ATTACHEDONLY);
  if (FAILED(hr)) {
    KLOG_ERROR << "Joystick: Can't enumerate joysticks. " << hexCode(hr);
  }
  // This check decides, not the enumeration's result: finding no suitable device is no enumeration
  // error.
  if (!device)
    return false;
  // This format lays the data out as DIJOYSTATE2, the structure poll passes to GetDeviceState; the
  // two must be changed together.
  if (HRESULT format = device->SetDataFormat(&c_dfDIJoystick2); FAILED(format)) {
    KLOG_ERROR << "Joystick: Failed to set data format " << hexCode(format);
    // Without a data format the device cannot be read; it is given up.
    releaseDevice();
    return false;
  }
  if (HRESULT level = device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND); FAILED(level)) {
    KLOG_ERROR << "Joystick: Failed to set cooperative level " << hexCode(level);
    releaseDevice();
    return false;
  }
  axes = listAxises();
  lost = false;
  return true;
}

// Besides collecting the numbers it sets the ranges, through enumAxis. If the enumeration fails,
// the axes gathered so far are still returned.
std::set<int> DI::listAxises() {
  ObjectContext context{device, {}};
  if (!device)
    return {};
  const HRESULT hr = device->EnumObjects(enumAxis, &context, DIDFT_AXIS);
  if (FAILED(hr)) {
    KLOG_ERROR << "Joystick: Failed to get device objects " << hexCode(hr);
  }
  return context.axes;
}

void DI::poll(WindowsJoystickControl &control) {
  if (!device)
    return;
  // A failed poll reports nothing to the control. It tries to acquire the device again, and
  // reading resumes with a later call; if another program has priority, the attempt is simply
  // repeated then.
  if (FAILED(device->Poll())) {
    HRESULT hr;
    do
      hr = device->Acquire();
    while (hr == DIERR_INPUTLOST);
    // An unplugged device never comes back as itself: it is released and detected anew.
    if (hr == DIERR_UNPLUGGED) {
      releaseDevice();
      // The polling loop reads this after poll and calls deviceLost; the next successful
      // detectJoystick resets it.
      lost = true;
    }
    return;
  }
  DIJOYSTATE2 state{};
  if (FAILED(device->GetDeviceState(sizeof(state), &state)))
    return;
  // The loop adds the position to Axis::MoveX, so this order has to follow the Axis numbers: Z and
  // Rz aim, Rx and Ry are the triggers, as in enumAxis.
  const LONG raw[6] = {state.lX, state.lY, state.lZ, state.lRz, state.lRx, state.lRy};
  // Values up to 15 either way count as rest: 15 gives 0, 16 gives 0.016 and -500 gives -0.5.
  for (int i = 0; i < 6; ++i)
    control.queueAxis(WindowsJoystickControl::device, Axis::MoveX + i,
                      std::abs(raw[i]) > 15 ? static_cast<float>(raw[i]) / 1000.0f : 0.0f);
  for (DWORD pov : state.rgdwPOV) {
    if (pov >= 36000)
      continue;
    for (const HatKey &hat : hatKeys) {
      bool pressed = false;
      for (DWORD angle : hat.angles)
        pressed = pressed || (pov >= angle && pov <= angle + 99);
      control.queueButton(static_cast<std::uint8_t>(hat.key->code()), pressed ? 1 : 0);
    }
  }
  // Buttons past the twelfth have no key of their own and are not reported.
  for (int i = 0; i < 12; ++i)
    control.queueButton(static_cast<std::uint8_t>(buttonKeys[i]->code()), (state.rgbButtons[i] & 0x80) ? 1 : 0);
}

// Fills xinputProducts from the system's device list. Any failure ends the scan with what was
// found so far, and a product absent from the set is not held back by enumDevice.
void DI::scanXInputDevices() {
  IWbemLocator *locator = nullptr;
  IWbemServices *services = nullptr;
  IEnumWbemClassObject *devices = nullptr;
  BSTR nameSpace = nullptr, className = nullptr, deviceIdName = nullptr;
  // Every exit after this point goes through here. The pointers start null, so it frees just what
  // was obtained; SysFreeString accepts null.
  auto finish = [&] {
    if (devices)
      devices->Release();
    if (services)
      services->Release();
    if (locator)
      locator->Release();
    SysFreeString(nameSpace);
    SysFreeString(className);
    SysFreeString(deviceIdName);
  };
  void *created = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &created)) ||
      !created) {
    KLOG_DEBUG << "Joystick: Failed to init COM";
    return finish();
  }
  locator = static_cast<IWbemLocator *>(created);
  if (!(deviceIdName = SysAllocString(L"DeviceID"))) {
    KLOG_DEBUG << "Joystick: fail string alloc bstrDeviceID";
    return finish();
  }
  if (!(className = SysAllocString(L"Win32_PNPEntity"))) {
    KLOG_DEBUG << "Joystick: fail string alloc bstrClassName";
    return finish();
  }
  if (!(nameSpace = SysAllocString(L"\\\\.\\root\\cimv2"))) {
    KLOG_DEBUG << "Joystick: fail string alloc bstrNamespace";
    return finish();
  }
  if (FAILED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) ||
      !services) {
    KLOG_DEBUG << "Joystick: fail to connecto com server";
    return finish();
  }
  // WMI acts under the caller's identity, so the proxy has to allow impersonation before the
  // enumeration is requested.
  CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(services->CreateInstanceEnum(className, 0, nullptr, &devices)) || !devices) {
    KLOG_DEBUG << "Joystick: can't list dinput devices";
    return finish();
  }
  for (;;) {
    IWbemClassObject *batch[20] = {};
    ULONG returned = 0;
    const HRESULT hr = devices->Next(10000, 20, batch, &returned);
    if (FAILED(hr)) {
      KLOG_DEBUG << "Joystick: fail to enumerate dinput devices";
      break;
    }
    for (ULONG i = 0; i < returned; ++i) {
      VARIANT value;
      VariantInit(&value);
      if (SUCCEEDED(batch[i]->Get(deviceIdName, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal &&
          std::wcsstr(value.bstrVal, L"IG_")) {
        // An id containing "IG_" marks an XInput device. For example "VID_1234&PID_ABCD&IG_00" is
        // stored as 0xABCD1234.
        unsigned vendor = 0, product = 0;
        const wchar_t *v = std::wcsstr(value.bstrVal, L"VID_");
        const wchar_t *p = std::wcsstr(value.bstrVal, L"PID_");
        if (v && std::swscanf(v, L"VID_%4X", &vendor) == 1 && p && std::swscanf(p, L"PID_%4X", &product) == 1)
          xinputProducts.insert((vendor & 0xFFFF) | ((product & 0xFFFF) << 16));
      }
      VariantClear(&value);
      batch[i]->Release();
    }
    // A batch that is not full comes with another success code and is the last: 45 devices arrive
    // as 20, 20 and 5. It is processed before this test, so its devices count too.
    if (hr != WBEM_S_NO_ERROR || returned == 0)
      break;
  }
  finish();
}

} // namespace input
