// FLOAT_RECT: a rectangle of float coordinates, corners (x1, y1) and (x2, y2).
#pragma once

struct FLOAT_RECT {
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
};
