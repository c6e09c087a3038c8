// REGION: an area of the world that swaps the images of sprites made inside it (stand-in of the class).
#pragma once

#include <cstdint>

#include "sprite.h"

class REGION : public SPRITE {
public:
  static constexpr int PairCount = 6;
  // Bit of regionFlags: the region covers the whole world.
  static constexpr std::uint32_t F_EVERYWHERE = 1u << 3;
  struct ImagePair {
    VID *asked = nullptr;
    VID *substitute = nullptr;
  };

  using SPRITE::SPRITE;

  std::uint32_t regionFlags = 0;
  float width = 0.0f;
  float height = 0.0f;
  ImagePair pairs[PairCount];
};
