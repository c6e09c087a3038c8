// RectangleCoverage: the pixel rectangles of an image that changed since its last upload.
#pragma once

#include <vector>

struct CoverageRect {
  int left;
  int right; // exclusive
  int top;
  int bottom; // exclusive
};

struct RectangleCoverage {
  std::vector<CoverageRect> rectangles;
  bool active = false;

  int count() const { return int(rectangles.size()); }
};
