// input::WorldLink: what the input controls ask of the world; the world container fills it.
#pragma once

#include <cstdint>

namespace input {

class WorldLink {
public:
  virtual ~WorldLink() = default;
  // The map has started: until then window messages are dropped unread.
  virtual bool isStarted() const = 0;
  // Gameplay runs and the local player has a hero.
  virtual bool isGameplayActive() const = 0;
  // Frames counted in the current second of the frame-rate measure (0 right after it rolls over).
  virtual std::uint32_t framesThisSecond() const = 0;
  // The mouse-pointer sprite exists and is enabled.
  virtual bool isPointerEnabled() const = 0;
};

} // namespace input
