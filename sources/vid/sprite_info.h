// SpriteInfo: one sprite as it is drawn into a prerendered ground tile.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vector.h"
#include "graph/gamma.h"

class VID;

struct SpriteInfo {
  // The drawing scale and colour offset; absent for a zero scale without colour offset.
  struct DR2ExtensionData {
    VECTOR scale{1.0f, 1.0f, 1.0f};
    Gamma gamma;
  };

  std::shared_ptr<DR2ExtensionData> ext;
  VID *vid = nullptr;
  VECTOR position;
  std::int16_t frame = 0;
  std::uint8_t direction = 0;
  int army = 0;
  bool alwaysDraw = false;
  bool drawn = false;
};
