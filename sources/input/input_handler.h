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
  int pointerIds[2] = {-1, -1};
};

// There is no touch control on the desktop; the type exists for findControl.
class TouchControl : public Control {
public:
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
