// MENU: the map's menu, as far as the world tact and the sprites ask it.
#pragma once

#include <map>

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
  // The world point lies on a hoverable menu sprite.
  virtual bool isPointOverMenu(float /*x*/, float /*y*/) { return false; }
  void setScreenRect(int left, int top, int right, int bottom) {
    screenRect[0] = left;
    screenRect[1] = top;
    screenRect[2] = right;
    screenRect[3] = bottom;
    for (int i = 0; i < 4; ++i)
      screenRectF[i] = float(screenRect[i]);
  }
  // Empties the menu's sprite list.
  virtual void Clear() { sprites.clear(); }
  // Registers the sprite in the current frame.
  void addSprite(SPRITE *sprite) {
    spriteFrames[sprite] = currentFrame;
    frameSprites[currentFrame].append(sprite);
  }
  // The frame that holds the sprite; null when it is in none.
  SPRITE *frameOf(SPRITE *sprite) const {
    auto found = spriteFrames.find(sprite);
    return found == spriteFrames.end() ? nullptr : found->second;
  }
  SPRITE *currentFrame = nullptr;
  // This frame's click: the clicked sprite, its click code and the sprite under the pointer.
  SPRITE *clickedSprite = nullptr;
  int clickCode = 0;
  SPRITE *hoveredSprite = nullptr;
  std::map<SPRITE *, core::List<SPRITE *>> frameSprites;
  std::map<SPRITE *, SPRITE *> spriteFrames;
  // Interface sprites of the menu, tacted while the game is paused.
  core::List<SPRITE *> sprites;
  int screenRect[4] = {};
  float screenRectF[4] = {};
};
