// SPRITE_COLLECTOR: the world's sprite registry, as far as the engine core asks it.
#pragma once

#include "core/angle.h"
#include "core/vector.h"

class SPRITE;
class VID;

class SPRITE_COLLECTOR {
public:
  virtual ~SPRITE_COLLECTOR() = default;
  // The first sprite that keeps a sprite of this image from standing at the point; null when free.
  virtual SPRITE *IsPlaceFree(VID *image, const VECTOR &point, ANGLE direction) = 0;
};
