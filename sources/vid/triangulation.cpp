// Triangle cutting against the software depth buffer by edge bisection.
#include "vid/triangulation.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this an edge is not worth cutting further.
constexpr float kMinEdge = 2.2f;

// Owns its coordinates, whereas TriangleRef only points at them; a Point must outlive every
// triangle made from it.
struct Point {
  float v[3];
  float uv[2];
};

void midpoint(const float *a, const float *b, const float *ta, const float *tb, Point &m) {
  for (int i = 0; i < 3; ++i)
    m.v[i] = (a[i] + b[i]) * 0.5f;
  for (int i = 0; i < 2; ++i)
    m.uv[i] = (ta[i] + tb[i]) * 0.5f;
}

// The point at parameter s along a→b.
void lerp(const float *a, const float *b, const float *ta, const float *tb, float s, Point &p) {
  for (int i = 0; i < 3; ++i)
    p.v[i] = a[i] + (b[i] - a[i]) * s;
  for (int i = 0; i < 2; ++i)
    p.uv[i] = ta[i] + (tb[i] - ta[i]) * s;
}

// A cyclic shift keeps the winding: first = 1 turns (A, B, C) into (B, C, A).
TriangleRef rotated(const TriangleRef &t, int first) {
  TriangleRef r;
  for (int i = 0; i < 3; ++i) {
    r.v[i] = t.v[(first + i) % 3];
    r.uv[i] = t.uv[(first + i) % 3];
  }
  return r;
}

} // namespace

// Estimates screen length without a square root and ignores depth: for 3 by 4 it gives 0.961 × 4 +
// 0.398 × 3 = 5.038 instead of 5.
float DichotomyTriangulation::distance(const float *a, const float *b) {
  const float dx = std::fabs(a[0] - b[0]);
  const float dy = std::fabs(a[1] - b[1]);
  return 0.961f * std::max(dx, dy) + 0.398f * std::min(dx, dy);
}

// The upper bounds are exclusive, so any point that passes truncates to a pixel within the bounds.
bool DichotomyTriangulation::inside(const float *p) const {
  return p[0] >= static_cast<float>(minX) && p[0] < static_cast<float>(maxX) && p[1] >= static_cast<float>(minY) &&
         p[1] < static_cast<float>(maxY);
}

// Reads the buffer without a bounds test, so p must already be inside. Equal depths count as
// visible, and the fraction of the point's depth is dropped before comparing.
bool DichotomyTriangulation::hidden(const float *p) const {
  const int x = static_cast<int>(p[0]);
  const int y = static_cast<int>(p[1]);
  return static_cast<int>(depth[y * pitch + x]) > static_cast<int>(p[2]);
}

int DichotomyTriangulation::emit(const float *a, const float *b, const float *c, const float *ta, const float *tb,
                                 const float *tc) {
  // Whole triangles are kept or dropped. With a capacity of 40, two take 30 floats and a third
  // would need 45, so it is counted as dropped. `out` and `outCount` advance together and must be
  // reset together.
  if (outCount + 15 > outCapacity) {
    ++droppedTriangles;
    return 0;
  }
  const float *vs[3] = {a, b, c};
  const float *ts[3] = {ta, tb, tc};
  for (int i = 0; i < 3; ++i) {
    *out++ = vs[i][0] * viewScale;
    *out++ = vs[i][1] * viewScale;
    *out++ = vs[i][2];
    *out++ = ts[i][0];
    *out++ = ts[i][1];
  }
  outCount += 15;
  return 3;
}

// Expects a visible and b hidden, both inside the bounds; midpoints then stay inside too, so
// hidden can read the buffer. A level edge 16 long measures 15.376 and needs three halvings to
// fall below 2.2.
void DichotomyTriangulation::bisectEdge(const float *a, const float *b, const float *ta, const float *tb) {
  Point lo{{a[0], a[1], a[2]}, {ta[0], ta[1]}};
  Point hi{{b[0], b[1], b[2]}, {tb[0], tb[1]}};
  // lo stays visible and hi hidden; the loop halves until the two are closer than an edge worth cutting.
  while (distance(lo.v, hi.v) >= kMinEdge) {
    Point m;
    midpoint(lo.v, hi.v, lo.uv, hi.uv, m);
    if (hidden(m.v))
      hi = m;
    else
      lo = m;
  }
  // The visible end is kept, so the cut never passes the last point found visible. The next call
  // overwrites hit and hitUV.
  std::copy(lo.v, lo.v + 3, hit);
  std::copy(lo.uv, lo.uv + 2, hitUV);
}

// Vertex 0 must be the visible one; triangulate rotates the triangle to ensure this.
int DichotomyTriangulation::clipOneVisible(const TriangleRef &t) {
  bisectEdge(t.v[0], t.v[1], t.uv[0], t.uv[1]);
  // Copied out because the second bisection reuses the same members.
  const Point pab{{hit[0], hit[1], hit[2]}, {hitUV[0], hitUV[1]}};
  bisectEdge(t.v[0], t.v[2], t.uv[0], t.uv[2]);
  const Point pac{{hit[0], hit[1], hit[2]}, {hitUV[0], hitUV[1]}};
  return emit(t.v[0], pab.v, pac.v, t.uv[0], pab.uv, pac.uv);
}

// Vertices 0 and 1 must be visible and 2 hidden. What remains is a four-sided shape, split along
// the line from A to the cut on B→C, with both halves keeping the winding.
int DichotomyTriangulation::clipTwoVisible(const TriangleRef &t) {
  bisectEdge(t.v[1], t.v[2], t.uv[1], t.uv[2]);
  const Point pbc{{hit[0], hit[1], hit[2]}, {hitUV[0], hitUV[1]}};
  bisectEdge(t.v[0], t.v[2], t.uv[0], t.uv[2]);
  const Point pac{{hit[0], hit[1], hit[2]}, {hitUV[0], hitUV[1]}};
  return emit(t.v[0], t.v[1], pbc.v, t.uv[0], t.uv[1], pbc.uv) + emit(pbc.v, pac.v, t.v[0], pbc.uv, pac.uv, t.uv[0]);
}

// Returns the number of vertices written over the whole recursion. Fully visible triangles go out
// as they are, small or sliver ones are dropped, partly hidden ones are clipped when all corners
// are inside, and the others are split in two and tried again.
int DichotomyTriangulation::triangulate(const TriangleRef &t) {
  int insideCount = 0;
  bool visible[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    // A corner outside is never looked up in the depth buffer and counts as not visible.
    if (!inside(t.v[i]))
      continue;
    ++insideCount;
    visible[i] = !hidden(t.v[i]);
  }
  if (insideCount == 0)
    return 0;
  const int visibleCount = int(visible[0]) + int(visible[1]) + int(visible[2]);
  if (visibleCount == 3)
    return emit(t.v[0], t.v[1], t.v[2], t.uv[0], t.uv[1], t.uv[2]);

  const float dAB = distance(t.v[0], t.v[1]);
  const float dAC = distance(t.v[0], t.v[2]);
  const float dBC = distance(t.v[1], t.v[2]);
  // This also ends the recursion: every split halves an edge, until one falls below the minimum.
  if (dAB < kMinEdge || dAC < kMinEdge || dBC < kMinEdge)
    return 0;
  if (visibleCount == 0 && dAB < 10 && dAC < 10 && dBC < 10)
    return 0;
  if (visibleCount == 1) {
    // Two short edges at the visible vertex and a short far edge: a sliver not worth cutting.
    if (visible[0] && dAB < 6 && dAC < 6 && dBC < 10)
      return 0;
    if (visible[1] && dAB < 6 && dBC < 6 && dAC < 10)
      return 0;
    if (visible[2] && dBC < 6 && dAC < 6 && dAB < 10)
      return 0;
  }
  if (insideCount == 3) {
    // Brings the visible corner to the front.
    if (visibleCount == 1)
      return clipOneVisible(rotated(t, visible[0] ? 0 : visible[1] ? 1 : 2));
    // Brings the hidden corner last: if A is hidden the order becomes (B, C, A), if B is hidden
    // (C, A, B).
    if (visibleCount == 2)
      return clipTwoVisible(rotated(t, !visible[0] ? 1 : !visible[1] ? 2 : 0));
  }

  // Reached when a corner is outside, or when all three are inside but hidden while the triangle
  // is large enough to have visible parts between them. Halving the longest edge keeps the pieces
  // from growing thin.
  Point m;
  TriangleRef first = t;
  TriangleRef second = t;
  if (dAB > dAC && dAB > dBC) {
    midpoint(t.v[0], t.v[1], t.uv[0], t.uv[1], m);
    first.v[1] = m.v, first.uv[1] = m.uv;   // (A, M, C)
    second.v[0] = m.v, second.uv[0] = m.uv; // (M, B, C)
  } else if (dAC > dBC) {
    midpoint(t.v[0], t.v[2], t.uv[0], t.uv[2], m);
    first.v[2] = m.v, first.uv[2] = m.uv;   // (A, B, M)
    second.v[0] = m.v, second.uv[0] = m.uv; // (M, B, C)
  } else {
    midpoint(t.v[1], t.v[2], t.uv[1], t.uv[2], m);
    first.v[2] = m.v, first.uv[2] = m.uv;   // (A, B, M)
    second.v[1] = m.v, second.uv[1] = m.uv; // (A, M, C)
  }
  // Both halves point at m, which stays alive in this frame until the two calls return.
  return triangulate(first) + triangulate(second);
}

// Halves A→B once, whatever its length, before the size tests in triangulate apply to the pieces.
int DichotomyTriangulation::splitFirstEdge(const TriangleRef &t) {
  Point m;
  midpoint(t.v[0], t.v[1], t.uv[0], t.uv[1], m);
  TriangleRef first = t;
  TriangleRef second = t;
  first.v[1] = m.v, first.uv[1] = m.uv;
  second.v[0] = m.v, second.uv[0] = m.uv;
  return triangulate(first) + triangulate(second);
}

namespace {

// A bound line: axis 0 (x) or 1 (y) at `value`.
struct BoundLine {
  // -1 means that the point lies within all four bounds.
  int axis = -1;
  float value = 0.0f;
};

} // namespace

// With farSide, B or C lies outside and the part next to A is kept; otherwise A is outside and its
// corner is cut off. Only one bound is handled per call, x before y; triangulate deals with
// whatever still sticks out.
int DichotomyTriangulation::splitAtBound(const TriangleRef &t, bool farSide) {
  // Upper lines lie one below the bound because the bound itself is outside: with maxX = 100, a
  // point at x = 120 gives the line x = 99.
  auto lineOf = [this](const float *p) {
    BoundLine l;
    if (p[0] < static_cast<float>(minX))
      l = {0, static_cast<float>(minX)};
    else if (p[0] >= static_cast<float>(maxX))
      l = {0, static_cast<float>(maxX - 1)};
    else if (p[1] < static_cast<float>(minY))
      l = {1, static_cast<float>(minY)};
    else if (p[1] >= static_cast<float>(maxY))
      l = {1, static_cast<float>(maxY - 1)};
    return l;
  };
  BoundLine line = lineOf(farSide ? t.v[1] : t.v[0]);
  if (farSide && line.axis < 0)
    line = lineOf(t.v[2]);
  if (line.axis < 0)
    return triangulate(t);
  // Where edges A→B and A→C cross the line; an edge that does not reach it keeps its far end.
  auto crossing = [&](int to, Point &p) {
    const float a = t.v[0][line.axis];
    const float b = t.v[to][line.axis];
    // Equal coordinates would divide by zero, so they take the far end. From 50 to 150 with the
    // line at 99, s is 0.49.
    const float s = (b == a) ? 1.0f : std::clamp((line.value - a) / (b - a), 0.0f, 1.0f);
    lerp(t.v[0], t.v[to], t.uv[0], t.uv[to], s, p);
  };
  Point pb;
  Point pc;
  crossing(1, pb);
  crossing(2, pc);
  if (farSide) {
    const TriangleRef near{{t.v[0], pb.v, pc.v}, {t.uv[0], pb.uv, pc.uv}};
    return triangulate(near);
  }
  // Without A's corner a four-sided shape is left, cut along pb→C into two triangles of the same
  // winding.
  const TriangleRef q1{{pb.v, t.v[1], t.v[2]}, {pb.uv, t.uv[1], t.uv[2]}};
  const TriangleRef q2{{pb.v, t.v[2], pc.v}, {pb.uv, t.uv[2], pc.uv}};
  return triangulate(q1) + triangulate(q2);
}
