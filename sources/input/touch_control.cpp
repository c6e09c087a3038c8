// input::TouchControl: touch dispatch, joystick creation, layout and configuration, the mouse bridge.
#include "input/touch_control.h"

#include <algorithm>

#include "core/kv_store.h"
#include "core/log.h"
#include "core/method/method2.h"
#include "settings/registry.h"
#include "input/controls.h"
#include "input/game_input.h"
#include "input/game_world.h"
#include "input/gesture.h"
#include "script/script.h"

namespace input {

namespace {

// The same two strings serve as trigger names in watchSettings, so both must stay identical to the
// keys the settings are stored under.
const char *const scalePercentsKey = "joystic.scale.percents";
const char *const bannerHeightKey = "temp.banner.height";

// The keys built here must match the ones regionKey uses in touch_joystick.cpp, since getMinX and
// its siblings read the region back from them. Fractions are cut toward zero, so 500.625 is stored
// as 500.
void writeRegion(const char *prefix, float minX, float minY, float maxX, float maxY) {
  const STRING p(prefix);
  core::setSettingInt(p + "min.x", int(minX));
  core::setSettingInt(p + "min.y", int(minY));
  core::setSettingInt(p + "max.x", int(maxX));
  core::setSettingInt(p + "max.y", int(maxY));
}

} // namespace

// Passing null detaches the port. Because post holds the same mutex across its call into the
// world, no post is still using the old world once this returns.
void GameLoopPort::setWorld(GameWorld *world) {
  std::lock_guard guard(mutex_);
  world_ = world;
}

// The world is checked and used under one lock, so callers on other threads need no check of their
// own. An earlier hasWorld answer may be out of date by now, which is why the result has to come
// from here.
bool GameLoopPort::post(std::shared_ptr<script::ScriptRunner> task) {
  std::lock_guard guard(mutex_);
  return world_ && world_->postTask(std::move(task));
}

bool GameLoopPort::hasWorld() {
  std::lock_guard guard(mutex_);
  return world_ != nullptr;
}

TouchControl::TouchControl() : port_(std::make_shared<GameLoopPort>()) {}

// The triggers go first, so a settings change can't reach the joysticks while they are being torn
// down. The joysticks are then reset by hand while the handler lists still exist, because their
// destructors call removeHandlers.
TouchControl::~TouchControl() {
  watchSettings(false);
  // The joysticks take their handlers out of the lists on their way.
  move_.reset();
  shoot_.reset();
  for (auto &entry : listeners_)
    entry.second->detachFromControl();
  listeners_.clear();
}

// Once the bridge's pointer is none, later moves and the end of that touch no longer match it and
// are left unhandled.
void TouchControl::clear() {
  releaseJoysticks();
  if (bridge_)
    bridge_->pointer = PointerId::none();
}

// Registration order is priority: handleTouch offers a touch from the front of the list and stops
// at the first handler that returns true. The object is only an identity for removeHandlers and is
// never dereferenced here.
void TouchControl::addHandler(Phase phase, const void *object, Handler handler) {
  handlers_[phase].push_back({object, std::move(handler)});
}

void TouchControl::removeHandlers(const void *object) {
  for (auto &list : handlers_)
    list.erase(std::remove_if(list.begin(), list.end(), [object](const Entry &e) { return e.object == object; }),
               list.end());
}

void TouchControl::addTouchListener(BaseGuestureDetector *listener) {
  // Equal keys keep their insertion order: a new listener comes after the ones already there.
  listeners_.emplace(std::uint8_t(0), listener);
}

void TouchControl::removeTouchListener(BaseGuestureDetector *listener) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
    if (it->second == listener) {
      // Erasing invalidates the iterator, so the walk has to stop here.
      listeners_.erase(it);
      return;
    }
}

void TouchControl::listenersSee(Phase phase, const TouchEvent &event) {
  // A detector may unregister itself while it handles the event: walk a copy.
  std::vector<BaseGuestureDetector *> listeners;
  for (const auto &entry : listeners_)
    listeners.push_back(entry.second);
  for (BaseGuestureDetector *listener : listeners) {
    switch (phase) {
    case Begin: listener->onTouchBegin(event); break;
    case Move: listener->onTouchMove(event); break;
    case End: listener->onTouchEnd(event); break;
    case Cancel: listener->onTouchCancel(event); break;
    case PhaseCount: break;
    }
  }
}

bool TouchControl::handleTouch(Phase phase, const TouchEvent &event) {
  // The phase indexes handlers_, and PhaseCount is itself a value of the enum, so it is turned
  // away along with anything outside the range.
  if (phase < Begin || phase >= PhaseCount)
    return false;
  listenersSee(phase, event);
  // A handler may recreate the joysticks (and so the lists) while it runs: walk a copy.
  const std::vector<Entry> handlers = handlers_[phase];
  for (const Entry &entry : handlers)
    if (entry.call(event))
      return true;
  return false;
}

bool TouchControl::isGameplayWithHero() const { return gameInput && gameInput->isInGameplay(); }

// Without a game input the stored setting decides, and type 5 is assumed when nothing is stored.
int TouchControl::inputType() const { return gameInput ? gameInput->inputType() : core::settingInt("TypeInput", 5); }

// Maps the touch to the map point under it: scale to pixels, clamp into the viewport, divide by
// the zoom, then add the camera and offset. With scale 1, zoom 2, camera x 100 and no offset, a
// touch at x 400 tests the point 300.
bool TouchControl::isTouchOverMenu(const TouchEvent &event) const {
  GameWorld *world = gameInput ? gameInput->gameWorld() : nullptr;
  if (!world)
    return false;
  const float factor = screen.scaleFactor > 0.0f ? screen.scaleFactor : 1.0f;
  float x = event.x * factor;
  float y = event.y * factor;
  GameWorld::View view;
  if (world->view(view)) {
    // The upper bound is one less than the far edge, so x 960 in a viewport from 0 to 960 becomes
    // 959. The inner max keeps it from falling below the lower bound, which std::clamp requires.
    x = std::clamp(x, view.viewport[0], std::max(view.viewport[0], view.viewport[2] - 1.0f));
    y = std::clamp(y, view.viewport[1], std::max(view.viewport[1], view.viewport[3] - 1.0f));
  }
  const float zoomX = view.zoom.x != 0.0f ? view.zoom.x : 1.0f;
  const float zoomY = view.zoom.y != 0.0f ? view.zoom.y : 1.0f;
  return world->isPointOverMenu(x / zoomX + view.camera.x + view.offset.x, y / zoomY + view.camera.y + view.offset.y);
}

MouseControl *TouchControl::mouseControl() const {
  InputHandler *handler = gameInput ? gameInput->handler() : nullptr;
  return handler ? handler->getControl<MouseControl>() : nullptr;
}

// Registration order decides who gets a touch: shoot, then move, then the bridge. Layout comes
// before configuration, because configuring may swap the homes that layout has just set and then
// saves the resulting positions.
void TouchControl::createJoysticks() {
  if (!present)
    return;
  // The old joysticks are destroyed before new ones are made, which takes their handlers out of
  // the lists. The zero centre and radius given below last only until layoutJoysticks runs.
  shoot_.reset();
  move_.reset();
  shoot_ = std::make_unique<TouchJoystick>(this, VECTOR2{}, 0.0f);
  shoot_->side = 1;
  move_ = std::make_unique<TouchJoystick>(this, VECTOR2{}, 0.0f);
  move_->side = 0;

  // The entries are keyed by the bridge's address, so they must go while that address is still
  // known.
  if (bridge_)
    removeHandlers(bridge_.get());
  bridge_ = std::make_unique<MouseBridge>();
  if (mouseControl()) {
    // After the joysticks: the bridge gets only the touches no joystick took.
    addHandler(Begin, bridge_.get(), [this](const TouchEvent &e) { return bridgeBegin(e); });
    addHandler(Move, bridge_.get(), [this](const TouchEvent &e) { return bridgeMove(e); });
    addHandler(End, bridge_.get(), [this](const TouchEvent &e) { return bridgeEnd(e); });
    // A cancelled touch must let the button go as well, or the bridge would hold it for good.
    addHandler(Cancel, bridge_.get(), [this](const TouchEvent &e) { return bridgeEnd(e); });
  }
  layoutJoysticks();
  watchSettings(true);
  configureJoysticks();
  laidOut_ = true;
}

// Safe to repeat: nothing happens when the state is already the wanted one, so recreating the
// joysticks doesn't add the triggers twice. Without a registry watching_ stays as it was, and a
// later call can try again.
void TouchControl::watchSettings(bool on) {
  core::Registry *registry = core::Registry::instancePtr();
  if (on == watching_ || !registry)
    return;
  const core::method2<int, int> scale(this, &TouchControl::onScalePercentsChanged);
  const core::method2<int, int> banner(this, &TouchControl::onBannerHeightChanged);
  if (on) {
    registry->addTrigger(scalePercentsKey, scale);
    registry->addTrigger(bannerHeightKey, banner);
  } else {
    registry->removeTrigger(scalePercentsKey, scale);
    registry->removeTrigger(bannerHeightKey, banner);
  }
  watching_ = on;
}

void TouchControl::onScalePercentsChanged(const int &, const int &) { layoutJoysticks(); }

void TouchControl::onBannerHeightChanged(const int &, const int &newValue) {
  // Zero or a negative height means there is nothing to make room for, so the joysticks stay where
  // they are.
  if (newValue <= 0)
    return;
  if (move_) {
    move_->shiftForBanner(newValue);
    move_->saveLayout("temp.moveJoystick.");
  }
  if (shoot_) {
    shoot_->shiftForBanner(newValue);
    shoot_->saveLayout("temp.shootJoystick.");
  }
}

// Works in screen units, that is pixels divided by the scale factor. On a 960 by 540 screen with
// density 320, diagonal 5, scale 50 percent, factor 1 and no insets, r is 55 and m 13.75. The
// homes are then at x 891.25 and 68.75, both at y 471.25.
void TouchControl::layoutJoysticks() {
  const int type = inputType();
  const float factor = screen.scaleFactor > 0.0f ? screen.scaleFactor : 1.0f;
  const float w = screen.width / factor;
  const float h = screen.height / factor;
  const ScreenInfo &display = screen.display;
  KLOG_DEBUG << "Screen density == " << int(display.density);
  // The radius is 55 at density 160 and grows in proportion, so density 320 gives 110. Larger
  // diagonals then enlarge it by 15 or 25 percent.
  float big = float(display.density & 0xFFFFu) / 160.0f * 55.0f;
  if (display.diagonal >= 7.0f)
    big *= 1.25f;
  else if (display.diagonal >= 5.5f)
    big *= 1.15f;
  const float r = float(core::settingInt(scalePercentsKey, 100)) / 100.0f * big;
  KLOG_DEBUG << "Set joystick radius: " << r << ", size in inches == " << display.diagonal;
  const float m = r * 0.25f;
  // Both sides use the larger inset, which keeps the two homes symmetrical whichever edge has the
  // cutout.
  const float sideInset = std::max(screen.insetLeft, screen.insetRight);
  const float centreY = h - r - m - screen.insetBottom;
  // For type 5 the regions reach one radius past the screen's outer and bottom edges. Otherwise
  // they stop a margin short of them.
  const bool wide = type == 5;

  for (TouchJoystick *j : {shoot_.get(), move_.get()}) {
    if (!j)
      continue;
    j->radius = r;
    // A zero id makes a return task that is already queued do nothing when it runs.
    j->returnTimerId = 0;
    if (j->side == 1) {
      j->home = j->base = j->stick = {w - r - m - sideInset, centreY};
      writeRegion("temp.r.joystic.", w * 0.5f + m * 1.5f, r * 1.1f + m, wide ? w + r : w - m, wide ? h + r : h - m);
    } else {
      j->home = j->base = j->stick = {m + r + sideInset, centreY};
      writeRegion("temp.l.joystic.", wide ? -r : m, r * 1.1f + m, w * 0.5f - m * 1.5f, wide ? h + r : h - m);
    }
  }
}

// Only side and home change hands. The allowed region follows by itself, because its keys are
// chosen by side.
void TouchControl::swapJoysticks(TouchJoystick &a, TouchJoystick &b) {
  std::swap(a.side, b.side);
  std::swap(a.home, b.home);
  for (TouchJoystick *j : {&a, &b}) {
    j->base = j->stick = j->home;
    j->returnTimerId = 0;
  }
}

// Can be called again at any time: the sides are swapped only when they differ from what the type
// wants. Type 2 puts the move joystick on side 1 and leaves only shoot active, type 0 leaves only
// move active, and types 1 and 5 use both.
void TouchControl::configureJoysticks() {
  if (!gameInput || !gameInput->gameWorld() || !move_ || !shoot_)
    return;
  const int t = inputType();
  if (t == 2) {
    if (move_->side != 1)
      swapJoysticks(*move_, *shoot_);
  } else if (shoot_->side != 1) {
    swapJoysticks(*move_, *shoot_);
  }
  const bool autoAim = GameInput::isAimEnabled() && core::settingInt("scrambled.aim.when_manual", 1) != 1;
  const bool floating = !gameInput->lockVpad();
  // Hybrid needs a locked pad, so floating and hybridReturn are never both set here.
  const bool hybrid = !floating && t == 5;

  shoot_->buttonMode = autoAim && t != 5;
  shoot_->active = t == 1 || t == 2 || t == 5;
  shoot_->setHideWhenUnused(gameInput->hideUnusedJoysticks());
  shoot_->floating = floating;
  shoot_->hybridReturn = hybrid;
  // Saved after active is set, because saveLayout removes the keys of an inactive joystick instead
  // of writing them.
  shoot_->saveLayout("temp.shootJoystick.");

  move_->active = t == 0 || t == 1 || t == 5;
  move_->setHideWhenUnused(gameInput->hideUnusedJoysticks());
  move_->floating = floating;
  move_->hybridReturn = hybrid;
  move_->saveLayout("temp.moveJoystick.");
}

void TouchControl::releaseJoysticks() {
  if (shoot_)
    shoot_->release();
  if (move_)
    move_->release();
}

// One touch at a time drives the mouse. While a pointer is held, another finger's touch is
// refused. The position is set before the button event is pushed, so the press belongs to the new
// point.
bool TouchControl::bridgeBegin(const TouchEvent &event) {
  MouseControl *mouse = mouseControl();
  if (!mouse || !bridge_ || bridge_->pointer.isNone() == false)
    return false;
  mouse->x = event.x;
  mouse->y = event.y;
  mouse->pushButtonEvent(1, 0);
  bridge_->pointer = event.pointer;
  return true;
}

bool TouchControl::bridgeMove(const TouchEvent &event) {
  MouseControl *mouse = mouseControl();
  if (!mouse || !bridge_ || bridge_->pointer.isNone() || event.pointer != bridge_->pointer)
    return false;
  mouse->x = event.x;
  mouse->y = event.y;
  mouse->pushButtonEvent(1, 0);
  return true;
}

// Only the finger that began the press can end it. Clearing the pointer lets the next touch start
// a new one.
bool TouchControl::bridgeEnd(const TouchEvent &event) {
  MouseControl *mouse = mouseControl();
  if (!mouse || !bridge_ || bridge_->pointer.isNone() || event.pointer != bridge_->pointer)
    return false;
  mouse->x = event.x;
  mouse->y = event.y;
  mouse->pushButtonEvent(1, 1);
  bridge_->pointer = PointerId::none();
  return true;
}

} // namespace input
