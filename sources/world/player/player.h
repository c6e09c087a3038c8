// PLAYER: one of the map's eight players; PLAYER_ARCADE: the local player's control step and its message lines.
#pragma once

#include <cstdint>
#include <list>

#include "core/angle.h"
#include "core/bytestring.h"
#include "core/vector.h"

class MAN;
class SPRITE;
class VID;
namespace input {
class ActionStates;
class GameInput;
} // namespace input

// One waiting message line.
struct MESSAGE_STACK {
  STRING text;
  float pointX = -1.0f;
  float pointY = -1.0f;
  std::uint32_t delay = 0;
};

// The player's on-screen message lines: text sprites with an optional icon each that links the line
// to a world point; the camera goes to that point when the icon is clicked.
class MESSAGE {
public:
  static constexpr int MaxLines = 45;
  // A line whose point is this has nowhere to take the camera.
  static constexpr float NoPoint = -999999.0f;

  MESSAGE() = default;
  MESSAGE(const MESSAGE &) = delete;
  MESSAGE &operator=(const MESSAGE &) = delete;
  // Destroys the line sprites.
  virtual ~MESSAGE();
  // Clears every slot that holds the sprite, without releasing it.
  virtual void forgetSprite(SPRITE *sprite);

  // Shows the text at once on the bottom line (vid -1: the text image); point (-1, -1) gets no icon.
  void show(const STRING &text, int vid, float pointX, float pointY);
  // Queues a message that shows once its delay has run down.
  void queue(const MESSAGE_STACK &message) { waiting.push_back(message); }
  void tact();
  // The top line goes; the others move up one line.
  void scroll();
  int lineHeight() const;
  // Destroys every line sprite and forgets the waiting messages.
  void clear();

  int lineCount = 4;
  std::uint32_t scrollInterval = 5000;
  int textVid = 0;
  int iconVid = 0;
  float x = 0.0f;
  float y = 0.0f;
  int direction = 1;
  std::uint32_t lastChange = 0;
  SPRITE *icons[MaxLines] = {};
  SPRITE *texts[MaxLines] = {};
  float pointX[MaxLines] = {};
  float pointY[MaxLines] = {};
  std::list<MESSAGE_STACK> waiting;

private:
  // The camera goes to the point of the line whose icon was clicked in the menu.
  void followClickedIcon();
};

class PLAYER {
public:
  PLAYER() = default;
  PLAYER(const PLAYER &) = delete;
  PLAYER &operator=(const PLAYER &) = delete;
  // Releases the hero.
  virtual ~PLAYER();
  // Releases the hero and clears the player's state (map release).
  virtual void reset();
  // The sprite is going away: a hero that is this sprite is released.
  virtual void forgetSprite(SPRITE *sprite);
  // Makes the sprite the hero in place of the old one, holding one reference.
  virtual bool setHero(SPRITE *sprite);
  // The local player's control step.
  virtual void Tact(input::GameInput & /*input*/) {}
  // Shows a message line; the plain player shows none.
  virtual void showMessage(const STRING & /*text*/, float /*x*/, float /*y*/, int /*vid*/) {}

  // 0 stops the control step.
  void setControlEnabled(int value) { controlEnabled = value; }
  int getControlEnabled() const { return controlEnabled; }

  std::int32_t state[8] = {};
  std::int32_t controlEnabled = 2;
  // The player's hero; null when none.
  SPRITE *hero = nullptr;
  std::int32_t extra[4] = {};
};

class PLAYER_ARCADE : public PLAYER {
public:
  // What the control step reads of the game input; the tact hands in the map's, tests their own.
  class Controls {
  public:
    virtual ~Controls() = default;
    virtual input::ActionStates &actions() = 0;
    // The screen point the player aims at; pointerAim tells it is the pointer's.
    virtual bool aimTarget(const SPRITE &hero, VECTOR2 *point, bool *pointerAim) = 0;
    virtual bool moveDirection(ANGLE *direction) = 0;
    // The movement stick (screen axes, y down).
    virtual VECTOR2 stickVector() = 0;
    virtual VECTOR2 pointerWorld() = 0;
    virtual bool isHybridAimTriggerPulled() = 0;
    virtual void updateArcadeAimOrigin() = 0;
  };

  // The message lines: `lines` of them with the top line at the screen point.
  PLAYER_ARCADE(int lines, float messageX, float messageY);
  ~PLAYER_ARCADE() override;
  void reset() override;
  void forgetSprite(SPRITE *sprite) override;
  void Tact(input::GameInput &input) override;
  // The control step with the given input.
  void control(Controls &input);
  void showMessage(const STRING &text, float x, float y, int vid) override;
  // The probe standing at auto-aim's aim point; made when missing; null without a gun.
  SPRITE *updateAimProbe();

  MESSAGE message;
  // The direction the hero's gun was last turned to.
  ANGLE aimDirection;
  SPRITE *aimProbe = nullptr;

  // The standing hero turns its body towards the aim while set; one for the program.
  inline static bool turningLatch = false;

private:
  void followGroups();
  // The right-click walk and the key release of a walk to a point.
  void walk(Controls &input, SPRITE &hero);
  void releaseAimProbe();
  // After a shot: while the hero's rounds are fewer than an attack takes, weapon slots are tried from the
  // highest down.
  void fallBackOnLowAmmunition(MAN &man);
};

// True for an image of class 7 whose link image's weapon record has bit 0x800 in its second word.
bool isManWithFlaggedLink(const VID *vid);
