// The input handler and its control interfaces: keyboard, mouse, joystick and touch.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "core/guarded.h"
#include "core/type_id.h"

namespace input {

class GameInput;

class IControl : public core::Guarded {
public:
  virtual void resetFrame() = 0;
  virtual void update() = 0;
  virtual void clear() {}
  virtual void bindDefaultKeys() {}
  // The id of the interface type the control is looked up by.
  virtual unsigned int typeId() const = 0;

  // Written by the joystick's polling thread, read by the game loop.
  std::atomic<std::uint8_t> present{0};
  std::uint8_t enabled = 0;
  // The map's game input; null until a map binds the controls.
  GameInput *gameInput = nullptr;
};

// The touch control of a platform with touch input (input/touch_control.h).
class TouchControl;

class InputHandler {
public:
  enum Flags : std::uint32_t {
    HasKeyboard = 1u << 0,
    HasMouse = 1u << 1,
    JoystickConnected = 1u << 3,
  };

  virtual ~InputHandler() = default;
  virtual void resetFrame();
  virtual void update();

  // Every control, enabled or not.
  void setEnabled(bool enabled);
  // The first control answering the type's id, or null.
  template <class T>
  T *findControl() const {
    for (const auto &control : controls_)
      if (control->typeId() == core::TypeId<T>::typeId())
        return static_cast<T *>(control.get());
    return nullptr;
  }
  template <class T>
  T *getControl() const {
    return findControl<T>();
  }

  // What the map constructor does: every control writes into the game input, with its default keys.
  void bindGameInput(GameInput *gameInput);

  // Bit 3 changes on the joystick's polling thread.
  std::uint32_t flags() const { return flags_.load(); }
  void setFlag(std::uint32_t flag, bool on) {
    if (on)
      flags_.fetch_or(flag);
    else
      flags_.fetch_and(~flag);
  }

protected:
  void addControl(std::unique_ptr<IControl> control) { controls_.push_back(std::move(control)); }

private:
  std::list<std::unique_ptr<IControl>> controls_;
  std::atomic<std::uint32_t> flags_{0};
};

} // namespace input
