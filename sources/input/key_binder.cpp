// Key states of the key binder.
#include "input/key_binder.h"

namespace input {

void KeyBinder::setKeyState(std::uint32_t code, bool pressed) {
  if (code < pressed_.size())
    pressed_[code] = pressed;
  changes_.push_back({code, pressed});
  if (changes_.size() > kept)
    changes_.pop_front();
}

bool KeyBinder::isPressed(std::uint32_t code) const { return code < pressed_.size() && pressed_[code]; }

} // namespace input
