// input::GameInput: the map's view of input: action states, key binder, pointer, sticks and the input built-in.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vector.h"
#include "core/weak_holder.h"
#include "input/action_states.h"
#include "input/game_world.h"
#include "input/gesture.h"
#include "input/key_binder.h"
#include "input/world_link.h"

class SCRIPT;
class SPRITE;

namespace input {

class InputHandler;
class JoystickControl;
class KeyboardControl;
class MouseControl;
class TouchControl;

class GameInput {
public:
  GameInput() = default;
  ~GameInput();
  GameInput(const GameInput &) = delete;
  GameInput &operator=(const GameInput &) = delete;

  KeyBinder &keyBinder() { return keyBinder_; }
  ActionStates &actionStates() { return actionStates_; }
  ActionStates &getActionStates() { return actionStates_; }

  // What the controls ask of the world (set by the game loop); without one nothing counts as gameplay.
  void setWorld(const WorldLink *world) { world_ = world; }
  const WorldLink *world() const { return world_; }
  // What the game input asks of the map (set by the map); may be null.
  void setGameWorld(GameWorld *game);
  GameWorld *gameWorld() const { return game_; }
  // The handler's controls, looked up once; a null handler forgets them.
  void bindControls(InputHandler *handler);
  InputHandler *handler() const { return handler_; }
  MouseControl *mouseControl() const { return mouse_; }
  JoystickControl *joystickControl() const { return joystick_; }
  KeyboardControl *keyboardControl() const { return keyboard_; }
  TouchControl *touchControl() const { return touch_; }
  // Touch play: a touch control is present and no joystick device; the on-screen sticks steer.
  bool touchPlay() const;

  // Once: the settings and configuration options.
  void init();
  // The per-tact step: key binder, pointer, sticks, menu navigation, the summary actions.
  void update();
  // Auto-aim on in gameplay: the pointer screen position is the hero's.
  void updateAimOrigin();
  // The same when either aiming mode is on.
  void updateArcadeAimOrigin();
  // A mouse position in window pixels: clamped screen and world positions, the pointer sprite follows.
  void setPointerPosition(float x, float y);
  // The point the hero aims at (hero position with its height); pointerAim tells it is the pointer.
  bool getAimTarget(const VECTOR &hero, VECTOR2 *point, bool *pointerAim) const;
  // The movement direction relative to the one passed in; true when the hero should move.
  bool getMoveDirection(std::uint8_t *direction) const;
  bool isHybridAimTriggerPulled() const;
  // The swipe and pinch detectors, registered with the touch control and reporting to onSwipe / onZoom.
  void createGestureDetectors();
  // Queue the gesture's level-script event for the next tact.
  void onSwipe(const guestures::Swipe &swipe);
  void onZoom(const guestures::ZoomPinch &zoom);
  SwipeDetector *swipeDetector() const { return swipe_.get(); }
  ZoomPitchDetector *pinchDetector() const { return pinch_.get(); }
  float getTouchAimYShift() const;
  // The input built-in: takes the command, A, B and C from the script's stack.
  void handleScriptCommand(SCRIPT &script);
  void reloadSettings();
  void setEnabled(bool enabled, bool shown);
  void resetActions();
  void resetTouchJoysticks();
  void releaseTouchJoysticks();
  std::uint8_t isDeviceInputActive() const { return deviceInputActive_; }
  bool isInGameplay() const;
  bool isForcedMoveLikeInGame() const;
  // The setting "aim.enabled" is 1.
  static bool isAimEnabled();
  // The pointer sprite exists and is enabled.
  bool isPointerEnabled() const;

  const AimModes &aimModes() const { return aimModes_; }
  int inputType() const { return inputType_; }
  bool isEnabled() const { return enabled_; }
  bool isInitialized() const { return initialized_; }
  bool keyboardNavigation() const { return keyboardNavigation_; }
  bool emulateMouse() const { return emulateMouse_; }
  bool hideUnusedJoysticks() const { return hideUnusedJoysticks_; }
  bool lockVpad() const { return lockVpad_; }
  float virtualMouseSpeed() const { return virtualMouseSpeed_; }
  VECTOR2 pointerWorld() const { return pointerWorld_; }
  VECTOR2 pointerScreen() const { return pointerScreen_; }
  VECTOR2 moveVector() const { return move_; }
  VECTOR2 aimVector() const { return aim_; }
  bool isMoving() const { return moving_; }
  bool isAiming() const { return aiming_; }

  // [control] "EmulateMouseByJoystickInMenu": gamepad buttons act as the pointer outside gameplay.
  bool emulateMouseInMenu = false;
  // The pointer in screen units as the camera's edge scrolling reads it; the camera carries it along.
  VECTOR2 virtualMouse;
  // The pointer sprite's holder.
  std::shared_ptr<core::WeakHolder<SPRITE>> pointerHolder;
  // A virtual pointer press is waiting for its release to become a click.
  bool clickPending = false;

private:
  void loadTypeSettings();
  // In gameplay: the pointer's screen position is the local hero's.
  void pointerToHero();
  void updatePointer(bool &deviceActive);
  void updateJoystick(bool &left, bool &right, bool &up, bool &down, bool &select);
  void updateVirtualMouse();
  void updateTouch();
  bool touchPresent() const;
  VECTOR2 aimPointAtPointer() const;

  VECTOR2 pointerWorld_;
  VECTOR2 pointerScreen_;
  ActionStates actionStates_;
  int inputType_ = 1;
  bool hideUnusedJoysticks_ = false;
  bool lockVpad_ = true;
  bool keyboardNavigation_ = false;
  bool initialized_ = false;
  bool enabled_ = true;
  VECTOR2 move_;
  bool moving_ = false;
  VECTOR2 aim_;
  bool aiming_ = false;
  InputHandler *handler_ = nullptr;
  TouchControl *touch_ = nullptr;
  MouseControl *mouse_ = nullptr;
  JoystickControl *joystick_ = nullptr;
  KeyboardControl *keyboard_ = nullptr;
  KeyBinder keyBinder_;
  std::unique_ptr<SwipeDetector> swipe_;
  std::unique_ptr<ZoomPitchDetector> pinch_;
  bool detectorsPending_ = true;
  bool emulateMouse_ = false;
  float virtualMouseSpeed_ = 1.0f;
  bool deviceInputActive_ = false;
  AimModes aimModes_;
  const WorldLink *world_ = nullptr;
  GameWorld *game_ = nullptr;
};

} // namespace input
