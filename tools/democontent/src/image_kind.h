// The stored parameters every demo image starts from: sprite class, layer, size and direction count.
#pragma once

#include <array>
#include <cstdint>

#include "worldwriter/world_writer.h"

namespace democontent {

// Engine versions below 20 keep half of every layer mask but the world's two.
inline std::int32_t storedLayer(std::int32_t layer) { return layer == 512 || layer == 1024 ? layer : layer / 2; }

inline worldwriter::StoredParameters kind(std::int32_t spriteClass, std::int32_t layer, std::array<float, 3> size,
                                          std::int32_t directions) {
  worldwriter::StoredParameters p;
  p.spriteClass = spriteClass;
  p.layerMask = storedLayer(layer);
  p.size = size;
  p.noDir = directions;
  p.subKind = 0;
  return p;
}

} // namespace democontent
