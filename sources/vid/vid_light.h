// Light image (stand-in): a colour per frame, with its two extra words.
#pragma once

#include <cstdint>

#include "vid/least_image.h"

class VID_LIGHT : public LeastImage<VID::TYPE_LIGHT> {
public:
  VID *clone() override { return cloneSharing(this); }
  std::uint32_t extra[2] = {};
};
