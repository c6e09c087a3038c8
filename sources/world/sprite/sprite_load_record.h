// SpriteLoadRecord: the values of the map record whose sprite is being constructed.
#pragma once

#include <cstdint>

#include "core/vector.h"

struct SpriteLoadRecord {
  // The constructor takes bits 0-2.
  std::uint32_t army = 0;
  VECTOR scale{1.0f, 1.0f, 1.0f};
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  // 0 for map records; the multiplayer layer keeps its own record with 1.
  std::uint8_t netCreated = 0;
};

// Points at the record while a map record's sprite is made; null at all other times.
inline SpriteLoadRecord *spriteLoadRecord = nullptr;
