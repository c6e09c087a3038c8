// UIPointer: the game's own drawn mouse pointer, a sprite outside the map's world.
#pragma once

#include "core/weak_holder.h"
#include "world/sprite/sprite.h"

class UIPointer : public SPRITE {
public:
  UIPointer(VID *image, const VECTOR &point, ANGLE dir, SPRITE *creator);
  ~UIPointer() override;

  // A pointer sprite at the point, with a weak holder; it becomes the current pointer.
  static UIPointer *make(VID *image, const VECTOR &point);
  // The process-wide current pointer sprite, or null.
  static UIPointer *current() { return current_; }

  bool isEnabled() const { return enabled_; }
  // False when nothing changed.
  bool enable();
  bool disable();
  void setAnimation(int number);
  // The mouse control's position in whole units; 0 without a mouse control.
  static int getMouseX();
  static int getMouseY();

  int Action(int cmd, int p1, int p2, int p3) override;
  void Draw() override;
  bool IsDying() override { return false; }

private:
  // Command 62: the VID of the map numbered p1; the animation used for the base command.
  int changePointerVid(int p1, int p2, int p3);

  bool enabled_ = false;
  inline static UIPointer *current_ = nullptr;
};
