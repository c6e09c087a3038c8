// DirectInput 8 and the WMI device list over SDL virtual joysticks.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "winapi/dinput.h"
#include "winapi/wbemidl.h"

namespace {

constexpr DWORD noHat = 0xFFFFFFFF;

// One virtual device for the length of a test; detached when it goes.
class VirtualPad {
public:
  VirtualPad(SDL_JoystickType type, int axes, int buttons, int hats, Uint16 vendor, Uint16 product) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = "Korvane test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index);
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    instance_ = SDL_JoystickInstanceID(joystick_);
  }
  ~VirtualPad() {
    detach();
    if (joystick_)
      SDL_JoystickClose(joystick_);
  }
  void detach() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
  }
  void axis(int n, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, n, value); }
  void button(int n, bool down) { SDL_JoystickSetVirtualButton(joystick_, n, down ? 1 : 0); }
  void hat(int n, Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, n, value); }
  SDL_JoystickID instance() const { return instance_; }

private:
  SDL_Joystick *joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
};

struct Found {
  std::vector<DIDEVICEINSTANCEA> devices;
};

BOOL collect(LPCDIDEVICEINSTANCEA instance, LPVOID ref) {
  static_cast<Found *>(ref)->devices.push_back(*instance);
  return DIENUM_CONTINUE;
}

struct Objects {
  std::vector<DIDEVICEOBJECTINSTANCEA> list;
};

BOOL collectObject(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) {
  static_cast<Objects *>(ref)->list.push_back(*object);
  return DIENUM_CONTINUE;
}

class DirectInput : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    void *out = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr), DI_OK);
    input = static_cast<IDirectInput8A *>(out);
  }
  void TearDown() override {
    if (device)
      device->Release();
    if (input)
      input->Release();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }
  // Opens the device of an SDL instance, ready to read with the range -1000 … 1000.
  void open(SDL_JoystickID instance) {
    Found found;
    ASSERT_EQ(input->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    for (const DIDEVICEINSTANCEA &d : found.devices) {
      if (d.guidInstance.Data1 == static_cast<DWORD>(instance)) {
        ASSERT_EQ(input->CreateDevice(d.guidInstance, &device, nullptr), DI_OK);
      }
    }
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(
        device->SetCooperativeLevel(reinterpret_cast<HWND>(std::uintptr_t{1}), DISCL_EXCLUSIVE | DISCL_FOREGROUND),
        DI_OK);
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
    ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
  }
  DIJOYSTATE2 read() {
    DIJOYSTATE2 state{};
    EXPECT_EQ(device->Poll(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
    return state;
  }

  IDirectInput8A *input = nullptr;
  IDirectInputDevice8A *device = nullptr;
};

TEST_F(DirectInput, EnumerationCarriesVendorAndProduct) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0x045E, 0x028E);
  Found found;
  ASSERT_EQ(input->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
  ASSERT_EQ(found.devices.size(), 1u);
  EXPECT_EQ(found.devices[0].guidProduct.Data1, 0x028E045Eu);
  EXPECT_EQ(found.devices[0].guidInstance.Data1, static_cast<DWORD>(pad.instance()));
  EXPECT_STREQ(found.devices[0].tszProductName, "Korvane test pad");
  EXPECT_EQ(input->GetDeviceStatus(found.devices[0].guidInstance), DI_OK);
  // Keyboards and mice are not this stand-in's.
  Found none;
  EXPECT_EQ(input->EnumDevices(1, collect, &none, DIEDFL_ATTACHEDONLY), DI_OK);
  EXPECT_TRUE(none.devices.empty());
}

TEST_F(DirectInput, MappedPadShowsTheGameLayout) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0x045E, 0x028E);
  ASSERT_TRUE(SDL_IsGameController(0)) << "no mapping for the virtual pad";
  open(pad.instance());
  Objects axes;
  ASSERT_EQ(device->EnumObjects(collectObject, &axes, DIDFT_AXIS), DI_OK);
  ASSERT_EQ(axes.list.size(), 6u);
  EXPECT_TRUE(axes.list[0].guidType == GUID_XAxis);
  EXPECT_TRUE(axes.list[5].guidType == GUID_RzAxis);

  DIJOYSTATE2 rest = read();
  EXPECT_EQ(rest.lRx, 0); // triggers at rest
  EXPECT_EQ(rest.lRy, 0);
  EXPECT_EQ(rest.lX, 0);
  EXPECT_EQ(rest.rgdwPOV[0], noHat);

  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 16384);
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -16384);
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  // A virtual pad's trigger axes run over the whole range, the trigger from rest (-32768) up.
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -6554);
  pad.button(SDL_CONTROLLER_BUTTON_X, true);
  pad.button(SDL_CONTROLLER_BUTTON_START, true);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  const DIJOYSTATE2 s = read();
  EXPECT_EQ(s.lX, 1000);
  EXPECT_EQ(s.lY, -1000);
  EXPECT_EQ(s.lZ, 500);
  EXPECT_EQ(s.lRz, -500);
  EXPECT_EQ(s.lRx, 1000);
  EXPECT_EQ(s.lRy, 400);
  // Buttons: 0 X … 9 START; the triggers as buttons 6 and 7 from four tenths on.
  std::vector<int> down;
  for (int i = 0; i < 128; ++i)
    if (s.rgbButtons[i] & 0x80)
      down.push_back(i);
  EXPECT_EQ(down, (std::vector<int>{0, 6, 7, 9}));
  EXPECT_EQ(s.rgdwPOV[0], 4500u);
}

TEST_F(DirectInput, OtherDevicesShowAxesButtonsAndHatsInOrder) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 20, 2, 0x1234, 0x5678);
  open(pad.instance());
  Objects all;
  ASSERT_EQ(device->EnumObjects(collectObject, &all, DIDFT_ALL), DI_OK);
  EXPECT_EQ(all.list.size(), 3u + 20u + 2u);
  pad.axis(2, -32768);
  pad.button(17, true);
  pad.hat(1, SDL_HAT_LEFT);
  const DIJOYSTATE2 s = read();
  EXPECT_EQ(s.lZ, -1000);
  EXPECT_EQ(s.rgbButtons[17], 0x80);
  EXPECT_EQ(s.rgdwPOV[0], noHat);
  EXPECT_EQ(s.rgdwPOV[1], 27000u);
  EXPECT_EQ(s.rgdwPOV[2], noHat);
}

TEST_F(DirectInput, CallsOutOfOrderAreRefused) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0x045E, 0x028E);
  Found found;
  input->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY);
  ASSERT_EQ(found.devices.size(), 1u);
  ASSERT_EQ(input->CreateDevice(found.devices[0].guidInstance, &device, nullptr), DI_OK);
  DIJOYSTATE2 state{};
  EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM); // no data format yet
  EXPECT_EQ(device->Poll(), DIERR_NOTACQUIRED);
  EXPECT_EQ(device->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
  ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
  EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), E_INVALIDARG);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
            DIERR_INVALIDPARAM);
  DIPROPRANGE bad{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), DIPH_BYID}, 5, 5};
  EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &bad.diph), DIERR_INVALIDPARAM);
  DIPROPRANGE missing{
      {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(9), DIPH_BYID}, -1, 1};
  EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &missing.diph), DIERR_OBJECTNOTFOUND);
  ASSERT_EQ(device->Acquire(), DI_OK);
  EXPECT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DIERR_ACQUIRED);
  EXPECT_EQ(device->GetDeviceState(sizeof(DIJOYSTATE), &state), DIERR_INVALIDPARAM);
  GUID unknown = found.devices[0].guidInstance;
  unknown.Data1 += 1000;
  IDirectInputDevice8A *none = nullptr;
  EXPECT_EQ(input->CreateDevice(unknown, &none, nullptr), DIERR_DEVICENOTREG);
  void *bad8 = nullptr;
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &bad8, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInputDevice8A, &bad8, nullptr),
            DIERR_NOINTERFACE);
}

TEST_F(DirectInput, UnpluggedDeviceLosesInputAndCannotBeAcquired) {
  auto pad = std::make_unique<VirtualPad>(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0x045E, 0x028E);
  open(pad->instance());
  read();
  pad.reset();
  EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
  EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
}

TEST_F(DirectInput, NoJoystickIsConfigured) {
  void *out = nullptr;
  ASSERT_EQ(input->QueryInterface(IID_IDirectInputJoyConfig8, &out), DI_OK);
  auto *config = static_cast<IDirectInputJoyConfig8 *>(out);
  DIJOYCONFIG record{};
  record.dwSize = 1176;
  EXPECT_TRUE(FAILED(config->GetConfig(0, &record, DIJC_GUIDINSTANCE)));
  config->Release();
}

TEST(Wmi, PnpEntitiesListControllersWithoutXInputIds) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
  void *out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &out),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0x045E, 0x028E);
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &out), S_OK);
    auto *locator = static_cast<IWbemLocator *>(out);
    BSTR wrong = SysAllocString(L"root\\default");
    BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    IWbemServices *services = nullptr;
    EXPECT_EQ(locator->ConnectServer(wrong, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
              WBEM_E_INVALID_NAMESPACE);
    ASSERT_EQ(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
    EXPECT_EQ(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
              S_OK);
    IEnumWbemClassObject *entities = nullptr;
    ASSERT_EQ(services->CreateInstanceEnum(className, 0, nullptr, &entities), S_OK);
    IWbemClassObject *batch[20] = {};
    ULONG returned = 0;
    EXPECT_EQ(entities->Next(10000, 20, batch, &returned), WBEM_S_FALSE);
    ASSERT_EQ(returned, 1u);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(batch[0]->Get(L"DeviceID", 0, &value, nullptr, nullptr), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    const std::wstring id = value.bstrVal;
    EXPECT_EQ(id.rfind(L"HID\\VID_045E&PID_028E\\", 0), 0u);
    EXPECT_EQ(id.find(L"IG_"), std::wstring::npos);
    VariantClear(&value);
    EXPECT_EQ(batch[0]->Get(L"Name", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
    batch[0]->Release();
    entities->Release();
    services->Release();
    locator->Release();
    SysFreeString(wrong);
    SysFreeString(nameSpace);
    SysFreeString(className);
  }
  CoUninitialize();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

// KORVANE_VIRTUAL_JOYSTICK names a file of commands that drive a device attached with the subsystem.
TEST(VirtualJoystickFile, CommandsDriveTheDeviceLineByLine) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("korvane-virtual-joystick-" + std::to_string(::getpid()));
  std::ofstream commands(file, std::ios::binary | std::ios::trunc);
  commands << "# set before the game starts\naxis 0 32767\nbutton 3 1\nhat 0 2\n" << std::flush;
  ::setenv("KORVANE_VIRTUAL_JOYSTICK", file.c_str(), 1);
  void *out = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr), DI_OK);
  ::unsetenv("KORVANE_VIRTUAL_JOYSTICK");
  auto *input = static_cast<IDirectInput8A *>(out);
  Found found;
  ASSERT_EQ(input->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
  ASSERT_EQ(found.devices.size(), 1u);
  EXPECT_STREQ(found.devices[0].tszProductName, "Korvane virtual joystick");
  IDirectInputDevice8A *device = nullptr;
  ASSERT_EQ(input->CreateDevice(found.devices[0].guidInstance, &device, nullptr), DI_OK);
  ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
  ASSERT_EQ(device->SetCooperativeLevel(reinterpret_cast<HWND>(std::uintptr_t{1}), DISCL_EXCLUSIVE | DISCL_FOREGROUND),
            DI_OK);
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
  ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  ASSERT_EQ(device->Acquire(), DI_OK);
  const auto read = [&] {
    DIJOYSTATE2 state{};
    EXPECT_EQ(device->Poll(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
    return state;
  };
  DIJOYSTATE2 s = read();
  EXPECT_EQ(s.lX, 1000);
  EXPECT_EQ(s.rgbButtons[3], 0x80);
  EXPECT_EQ(s.rgdwPOV[0], 9000u);

  // Lines written later count once they are complete (a carriage return before the line feed is
  // allowed); bad ones are skipped without harm.
  commands << "axis 0 -32768\nbutton 3 0\naxis 1 99999\nbutton 2 7\nfire now\naxis 1 -32768\nbutton 5 1\naxis 2 327"
           << std::flush;
  s = read();
  EXPECT_EQ(s.lX, -1000);
  EXPECT_EQ(s.lY, -1000);
  EXPECT_EQ(s.lZ, 0);
  EXPECT_EQ(s.rgbButtons[2], 0);
  EXPECT_EQ(s.rgbButtons[3], 0);
  EXPECT_EQ(s.rgbButtons[5], 0x80);
  commands << "67\r\n" << std::flush;
  EXPECT_EQ(read().lZ, 1000);

  device->Release();
  input->Release();
  // Without the variable no device is made up.
  ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr), DI_OK);
  input = static_cast<IDirectInput8A *>(out);
  Found none;
  ASSERT_EQ(input->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &none, DIEDFL_ATTACHEDONLY), DI_OK);
  EXPECT_TRUE(none.devices.empty());
  input->Release();
  std::filesystem::remove(file);
}

} // namespace
