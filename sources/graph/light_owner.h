// What a light's owner sprite keeps for the renderer: its flag word, reference point and cached light texture.
#pragma once

#include <cstdint>

#include "core/vector.h"

class TEXTURE;

class LightOwner {
public:
  virtual ~LightOwner() = default;
  // Bit 13 (0x2000): shadows are cast from the reference point.
  virtual std::uint32_t lightFlags() const = 0;
  virtual VECTOR lightReferencePoint() const = 0;

  // The software light texture and the colour it was drawn with; owned by the sprite.
  TEXTURE *lightTexture = nullptr;
  std::uint32_t lightColour = 0;
};
