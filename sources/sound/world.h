// What the sound engine asks of the world: the map engine's version, the game clock, whether a
// map is in play, the camera and the local hero (the listener of positional effects).
#pragma once

#include <cstdint>

#include "core/vector.h"

namespace sound {

class SoundWorld {
public:
  virtual ~SoundWorld();
  // The "EngineVersion" of section "game"; the effect records' layout depends on it.
  virtual int engineVersion() const = 0;
  // Game time in milliseconds; it stands still while the game is paused.
  virtual std::uint32_t gameTime() const = 0;
  // True while a game-mode map is in play (loaded, not paused, no confirmation shown).
  virtual bool isGameplayActive() const = 0;
  // A world point minus the camera is its view point.
  virtual VECTOR2 camera() const = 0;
  // The local player's hero at its view position; false when there is none.
  virtual bool heroViewPosition(VECTOR2 &at) const = 0;

  // The world the sound core asks; null while there is none (version 10, game time 0 then).
  static SoundWorld *current();
  static void setCurrent(SoundWorld *world);
  // The current world's answers, or the defaults without a world.
  static int currentEngineVersion();
  static std::uint32_t currentGameTime();
};

} // namespace sound
