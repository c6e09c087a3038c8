// Frame-set image (stand-in).
#pragma once

#include "vid/least_image.h"

class VID_SURFACE : public LeastImage<VID::TYPE_SURFACE> {
public:
  VID *clone() override { return cloneSharing(this); }
};
