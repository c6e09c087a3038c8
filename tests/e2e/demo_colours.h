// The demo's sprites by colour class in a screenshot: lighting and blending shift the drawn colours, their
// kind stays.
#pragma once

#include <cstdint>

namespace e2e::colours {

inline bool heroBlue(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return b >= 120 && b > r + 60 && b > g + 20;
}

// The hero's shirt, blue where its vest is open (the houses' windows are lighter).
inline bool heroShirt(std::uint32_t c) { return heroBlue(c) && int(c >> 16) < 100; }

inline bool enemyRed(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return r >= 120 && r > g + 70 && r > b + 70;
}

} // namespace e2e::colours

namespace e2e::hero {

// The hero's whole picture about its shirt: its frames reach 24 pixels to each side of it, the gun it holds up
// 46 above the shirt's top, its legs and shadow 14 below the shirt's bottom.
inline constexpr int PictureSide = 24, PictureAbove = 46, PictureBelow = 14;

} // namespace e2e::hero
