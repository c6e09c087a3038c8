// input::GameInput: the map's game input, holding the frame's action states and the key binder.
#pragma once

#include <memory>

#include "core/vector.h"
#include "core/weak_holder.h"
#include "input/action_states.h"
#include "input/key_binder.h"
#include "input/world_link.h"

class SPRITE;

namespace input {

class GameInput {
public:
  // The pointer in map coordinates.
  VECTOR2 pointerPosition;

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

private:
  ActionStates actionStates_;
  KeyBinder keyBinder_;
  const WorldLink *world_ = nullptr;
};

} // namespace input
