// The chunk tags of a map file's container.
#pragma once

#include <cstdint>

#include "core/resource.h"

namespace map_tags {

// Gives the map container's chunk names as comparable numbers. Each name has four characters, so
// the space in "SPR " belongs to the tag and keeps it apart from "SPRD".
inline constexpr std::uint32_t tagGRPH = resourceTag("GRPH");
inline constexpr std::uint32_t tagHEAD = resourceTag("HEAD");
inline constexpr std::uint32_t tagGRID = resourceTag("GRID");
inline constexpr std::uint32_t tagSPR = resourceTag("SPR ");
inline constexpr std::uint32_t tagSPRD = resourceTag("SPRD");
inline constexpr std::uint32_t tagPLAY = resourceTag("PLAY");
inline constexpr std::uint32_t tagGROU = resourceTag("GROU");

} // namespace map_tags
