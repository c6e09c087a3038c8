// PLAYER: one of the map's eight players, as far as the world container and its tact ask it.
#pragma once

class SPRITE;
namespace input {
class GameInput;
}

class PLAYER {
public:
  virtual ~PLAYER() = default;
  // The local player's control step.
  virtual void Tact(input::GameInput & /*input*/) {}

  // The player's hero; null when none.
  SPRITE *hero = nullptr;
};
