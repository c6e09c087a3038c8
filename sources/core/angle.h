// ANGLE: a direction in one byte, 256 steps per turn (0 up, 64 right, clockwise on screen).
#pragma once

#include <cstdint>

struct VECTOR;

class ANGLE {
public:
  ANGLE(unsigned char v = 0) : value(v) {}
  // The direction of (x, y) after rounding each to the nearest integer, halves away from zero.
  ANGLE(float x, float y);
  explicit ANGLE(const VECTOR &v);

  float sin() const { return sineTable[value]; }
  float cos() const { return cosineTable[value]; }

  // center - delta <= value <= center + delta on plain integers (no wrap-around).
  bool isBetween(ANGLE center, int delta) const;

  // The direction byte of an integer vector, by fixed integer rotations, so every machine
  // gets the same byte; also written to out when out is not null.
  static unsigned char fromDelta(int dx, int dy, unsigned char *out = nullptr);

  ANGLE operator+(ANGLE other) const { return ANGLE(static_cast<unsigned char>(value + other.value)); }
  ANGLE operator-(ANGLE other) const { return ANGLE(static_cast<unsigned char>(value - other.value)); }
  ANGLE &operator+=(ANGLE other) { return *this = *this + other; }
  ANGLE &operator-=(ANGLE other) { return *this = *this - other; }
  bool operator==(const ANGLE &other) const = default;

  // sin and cos of 2*pi*i/256 for i in 0..255, as floats; exact at the four axes.
  static const float wave[320];
  static constexpr const float *sineTable = wave;
  static constexpr const float *cosineTable = wave + 64;

  std::uint8_t value;
};
