// Software frame-set image (stand-in).
#pragma once

#include "vid/least_image.h"

class VID_SURFACE_SOFTWARE : public LeastImage<VID::TYPE_SURFACE_SOFTWARE> {
public:
  VID *clone() override { return cloneSharing(this); }
};
