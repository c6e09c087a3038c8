// RectangleCoverage: making a tile's changed rectangles disjoint.
#include "images/rectangle_coverage.h"

#include <algorithm>

int RectangleCoverage::area() const {
  std::int64_t sum = 0;
  for (const CoverageRect &r : rects)
    sum += r.area();
  return int(sum);
}

void RectangleCoverage::reset() {
  rects.clear();
  partialWorthwhile = false;
  areaBefore = -1;
  areaAfter = -1;
  countBefore = -1;
  countAfter = -1;
}

namespace {

bool empty(const CoverageRect &r) { return r.right <= r.left || r.bottom <= r.top; }

// Touching vertical edges count as overlap, touching horizontal edges do not.
bool overlaps(const CoverageRect &a, const CoverageRect &b) {
  return a.right >= b.left && b.right >= a.left && b.bottom > a.top && a.bottom > b.top;
}

} // namespace

bool RectangleCoverage::normalize() {
  const int n = count();
  if (n == 0)
    return false;
  countBefore = countAfter = n;
  if (n > limit) {
    partialWorthwhile = false;
    return false;
  }
  areaBefore = areaAfter = area();

  // Each rectangle stays as it is once its own pass starts; only the later ones are cut by it. So
  // after a pass the rectangle is disjoint from everything behind it, and the union never changes.
  for (auto a = rects.begin(); a != rects.end();) {
    if (empty(*a)) {
      a = rects.erase(a);
      continue;
    }
    for (auto b = std::next(a); b != rects.end();) {
      if (empty(*b)) {
        b = rects.erase(b);
        continue;
      }
      if (!overlaps(*a, *b)) {
        ++b;
        continue;
      }
      // b minus a, cut along a's edges: a band above, one below, and left and right of a between.
      const CoverageRect o = *b;
      const int midTop = std::max(o.top, a->top);
      const int midBottom = std::min(o.bottom, a->bottom);
      const CoverageRect pieces[4] = {
          {o.left, o.right, o.top, std::min(o.bottom, a->top)},
          {o.left, std::min(o.right, a->left), midTop, midBottom},
          {std::max(o.left, a->right), o.right, midTop, midBottom},
          {o.left, o.right, std::max(o.top, a->bottom), o.bottom},
      };
      bool placed = false;
      for (const CoverageRect &p : pieces) {
        if (empty(p))
          continue;
        if (!placed) {
          *b = p;
          placed = true;
        } else {
          rects.insert(b, p);
        }
      }
      if (!placed)
        b = rects.erase(b);
      else
        ++b;
    }
    ++a;
  }

  areaAfter = area();
  countAfter = count();
  partialWorthwhile = float(areaAfter) * 1.1f <= float(fullArea);
  return partialWorthwhile;
}
