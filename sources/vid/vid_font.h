// Font image (stand-in), with its extra word.
#pragma once

#include <cstdint>

#include "vid/least_image.h"

class VID_FONT : public LeastImage<VID::TYPE_FONT> {
public:
  VID *clone() override { return cloneSharing(this); }
  std::uint32_t extra = 0;
};
