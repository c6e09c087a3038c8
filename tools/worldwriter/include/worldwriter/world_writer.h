// Stored world records byte by byte: weapon records and image parameter blocks in their three layouts each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  std::int32_t thinkPeriod = 999999;
  float searchRange = 0.0f;
  float firingRange = 0.0f;
  float aimSpread = 0.0f;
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
// The weapon-record layout an engine version reads.
std::uint32_t weaponLayoutSize(int engineVersion);

// One image parameter block as stored: rates per second, a full turn's time, sizes in world units.
struct StoredParameters {
  std::int32_t layerMask = 512;
  std::int32_t spriteClass = 6;
  std::uint32_t options = 0;
  std::int32_t subKind = 1;
  std::array<float, 3> size{24.0f, 16.0f, 20.0f};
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
  float deathRadius = 0.0f;
  std::array<float, 3> linkPoint{};
  std::int32_t linkVid = 0;
  float bobAmplitude = 0.0f;
  float param2 = 0.0f;
  float param3 = 0.0f;
  std::int32_t param4 = 999999;
  std::uint32_t options2 = 0;
  std::int32_t param5 = 0;
  std::int32_t noDir = 1;
  std::array<std::int32_t, 17> noAnimCadr{};
  std::array<std::int32_t, 17> sfx{};
  std::array<std::int32_t, 17> animTime{};
  std::array<float, 17> animParamA{};
  std::array<float, 17> animParamB{};
  std::array<float, 17> animParamC{};
  std::array<std::int32_t, 17> childVid{};
  std::array<std::int32_t, 17> animParamD{};
  // Red, green, blue, then alpha deltas.
  std::array<std::int32_t, 4> gamma{};
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
};

// The block in the layout of that size: 704 (engine version 20 on), 696 (15 to 19) or 688 (older).
Bytes parameterBlock(const StoredParameters &parameters, std::uint32_t layoutSize);
// The parameter-block layout an engine version reads.
std::uint32_t parameterLayoutSize(int engineVersion);

// One 'OBJ ' item: the image number, the name line, the parameter block in the layout of that size and
// the image's file-name line. Lines end with a line feed.
Bytes objItem(std::int32_t number, std::string_view name, const StoredParameters &parameters, std::uint32_t layoutSize,
              std::string_view fileName);

} // namespace worldwriter

namespace worldwriter {

// A sprite's saved state as a map file's 'SPRD' item keeps it after the sprite id.
struct StoredSpriteState {
  std::int32_t paramValue = 0;
  // Per list, the entries bottom first: cmd, p1, p2, p3.
  std::vector<std::vector<std::array<std::int32_t, 4>>> lists;
  // Written instead of the number of lists when set (version 17 on), for records that claim more than they hold.
  std::optional<std::int32_t> declaredListCount;
  std::vector<std::int32_t> intList;
  // Written with its line end when set; from version 17 on an unset line is written empty.
  std::optional<std::string> parameterLine;
};

// The state in the layout of a map file version (12 to 19); before 17 only the first list is written.
Bytes savedSpriteState(const StoredSpriteState &state, int version);
// One 'SPRD' item: the sprite id, then the state.
Bytes spriteDataItem(std::int32_t spriteId, const Bytes &state);

} // namespace worldwriter
