// Tests of making a tile's changed rectangles disjoint.
#include "images/rectangle_coverage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Right and bottom edges are exclusive, so the default bounds hold 64 × 64 = 4096 pixels. The
// rectangles are only added; each test calls normalize() itself.
RectangleCoverage coverageOf(std::vector<CoverageRect> rects, int size = 64) {
  RectangleCoverage c;
  c.bounds = {0, size, 0, size};
  c.fullArea = size * size;
  for (const CoverageRect &r : rects)
    c.add(r);
  return c;
}

// Pixels of the union; -1 where two rectangles overlap.
std::vector<int> paint(const RectangleCoverage &c, int size, bool markOverlap) {
  // Rectangles must lie within 0 to size, since the bitmap is indexed without a bounds check.
  std::vector<int> bitmap(std::size_t(size * size), 0);
  for (const CoverageRect &r : c.rects)
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        int &p = bitmap[std::size_t(y * size + x)];
        // With markOverlap a second hit turns the pixel to -1, and further hits keep it there.
        // Without it the pixel stays 1, which gives the plain union.
        p = (p != 0 && markOverlap) ? -1 : 1;
      }
  return bitmap;
}

bool same(const CoverageRect &a, const CoverageRect &b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

} // namespace

TEST(RectangleCoverage, EmptyReturnsFalseAndKeepsTheLastResult) {
  RectangleCoverage c = coverageOf({});
  // Set by hand to show that normalizing an empty set leaves the flag alone, whereas going over
  // the limit clears it in the next test.
  c.partialWorthwhile = true;
  EXPECT_FALSE(c.normalize());
  EXPECT_TRUE(c.partialWorthwhile);
  EXPECT_EQ(c.area(), 0);
}

TEST(RectangleCoverage, OverTheLimitIsNotSplit) {
  // One more than the limit of 512. The copies are identical, so any splitting would reduce them;
  // a count still at 513 shows the list was left as it was.
  std::vector<CoverageRect> rects(513, CoverageRect{0, 10, 0, 10});
  RectangleCoverage c = coverageOf(rects);
  c.partialWorthwhile = true;
  EXPECT_FALSE(c.normalize());
  EXPECT_FALSE(c.partialWorthwhile);
  EXPECT_EQ(c.count(), 513);
  EXPECT_EQ(c.countBefore, 513);
}

TEST(RectangleCoverage, HorizontalTouchStaysVerticalTouchIsProcessed) {
  RectangleCoverage horizontal = coverageOf({{0, 10, 0, 10}, {0, 20, 10, 20}});
  horizontal.normalize();
  ASSERT_EQ(horizontal.count(), 2);
  EXPECT_TRUE(same(horizontal.rects.front(), {0, 10, 0, 10}));
  EXPECT_TRUE(same(horizontal.rects.back(), {0, 20, 10, 20}));

  // Sharing the edge x = 10 with different heights: the second is cut along the first's edges.
  RectangleCoverage vertical = coverageOf({{0, 10, 0, 10}, {10, 20, 5, 15}});
  vertical.normalize();
  // The second rectangle is cut at y = 10, the first one's bottom edge, into two pieces of 50
  // pixels. With the untouched 100 that makes three rectangles and an unchanged area of 200.
  EXPECT_EQ(vertical.count(), 3);
  EXPECT_EQ(vertical.areaBefore, 200);
  EXPECT_EQ(vertical.areaAfter, 200);
  EXPECT_EQ(paint(vertical, 64, true), paint(coverageOf({{0, 10, 0, 10}, {10, 20, 5, 15}}), 64, false));
}

TEST(RectangleCoverage, AreaEqualsTheUnionAndPiecesAreDisjoint) {
  // The fixed seed repeats the same rectangles on every run, so a reported round can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const int size = 48;
    std::vector<CoverageRect> rects;
    const int n = 1 + int(random() % 24);
    for (int i = 0; i < n; ++i) {
      const int l = int(random() % size), t = int(random() % size);
      // Some empty rectangles too: they must vanish.
      const int r = l + int(random() % 20), b = t + int(random() % 20);
      // Clipping to the size keeps paint() inside its bitmap. Left and top are at most 47, so
      // clipping to 48 cannot make a side negative.
      rects.push_back({l, std::min(r, size), t, std::min(b, size)});
    }
    RectangleCoverage input = coverageOf(rects, size);
    RectangleCoverage c = coverageOf(rects, size);
    c.normalize();
    const std::vector<int> expected = paint(input, size, false);
    const std::vector<int> got = paint(c, size, true);
    // One comparison proves two things: the pieces cover exactly the union of the input, and none
    // overlap, because an overlap would be -1 where the expected bitmap holds 1.
    ASSERT_EQ(got, expected) << "round " << round;
    int unionArea = 0;
    for (int p : expected)
      unionArea += p;
    EXPECT_EQ(c.area(), unionArea);
    EXPECT_EQ(c.areaAfter, unionArea);
    EXPECT_EQ(c.countAfter, c.count());
    for (const CoverageRect &r : c.rects)
      EXPECT_GT(r.area(), 0);
  }
}

TEST(RectangleCoverage, WorthwhileUpToAreaTimesElevenTenthsOfTheTile) {
  struct Row {
    const char *name;
    int rows; // of a 20 × 20 tile
    bool worthwhile;
  };
  // The tile has 400 pixels. 19 rows give 380 × 1.1 = 418, more than the tile, so a partial update
  // does not pay; 18 rows give 360 × 1.1 = 396, which still fits.
  for (const Row &row : {Row{"ninety five percent", 19, false}, Row{"ninety percent", 18, true}}) {
    RectangleCoverage c = coverageOf({{0, 20, 0, row.rows}}, 20);
    EXPECT_EQ(c.normalize(), row.worthwhile) << row.name;
    EXPECT_EQ(c.partialWorthwhile, row.worthwhile) << row.name;
  }
}

TEST(RectangleCoverage, ResetForgetsTheRectangles) {
  RectangleCoverage c = coverageOf({{0, 4, 0, 4}});
  // Normalizing first fills in the areas and the flag, so reset() has real results to clear.
  // Afterwards the areas read -1 rather than 0, which is a possible area.
  c.normalize();
  c.reset();
  EXPECT_EQ(c.count(), 0);
  EXPECT_FALSE(c.partialWorthwhile);
  EXPECT_EQ(c.areaBefore, -1);
  EXPECT_EQ(c.areaAfter, -1);
  EXPECT_EQ(c.limit, 512);
}
