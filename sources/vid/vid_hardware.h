// Hardware image (stand-in), also the prerendered ground made for a world size.
#pragma once

#include <cstdint>

#include "vid/least_image.h"

class VID_HARDWARE : public LeastImage<VID::TYPE_HARDWARE> {
public:
  VID_HARDWARE() = default;
  // The ground of a world of w × h; it reports its ground tiles.
  VID_HARDWARE(int w, int h) : groundWidth(w), groundHeight(h) {}
  VID *clone() override { return cloneSharing(this); }
  int tileCount() const { return tiles; }

  int groundWidth = 0;
  int groundHeight = 0;
  std::int32_t tiles = 0;
};
