// input::GameInput: devices combined into pointer, movement, aiming and actions once per tact.
#include "input/game_input.h"

#include <algorithm>
#include <cmath>

#include "core/configuration.h"
#include "core/kv_store.h"
#include "core/log.h"
#include "input/controls.h"
#include "input/gesture_events.h"
#include "input/input_handler.h"
#include "input/key.h"
#include "input/touch_control.h"
#include "script/script.h"
#include "script/stack_object.h"

namespace input {

namespace {

// A [control] option, then its platform override with the first answer as default.
bool controlOption(const char *name, bool defaultValue) {
  core::Configuration *config = core::Configuration::instancePtr();
  if (!config)
    return defaultValue;
  const bool value = config->getBool("control", name, defaultValue);
  // The platform entry wins when it exists: KeyboardNavigation off with win.KeyboardNavigation on
  // gives true.
  return config->getBool("control", STRING("win.") + name, value);
}

float length(const VECTOR2 &v) { return std::sqrt(v.x * v.x + v.y * v.y); }

} // namespace

// touch_ is dereferenced here, so the touch control has to outlive this object or be unbound first
// through bindControls(nullptr).
GameInput::~GameInput() {
  pointerHolder.reset();
  // Nothing may post into the map's queue once the map goes.
  if (touch_)
    touch_->gameLoop().setWorld(nullptr);
  pinch_.reset();
  swipe_.reset();
}

void GameInput::setGameWorld(GameWorld *game) {
  game_ = game;
  if (touch_)
    touch_->gameLoop().setWorld(game_);
}

// Looks the controls up again and may be called with null, which unbinds them all. A touch control
// that is being replaced loses its world first, so it cannot go on posting into it. Bind before
// init, which runs once and creates the touch joysticks only if touch_ is set by then.
void GameInput::bindControls(InputHandler *handler) {
  handler_ = handler;
  TouchControl *touch = handler ? handler->findControl<TouchControl>() : nullptr;
  if (touch_ && touch_ != touch)
    touch_->gameLoop().setWorld(nullptr);
  touch_ = touch;
  if (touch_)
    touch_->gameLoop().setWorld(game_);
  mouse_ = handler ? handler->findControl<MouseControl>() : nullptr;
  joystick_ = handler ? handler->findControl<JoystickControl>() : nullptr;
  keyboard_ = handler ? handler->findControl<KeyboardControl>() : nullptr;
}

void GameInput::loadTypeSettings() {
  inputType_ = core::settingInt("TypeInput", 1);
  hideUnusedJoysticks_ = core::settingInt("hide.unused.joysticks", 0) == 1;
  lockVpad_ = core::settingInt("lock.vpad", 1) == 1;
}

void GameInput::init() {
  if (initialized_)
    return;
  // Set before the early return below, so a start without touch counts as initialised too and
  // later calls do nothing.
  initialized_ = true;
  loadTypeSettings();
  keyboardNavigation_ = controlOption("KeyboardNavigation", true);
  emulateMouse_ = controlOption("EmulateMouseByJoystick", false);
  emulateMouseInMenu = controlOption("EmulateMouseByJoystickInMenu", false);
  // The touch joysticks and gestures need a touch control; this platform has none.
  if (!touch_) {
    KLOG_DEBUG << "No touch available!!!";
    return;
  }
  touch_->createJoysticks();
  createGestureDetectors();
}

bool GameInput::touchPresent() const { return touch_ && touch_->present; }

// An attached joystick takes precedence: the touch sticks are read only while none is present.
bool GameInput::touchPlay() const { return touchPresent() && !(joystick_ && joystick_->present); }

void GameInput::createGestureDetectors() {
  pinch_.reset();
  swipe_.reset();
  swipe_ = std::make_unique<SwipeDetector>(touch_);
  pinch_ = std::make_unique<ZoomPitchDetector>(touch_);
  const auto acceptAll = [](const TouchEvent &) { return true; };
  swipe_->setTouchFilter(acceptAll);
  pinch_->setTouchFilter(acceptAll);
  // The handlers capture this without owning it. That holds because the detectors are members and
  // are reset in the destructor.
  swipe_->setHandler([this](const guestures::Swipe &swipe) { onSwipe(swipe); });
  pinch_->setHandler([this](const guestures::ZoomPinch &zoom) { onZoom(zoom); });
  detectorsPending_ = false;
}

// The script event is not run here but posted as a task to the game world. Without a world the
// gesture is dropped.
void GameInput::onSwipe(const guestures::Swipe &swipe) {
  if (game_)
    game_->postTask(std::make_shared<script::GueastureEventRunner<guestures::Swipe>>("on_swipe_event", swipe));
}

void GameInput::onZoom(const guestures::ZoomPinch &zoom) {
  if (game_)
    game_->postTask(std::make_shared<script::GueastureEventRunner<guestures::ZoomPinch>>("on_zoom_event", zoom));
}

// With a game world, active gameplay is not enough: a local hero must exist as well. world_ is
// asked only while game_ is null.
bool GameInput::isInGameplay() const {
  if (game_) {
    GameWorld::Hero hero;
    return game_->isGameplayActive() && game_->localHero(hero);
  }
  return world_ && world_->isGameplayActive();
}

bool GameInput::isPointerEnabled() const {
  if (game_)
    return game_->isPointerEnabled();
  return world_ && world_->isPointerEnabled();
}

bool GameInput::isForcedMoveLikeInGame() const { return core::settingInt("temp.force.move.like.in.game", 0) == 1; }

bool GameInput::isAimEnabled() { return core::settingInt("aim.enabled", 0) == 1; }

// One tact of input. The key binder fills the action states first, then pointer, joystick and
// touch add to them, and the summary states come last because they depend on everything before.
// While input is disabled, movement, aim and pointer keep their last values.
void GameInput::update() {
  if (!enabled_) {
    keyBinder_.skipFrame();
    return;
  }
  keyBinder_.update(actionStates_);
  if (detectorsPending_ && touchPresent())
    createGestureDetectors();
  // Gestures recognised since the last tact become events of the next one.
  if (swipe_)
    swipe_->dispatch();
  if (pinch_)
    pinch_->dispatch();

  // Movement and aim start from zero each tact, so a stick that is no longer read leaves no old
  // deflection behind.
  move_ = {};
  moving_ = false;
  aim_ = {};
  aiming_ = false;
  const ActionStates &s = actionStates_;
  bool left = s.isActive(ActionStates::MoveLeft) || s.isActive(ActionStates::NavigateLeft);
  bool right = s.isActive(ActionStates::MoveRight) || s.isActive(ActionStates::NavigateRight);
  bool up = s.isActive(ActionStates::MoveUp) || s.isActive(ActionStates::NavigateUp);
  bool down = s.isActive(ActionStates::MoveDown) || s.isActive(ActionStates::NavigateDown);
  bool select = s.isActive(ActionStates::Select);

  bool deviceActive = false;
  // updatePointer overwrites deviceActive, so it has to run before the joystick part, which sets
  // it to true.
  if (mouse_ || touch_)
    updatePointer(deviceActive);
  const bool joystickUsed = joystick_ && joystick_->present;
  if (joystickUsed) {
    deviceActive = true;
    updateJoystick(left, right, up, down, select);
  }
  if (touchPlay())
    updateTouch();

  // Writes the merged directions back in menus, false ones included. These five types are tracked,
  // so a stick held left gives one NavigateLeft and has to return to the centre before the next.
  if (keyboardNavigation_ && game_ && core::settingInt("temp.keyboad.navigation.in.menu", 1) == 1 && !isInGameplay()) {
    actionStates_.setState(ActionStates::Select, select);
    actionStates_.setState(ActionStates::NavigateUp, up);
    actionStates_.setState(ActionStates::NavigateDown, down);
    actionStates_.setState(ActionStates::NavigateLeft, left);
    actionStates_.setState(ActionStates::NavigateRight, right);
  }
  deviceInputActive_ = deviceActive;
  // Held types do not count: Shift alone leaves AnyAction off, while Pause raises it. AnyAction is
  // itself not held and so lasts until clearTriggered.
  if (actionStates_.hasActiveNotHeld())
    actionStates_.setState(ActionStates::AnyAction, true);
  // Counts the tracked presses made since the last reset, those of the joystick in this tact
  // included. The reset on the next line must follow this test, or the count would be lost.
  actionStates_.setState(ActionStates::AnyNewPress, actionStates_.newPresses() != 0);
  actionStates_.setNewPresses(0);
}

void GameInput::updatePointer(bool &deviceActive) {
  // The position comes first, because both the wheel zoom and the menu test below use
  // pointerWorld_.
  if (mouse_)
    setPointerPosition(mouse_->x, mouse_->y);
  // A wheel notch zooms like a pinch, at the pointer.
  if (mouse_ && mouse_->wheel != 0)
    onZoom({pointerWorld_.x, pointerWorld_.y, mouse_->wheel > 0 ? 1.1f : 0.90909094f});
  // PointerDown stays active as long as the button is down, so this fires on each tact and not
  // just on the press.
  if (actionStates_.isActive(ActionStates::PointerDown)) {
    const bool gameplay = isInGameplay();
    if (gameplay || isForcedMoveLikeInGame()) {
      // Outside gameplay only types 0 and 4 fire. In gameplay types 1, 2, 3 and 5 depend on the
      // setting and the others fire regardless. With the setting off, type 2 turns the press into
      // AltFire and type 1 ignores it.
      bool fire = inputType_ == 0 || inputType_ == 4;
      if (gameplay) {
        const bool stickTypes = inputType_ == 1 || inputType_ == 2 || inputType_ == 3 || inputType_ == 5;
        fire = stickTypes ? core::settingInt("temp.shoot.joystic.enabled", 1) == 1 : true;
      }
      if ((fire || inputType_ == 2) && !(game_ && game_->isPointOverMenu(pointerWorld_.x, pointerWorld_.y)))
        actionStates_.setState(fire ? ActionStates::Fire : ActionStates::AltFire, true);
    }
  }
  if (actionStates_.isActive(ActionStates::PointerAltDown))
    actionStates_.setState(ActionStates::AltFire, true);
  // The pointer alone counts as device input only when no touch control is bound.
  deviceActive = touch_ == nullptr;
}

// Needs a non-null joystick_, which holds because updateJoystick is the only caller and update
// tests it first.
void GameInput::updateVirtualMouse() {
  if (!(emulateMouseInMenu || emulateMouse_) || !isPointerEnabled())
    return;
  const float ax = joystick_->getAxis(Axis::AimX);
  const float ay = joystick_->getAxis(Axis::AimY);
  if ((ax == 0.0f && ay == 0.0f) || !mouse_)
    return;
  // Speed is in pixels per millisecond at full deflection. At a speed of 0.5 and a tact of 20 ms
  // the step is 10, so half deflection moves the pointer by 5.
  const float step = float(game_ ? game_->tactMilliseconds() : 0) * virtualMouseSpeed_;
  float x = mouse_->x + step * ax;
  float y = mouse_->y + step * ay;
  KLOG_DEBUG << "VirtualMouse: " << x << ", " << y;
  const VECTOR2 window = game_ ? game_->windowSize() : VECTOR2{};
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires ordered
  // bounds.
  x = std::clamp(x, 0.0f, std::max(window.x, 0.0f));
  y = std::clamp(y, 0.0f, std::max(window.y, 0.0f));
  // The position is kept here, not warped: the warp would only come back with the next message.
  mouse_->x = x;
  mouse_->y = y;
  setPointerPosition(x, y);
}

// The five flags arrive holding the key states and are only ever switched on here, so keys and
// stick work side by side. In gameplay they are left untouched.
void GameInput::updateJoystick(bool &left, bool &right, bool &up, bool &down, bool &select) {
  updateVirtualMouse();
  const KeyBinder &binder = keyBinder_;
  if (isInGameplay()) {
    move_ = {joystick_->getAxis(Axis::MoveX), joystick_->getAxis(Axis::MoveY)};
    // The length of the whole vector is tested, not each axis: (0.08, 0.08) is about 0.113 long
    // and counts as moving.
    moving_ = length(move_) > 0.1f;
    // With mouse emulation the aiming stick already moves the pointer, so aim_ stays zero and
    // firing is left to the buttons.
    if (emulateMouse_) {
      if (binder.isPressed(keys::GAMEPAD_X.code()) || binder.isPressed(keys::RIGHT_TRIGGER.code()))
        actionStates_.setState(ActionStates::Fire, true);
      if (binder.isPressed(keys::LEFT_TRIGGER.code()))
        actionStates_.setState(ActionStates::AltFire, true);
    } else {
      aim_ = {joystick_->getAxis(Axis::AimX), joystick_->getAxis(Axis::AimY)};
      aiming_ = length(aim_) > 0.1f;
      if (aiming_ && !actionStates_.isActive(ActionStates::Fire))
        actionStates_.setState(ActionStates::Fire, true);
    }
    return;
  }
  const float mx = joystick_->getAxis(Axis::MoveX);
  const float my = joystick_->getAxis(Axis::MoveY);
  if (isForcedMoveLikeInGame()) {
    move_ = {mx, my};
    moving_ = length(move_) > 0.1f;
  }
  // In this mode the A button acts as the pointer button through KeyboardControl::onKey, so it
  // must not also select a menu entry.
  if (emulateMouseInMenu)
    return;
  left |= binder.isPressed(keys::DPAD_LEFT.code()) || mx < -0.4f;
  right |= binder.isPressed(keys::DPAD_RIGHT.code()) || mx > 0.4f;
  up |= binder.isPressed(keys::DPAD_UP.code()) || my < -0.4f;
  down |= binder.isPressed(keys::DPAD_DOWN.code()) || my > 0.4f;
  select |= binder.isPressed(keys::GAMEPAD_A.code());
}

void GameInput::updateTouch() {
  // Deflection as a fraction of the radius: a stick 25 to the right of its base with radius 50
  // gives (0.5, 0). A radius of 0 yields no deflection instead of a division by zero.
  const auto offset = [](const TouchJoystick &j) {
    return j.radius > 0.0f ? VECTOR2{(j.stick.x - j.base.x) / j.radius, (j.stick.y - j.base.y) / j.radius} : VECTOR2{};
  };
  const int t = inputType_;
  if (TouchJoystick *stick = touch_->moveJoystick(); stick && !moving_) {
    // Movement by touch stick applies to types 0, 1 and 5. moving_ means here that the stick is in
    // use, even if it rests at its centre.
    moving_ = core::settingInt("temp.move.joystic.enabled", 1) == 1 && (t == 0 || t == 1 || t == 5);
    stick->active = moving_;
    if (moving_ && (isInGameplay() || isForcedMoveLikeInGame()))
      move_ = offset(*stick);
  }
  TouchJoystick *stick = touch_->shootJoystick();
  if (!stick || aiming_)
    return;
  aiming_ = core::settingInt("temp.shoot.joystic.enabled", 1) == 1 && (t == 1 || t == 2 || t == 5);
  stick->active = aiming_;
  if (!aiming_ || !isInGameplay())
    return;
  // In button mode aim_ stays zero, so the stick fires without giving a direction.
  if (!stick->buttonMode)
    aim_ = offset(*stick);
  const bool buttonFire = isAimEnabled() && keyBinder_.isPressed(keys::RIGHT_STICK_BUTTON.code());
  const bool touchedButton = stick->buttonMode && stick->holdsPointer();
  const bool deflected = !stick->buttonMode && length(aim_) > 0.1f;
  // In type 5 a finger resting near the centre fires as well. In the other cases the state is
  // written even when false, which takes back a Fire set earlier in this tact by a key or the
  // pointer.
  if (t == 5 && !deflected && stick->holdsPointer())
    actionStates_.setState(ActionStates::Fire, true);
  else
    actionStates_.setState(ActionStates::Fire, touchedButton || deflected || buttonFire);
}

void GameInput::setPointerPosition(float x, float y) {
  const float scale = game_ ? game_->displayScale() : 1.0f;
  float sx = x * scale;
  float sy = y * scale;
  GameWorld::View view;
  const bool hasView = game_ && game_->view(view);
  if (hasView) {
    // The right and bottom edges are exclusive: with viewport[2] at 800 a pointer at 800 becomes
    // 799.
    if (sx < view.viewport[0])
      sx = view.viewport[0];
    else if (sx >= view.viewport[2])
      sx = view.viewport[2] - 1.0f;
    if (sy < view.viewport[1])
      sy = view.viewport[1];
    else if (sy >= view.viewport[3])
      sy = view.viewport[3] - 1.0f;
  }
  pointerScreen_ = {sx, sy};
  virtualMouse = pointerScreen_;
  // A zoom of 0 is treated as 1 to keep the division below valid.
  const float zoomX = view.zoom.x != 0.0f ? view.zoom.x : 1.0f;
  const float zoomY = view.zoom.y != 0.0f ? view.zoom.y : 1.0f;
  // From screen to world: at zoom 2, camera 1000 and offset 0, a screen x of 400 becomes 1200.
  pointerWorld_ = {sx / zoomX + view.camera.x + view.offset.x, sy / zoomY + view.camera.y + view.offset.y};
  if (game_)
    game_->movePointer(pointerWorld_.x, pointerWorld_.y);
  // Has to come last, since it may replace pointerScreen_ with the hero's position. virtualMouse
  // and pointerWorld_ keep the real pointer.
  updateAimOrigin();
}

void GameInput::updateAimOrigin() {
  if (aimModes_.enabled)
    pointerToHero();
}

void GameInput::updateArcadeAimOrigin() {
  if (aimModes_.enabled || aimModes_.whenManual)
    pointerToHero();
}

void GameInput::pointerToHero() {
  if (!game_ || !isInGameplay())
    return;
  GameWorld::Hero hero;
  GameWorld::View view;
  if (!game_->localHero(hero))
    return;
  game_->view(view);
  // Height lifts the hero on the screen: position (1000, 600, 20) with the camera at (800, 400)
  // gives (200, 180).
  pointerScreen_ = {hero.position.x - view.camera.x, hero.position.y - hero.position.z - view.camera.y};
}

// The setting is scaled with the display, so -96 becomes -192 at a scale of 2. Without a view the
// plain -96 is returned.
float GameInput::getTouchAimYShift() const {
  GameWorld::View view;
  if (!game_ || !game_->view(view))
    return -96.0f;
  return float(core::settingInt("touch.aim.y.shift", -96)) * game_->displayScale();
}

VECTOR2 GameInput::aimPointAtPointer() const {
  GameWorld::View view;
  if (game_)
    game_->view(view);
  const float zoomX = view.zoom.x != 0.0f ? view.zoom.x : 1.0f;
  // The shift is in screen pixels and is divided by the zoom to fit world coordinates: -96 at zoom
  // 2 moves the point by -48.
  return {pointerWorld_.x, pointerWorld_.y + getTouchAimYShift() / zoomX};
}

bool GameInput::getAimTarget(const VECTOR &hero, VECTOR2 *point, bool *pointerAim) const {
  if (!point || !pointerAim)
    return false;
  *pointerAim = false;
  const bool touchType = inputType_ == 0 || inputType_ == 4;
  // A joystick control exists on every desktop; only an attached device aims with its stick.
  const bool stickDevice = touchPresent() || (joystick_ && joystick_->present);
  // The stick decides when a stick device is there and the mouse is not emulated; otherwise the
  // pointer does. On false, point is left as it was.
  if (!emulateMouse_ && stickDevice) {
    if (length(aim_) > 0.1f) {
      // The two sign changes cancel out, so the point lies 200 units from the hero in the stick's
      // direction, however far it is pushed. An aim of (1, 0) gives an angle of pi, a cosine of -1
      // and thus hero.x + 200.
      const float a = std::atan2(aim_.y, -aim_.x);
      *point = {hero.x - std::cos(a) * 200.0f, hero.y - hero.z + std::sin(a) * 200.0f};
      return true;
    }
    if (touchType && actionStates_.isActive(ActionStates::Fire)) {
      *point = aimPointAtPointer();
      *pointerAim = true;
      return true;
    }
    return false;
  }
  *point = touchType ? aimPointAtPointer() : pointerWorld_;
  *pointerAim = true;
  return true;
}

bool GameInput::getMoveDirection(std::uint8_t *direction) const {
  if (!direction || !(isInGameplay() || isForcedMoveLikeInGame()))
    return false;
  if (length(move_) > 0.1f) {
    // Directions run clockwise from up with 256 steps a turn, hence the factor 256 / 360. Stick
    // right gives about 89.9 degrees and 63 after truncation; stick up gives just over 360
    // degrees, so 256, which wraps to 0.
    const float degrees = 270.0f - std::atan2(move_.y, -move_.x) * 57.32484f;
    *direction = std::uint8_t(int(degrees * 0.7111111f));
    return true;
  }
  // Type 2 reports the hero's own direction, and counts it as movement only while the five flag
  // bits from bit 16 up equal 1.
  if (inputType_ == 2) {
    GameWorld::Hero hero;
    if (!game_ || !game_->localHero(hero))
      return false;
    *direction = hero.direction;
    return ((hero.flags >> 16) & 31u) == 1;
  }
  const bool up = actionStates_.isActive(ActionStates::MoveUp);
  const bool down = actionStates_.isActive(ActionStates::MoveDown);
  const bool left = actionStates_.isActive(ActionStates::MoveLeft);
  const bool right = actionStates_.isActive(ActionStates::MoveRight);
  // Keys turn relative to the direction passed in, so the caller must set it beforehand. From 200,
  // left adds 192 and 392 wraps to 136. Up alone, or left with right, leaves the direction as it
  // was and still returns true.
  int d = *direction;
  if (up && right)
    d += 40;
  else if (up && left)
    d += 216;
  else if (down) {
    if (right)
      d += 88;
    else if (left)
      d -= 88;
    else
      d -= 128;
  } else {
    if (left)
      d += 192;
    if (right)
      d += 64;
  }
  *direction = std::uint8_t(d);
  return up || down || left || right;
}

bool GameInput::isHybridAimTriggerPulled() const {
  const float sensitivity = float(core::settingInt("temp.hybrid.aim.arc.trigger.sensitivity", 70)) / 100.0f;
  // The cap keeps a setting above 100 from demanding more than full deflection; 70 asks for a
  // length above 0.7.
  return length(aim_) > std::min(1.0f, sensitivity);
}

// Without a settings store the current values stay. The input type is loaded first because the
// hybrid mode and the joystick layout follow from it.
void GameInput::reloadSettings() {
  if (!core::settingsStore())
    return;
  loadTypeSettings();
  aimModes_.enabled = isAimEnabled();
  aimModes_.whenManual = core::settingInt("scrambled.aim.when_manual", 1) == 1;
  aimModes_.smart = core::settingInt("aim.smart.mode", 0) == 1;
  aimModes_.hybrid = inputType_ == 5;
  if (game_)
    game_->setAimModes(aimModes_);
  if (!touchPresent())
    return;
  if (core::settingInt("touch.control.clear.enabled", 1) == 1)
    touch_->clear();
  if (swipe_)
    swipe_->reset();
  if (pinch_)
    pinch_->reset();
  touch_->configureJoysticks();
}

// shown affects the touch sticks only, and is ignored when touch is not present.
void GameInput::setEnabled(bool enabled, bool shown) {
  enabled_ = enabled;
  if (!touchPresent())
    return;
  for (TouchJoystick *stick : {touch_->moveJoystick(), touch_->shootJoystick()})
    if (stick)
      stick->active = shown;
}

void GameInput::resetActions() {
  actionStates_.clearTriggered();
  clickPending = false;
}

void GameInput::resetTouchJoysticks() {
  if (!lockVpad_ || !touchPresent())
    return;
  for (TouchJoystick *stick : {touch_->moveJoystick(), touch_->shootJoystick()}) {
    if (!stick)
      continue;
    // Puts the stick back on its base, so its offset reads as zero.
    stick->stick = stick->base;
    stick->setHideWhenUnused(true);
  }
}

void GameInput::releaseTouchJoysticks() {
  if (touchPresent())
    touch_->releaseJoysticks();
}

void GameInput::handleScriptCommand(SCRIPT &script) {
  // Arguments come off the stack in reverse order. All four values are popped whatever the command
  // uses, so a script has to push command, a, b and c each time.
  script::StackObject c = *script.popValue();
  script::StackObject b = *script.popValue();
  script::StackObject a = *script.popValue();
  const script::StackObject command = *script.popValue();
  const int value = command.toInt();
  // Only the low byte selects the command: 258 acts as 2.
  switch (value & 0xFF) {
  case 0: {
    const std::uint32_t mask = std::uint32_t(a.toInt());
    const std::uint32_t flags = handler_ ? handler_->flags() : 0;
    // Every bit of the mask must be set. A mask of 0 is true even without a handler.
    script.pushBool((flags & mask) == mask);
    break;
  }
  // The cast is signed, so character code 200 arrives in the script as -56.
  case 1: script.pushInt(std::int8_t(keyBinder_.lastCharacter())); break;
  case 2: {
    const int index = c.toInt();
    // A negative index becomes 255, the value the default bindings pass too.
    script.pushBool(keyBinder_.bindKeys(a.toInt(), b.toString(), index >= 0 ? std::uint8_t(index) : 255));
    break;
  }
  case 3: script.pushBool(keyBinder_.unbindKeys(a.toInt(), b.toString())); break;
  case 4: script.pushInt(int(pointerWorld_.x)); break;
  case 5: script.pushInt(int(pointerWorld_.y)); break;
  case 6: script.pushBool(actionStates_.isActive(a.toInt())); break;
  case 7: keyBinder_.startCapture(std::uint8_t(a.toInt()), actionStates_); break;
  case 8: script.pushString(keyBinder_.capturedText()); break;
  case 9: keyBinder_.finishCapture(a.isTrue() ? 1 : 0, actionStates_); break;
  case 10: script.pushString(keyBinder_.combinationTextAt(a.toInt(), b.toInt())); break;
  case 11: script.pushInt(keyBinder_.actionForCombination(a.toString())); break;
  case 12: script.pushInt(keyBinder_.combinationCount(a.toInt())); break;
  case 13: script.pushInt(keyBinder_.indexForCombination(a.toString())); break;
  // Scripts give the speed in hundredths: 50 sets 0.5.
  case 14: virtualMouseSpeed_ = float(a.toInt()) / 100.0f; break;
  case 15:
    if (joystick_)
      joystick_->startThread();
    break;
  case 16: script.pushInt(keyBinder_.isPressed(std::uint32_t(a.toInt())) ? 1 : 0); break;
  case 17: script.pushInt(keyBinder_.isPressed(std::uint32_t(a.toInt())) ? 0 : 1); break;
  default: KLOG_WARNING << "Unknown input command " << value; break;
  }
}

} // namespace input
