// Triangle cutting against a software depth buffer: whole, dropped, clipped and split triangles.
#include <gtest/gtest.h>

#include <vector>

#include "vid/triangulation.h"

namespace {

constexpr int kW = 64;
constexpr int kH = 64;

// A depth buffer whose columns from `visibleFrom` on are empty (0) and the rest hold `wall`.
struct Scene {
  std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(kW * kH, 0);
  std::vector<float> out = std::vector<float>(15 * 512, -1.0f);

  void wallLeftOf(int visibleFrom, std::uint16_t wall) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < visibleFrom && x < kW; ++x)
        depth[y * kW + x] = wall;
  }
  template <class T>
  void setUp(T &tri, float viewScale = 1.0f) {
    tri.depth = depth.data();
    tri.pitch = kW;
    tri.minX = 0, tri.maxX = kW, tri.minY = 0, tri.maxY = kH;
    tri.out = out.data();
    tri.outCount = 0;
    tri.outCapacity = static_cast<int>(out.size());
    tri.viewScale = viewScale;
  }
};

struct Tri {
  float v[3][3];
  float uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  TriangleRef ref() const { return {{v[0], v[1], v[2]}, {uv[0], uv[1], uv[2]}}; }
};

// Records the halves the first call hands on instead of cutting them further.
struct SplitRecorder : DichotomyTriangulation {
  int calls = 0;
  std::vector<std::vector<float>> halves;
  int triangulate(const TriangleRef &t) override {
    if (calls++ == 0)
      return DichotomyTriangulation::triangulate(t);
    std::vector<float> h;
    for (const float *p : t.v)
      h.insert(h.end(), p, p + 3);
    halves.push_back(h);
    return 0;
  }
};

} // namespace

TEST(Triangulation, ATriangleInFrontComesOutWholeWithPositionsScaled) {
  Scene scene;
  DichotomyTriangulation tri;
  scene.setUp(tri, 2.0f);
  const Tri t{{{4, 4, 100}, {30, 6, 110}, {8, 40, 120}}, {{0.1f, 0.2f}, {0.9f, 0.2f}, {0.1f, 0.8f}}};
  EXPECT_EQ(tri.triangulate(t.ref()), 3);
  ASSERT_EQ(tri.outCount, 15);
  const float expected[15] = {8, 8, 100, 0.1f, 0.2f, 60, 12, 110, 0.9f, 0.2f, 16, 80, 120, 0.1f, 0.8f};
  for (int i = 0; i < 15; ++i)
    EXPECT_FLOAT_EQ(scene.out[i], expected[i]) << "float " << i;
  EXPECT_EQ(scene.out[15], -1.0f);
}

TEST(Triangulation, TrianglesThatYieldNothing) {
  struct Row {
    const char *name;
    Tri tri;
    std::uint16_t wall; // depth of the whole buffer
  };
  const Row rows[] = {
      // Covers the whole buffer but no vertex lies inside it.
      {"all vertices outside", {{{-10, -10, 500}, {200, -10, 500}, {-10, 200, 500}}}, 0},
      {"hidden with every edge under 10", {{{10, 10, 5}, {17, 10, 5}, {10, 17, 5}}}, 1000},
      {"an edge under 2.2", {{{10, 10, 5}, {11, 10, 5}, {10, 40, 5}}}, 1000},
  };
  for (const Row &row : rows) {
    Scene scene;
    scene.wallLeftOf(kW, row.wall);
    DichotomyTriangulation tri;
    scene.setUp(tri);
    EXPECT_EQ(tri.triangulate(row.tri.ref()), 0) << row.name;
    EXPECT_EQ(tri.outCount, 0) << row.name;
  }
}

TEST(Triangulation, TheOnlyVisibleVertexLeadsTheOutput) {
  Scene scene;
  scene.wallLeftOf(15, 1000);
  DichotomyTriangulation tri;
  scene.setUp(tri);
  const Tri t{{{2, 2, 500}, {40, 2, 500}, {2, 40, 500}}};
  EXPECT_EQ(tri.triangulate(t.ref()), 3);
  ASSERT_EQ(tri.outCount, 15);
  EXPECT_FLOAT_EQ(scene.out[0], 40);
  EXPECT_FLOAT_EQ(scene.out[1], 2);
  EXPECT_FLOAT_EQ(scene.out[3], 1); // B's texture coordinate travels with it
  // The cut points lie on the boundary column, within the bisection's resolution.
  EXPECT_NEAR(scene.out[5], 15, 2.3);
  EXPECT_NEAR(scene.out[10], 15, 2.3);
}

TEST(Triangulation, TwoVisibleVerticesKeepThePartInFront) {
  Scene scene;
  scene.wallLeftOf(20, 1000);
  DichotomyTriangulation tri;
  scene.setUp(tri);
  // A and C visible, B hidden behind the wall on the left.
  const Tri t{{{50, 5, 500}, {5, 30, 500}, {50, 55, 500}}};
  EXPECT_EQ(tri.triangulate(t.ref()), 6);
  for (int i = 0; i < tri.outCount; i += 5)
    EXPECT_GE(scene.out[i], 20 - 2.2f) << "vertex " << i / 5;
}

TEST(Triangulation, HiddenLargeTrianglesAreHalvedAlongTheLongestEdge) {
  struct Row {
    const char *name;
    Tri tri;
    float mid[3]; // the midpoint handed to both halves
  };
  const Row rows[] = {
      {"AB longest", {{{0, 0, 1}, {40, 0, 1}, {10, 12, 1}}}, {20, 0, 1}},
      {"AC longest", {{{0, 0, 1}, {10, 12, 1}, {40, 0, 1}}}, {20, 0, 1}},
      {"BC longest", {{{10, 12, 1}, {0, 0, 1}, {40, 0, 1}}}, {20, 0, 1}},
      // AC and BC of equal length: the later edge, BC, is split.
      {"equal lengths split BC", {{{0, 0, 1}, {10, 0, 1}, {5, 30, 1}}}, {7.5f, 15, 1}},
  };
  for (const Row &row : rows) {
    Scene scene;
    scene.wallLeftOf(kW, 1000);
    SplitRecorder tri;
    scene.setUp(tri);
    EXPECT_EQ(tri.triangulate(row.tri.ref()), 0) << row.name;
    ASSERT_EQ(tri.halves.size(), 2u) << row.name;
    int found = 0;
    for (const auto &h : tri.halves)
      for (int i = 0; i < 9; i += 3)
        found += h[i] == row.mid[0] && h[i + 1] == row.mid[1] && h[i + 2] == row.mid[2];
    EXPECT_EQ(found, 2) << row.name;
  }
}

TEST(Triangulation, AFullOutputArrayDropsTrianglesInsteadOfOverrunning) {
  Scene scene;
  DichotomyTriangulation tri;
  scene.setUp(tri);
  tri.outCapacity = 20;
  const Tri t{{{4, 4, 100}, {30, 6, 110}, {8, 40, 120}}};
  EXPECT_EQ(tri.triangulate(t.ref()), 3);
  EXPECT_EQ(tri.triangulate(t.ref()), 0);
  EXPECT_EQ(tri.outCount, 15);
  EXPECT_EQ(tri.droppedTriangles, 1);
  EXPECT_EQ(scene.out[15], -1.0f);
}
