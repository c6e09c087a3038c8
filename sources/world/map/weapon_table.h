// The weapon table's stored layouts: record sizes by engine version and their conversion to WeaponRecord.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vid/weapon_record.h"

// 640 bytes from engine version 15, 632 from 12, 612 below.
std::uint32_t storedWeaponRecordSize(int engineVersion);
// Converts count stored records lying one after another (count × the stored size bytes); records
// of engine versions below 20 get their target layers shifted to the current numbering.
std::vector<WeaponRecord> convertWeaponRecords(const std::uint8_t *stored, std::size_t count, int engineVersion);
