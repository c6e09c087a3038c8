// Cutting projected mesh triangles against the software depth buffer before they go to the GPU.
#pragma once

#include <cstdint>

// A triangle argument: vertices A, B, C as (x, y, depth) and their texture coordinates (u, v).
struct TriangleRef {
  const float *v[3];
  const float *uv[3];
};

class Triangulation {
public:
  virtual ~Triangulation() = default;
  // Returns the number of output vertices written (three per triangle).
  virtual int triangulate(const TriangleRef &t) = 0;
};

// Keeps the parts of a triangle in front of `depth` (larger = nearer), finding the visible/hidden
// boundary by halving edges. Output triangles are 15 floats: x·k, y·k, z, u, v per vertex.
class DichotomyTriangulation : public Triangulation {
public:
  const std::uint16_t *depth = nullptr;
  std::int32_t pitch = 0;
  std::int32_t minX = 0, maxX = 0;
  std::int32_t minY = 0, maxY = 0;
  float *out = nullptr;
  std::int32_t outCount = 0;
  float hit[3] = {};
  float hitUV[2] = {};
  // The renderer's horizontal view scale, applied to both output coordinates.
  float viewScale = 1.0f;
  // Size in floats of the array `out` started at; a triangle that would pass its end is dropped
  // and counted instead of written.
  std::int32_t outCapacity = 0;
  std::int32_t droppedTriangles = 0;

  int triangulate(const TriangleRef &t) override;
  virtual int splitAtBound(const TriangleRef &t, bool farSide);
  virtual int splitFirstEdge(const TriangleRef &t);
  virtual int clipOneVisible(const TriangleRef &t);
  virtual int clipTwoVisible(const TriangleRef &t);

  void bisectEdge(const float *a, const float *b, const float *ta, const float *tb);
  // Returns 3, or 0 when the output array is full.
  int emit(const float *a, const float *b, const float *c, const float *ta, const float *tb, const float *tc);

  // 0.961 × max(|dx|, |dy|) + 0.398 × min(|dx|, |dy|).
  static float distance(const float *a, const float *b);

private:
  bool inside(const float *p) const;
  bool hidden(const float *p) const;
};
