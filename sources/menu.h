// MENU: the map's menu, as far as the world tact and the sprites ask it.
#pragma once

#include "core/list.h"

class SPRITE;
namespace input {
class GameInput;
}

class MENU {
public:
  virtual ~MENU() = default;
  // One menu step with this frame's input.
  virtual void Tact(input::GameInput & /*input*/) {}
  // Interface sprites of the menu, tacted while the game is paused.
  core::List<SPRITE *> sprites;
};
