// Stored world records byte by byte: weapon records in their three layouts.
#pragma once

#include <array>
#include <cstdint>

#include "reswriter/res_writer.h"

namespace worldwriter {

using reswriter::Bytes;

// One weapon record as the files keep it: times in whole milliseconds, key times in milliseconds.
struct StoredWeapon {
  std::uint32_t targetMask = 0;
  std::uint32_t options = 0;
  std::int32_t word2 = 0;
  float mass = 999999.0f;
  float pushStrength = 0.0f;
  std::int32_t word5 = 999999;
  float searchRange = 0.0f;
  float firingRange = 0.0f;
  float word8 = 0.0f;
  std::int32_t burstSize = 1;
  std::int32_t reference = 0;
  std::int32_t reloadTime = 0;
  std::int32_t shotInterval = 0;
  std::int32_t word13 = 0;
  std::int32_t army = 0;
  std::int32_t spriteParam = 0;
  std::array<std::int32_t, 5> words16to20{};
  std::int32_t priority = 0;
  float minRange = 0.0f;
  std::int32_t keyTime = 999999;
  std::array<float, 8> keyStarts{};
  std::array<std::array<std::int32_t, 8>, 4> intKeys{};
  // Per key: x, y, z.
  std::array<std::array<float, 3>, 8> scaleKeys{};
  std::array<std::array<float, 3>, 8> offsetKeys{};
  std::array<std::array<std::int32_t, 8>, 3> byteKeys{};
  std::array<std::int32_t, 8> frameTimeKeys{};
  std::array<float, 8> floatKeys{};
  std::array<float, 8> timeKeys{};

  StoredWeapon() {
    for (auto &key : scaleKeys)
      key = {1.0f, 1.0f, 1.0f};
  }
};

// The record in the layout of that size: 640 (engine version 15 on), 632 (12 to 14) or 612 (older).
// Fields a layout does not keep are left out.
Bytes weaponRecord(const StoredWeapon &weapon, std::uint32_t layoutSize);

} // namespace worldwriter
