// input::TouchEvent: one touch as the touch control hands it to the joysticks, the bridge and the gestures.
#pragma once

#include <cstdint>

namespace input {

// A platform pointer id in two words; both all-ones is no pointer.
struct PointerId {
  std::uint32_t low = 0xFFFFFFFFu;
  std::uint32_t high = 0xFFFFFFFFu;

  static PointerId none() { return {}; }
  bool isNone() const { return low == 0xFFFFFFFFu && high == 0xFFFFFFFFu; }
  bool operator==(const PointerId &other) const { return low == other.low && high == other.high; }
  bool operator!=(const PointerId &other) const { return !(*this == other); }
};

struct TouchEvent {
  PointerId pointer;
  // Screen units, the same as the game's pointer position.
  float x = 0.0f;
  float y = 0.0f;
  // Nanoseconds.
  std::int64_t time = 0;
};

} // namespace input
