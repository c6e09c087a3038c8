// KeyBinder: the pressed state of keys by Windows virtual-key code, as the frame reports them.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>

namespace input {

class KeyBinder {
public:
  // Records a press or release of the key.
  void setKeyState(std::uint32_t code, bool pressed);
  bool isPressed(std::uint32_t code) const;
  // The latest presses and releases (at most `kept`), oldest first.
  struct Change {
    std::uint32_t code;
    bool pressed;
  };
  static constexpr std::size_t kept = 64;
  const std::deque<Change> &changes() const { return changes_; }

private:
  std::bitset<256> pressed_;
  std::deque<Change> changes_;
};

} // namespace input
