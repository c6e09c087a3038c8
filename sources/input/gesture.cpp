// Gesture detectors: the swipe's direction and distance rules, the pinch's two touch slots.
#include "input/gesture.h"

#include <cmath>

#include "input/touch_control.h"

namespace input {

namespace {

// tan 20°: a swipe may stray this far sideways per unit along its way.
constexpr float sideSlope = 0.36397022f;

float distance(const TouchEvent &a, const TouchEvent &b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

BaseGuestureDetector::BaseGuestureDetector(TouchControl *control) : control_(control) {
  if (control_)
    control_->addTouchListener(this);
}

// If the control goes away first, detachFromControl has cleared control_ and the removal is
// skipped.
BaseGuestureDetector::~BaseGuestureDetector() {
  if (control_)
    control_->removeTouchListener(this);
}

// One finger at a time: touches that begin while one is tracked are ignored until that one ends or
// is cancelled. Without a filter acceptsTouch answers false, so nothing is tracked.
void SwipeDetector::onTouchBegin(const TouchEvent &touch) {
  if (!tracked_.empty() || !acceptsTouch(touch))
    return;
  tracked_.push_back(touch.pointer);
  startX_ = lastX_ = touch.x;
  startY_ = lastY_ = touch.y;
  startTime_ = lastTime_ = touch.time;
  // All four directions start open and moves only clear bits. A straight swipe toward larger x
  // loses bit 1 to its sign and bits 4 and 8 to the sideways rule, leaving 2.
  mask_ = 15;
  recognised_ = false;
}

void SwipeDetector::onTouchMove(const TouchEvent &touch) {
  if (!tracks(touch.pointer) || startTime_ < 0)
    return;
  const float dx = touch.x - lastX_;
  const float dy = touch.y - lastY_;
  if (dx > 0.0f)
    mask_ &= ~1u;
  else if (dx < 0.0f)
    mask_ &= ~2u;
  if (dy > 0.0f)
    mask_ &= ~4u;
  else if (dy < 0.0f)
    mask_ &= ~8u;
  if (mask_ == 0)
    return;
  lastX_ = touch.x;
  lastY_ = touch.y;
  lastTime_ = touch.time;

  const float ax = std::fabs(touch.x - startX_);
  const float ay = std::fabs(touch.y - startY_);
  const float d = control_ ? control_->screenDensity : -1.0f;
  // With a density of 160 and 100 units travelled along x, y may stray 16 + 36.4 = 52.4 units, and
  // the swipe counts once x passes 80.
  if (mask_ & 3u) {
    if (ay > 0.1f * d + ax * sideSlope)
      mask_ &= ~3u;
    else if (ax > 0.5f * d)
      recognised_ = true;
  }
  if (mask_ & 12u) {
    if (ax > 0.1f * d + ay * sideSlope)
      mask_ &= ~12u;
    else if (ay > 0.5f * d)
      recognised_ = true;
  }
}

void SwipeDetector::onTouchEnd(const TouchEvent &touch) {
  if (!tracks(touch.pointer))
    return;
  tracked_.clear();
  // recognised_ stays set when a later reversal or stray empties the mask, so both are checked.
  if (!recognised_ || mask_ == 0)
    return;
  const std::int64_t dt = touch.time - startTime_;
  if (dt > maxDuration)
    return;
  guestures::Swipe swipe;
  swipe.direction = mask_;
  swipe.startX = startX_;
  swipe.startY = startY_;
  swipe.endX = touch.x;
  swipe.endY = touch.y;
  // 200 units in 250000000 ns give 800 units per second. Equal times leave the velocity at 0
  // instead of dividing by zero.
  if (dt > 0) {
    swipe.velocityX = float(double(touch.x - startX_) * 1e9 / double(dt));
    swipe.velocityY = float(double(touch.y - startY_) * 1e9 / double(dt));
  }
  swipe.pointers = 1;
  queue(swipe);
}

void SwipeDetector::onTouchCancel(const TouchEvent &) { tracked_.clear(); }

void SwipeDetector::releaseTouch(PointerId id) {
  if (tracks(id))
    tracked_.clear();
}

void ZoomPitchDetector::reset() { a_ = b_ = freeSlot(); }

void ZoomPitchDetector::onTouchBegin(const TouchEvent &touch) {
  if (touch.pointer == a_.pointer || touch.pointer == b_.pointer)
    return;
  if (a_.pointer.isNone())
    a_ = touch;
  else if (b_.pointer.isNone())
    b_ = touch;
}

void ZoomPitchDetector::onTouchMove(const TouchEvent &touch) {
  if (a_.pointer.isNone() || b_.pointer.isNone())
    return;
  TouchEvent *slot = touch.pointer == a_.pointer ? &a_ : touch.pointer == b_.pointer ? &b_ : nullptr;
  if (!slot)
    return;
  // Centre and old distance must be read before the slot is overwritten. The factor is relative to
  // the previous move, not to the start: 100 to 110 queues 1.1, then 110 to 121 queues 1.1 again.
  const float centerX = (a_.x + b_.x) * 0.5f;
  const float centerY = (a_.y + b_.y) * 0.5f;
  const float before = distance(a_, b_);
  *slot = touch;
  if (before == 0.0f)
    return;
  queue({centerX, centerY, distance(a_, b_) / before});
}

void ZoomPitchDetector::onTouchEnd(const TouchEvent &touch) {
  if (touch.pointer.isNone())
    return;
  if (touch.pointer == a_.pointer)
    a_ = freeSlot();
  else if (touch.pointer == b_.pointer)
    b_ = freeSlot();
}

void ZoomPitchDetector::releaseTouch(PointerId id) {
  // Free slots hold the none id, so without the first check a none id would match one and drop the
  // finger in the other.
  if (!id.isNone() && (a_.pointer == id || b_.pointer == id))
    reset();
}

} // namespace input
