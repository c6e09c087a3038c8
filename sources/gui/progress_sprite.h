// ProgressSprite: the loading bar's sprite with its progress 0 .. 100 (stand-in until the menu classes exist).
#pragma once

#include <cstdint>

#include "sprite.h"

class ProgressSprite : public SPRITE {
public:
  using SPRITE::SPRITE;
  ~ProgressSprite() override {
    if (current == this)
      current = nullptr;
  }
  std::uint8_t progress = 0;
  // The progress sprite made last; cleared when it goes.
  inline static ProgressSprite *current = nullptr;
};
