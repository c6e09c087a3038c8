// VECTOR: a map point {x, y, z} with z the height; VECTOR2: a plane point {x, y}.
#pragma once

struct VECTOR {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct VECTOR2 {
  float x = 0.0f;
  float y = 0.0f;
};
