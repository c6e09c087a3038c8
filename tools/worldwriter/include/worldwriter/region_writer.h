// Stored data of region and terrain sprites as map files keep it after the sprite records.
#pragma once

#include <array>
#include <cstdint>

#include "reswriter/res_writer.h"

namespace worldwriter {

using reswriter::Bytes;

// One region record; image numbers -1 name no image.
struct StoredRegion {
  std::uint32_t flags = 0;
  std::int32_t target = 0;
  std::int32_t current = 0;
  std::uint32_t colour = 0xFF000000u;
  // Written as whole numbers (truncated) before map version 10.
  float width = 0.0f;
  float height = 0.0f;
  std::uint32_t word = 0;
  std::int32_t image = -1;
  struct Pair {
    std::int32_t source = -1;
    std::int32_t replacement = -1;
  };
  std::array<Pair, 6> pairs{};
};

// The region's own part of its stored data (what follows the common sprite state).
Bytes regionRecord(const StoredRegion &region, int version);

// The bytes old maps keep for a terrain sprite: one up to version 7, two after it.
Bytes terrainStoredBytes(int version, std::uint8_t value = 0);

} // namespace worldwriter
