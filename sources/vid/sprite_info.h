// SpriteInfo: one sprite as it is drawn into a prerendered ground tile.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vector.h"
#include "graph/gamma.h"

class SPRITE;
class VID;
struct SpriteFacts;

struct SpriteInfo {
  // The drawing scale and colour offset; absent for a zero scale without colour offset.
  struct DR2ExtensionData {
    VECTOR scale{1.0f, 1.0f, 1.0f};
    Gamma gamma;
  };

  SpriteInfo() = default;
  // The sprite as the world describes it.
  SpriteInfo(SPRITE *sprite, bool alwaysDraw);
  SpriteInfo(const SpriteFacts &facts, bool alwaysDraw);

  // Whether the sprite's frame box reaches into the clip rectangle (left and top inclusive, right and
  // bottom exclusive) seen from the camera; always true for a sprite crossing a tile border.
  bool isVisible(float cameraX, float cameraY, int clipLeft, int clipTop, int clipRight, int clipBottom) const;

  std::shared_ptr<DR2ExtensionData> ext;
  VID *vid = nullptr;
  VECTOR position;
  std::int16_t frame = 0;
  std::uint8_t direction = 0;
  int army = 0;
  bool alwaysDraw = false;
  bool drawn = false;
};
