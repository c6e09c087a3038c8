// PLAYER: one of the map's eight players, as far as the world container and its tact ask it.
#pragma once

class SPRITE;
namespace input {
class GameInput;
}

class PLAYER {
public:
  virtual ~PLAYER() = default;
  // Releases the hero and clears the player's state (map release).
  virtual void reset() { hero = nullptr; }
  // The sprite is going away: a hero that is this sprite is dropped.
  virtual void forgetSprite(SPRITE *sprite) {
    if (sprite && sprite == hero)
      hero = nullptr;
  }
  // Makes the sprite the hero in place of the old one.
  virtual bool setHero(SPRITE *sprite) {
    hero = sprite;
    return true;
  }
  // The local player's control step.
  virtual void Tact(input::GameInput & /*input*/) {}

  // Stores the control-enabled value: 0 stops the control step, a driving hero sets 4.
  void setControlEnabled(int value) { controlEnabled = value; }

  // The player's hero; null when none.
  SPRITE *hero = nullptr;
  int controlEnabled = 2;
};

// The arcade player of every slot: its message layout depends on the engine version.
class PLAYER_ARCADE : public PLAYER {
public:
  PLAYER_ARCADE(int layout, float messageX, float messageY) : layoutValue(layout), messagePoint{messageX, messageY} {}

  int layoutValue;
  struct {
    float x, y;
  } messagePoint;
};
