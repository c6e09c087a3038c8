// The joystick control over DirectInput: the poll's values, derived keys, the virtual pointer and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "input/joystick_di.h"
#include "input/key.h"
#include "support/log_capture.h"
#include "winapi/objbase.h"

namespace {

using input::ActionStates;
using input::Axis::Type;

// A device whose state and answers the test sets exactly.
class FakeDevice final : public IDirectInputDevice8A {
public:
  HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  // References are only counted: the device is a member of the fixture and must not delete itself
  // at 0.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Offers six axes with instance numbers 0 to 5 until the callback asks to stop. A failing
  // enumObjects answers before the first callback, so no axis is seen at all.
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD) override {
    if (FAILED(enumObjects))
      return enumObjects;
    const GUID *types[6] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
    for (int i = 0; i < 6; ++i) {
      DIDEVICEOBJECTINSTANCEA o{};
      o.dwSize = sizeof(o);
      o.guidType = *types[i];
      o.dwType = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i);
      if (callback(&o, ref) == DIENUM_STOP)
        break;
    }
    return DI_OK;
  }
  HRESULT GetProperty(const GUID *, LPDIPROPHEADER) override { return DI_OK; }
  HRESULT SetProperty(const GUID *, LPCDIPROPHEADER header) override {
    // The cast holds only for range properties, where the header is the first member of
    // DIPROPRANGE. This fake therefore suits callers that set nothing but ranges.
    ranges.push_back(reinterpret_cast<const DIPROPRANGE *>(header)->lMin);
    return DI_OK;
  }
  HRESULT Acquire() override {
    ++acquires;
    // Scripted answers go out one per call, in order; once they are used up, every call succeeds.
    if (acquireAnswers.empty())
      return DI_OK;
    const HRESULT hr = acquireAnswers.front();
    acquireAnswers.pop_front();
    return hr;
  }
  HRESULT Unacquire() override { return DI_OK; }
  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    // The copy takes size bytes out of state, so another size is turned down first.
    if (size != sizeof(DIJOYSTATE2))
      return DIERR_INVALIDPARAM;
    std::memcpy(data, &state, size);
    return DI_OK;
  }
  HRESULT SetDataFormat(const DIDATAFORMAT *) override { return setDataFormat; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return setCooperativeLevel; }
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA *) override { return DI_OK; }
  HRESULT Poll() override { return poll; }

  DIJOYSTATE2 state = centredState();
  HRESULT poll = DI_OK;
  HRESULT setDataFormat = DI_OK;
  HRESULT setCooperativeLevel = DI_OK;
  HRESULT enumObjects = DI_OK;
  std::deque<HRESULT> acquireAnswers;
  int acquires = 0;
  std::vector<LONG> ranges;
  ULONG refs = 1;

  // A hat at 0 points up, so an all-zero state would press DPAD UP. 0xFFFFFFFF is a hat in the
  // centre.
  static DIJOYSTATE2 centredState() {
    DIJOYSTATE2 s{};
    for (DWORD &pov : s.rgdwPOV)
      pov = 0xFFFFFFFF;
    return s;
  }
};

// A DirectInput whose one device is the fake.
class FakeInput final : public IDirectInput8A {
public:
  explicit FakeInput(FakeDevice *device) : device_(device) {}
  HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateDevice(REFGUID, LPDIRECTINPUTDEVICE8A *device, LPUNKNOWN) override {
    *device = device_;
    return DI_OK;
  }
  HRESULT EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD) override {
    if (FAILED(enumDevices))
      return enumDevices;
    DIDEVICEINSTANCEA d{};
    d.dwSize = sizeof(d);
    d.guidProduct.Data1 = product;
    // One device is reported and the callback's answer is ignored, since there is no second one to
    // stop at. Detection compares the product number set above with xinputProducts.
    callback(&d, ref);
    return DI_OK;
  }
  HRESULT GetDeviceStatus(REFGUID) override { return DI_OK; }
  HRESULT enumDevices = DI_OK;
  DWORD product = 0x028E045E;

private:
  FakeDevice *device_;
};

class Joystick : public ::testing::Test {
protected:
  void SetUp() override {
    // COM must be up before DI is built: the constructor's XInput scan needs it and is skipped
    // without it.
    CoInitialize(nullptr);
    di = std::make_unique<input::DI>();
    // The constructor opens the real DirectInput. Its reference is given back before the fake
    // takes its place, or it would leak.
    if (di->input)
      di->input->Release();
    di->input = &fakeInput;
    di->window = reinterpret_cast<HWND>(std::uintptr_t{0x5150});
    gameInput.setWorld(&world);
    control.gameInput = &gameInput;
    control.bindDefaultKeys();
    for (int axis = input::Axis::MoveX; axis <= input::Axis::RightTrigger; ++axis)
      control.setAxisPresent(input::WindowsJoystickControl::device, axis);
  }
  void TearDown() override {
    // The fakes are not the wrapper's to release.
    di->input = nullptr;
    di->device = nullptr;
    // Destroyed while COM is still initialised; CoUninitialize() balances the call in SetUp() and
    // comes last.
    di.reset();
    CoUninitialize();
  }
  // One poll and one frame up to the binder's step.
  void pollFrame() {
    // Set anew for each frame, because poll() lets the device go when it finds it unplugged.
    di->device = &device;
    di->poll(control);
    // poll() queues what the device reports, update() brings it into the control, and the binder's
    // step then turns pressed keys into actions. The order matters: with the binder first, a press
    // would reach the actions a frame late.
    control.update();
    gameInput.keyBinder().update(gameInput.actionStates());
  }

  // Starts in a menu with the pointer enabled; tests on plain keys switch gameplay on to keep the
  // pointer and Back out of the way.
  struct World : input::WorldLink {
    bool gameplay = false;
    bool pointer = true;
    bool isStarted() const override { return true; }
    bool isGameplayActive() const override { return gameplay; }
    std::uint32_t framesThisSecond() const override { return 1; }
    bool isPointerEnabled() const override { return pointer; }
  } world;
  FakeDevice device;
  FakeInput fakeInput{&device};
  std::unique_ptr<input::DI> di;
  input::GameInput gameInput;
  core::GuardedWrapper<input::WindowsJoystickControl> control;
};

struct AxisCase {
  LONG raw;
  float value;
};

class PollAxes : public Joystick, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(PollAxes, RawValuesBecomeAxisValues) {
  const AxisCase &c = GetParam();
  // X, Y, Z, Rz, Rx, Ry land on axes 2 … 7; each gets the raw value plus its own offset of 0.
  device.state.lX = device.state.lY = device.state.lZ = c.raw;
  device.state.lRz = device.state.lRx = device.state.lRy = c.raw;
  pollFrame();
  for (int axis = input::Axis::MoveX; axis <= input::Axis::RightTrigger; ++axis)
    EXPECT_FLOAT_EQ(control.getAxis(axis), c.value) << "raw " << c.raw << " axis " << axis;
}

// Raw units are thousandths. Up to 15 either way counts as rest and reads 0; from 16 on the value
// is used in full, 16 / 1000 = 0.016, without taking off the dead zone.
const AxisCase axisCases[] = {{15, 0.0f}, {-15, 0.0f}, {16, 0.016f}, {500, 0.5f}, {-1000, -1.0f}, {0, 0.0f}};
INSTANTIATE_TEST_SUITE_P(Values, PollAxes, ::testing::ValuesIn(axisCases));

// PollAxes gives all six the same raw value and would not notice two swapped axes; here each has a
// different one.
TEST_F(Joystick, EachDeviceAxisHasItsOwnNumber) {
  device.state.lX = 100;
  device.state.lY = 200;
  device.state.lZ = 300;
  device.state.lRz = 400;
  device.state.lRx = 500;
  device.state.lRy = 600;
  pollFrame();
  const float expected[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  for (int i = 0; i < 6; ++i)
    EXPECT_FLOAT_EQ(control.getAxis(input::Axis::MoveX + i), expected[i]) << i;
}

struct HatCase {
  DWORD angle;
  bool up, right, down, left;
};

class PollHat : public Joystick, public ::testing::WithParamInterface<HatCase> {};

// Angles are in hundredths of a degree. A direction answers from its exact angle up to 99 above
// it: 4500 and 4599 press up and right, 4499 presses nothing, and 100 is already past up. 36000 is
// not taken as 0.
TEST_P(PollHat, AnglesPressDpadKeys) {
  const HatCase &c = GetParam();
  device.state.rgdwPOV[0] = c.angle;
  pollFrame();
  const input::KeyBinder &binder = gameInput.keyBinder();
  EXPECT_EQ(binder.isPressed(input::keys::DPAD_UP.code()), c.up) << c.angle;
  EXPECT_EQ(binder.isPressed(input::keys::DPAD_RIGHT.code()), c.right) << c.angle;
  EXPECT_EQ(binder.isPressed(input::keys::DPAD_DOWN.code()), c.down) << c.angle;
  EXPECT_EQ(binder.isPressed(input::keys::DPAD_LEFT.code()), c.left) << c.angle;
}

const HatCase hatCases[] = {
    {0, true, false, false, false},    {99, true, false, false, false},     {100, false, false, false, false},
    {4500, true, true, false, false},  {4499, false, false, false, false},  {4599, true, true, false, false},
    {9000, false, true, false, false}, {18000, false, false, true, false},  {27000, false, false, false, true},
    {31500, true, false, false, true}, {36000, false, false, false, false}, {0xFFFFFFFF, false, false, false, false},
};
INSTANTIATE_TEST_SUITE_P(Angles, PollHat, ::testing::ValuesIn(hatCases));

TEST_F(Joystick, HatDpadKeysReachTheBinderStep) {
  ASSERT_TRUE(gameInput.keyBinder().bindKeys(ActionStates::DpadUp, "DPAD UP", 255));
  // A new binding counts only after its keys were seen up once, so this step comes before the hat
  // is pressed.
  gameInput.keyBinder().update(gameInput.actionStates());
  device.state.rgdwPOV[0] = 0;
  pollFrame();
  EXPECT_TRUE(gameInput.actionStates().isActive(ActionStates::DpadUp));
}

TEST_F(Joystick, ButtonsZeroToElevenAreTheNamedKeys) {
  const input::Key *names[12] = {
      &input::keys::GAMEPAD_X,     &input::keys::GAMEPAD_A,         &input::keys::GAMEPAD_B,
      &input::keys::GAMEPAD_Y,     &input::keys::LEFT_SHOLDER,      &input::keys::RIGHT_SHOLDER,
      &input::keys::LEFT_TRIGGER,  &input::keys::RIGHT_TRIGGER,     &input::keys::GAMEPAD_BACK,
      &input::keys::GAMEPAD_START, &input::keys::LEFT_STICK_BUTTON, &input::keys::RIGHT_STICK_BUTTON};
  world.gameplay = true; // no virtual pointer, no Back from GAMEPAD B
  for (int i = 0; i < 12; ++i) {
    // Starts from rest each round, so the check of all twelve keys also shows that the previous
    // button was let go.
    device.state = FakeDevice::centredState();
    device.state.rgbButtons[i] = 0x80;
    // The trigger keys also follow their axes: those stay in place with the button.
    if (i == 6)
      device.state.lRx = 1000;
    if (i == 7)
      device.state.lRy = 1000;
    pollFrame();
    for (int j = 0; j < 12; ++j)
      EXPECT_EQ(gameInput.keyBinder().isPressed(names[j]->code()), i == j) << "button " << i << " key " << j;
  }
  // Buttons past the twelfth are not reported, not even as key 0.
  device.state = FakeDevice::centredState();
  for (int i = 12; i < 128; ++i)
    device.state.rgbButtons[i] = 0x80;
  pollFrame();
  EXPECT_FALSE(gameInput.keyBinder().isPressed(0));
  EXPECT_EQ(gameInput.keyBinder().isPressed(input::keys::GAMEPAD_X.code()), false);
}

TEST_F(Joystick, TriggersPressAtFourTenths) {
  world.gameplay = true;
  // 399 / 1000 is just below the limit of 0.4, and 400 / 1000 is on it, which counts as pressed.
  device.state.lRx = 399;
  device.state.lRy = 400;
  pollFrame();
  EXPECT_FALSE(gameInput.keyBinder().isPressed(input::keys::LEFT_TRIGGER.code()));
  EXPECT_TRUE(gameInput.keyBinder().isPressed(input::keys::RIGHT_TRIGGER.code()));
  device.state.lRx = 400;
  device.state.rgbButtons[6] = 0x80;
  device.state.lRy = 0;
  pollFrame();
  EXPECT_TRUE(gameInput.keyBinder().isPressed(input::keys::LEFT_TRIGGER.code()));
  EXPECT_FALSE(gameInput.keyBinder().isPressed(input::keys::RIGHT_TRIGGER.code()));
}

TEST_F(Joystick, GamepadBOutsideGameplayIsBackForTheFrame) {
  ActionStates &states = gameInput.actionStates();
  gameInput.keyBinder().update(states);
  device.state.rgbButtons[2] = 0x80;
  pollFrame();
  EXPECT_TRUE(states.isActive(ActionStates::Back));
  // Held on, Back is not raised again, and the binder does not end the press.
  states.clearTriggered();
  pollFrame();
  EXPECT_FALSE(states.isActive(ActionStates::Back));
  states.clearTriggered();
  // Back can come again only after a frame with the button up: release, poll, press, poll.
  device.state.rgbButtons[2] = 0;
  pollFrame();
  device.state.rgbButtons[2] = 0x80;
  pollFrame();
  EXPECT_TRUE(states.isActive(ActionStates::Back));
  // In gameplay GAMEPAD B is only a key.
  states.clearTriggered();
  device.state.rgbButtons[2] = 0;
  pollFrame();
  world.gameplay = true;
  device.state.rgbButtons[2] = 0x80;
  pollFrame();
  EXPECT_FALSE(states.isActive(ActionStates::Back));
}

TEST_F(Joystick, GamepadAIsTheVirtualPointerInMenus) {
  test::LogCapture log(core::LOG_DEBUG);
  ActionStates &states = gameInput.actionStates();
  gameInput.emulateMouseInMenu = true;
  device.state.rgbButtons[1] = 0x80;
  pollFrame();
  EXPECT_TRUE(states.isActive(ActionStates::PointerDown));
  EXPECT_TRUE(gameInput.keyBinder().isPressed(195));
  EXPECT_TRUE(log.has("VirtualMouse: down"));
  // Held on: still down, no click.
  states.clearTriggered();
  pollFrame();
  EXPECT_TRUE(states.isActive(ActionStates::PointerDown));
  EXPECT_FALSE(states.isActive(ActionStates::Click));
  // PointerUp, Click and the end of PointerDown belong to the same poll, and key 195 goes up with
  // them.
  device.state.rgbButtons[1] = 0;
  pollFrame();
  EXPECT_TRUE(states.isActive(ActionStates::PointerUp));
  EXPECT_TRUE(states.isActive(ActionStates::Click));
  EXPECT_FALSE(states.isActive(ActionStates::PointerDown));
  EXPECT_FALSE(gameInput.keyBinder().isPressed(195));
  EXPECT_TRUE(log.has("VirtualMouse: click"));
}

TEST_F(Joystick, FailedPollReacquiresAndSkipsTheTurn) {
  device.poll = DIERR_INPUTLOST;
  // Acquire() is repeated as long as it answers DIERR_INPUTLOST: two such answers and then a
  // different one make three calls. The state is not taken over in this turn, so lX = 500 does not
  // reach the axis. DIERR_NOTACQUIRED leaves lost unset, unlike DIERR_UNPLUGGED below.
  device.acquireAnswers = {DIERR_INPUTLOST, DIERR_INPUTLOST, DIERR_NOTACQUIRED};
  device.state.lX = 500;
  pollFrame();
  EXPECT_EQ(device.acquires, 3);
  EXPECT_FLOAT_EQ(control.getAxis(input::Axis::MoveX), 0.0f);
  EXPECT_FALSE(di->lost);
  // Unplugged: the wrapper lets the device go and reports it lost.
  device.acquireAnswers = {DIERR_UNPLUGGED};
  di->device = &device;
  di->poll(control);
  EXPECT_TRUE(di->lost);
  EXPECT_EQ(di->device, nullptr);
}

TEST_F(Joystick, DetectionSetsRangesAndAxisNumbers) {
  ASSERT_TRUE(di->detectJoystick());
  EXPECT_EQ(di->device, &device);
  EXPECT_EQ(di->axes, (std::set<int>{2, 3, 4, 5, 6, 7}));
  // Six axes, each with its lower end set to -1000. That matches the scale of the poll, where
  // -1000 / 1000 reads as -1.
  EXPECT_EQ(device.ranges, std::vector<LONG>(6, -1000));
  // Emptied by hand so that the next detection starts without a device.
  di->device = nullptr;
  // An XInput product is left to XInput, which this platform does not have.
  di->xinputProducts.insert(fakeInput.product);
  EXPECT_FALSE(di->detectJoystick());
  // Without a window nothing is enumerated.
  di->xinputProducts.clear();
  // The product list is already empty again, so the refusal can come only from the missing window.
  di->window = nullptr;
  EXPECT_FALSE(di->detectJoystick());
}

// In each case exactly one of the four steps fails. The first three leave no device; if only the
// enumeration of objects fails, the device is kept and detected is true, though the error is
// logged.
struct FailureCase {
  const char *name;
  HRESULT enumDevices, setDataFormat, setCooperativeLevel, enumObjects;
  const char *logged;
  bool detected;
};

class DetectionFailures : public Joystick, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DetectionFailures, AreLoggedAndLeaveNoDevice) {
  const FailureCase &c = GetParam();
  test::LogCapture log(core::LOG_DEBUG);
  fakeInput.enumDevices = c.enumDevices;
  device.setDataFormat = c.setDataFormat;
  device.setCooperativeLevel = c.setCooperativeLevel;
  device.enumObjects = c.enumObjects;
  EXPECT_EQ(di->detectJoystick(), c.detected);
  EXPECT_TRUE(log.has(c.logged, core::LOG_ERROR)) << log.text();
  if (!c.detected) {
    EXPECT_EQ(di->device, nullptr);
  }
}

const FailureCase failureCases[] = {
    {"Enumeration", E_FAIL, DI_OK, DI_OK, DI_OK, "Joystick: Can't enumerate joysticks. 0x80004005", false},
    {"DataFormat", DI_OK, DIERR_INVALIDPARAM, DI_OK, DI_OK, "Joystick: Failed to set data format ", false},
    {"CooperativeLevel", DI_OK, DI_OK, E_INVALIDARG, DI_OK, "Joystick: Failed to set cooperative level ", false},
    // The device stays, without axes.
    {"Objects", DI_OK, DI_OK, DI_OK, E_FAIL, "Joystick: Failed to get device objects ", true},
};
INSTANTIATE_TEST_SUITE_P(Steps, DetectionFailures, ::testing::ValuesIn(failureCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A plain test without the fixture, so CoInitialize() has not been called for it and the scan
// cannot run.
TEST(JoystickWrapper, WithoutComTheXInputScanIsLoggedAndSkipped) {
  test::LogCapture log(core::LOG_DEBUG);
  input::DI di;
  EXPECT_TRUE(log.has("Joystick: Failed to init COM", core::LOG_DEBUG)) << log.text();
  EXPECT_TRUE(di.xinputProducts.empty());
  // DirectInput itself comes up, with no configured joystick.
  EXPECT_NE(di.input, nullptr);
  EXPECT_FALSE(di.configValid);
  EXPECT_FALSE(di.detectJoystick()); // no window yet
}

TEST(JoystickControl, DisabledControlDropsQueuedValues) {
  test::LogCapture log(core::LOG_DEBUG);
  core::GuardedWrapper<input::WindowsJoystickControl> control;
  // Only axis 2 is marked present, which is why the 0.7 queued for axis 8 further down leaves that
  // axis at 0.
  control.setAxisPresent(256, 2);
  // A disabled control still lets values be queued, but update() drops them instead of applying
  // them: the 0.5 never reaches the axis.
  control.enabled = 0;
  control.queueAxis(256, 2, 0.5f);
  control.update();
  EXPECT_TRUE(log.has("Joystick: not enabled"));
  EXPECT_FLOAT_EQ(control.getAxis(2), 0.0f);
  // Values beyond the range are clamped; absent axes keep nothing.
  control.enabled = 1;
  control.queueAxis(256, 2, 1.5f);
  control.queueAxis(256, 8, 0.7f);
  control.update();
  EXPECT_FLOAT_EQ(control.getAxis(2), 1.0f);
  EXPECT_FLOAT_EQ(control.getAxis(8), 0.0f);
}

} // namespace
