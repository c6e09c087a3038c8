// PNG software image (stand-in).
#pragma once

#include "vid/least_image.h"

class VID_SOFTWARE_PNG : public LeastImage<VID::TYPE_SOFTWARE_PNG> {
public:
  VID *clone() override { return cloneSharing(this); }
};
