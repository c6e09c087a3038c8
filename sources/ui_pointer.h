// UIPointer: the pointer sprite of the interface, as far as the map makes and holds it.
#pragma once

#include "core/weak_holder.h"
#include "sprite.h"

class UIPointer : public SPRITE {
public:
  using SPRITE::SPRITE;
  ~UIPointer() override {
    if (current_ == this)
      current_ = nullptr;
  }
  // A pointer sprite at the point, with a weak holder; the newest one is the current pointer.
  static UIPointer *make(VID *image, const VECTOR &point) {
    auto *pointer = new core::WeakController<UIPointer, SPRITE, VID *, const VECTOR &, ANGLE, SPRITE *>(
        image, point, ANGLE(), nullptr);
    current_ = pointer;
    return pointer;
  }
  // Chooses the pointer's animation; 0 is the plain pointer.
  void setAnimation(int number) { animation = decltype(animation)(number); }
  // The process-wide current pointer sprite, or null.
  static UIPointer *current() { return current_; }

private:
  inline static UIPointer *current_ = nullptr;
};
