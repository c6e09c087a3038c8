// RectangleCoverage: the pixel rectangles of a tile that changed since its last copy, made disjoint.
#pragma once

#include <cstdint>
#include <list>

struct CoverageRect {
  int left;
  int right; // exclusive
  int top;
  int bottom; // exclusive

  std::int64_t area() const { return std::int64_t(right - left) * (bottom - top); }
};

struct RectangleCoverage {
  std::list<CoverageRect> rects;
  // The tile's own rectangle and its area, the measure of whether a partial update pays.
  CoverageRect bounds{0, 0, 0, 0};
  int fullArea = 0;
  int areaBefore = 0;
  int countBefore = 0;
  int areaAfter = 0;
  int countAfter = 0;
  bool partialWorthwhile = false;
  // Above this many rectangles the quadratic pass is not run and the whole tile is redone.
  int limit = 512;

  void add(const CoverageRect &r) { rects.push_back(r); }
  int count() const { return int(rects.size()); }
  int area() const;
  // Makes the rectangles disjoint, covering the same union; true when updating only them is worthwhile.
  bool normalize();
  void reset();
};
