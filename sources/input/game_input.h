// input::GameInput: the map's game input, holding the frame's action states and the key binder.
#pragma once

#include <memory>

#include "core/angle.h"
#include "core/vector.h"
#include "core/weak_holder.h"
#include "input/action_states.h"
#include "input/key_binder.h"
#include "input/world_link.h"

class SCRIPT;
class SPRITE;

namespace input {

class GameInput {
public:
  KeyBinder &keyBinder() { return keyBinder_; }
  ActionStates &actionStates() { return actionStates_; }

  // The world's answers; without a world nothing counts as gameplay.
  void setWorld(const WorldLink *world) { world_ = world; }
  const WorldLink *world() const { return world_; }
  bool isInGameplay() const { return world_ && world_->isGameplayActive(); }
  bool isPointerEnabled() const { return world_ && world_->isPointerEnabled(); }

  // [control] "EmulateMouseByJoystickInMenu": gamepad buttons act as the pointer outside gameplay.
  bool emulateMouseInMenu = false;
  // The virtual mouse in screen pixels; the camera carries it along when the view moves.
  VECTOR2 virtualMouse;
  // The pointer sprite's holder.
  std::shared_ptr<core::WeakHolder<SPRITE>> pointerHolder;
  // A virtual pointer press is waiting for its release to become a click.
  bool clickPending = false;

  // What the player's control step and the script built-ins use of the game input.
  // The point the player aims at (screen point) and whether it comes from the pointer; false: no aim.
  virtual bool getAimTarget(SPRITE *hero, VECTOR2 *point, bool *pointerAim);
  // The movement direction relative to the one passed in; false while not moving.
  virtual bool getMoveDirection(ANGLE *direction);
  virtual bool isHybridAimTriggerPulled();
  virtual void updateArcadeAimOrigin() {}
  // Clears the one-frame actions and a pending click.
  void resetActions();
  void setEnabled(bool enabled, bool joysticksShown);
  bool isEnabled() const { return enabled_; }
  // The input built-in of the level script: pops its command and arguments, pushes its results.
  virtual void handleScriptCommand(SCRIPT &script);
  virtual void releaseTouchJoysticks() {}
  virtual void resetTouchJoysticks() {}
  virtual void reloadSettings() {}
  // The pointer in map coordinates.
  VECTOR2 pointerWorld;
  // The movement and aiming sticks of this frame.
  VECTOR2 moveVector;
  VECTOR2 aimVector;
  virtual ~GameInput() = default;

private:
  bool enabled_ = true;
  ActionStates actionStates_;
  KeyBinder keyBinder_;
  const WorldLink *world_ = nullptr;
};

} // namespace input
