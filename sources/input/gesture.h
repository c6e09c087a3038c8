// Gesture detectors: swipes and pinches recognised from touch events and queued as gesture records.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/component.h"
#include "input/touch_event.h"

namespace input {

class TouchControl;

namespace guestures {

// Direction bits: 1 never toward larger x, 2 never toward smaller x, 4 never toward larger y,
// 8 never toward smaller y.
struct Swipe {
  int direction = 0;
  float startX = 0.0f;
  float startY = 0.0f;
  float endX = 0.0f;
  float endY = 0.0f;
  // Units per second.
  float velocityX = 0.0f;
  float velocityY = 0.0f;
  int pointers = 1;
};

// Factor: new distance / old distance; above 1 spreads, below 1 pinches.
struct ZoomPinch {
  float centerX = 0.0f;
  float centerY = 0.0f;
  float factor = 1.0f;
};

} // namespace guestures

class BaseGuestureDetector : public core::NonCopyable {
public:
  // Registers with the control as a touch listener (none without one).
  explicit BaseGuestureDetector(TouchControl *control);
  virtual ~BaseGuestureDetector();

  // Hands the queued gestures, oldest first, to the handler.
  virtual void dispatch() = 0;
  virtual void reset() {}
  virtual void onTouchBegin(const TouchEvent &touch) = 0;
  virtual void onTouchMove(const TouchEvent &touch) = 0;
  virtual void onTouchEnd(const TouchEvent &touch) = 0;
  virtual void onTouchCancel(const TouchEvent &touch) = 0;
  virtual void releaseTouch(PointerId id) = 0;
  virtual bool acceptsTouch(const TouchEvent &touch) = 0;

  // The control is going away before the detector.
  void detachFromControl() { control_ = nullptr; }
  TouchControl *control() const { return control_; }

protected:
  TouchControl *control_;
};

template <class G>
class GuestureDetector : public BaseGuestureDetector {
public:
  using Filter = std::function<bool(const TouchEvent &)>;
  using Handler = std::function<void(const G &)>;

  using BaseGuestureDetector::BaseGuestureDetector;

  void setTouchFilter(Filter filter) { filter_ = std::move(filter); }
  void setHandler(Handler handler) { handler_ = std::move(handler); }

  void dispatch() override {
    if (!handler_)
      return;
    while (!queue_.empty()) {
      const G gesture = queue_.front();
      queue_.pop_front();
      handler_(gesture);
    }
  }
  bool acceptsTouch(const TouchEvent &touch) override { return filter_ ? filter_(touch) : false; }
  const std::deque<G> &queued() const { return queue_; }

protected:
  void queue(const G &gesture) { queue_.push_back(gesture); }

private:
  Filter filter_;
  Handler handler_;
  std::deque<G> queue_;
};

class SwipeDetector : public GuestureDetector<guestures::Swipe> {
public:
  using GuestureDetector::GuestureDetector;

  void onTouchBegin(const TouchEvent &touch) override;
  void onTouchMove(const TouchEvent &touch) override;
  void onTouchEnd(const TouchEvent &touch) override;
  void onTouchCancel(const TouchEvent &touch) override;
  void releaseTouch(PointerId id) override;

  // Longest swipe in nanoseconds.
  static constexpr std::int64_t maxDuration = 500000000;

private:
  bool tracks(PointerId id) const { return !tracked_.empty() && tracked_.front() == id; }

  std::vector<PointerId> tracked_;
  std::uint8_t mask_ = 0;
  float startX_ = 0.0f;
  float startY_ = 0.0f;
  std::int64_t startTime_ = -1;
  float lastX_ = 0.0f;
  float lastY_ = 0.0f;
  std::int64_t lastTime_ = -1;
  bool recognised_ = false;
};

class ZoomPitchDetector : public GuestureDetector<guestures::ZoomPinch> {
public:
  using GuestureDetector::GuestureDetector;

  void reset() override;
  void onTouchBegin(const TouchEvent &touch) override;
  void onTouchMove(const TouchEvent &touch) override;
  void onTouchEnd(const TouchEvent &touch) override;
  void onTouchCancel(const TouchEvent &touch) override { onTouchEnd(touch); }
  void releaseTouch(PointerId id) override;

private:
  static TouchEvent freeSlot() { return TouchEvent{PointerId::none(), 0.0f, 0.0f, -1}; }

  TouchEvent a_ = freeSlot();
  TouchEvent b_ = freeSlot();
};

} // namespace input
