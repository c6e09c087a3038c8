// input::TouchJoystick: capture, stick and base movement, allowed regions, banner shift and the return home.
#include "input/touch_joystick.h"

#include <limits>

#include "core/kv_store.h"
#include "core/timer_service.h"
#include "input/touch_control.h"
#include "script/script.h"

namespace input {

namespace {

// Marks a return posted straight away because no timer service runs.
constexpr std::uint64_t postedWithoutTimer = std::numeric_limits<std::uint64_t>::max();

enum RegionBound { MinX, MinY, MaxX, MaxY };

// Any side other than 1 reads the left region. The strings must match those writeRegion builds in
// touch_control.cpp.
const char *regionKey(int side, RegionBound bound) {
  static const char *const keys[2][4] = {
      {"temp.l.joystic.min.x", "temp.l.joystic.min.y", "temp.l.joystic.max.x", "temp.l.joystic.max.y"},
      {"temp.r.joystic.min.x", "temp.r.joystic.min.y", "temp.r.joystic.max.x", "temp.r.joystic.max.y"}};
  return keys[side == 1 ? 1 : 0][bound];
}

} // namespace

// Runs on the game-loop thread at the start of a tact; does nothing once superseded or cancelled.
class TouchJoystick::ReturnHomeTask : public script::ScriptRunner {
public:
  ReturnHomeTask(std::weak_ptr<TouchJoystick *> joystick, std::uint64_t ticket)
      : ScriptRunner(STRING()), joystick_(std::move(joystick)), ticket_(ticket) {}

  int run(SCRIPT &) override {
    // The lock fails once the joystick, which owns the anchor, is gone. It keeps only the stored
    // pointer alive and not the joystick, so joysticks have to be destroyed on the thread that
    // runs this task.
    const std::shared_ptr<TouchJoystick *> alive = joystick_.lock();
    if (!alive)
      return 0;
    TouchJoystick &j = **alive;
    // Both tests are needed. If return 4 is cancelled and return 5 scheduled, the id is non-zero
    // again when task 4 runs, and only the ticket tells it that it is stale.
    if (j.returnTimerId != 0 && j.returnTicket_ == ticket_)
      j.returnHome();
    return 0;
  }

private:
  std::weak_ptr<TouchJoystick *> joystick_;
  std::uint64_t ticket_;
};

// A cancelled touch goes through onTouchEnd like a lifted one, so the stick is let go either way.
// Without an owner no handlers are registered and takesPart stays false.
TouchJoystick::TouchJoystick(TouchControl *owner, VECTOR2 centre, float radius)
    : base(centre), home(centre), stick(centre), radius(radius), owner(owner),
      anchor_(std::make_shared<TouchJoystick *>(this)) {
  if (!owner)
    return;
  owner->addHandler(TouchControl::Begin, this, [this](const TouchEvent &e) { return onTouchBegin(e); });
  owner->addHandler(TouchControl::Move, this, [this](const TouchEvent &e) { return onTouchMove(e); });
  owner->addHandler(TouchControl::End, this, [this](const TouchEvent &e) { return onTouchEnd(e); });
  owner->addHandler(TouchControl::Cancel, this, [this](const TouchEvent &e) { return onTouchEnd(e); });
}

TouchJoystick::~TouchJoystick() {
  cancelReturn();
  if (owner)
    owner->removeHandlers(this);
}

bool TouchJoystick::takesPart() const { return active && owner && owner->isGameplayWithHero(); }

bool TouchJoystick::isVisible() const { return takesPart(); }

void TouchJoystick::dropPointer() {
  if (!holdsPointer())
    return;
  pointer = PointerId::none();
  if (hideWhenIdle)
    fadeStep = -5;
}

// Repeating the held id changes nothing, so a fade already under way isn't restarted.
void TouchJoystick::capture(PointerId id) {
  if (id == pointer)
    return;
  pointer = id;
  if (hideWhenIdle)
    fadeStep = id.isNone() ? -5 : 30;
}

// The stick snaps back to the base where it now stands, not to home. Going home is left to
// returnHome.
void TouchJoystick::release() {
  dropPointer();
  if (!buttonMode)
    stick = base;
}

// Keeps the whole touch circle inside the region. With a region from 500 to 946 and a touch radius
// of 55, a point at x 930 puts the base at 891.
void TouchJoystick::moveBaseTo(VECTOR2 point) {
  const float r = touchRadius();
  base = point;
  if (base.x < float(getMinX()) + r)
    base.x = float(getMinX()) + r;
  else if (base.x > float(getMaxX()) - r)
    base.x = float(getMaxX()) - r;
  if (base.y < float(getMinY()) + r)
    base.y = float(getMinY()) + r;
  else if (base.y > float(getMaxY()) - r)
    base.y = float(getMaxY()) - r;
}

// A touch inside the circle is always taken. One outside is taken only by a floating or hybrid
// joystick, when it is off the menu and inside the region. A pending return is cancelled first, so
// the base can't jump home under the finger.
bool TouchJoystick::onTouchBegin(const TouchEvent &event) {
  cancelReturn();
  if (!takesPart()) {
    dropPointer();
    return false;
  }
  // A second finger must not steal the stick from the first: it is left to the other handlers.
  if (holdsPointer() && event.pointer != pointer)
    return false;
  const VECTOR2 point{event.x, event.y};
  const float r = touchRadius();
  const float dx = point.x - base.x;
  const float dy = point.y - base.y;
  if (dx * dx + dy * dy <= r * r) {
    // A fixed button moves neither its base nor its stick; it only captures the pointer.
    if (!buttonMode && !hybridReturn) {
      stick = point;
    } else if (floating || hybridReturn) {
      moveBaseTo(point);
    }
    capture(event.pointer);
    return true;
  }
  if (!floating && !hybridReturn)
    return false;
  if (owner->isTouchOverMenu(event))
    return false;
  // The bounds themselves are excluded. Before any region is stored all four read as 0, so no
  // touch passes.
  if (!(float(getMinX()) < point.x && point.x < float(getMaxX()) && float(getMinY()) < point.y &&
        point.y < float(getMaxY())))
    return false;
  moveBaseTo(point);
  // The stick takes the raw point while the base may have been clamped, so a touch near the edge
  // starts out deflected: base 891 and point 930 give 39 to the right.
  stick = buttonMode ? base : point;
  capture(event.pointer);
  return true;
}

bool TouchJoystick::onTouchMove(const TouchEvent &event) {
  if (!holdsPointer() || event.pointer != pointer)
    return false;
  cancelReturn();
  // Gameplay may end while the finger is still down. The stick is then released and the move is
  // offered to the other handlers.
  if (!takesPart()) {
    release();
    return false;
  }
  if (!buttonMode)
    stick = {event.x, event.y};
  return true;
}

bool TouchJoystick::onTouchEnd(const TouchEvent &event) {
  if (!holdsPointer() || event.pointer != pointer)
    return false;
  // Only hybrid joysticks travel home after a touch; the others keep their base where the touch
  // left it.
  if (hybridReturn) {
    cancelReturn();
    scheduleReturn();
  }
  release();
  return true;
}

void TouchJoystick::cancelReturn() {
  if (returnTimerId == 0)
    return;
  // The marker value is not an id the timer service gave out, so it must not be passed to cancel.
  // Zeroing the id below is what stops a task that is already posted.
  if (returnTimerId != postedWithoutTimer)
    if (core::TimerService *timers = core::TimerService::instancePtr())
      timers->cancel(returnTimerId);
  returnTimerId = 0;
}

// Each request takes a new ticket, which makes every earlier task stale.
void TouchJoystick::scheduleReturn() {
  std::shared_ptr<GameLoopPort> port = owner ? owner->gameLoopPort() : nullptr;
  if (!port || !port->hasWorld()) {
    // Nothing would run a posted task: this is the game-loop thread already.
    returnHome();
    return;
  }
  auto task = std::make_shared<ReturnHomeTask>(anchor_, ++returnTicket_);
  core::TimerService *timers = core::TimerService::instancePtr();
  if (!timers) {
    // The id must be non-zero before the task is posted, because the task treats zero as
    // cancelled.
    returnTimerId = postedWithoutTimer;
    port->post(std::move(task));
    return;
  }
  // The timer thread only queues the task; base and stick change on the game-loop thread.
  returnTimerId = timers->schedule(0, [port, task] { port->post(task); });
}

void TouchJoystick::returnHome() {
  returnTimerId = 0;
  base = stick = home;
}

// Sets the opacity at once instead of fading. A held joystick stays fully visible even when hiding
// is turned on.
void TouchJoystick::setHideWhenUnused(bool hide) {
  if (hide == hideWhenIdle)
    return;
  hideWhenIdle = hide;
  alpha = hide && !holdsPointer() ? 0 : 255;
}

// The bounds are read from the settings on every call, so a swap of sides or a banner shift takes
// effect at the next touch.
int TouchJoystick::getMinX() const { return core::settingInt(regionKey(side, MinX), 0); }
int TouchJoystick::getMinY() const { return core::settingInt(regionKey(side, MinY), 0); }
int TouchJoystick::getMaxX() const { return core::settingInt(regionKey(side, MaxX), 0); }
int TouchJoystick::getMaxY() const { return core::settingInt(regionKey(side, MaxY), 0); }

void TouchJoystick::shiftForBanner(int height) {
  // A pending return must not pull the joystick back below the banner.
  returnTimerId = 0;
  base.x = stick.x = home.x;
  home.y -= float(height);
  base.y = stick.y = home.y;
  // Lowering the bottom bound by the same height keeps moveBaseTo from placing the base in the
  // strip just given up.
  core::setSettingInt(regionKey(side, MaxY), getMaxY() - height);
}

// Positions are stored in pixels, undoing the division in layoutJoysticks: with factor 2, a base x
// of 445.5 is saved as 891. An inactive joystick removes its keys, so no old position is left
// behind.
void TouchJoystick::saveLayout(const char *prefix) const {
  const STRING p(prefix);
  if (!active) {
    core::removeSetting(p + "center.x");
    core::removeSetting(p + "center.y");
    core::removeSetting(p + "r");
    return;
  }
  const float factor = owner ? owner->screen.scaleFactor : 1.0f;
  core::setSettingInt(p + "center.x", int(factor * base.x));
  core::setSettingInt(p + "center.y", int(factor * base.y));
  core::setSettingInt(p + "r", int(factor * radius));
}

} // namespace input
