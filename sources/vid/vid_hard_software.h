// Software image with a hardware twin, also the letters atlas (stand-in).
#pragma once

#include "vid/least_image.h"

class VID_HARD_SOFTWARE : public LeastImage<VID::TYPE_HARD_SOFTWARE> {
public:
  VID_HARD_SOFTWARE(bool provided = false, bool letters = true) : pixelsProvided(provided), lettersFont(letters) {}
  VID *clone() override {
    auto *copy = new VID_HARD_SOFTWARE(pixelsProvided, lettersFont);
    copy->CopyFrom(this);
    return copy;
  }
  bool pixelsProvided;
  bool lettersFont;
};
