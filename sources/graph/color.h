// Color: one 32-bit ARGB value (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7).
#pragma once

#include <algorithm>
#include <cstdint>

struct Color {
  std::uint32_t argb = 0;

  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t value) : argb(value) {}

  // Each argument clamped to 0-255.
  static constexpr Color fromARGB(int a, int r, int g, int b) {
    return Color(std::uint32_t(clampByte(a)) << 24 | std::uint32_t(clampByte(r)) << 16 |
                 std::uint32_t(clampByte(g)) << 8 | std::uint32_t(clampByte(b)));
  }

  constexpr int alpha() const { return int(argb >> 24); }
  constexpr int red() const { return int((argb >> 16) & 0xFF); }
  constexpr int green() const { return int((argb >> 8) & 0xFF); }
  constexpr int blue() const { return int(argb & 0xFF); }

  // Every colour channel times k, clamped; opaque.
  constexpr Color scaled(int k) const { return fromARGB(255, red() * k, green() * k, blue() * k); }
  // Channel-wise sum of the colours, each clamped to 255; the alpha of the sum is 0.
  constexpr Color addSaturate(const Color &other) const {
    return fromARGB(0, red() + other.red(), green() + other.green(), blue() + other.blue());
  }

  constexpr bool operator==(const Color &other) const = default;

  static constexpr int clampByte(int v) { return std::clamp(v, 0, 255); }
};
