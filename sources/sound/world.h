// What the sound core asks of the world: the map engine's version and the game clock.
#pragma once

#include <cstdint>

namespace sound {

class SoundWorld {
public:
  virtual ~SoundWorld();
  // The "EngineVersion" of section "game"; the effect records' layout depends on it.
  virtual int engineVersion() const = 0;
  // Game time in milliseconds; it stands still while the game is paused.
  virtual std::uint32_t gameTime() const = 0;

  // The world the sound core asks; null while there is none (version 10, game time 0 then).
  static SoundWorld *current();
  static void setCurrent(SoundWorld *world);
  // The current world's answers, or the defaults without a world.
  static int currentEngineVersion();
  static std::uint32_t currentGameTime();
};

} // namespace sound
