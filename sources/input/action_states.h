// input::ActionStates: which action types are active in this frame (edge, held and level types).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace input {

class ActionStates {
public:
  enum Type : int {
    MoveLeft = 0,
    MoveRight = 1,
    MoveUp = 2,
    MoveDown = 3,
    Fire = 4,
    AltFire = 5,
    LeftTrigger = 6,
    RightTrigger = 7,
    Back = 8,
    PointerDown = 9,
    PointerAltDown = 10,
    PointerUp = 11,
    PointerAltUp = 12,
    Moving = 13,
    Pause = 14,
    Select = 15,
    NavigateUp = 17,
    NavigateDown = 18,
    NavigateLeft = 19,
    NavigateRight = 20,
    Action1 = 21,
    Action16 = 36,
    Weapon1 = 37,
    Weapon10 = 46,
    DpadLeft = 57,
    DpadRight = 58,
    DpadUp = 59,
    DpadDown = 60,
    Ctrl = 61,
    Shift = 62,
    Alt = 63,
    Click = 64,
    AltClick = 65,
    AnyNewPress = 68,
    AnyAction = 69,
    KeyCapture = 70,
    KeyCaptureEnd = 71,
    KeyCaptureEndAlt = 72,
    None = 85,
  };

  ActionStates();

  bool isActive(int type) const { return active_.count(type) != 0; }
  void setState(int type, bool pressed);
  bool isAnyTriggered() const { return isActive(AnyAction); }
  // Some active type is not held (a one-frame state).
  bool hasActiveNotHeld() const {
    for (int type : active_)
      if (!held_.count(type))
        return true;
    return false;
  }
  // End of frame: every active type that is not held goes.
  void clearTriggered();

  bool isTracked(int type) const { return tracked_.count(type) != 0; }
  bool isHeld(int type) const { return held_.count(type) != 0; }
  // Rising edges of tracked types since the game input last reset it (wraps at 256).
  std::uint8_t newPresses() const { return newPresses_; }
  void setNewPresses(std::uint8_t value) { newPresses_ = value; }

private:
  std::unordered_set<int> active_;
  std::unordered_map<int, bool> tracked_;
  std::unordered_set<int> held_;
  std::uint8_t newPresses_ = 0;
};

} // namespace input
