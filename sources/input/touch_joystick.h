// input::TouchJoystick: an on-screen joystick of touch play: base, stick, pointer capture and allowed region.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vector.h"
#include "input/touch_event.h"

namespace input {

class TouchControl;

class TouchJoystick {
public:
  // Registers its handlers with the owner (none without one).
  TouchJoystick(TouchControl *owner, VECTOR2 centre, float radius);
  ~TouchJoystick();
  TouchJoystick(const TouchJoystick &) = delete;
  TouchJoystick &operator=(const TouchJoystick &) = delete;

  // Touch handlers: true when the joystick took the event.
  bool onTouchBegin(const TouchEvent &event);
  bool onTouchMove(const TouchEvent &event);
  bool onTouchEnd(const TouchEvent &event);

  void capture(PointerId id);
  void release();
  // The base goes to the point, kept inside the allowed region by the touch radius.
  void moveBaseTo(VECTOR2 point);
  // Active, and gameplay runs with a local hero.
  bool isVisible() const;
  void setHideWhenUnused(bool hide);
  // The allowed region of the joystick's side, from the settings.
  int getMinX() const;
  int getMinY() const;
  int getMaxX() const;
  int getMaxY() const;
  void shiftForBanner(int height);
  // Publishes centre and radius in window pixels under the prefix; an inactive joystick removes them.
  void saveLayout(const char *prefix) const;

  bool holdsPointer() const { return !pointer.isNone(); }
  // The touch radius: smaller for a button.
  float touchRadius() const { return buttonMode ? radius * 0.7f : radius; }
  // Sends the joystick home now (the posted return-home does this on the game-loop thread).
  void returnHome();

  bool active = false;
  PointerId pointer;
  VECTOR2 base;
  VECTOR2 home;
  VECTOR2 stick;
  float radius = 0.0f;
  bool buttonMode = false;
  bool floating = false;
  bool hybridReturn = false;
  bool hideWhenIdle = false;
  // The renderer moves alpha (0 … 255) by the fade step while hiding idle joysticks.
  int fadeStep = 0;
  int alpha = 0;
  // 1 the right-hand joystick, 0 the left-hand one.
  int side = 0;
  TouchControl *owner = nullptr;
  // The pending return-home timer; 0 when none.
  std::uint64_t returnTimerId = 0;

private:
  class ReturnHomeTask;

  bool takesPart() const;
  void dropPointer();
  void cancelReturn();
  void scheduleReturn();

  // Posted return-home tasks hold it weakly: a task that outlives its joystick does nothing.
  std::shared_ptr<TouchJoystick *> anchor_;
  // Tells a posted return-home whether it is still the pending one.
  std::uint64_t returnTicket_ = 0;
};

} // namespace input
