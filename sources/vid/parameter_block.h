// The stored parameter block of a sprite image, decoded as it lies in the file for one engine version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vector.h"
#include "vid/image_class.h"

struct ParameterBlock {
  std::int32_t layerMask = 0;
  std::int32_t spriteClass = image_class::PlainTerrain;
  std::uint32_t options = 0;
  std::int32_t subKind = 0;
  VECTOR size;
  std::int32_t maxHealth = 0;
  float speed = 0.0f;
  float speedMax = 0.0f;
  float speed2 = 0.0f;
  float speed2Max = 0.0f;
  float accel = 0.0f;
  float accel2 = 0.0f;
  float turnRate = 0.0f;
  std::int32_t weaponNo = 0;
  float range = 0.0f;
  float deathDamageMin = 0.0f;
  float deathDamageMax = 0.0f;
  bool hasDeathDamageMax = false;
  float deathRadius = 0.0f;
  bool hasDeathRadius = false;
  VECTOR linkPoint;
  std::int32_t linkVid = 0;
  float bobAmplitude = 0.0f;
  float param2 = 0.0f;
  float param3 = 0.0f;
  std::int32_t param4 = 0;
  std::uint32_t options2 = 0;
  std::int32_t param5 = 0;
  std::int32_t noDir = 0;
  std::int32_t noAnimCadr[17] = {};
  std::int32_t sfx[17] = {};
  std::int32_t animTime[17] = {};
  std::uint32_t animParamA[17] = {};
  std::uint32_t animParamB[17] = {};
  std::uint32_t animParamC[17] = {};
  std::int32_t childVid[17] = {};
  std::int32_t animParamD[17] = {};
  // Red, green, blue, then alpha deltas.
  std::int32_t gamma[4] = {};
  VECTOR scale;
};

// 704 bytes from engine version 20, 696 from 15, 688 below.
std::size_t parameterBlockSize(int engineVersion);
// Decodes a block of exactly parameterBlockSize(engineVersion) bytes; fields a layout leaves out stay 0.
ParameterBlock decodeParameterBlock(const std::uint8_t *block, int engineVersion);
