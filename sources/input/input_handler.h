// The input handler: the list of input controls the frame polls.
#pragma once

#include <memory>
#include <vector>

namespace input {

class Control {
public:
  virtual ~Control() = default;
  virtual void update() {}
  virtual void resetFrame() {}
  bool enabled = true;
};

class TouchJoystick {
public:
  void release() { pointerIds[0] = pointerIds[1] = -1; }
  // Shown, and a game with a local player is running.
  bool isVisible() const { return shown; }
  int pointerIds[2] = {-1, -1};
  // Centre, stick position and radius in touch units; the shoot joystick may be a button.
  float x = 0.0f;
  float y = 0.0f;
  float stickX = 0.0f;
  float stickY = 0.0f;
  float radius = 1.0f;
  bool button = false;
  bool shown = false;
  // The fade: while `fades`, the value (0 … 255) moves by the step each drawn frame.
  bool fades = false;
  int fadeStep = 0;
  int fadeValue = 0;
};

// There is no touch control on the desktop; the type exists for findControl.
class TouchControl : public Control {
public:
  bool active = false;
  TouchJoystick move;
  TouchJoystick shoot;
};

class InputHandler {
public:
  virtual ~InputHandler() = default;

  void update() {
    for (auto &control : controls_)
      if (control->enabled)
        control->update();
  }
  void resetFrame() {
    for (auto &control : controls_)
      control->resetFrame();
  }
  void setEnabled(bool enabled) {
    for (auto &control : controls_)
      control->enabled = enabled;
  }
  template <class T>
  T *findControl() const {
    for (auto &control : controls_)
      if (auto *found = dynamic_cast<T *>(control.get()))
        return found;
    return nullptr;
  }
  template <class T>
  T *getControl() const { return findControl<T>(); }

  void addControl(std::shared_ptr<Control> control) { controls_.push_back(std::move(control)); }

private:
  std::vector<std::shared_ptr<Control>> controls_;
};

} // namespace input
