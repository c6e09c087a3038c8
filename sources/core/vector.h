// VECTOR: a map point {x, y, z} with z the height; VECTOR2: a plane point {x, y}.
#pragma once

struct VECTOR {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  // A NaN coordinate counts as different.
  bool operator!=(const VECTOR &other) const { return !(x == other.x && y == other.y && z == other.z); }
  bool isZero() const { return x == 0.0f && y == x && z == x; }
};

struct VECTOR2 {
  float x = 0.0f;
  float y = 0.0f;
};
