// Paletted software images (stand-ins): the base, the plain, the depth-tested hardware and the 16-bit terrain kind.
#pragma once

#include "vid/least_image.h"

class VID_BASE_SOFTWARE : public LeastImage<VID::TYPE_BASE_SOFTWARE> {
public:
  VID *clone() override { return cloneSharing(this); }
};

class VID_SOFTWARE : public LeastImage<VID::TYPE_SOFTWARE> {
public:
  VID *clone() override { return cloneSharing(this); }
};

class VID_HARDWARE_Z : public LeastImage<VID::TYPE_HARDWARE_Z> {
public:
  VID *clone() override { return cloneSharing(this); }
};

class VID_SOFTWARE16 : public LeastImage<VID::TYPE_SOFTWARE16> {
public:
  VID *clone() override { return cloneSharing(this); }
};
