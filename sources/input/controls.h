// The keyboard, mouse and joystick controls the frame hands input to, and a queued window message.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <array>
#include <map>

#include "input/input_handler.h"
#include "winapi/winuser.h"

namespace input {

// One window message as the window procedure queued it for the game-loop thread.
struct WindowMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class KeyboardControl : public IControl {
public:
  KeyboardControl();
  void resetFrame() override {}
  void update() override;
  void bindDefaultKeys() override;
  unsigned int typeId() const override { return core::TypeId<KeyboardControl>::typeId(); }
  virtual bool acceptsKey(std::uint32_t) { return true; }
  // The virtual pointer button on "GAMEPAD A" while menus are shown.
  virtual void onKey(std::uint32_t key, int state);
  virtual bool isGameplay() const;

  // Set when onKey pressed the virtual pointer button.
  std::uint8_t clickArmed = 0;
};

class MouseControl : public IControl {
public:
  MouseControl();
  void resetFrame() override;
  void update() override;
  void clear() override;
  unsigned int typeId() const override { return core::TypeId<MouseControl>::typeId(); }
  virtual void setPosition(int x, int y);
  // Buttons: 1 left, 2 right, 4 middle; released 0 for a press, 1 for a release.
  void pushButtonEvent(int button, int released) { events_.push_back({button, released}); }

  float x = 0.0f;
  float y = 0.0f;
  int wheel = 0;
  int lastButton = -1;
  int lastReleased = 7;

protected:
  struct ButtonEvent {
    int button;
    int released;
  };
  std::deque<ButtonEvent> events_;
};

namespace Axis {
enum Type : int {
  DpadX = 0,
  DpadY = 1,
  MoveX = 2,
  MoveY = 3,
  AimX = 4,
  AimY = 5,
  LeftTrigger = 6,
  RightTrigger = 7,
  LeftTriggerAlt = 8,
  RightTriggerAlt = 9,
  Count = 10,
};
} // namespace Axis

struct AxisRecord {
  float minimum = 0.0f;
  float maximum = 0.0f;
  float deadZone = 0.1f;
  float value = 0.0f;
  bool present = false;
};

class JoystickControl : public IControl {
public:
  JoystickControl();
  void resetFrame() override {}
  // The base update: queued axis values into the records, then the derived keys.
  void update() override;
  void bindDefaultKeys() override;
  unsigned int typeId() const override { return core::TypeId<JoystickControl>::typeId(); }
  virtual void startThread() {}

  // The value of an axis beyond its dead zone (0 inside it).
  float getAxis(int axis) const;
  // From any thread: one axis value for the next update.
  void queueAxis(int device, int axis, float value);
  // Marks an axis of a device as detected (range -1 … 1, no dead zone).
  void setAxisPresent(int device, int axis);

  // Queued values kept while nothing takes them: several seconds of polls.
  static constexpr std::size_t maxQueued = 4096;

protected:
  float axisLocked(int axis) const;
  struct AxisValue {
    int device;
    int axis;
    float value;
  };
  mutable std::mutex axisLock_;
  std::deque<AxisValue> axisQueue_;
  // Ordered by device, so the search without a current device is stable.
  std::map<int, std::array<AxisRecord, Axis::Count>> axisStates_;
  int currentDevice_ = 0;
};

} // namespace input
