// The platform-neutral parts of the keyboard, mouse and joystick controls.
#include "input/controls.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "input/game_input.h"
#include "input/key.h"

namespace input {

KeyboardControl::KeyboardControl() {
  present = 1;
  enabled = 1;
}

void KeyboardControl::bindDefaultKeys() {
  if (!gameInput)
    return;
  KeyBinder &binder = gameInput->keyBinder();
  binder.bindKeys(ActionStates::Back, "ESC", 255);
  binder.bindKeys(ActionStates::Pause, "PAUSE", 255);
  binder.bindKeys(ActionStates::MoveLeft, "LEFT", 255);
  binder.bindKeys(ActionStates::MoveRight, "RIGHT", 255);
  binder.bindKeys(ActionStates::MoveUp, "UP", 255);
  binder.bindKeys(ActionStates::MoveDown, "DOWN", 255);
}

bool KeyboardControl::isGameplay() const { return gameInput && gameInput->isInGameplay(); }

void KeyboardControl::onKey(std::uint32_t key, int state) {
  if (!gameInput || !gameInput->emulateMouseInMenu || isGameplay() || key != keys::GAMEPAD_A.code())
    return;
  ActionStates &states = gameInput->actionStates();
  if (state == 1) {
    states.setState(ActionStates::PointerDown, true);
    clickArmed = 1;
  } else if (state == 0) {
    // PointerDown is a held type, so it survives clearTriggered and still tells here that a press
    // is open. A release without one raises no PointerUp.
    if (states.isActive(ActionStates::PointerDown)) {
      states.setState(ActionStates::PointerUp, true);
      states.setState(ActionStates::PointerDown, false);
    }
    if (clickArmed)
      states.setState(ActionStates::Click, true);
  }
}

MouseControl::MouseControl() {
  present = 1;
  enabled = 1;
}

void MouseControl::resetFrame() {
  wheel = 0;
  // Neither -1 nor 7 can come from a queued event with the documented values, so they mark a frame
  // without button events.
  lastButton = -1;
  lastReleased = 7;
}

void MouseControl::clear() {
  resetFrame();
  events_.clear();
}

void MouseControl::setPosition(int px, int py) {
  x = static_cast<float>(px);
  y = static_cast<float>(py);
}

void MouseControl::update() {
  if (!gameInput)
    return;
  ActionStates &states = gameInput->actionStates();
  // These flags live for one call only. Click and AltClick need the press and the release in the
  // same drain; a press taken by an earlier update still gives PointerUp on release, but no Click.
  bool leftPressed = false, rightPressed = false;
  while (!events_.empty()) {
    const ButtonEvent event = events_.front();
    events_.pop_front();
    if (event.released == 0 && event.button == 1) {
      states.setState(ActionStates::PointerDown, true);
      leftPressed = true;
    } else if (event.released == 0 && event.button == 2) {
      states.setState(ActionStates::PointerAltDown, true);
      rightPressed = true;
    } else if (event.released == 1 && event.button == 1) {
      if (states.isActive(ActionStates::PointerDown)) {
        states.setState(ActionStates::PointerUp, true);
        states.setState(ActionStates::PointerDown, false);
      }
      if (leftPressed)
        states.setState(ActionStates::Click, true);
    } else if (event.released == 1 && event.button == 2) {
      if (states.isActive(ActionStates::PointerAltDown)) {
        states.setState(ActionStates::PointerAltUp, true);
        states.setState(ActionStates::PointerAltDown, false);
      }
      if (rightPressed)
        states.setState(ActionStates::AltClick, true);
    }
    // Every event gets here, including buttons that set no state, so after the loop the two fields
    // describe the newest one.
    lastButton = event.button;
    lastReleased = event.released;
  }
}

JoystickControl::JoystickControl() { enabled = 1; }

void JoystickControl::bindDefaultKeys() {
  if (!gameInput)
    return;
  gameInput->keyBinder().bindKeys(ActionStates::Back, "GAMEPAD BACK", 255);
  gameInput->keyBinder().bindKeys(ActionStates::Pause, "GAMEPAD START", 255);
}

float JoystickControl::getAxis(int axis) const {
  if (axis < 0 || axis >= Axis::Count)
    return 0.0f;
  // The lock is not recursive. Code that already holds it, such as update, has to call axisLocked,
  // or it would deadlock on itself.
  std::lock_guard guard(axisLock_);
  return axisLocked(axis);
}

// The caller holds axisLock_ and passes an axis within 0 to Count - 1, since the array index is
// not checked here. With the default dead zone of 0.1 a value of 0.05 reads as 0, while 0.1 itself
// passes through unchanged.
float JoystickControl::axisLocked(int axis) const {
  auto beyond = [axis](const std::array<AxisRecord, Axis::Count> &records) {
    const AxisRecord &r = records[axis];
    return std::fabs(r.value) >= r.deadZone ? r.value : 0.0f;
  };
  // Once a device above 0 has reported, it alone is read, even if its value is 0 and another stick
  // is deflected. Otherwise the first device with a non-zero value answers.
  if (currentDevice_ > 0) {
    auto found = axisStates_.find(currentDevice_);
    return found == axisStates_.end() ? 0.0f : beyond(found->second);
  }
  for (const auto &[device, records] : axisStates_)
    if (float value = beyond(records); value != 0.0f)
      return value;
  return 0.0f;
}

void JoystickControl::queueAxis(int device, int axis, float value) {
  std::lock_guard guard(axisLock_);
  // While the control is not updated (disabled, no map) the oldest values give way.
  if (axisQueue_.size() >= maxQueued)
    axisQueue_.pop_front();
  axisQueue_.push_back({device, axis, value});
}

void JoystickControl::setAxisPresent(int device, int axis) {
  if (axis < 0 || axis >= Axis::Count)
    return;
  std::lock_guard guard(axisLock_);
  // The index operator creates the ten records of a device seen for the first time. This call has
  // to come before the axis values count, because update drops those of an axis that is not
  // present.
  AxisRecord &r = axisStates_[device][axis];
  r.minimum = -1.0f;
  r.maximum = 1.0f;
  r.deadZone = 0.0f;
  r.present = true;
}

void JoystickControl::update() {
  // Held to the end of the function, as the helpers below read axisStates_ too. A thread in
  // queueAxis waits that long.
  std::lock_guard guard(axisLock_);
  while (!axisQueue_.empty()) {
    const AxisValue v = axisQueue_.front();
    axisQueue_.pop_front();
    // A disabled control still empties its queue, so old values are not replayed once it is
    // enabled again.
    if (!enabled) {
      KLOG_DEBUG << "Joystick: not enabled";
      continue;
    }
    if (v.axis >= 0 && v.axis < Axis::Count) {
      AxisRecord &r = axisStates_[v.device][v.axis];
      if (r.present)
        r.value = std::clamp(v.value, r.minimum, r.maximum);
    }
    // The device of the last queued value becomes current, even if that value was for an axis that
    // is out of range or not present.
    currentDevice_ = v.device;
  }
  if (!gameInput)
    return;
  KeyBinder &binder = gameInput->keyBinder();
  auto axisValue = [this](int axis) { return axisLocked(axis); };
  auto axisPresent = [this](int axis) {
    for (const auto &[device, records] : axisStates_)
      if (records[axis].present)
        return true;
    return false;
  };
  // D-pad keys from axes only where a device has those axes: otherwise they would release the
  // hat switch's d-pad keys before the binder sees them.
  if (axisPresent(Axis::DpadX)) {
    const float dx = axisValue(Axis::DpadX);
    // Both keys are written on every update, so returning to the centre releases them: -0.4
    // presses left, -0.39 lets it go.
    binder.setButtonState(keys::DPAD_LEFT.code(), dx < 0.0f && dx <= -0.4f);
    binder.setButtonState(keys::DPAD_RIGHT.code(), dx > 0.0f && dx >= 0.4f);
  }
  if (axisPresent(Axis::DpadY)) {
    const float dy = axisValue(Axis::DpadY);
    binder.setButtonState(keys::DPAD_UP.code(), dy < 0.0f && dy <= -0.4f);
    binder.setButtonState(keys::DPAD_DOWN.code(), dy > 0.0f && dy >= 0.4f);
  }
  // A value of 0 means inside the dead zone or no such axis, and then the alternative axis is
  // asked. The trigger keys are set without a presence check, so with neither axis they are
  // reported as released.
  float left = axisValue(Axis::LeftTrigger);
  if (left == 0.0f)
    left = axisValue(Axis::LeftTriggerAlt);
  if (left != 0.0f) {
    KLOG_DEBUG << "Joystick: BREAK or LTRIGGER == " << left;
  }
  binder.setButtonState(keys::LEFT_TRIGGER.code(), left >= 0.4f);
  float right = axisValue(Axis::RightTrigger);
  if (right == 0.0f)
    right = axisValue(Axis::RightTriggerAlt);
  if (right != 0.0f) {
    KLOG_DEBUG << "Joystick: GAS or RTRIGGER == " << right;
  }
  binder.setButtonState(keys::RIGHT_TRIGGER.code(), right >= 0.4f);
  if (!gameInput->isInGameplay()) {
    ActionStates &states = gameInput->actionStates();
    // Outside gameplay the B button doubles as Back. Back is a tracked type, so while its press
    // stands setState does not raise it a second time.
    if (!states.isActive(ActionStates::Back) && binder.isPressed(keys::GAMEPAD_B.code())) {
      states.setState(ActionStates::Back, true);
      binder.keepThisFrame(ActionStates::Back);
    }
  }
}

} // namespace input
