// The unit's own part of a sprite's stored records: the saved-state tail (command 81) and the old map record (command
// 200).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "reswriter/res_writer.h"

namespace worldwriter {

using reswriter::Bytes;

// What a unit keeps after the sprite's saved state.
struct StoredUnitState {
  // The byte versions 13 to 18 carry before the behaviour flags; the reader skips it.
  std::uint8_t skipped = 0;
  std::int32_t behaviourFlags = 0;
  // Versions up to 11 carry an integer list.
  std::vector<std::int32_t> intList;
  // Written instead of the list's size when set, for records that claim more than they hold.
  std::optional<std::uint32_t> declaredCount;
};

// The unit's tail of a saved state in the layout of a map file version: nothing from version 19 on.
Bytes unitStateTail(const StoredUnitState &state, int version);

// A unit's part of an old map's sprite record, after the terrain's own bytes.
struct StoredUnitRecord {
  // The terrain's bytes that come first: one up to version 7, two after.
  std::uint8_t terrainBytes[2] = {0, 0};
  std::uint8_t army = 0;
  std::uint8_t behaviourFlags = 0;
};

// The record in the layout of a map version: the army byte only below version 7.
Bytes unitMapRecord(const StoredUnitRecord &record, int mapVersion);

} // namespace worldwriter
