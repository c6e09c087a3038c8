// Frame records of frame sets: mesh points, z range, checks at load and the mesh depth pass.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vid/surface_frames.h"
#include "vidwriter/frame_set_writer.h"

using reswriter::Bytes;
using vidwriter::meshPoint;

namespace {

// A frame record over `data` whose tables start at offset 0.
CADR_DATA frameOver(const vidwriter::FrameSetFrame &f) {
  // The record is filled by hand and leaves dataOffset at its default, so it fits only data
  // written for this one frame. The three counts must match the tables in those bytes, since they
  // tell a reader where one table ends and the next begins.
  CADR_DATA c;
  c.indexCount = std::uint16_t(f.indices.size());
  c.vertexCount = std::uint16_t(f.points.size());
  c.shadowCount = std::uint16_t(f.shadows.size());
  c.sizeX = f.sizeX, c.sizeY = f.sizeY, c.begX = f.begX, c.begY = f.begY;
  return c;
}

// Two triangles over the square (0, 0)–(4, 4) of the image area at height h10 (shift 0).
vidwriter::FrameSetFrame square(unsigned h10) {
  vidwriter::FrameSetFrame f;
  // Both triangles use the diagonal from (0, 0) to (4, 4), so points 0 and 2 appear twice while
  // the point table holds four entries.
  f.indices = {0, 1, 2, 0, 2, 3};
  f.points = {meshPoint(0, 0, h10), meshPoint(4, 0, h10), meshPoint(4, 4, h10), meshPoint(0, 4, h10)};
  f.sizeX = 4, f.sizeY = 4;
  f.pixels = vidwriter::runStream(std::vector<std::optional<Bytes>>(16, Bytes{1}), 1);
  return f;
}

} // namespace

// The writer packs and unpackPoint reads back, so the rows pin the height rule h10 / 2^shift - 32.
// With h10 100, shift 0 gives 68 and shift 1 gives 50 - 32 = 18.
TEST(SurfaceFrames, PackedPointsCarryPositionAndScaledHeight) {
  struct Row {
    const char *name;
    unsigned x, y, h10, shift;
    float height;
  };
  const Row rows[] = {{"no shift", 5, 7, 100, 0, 68.0f},
                      {"halved", 1023, 0, 100, 1, 18.0f},
                      {"eighth", 0, 1023, 1023, 3, 1023.0f / 8 - 32},
                      {"lowest", 0, 0, 0, 0, -32.0f}};
  for (const Row &row : rows) {
    const MeshPoint p = unpackPoint(meshPoint(row.x, row.y, row.h10, row.shift));
    EXPECT_EQ(p.x, int(row.x)) << row.name;
    EXPECT_EQ(p.y, int(row.y)) << row.name;
    EXPECT_FLOAT_EQ(p.height, row.height) << row.name;
  }
}

TEST(SurfaceFrames, ZRangeIsComputedOnce) {
  vidwriter::FrameSetFrame f = square(40);
  // One corner is raised to h10 90, which is 90 - 32 = 58, while the other three stay at 40 - 32 =
  // 8; the range must therefore span 8 to 58.
  f.points[2] = meshPoint(4, 4, 90);
  const Bytes data = vidwriter::frameSetData(f);
  CADR_DATA frame = frameOver(f);
  frame.computeZRange(data.data());
  EXPECT_FLOAT_EQ(frame.zMin, 8.0f);
  EXPECT_FLOAT_EQ(frame.zMax, 58.0f);
  // A wrong value is planted on purpose. The second call must leave it alone, which shows that a
  // range already computed is kept and the points are not walked again.
  frame.zMax = 1.0f;
  frame.computeZRange(data.data());
  EXPECT_FLOAT_EQ(frame.zMax, 1.0f);

  // This record has no points at all, so the range cannot come from the mesh and falls to the
  // fixed values 0.0012 and 10.
  CADR_DATA flat;
  flat.sizeY = 1;
  flat.computeZRange(data.data());
  EXPECT_FLOAT_EQ(flat.zMin, 0.0012f);
  EXPECT_FLOAT_EQ(flat.zMax, 10.0f);
}

TEST(SurfaceFrames, FramesAreCheckedAgainstTheirData) {
  struct Row {
    const char *name;
    // A row damages the finished bytes or the record after the frame is written, so the two no
    // longer agree. Indices take two bytes each, low byte first: d[4] = 4 turns the third index
    // into 4, one past the last of four points.
    void (*change)(vidwriter::FrameSetFrame &, Bytes &data, CADR_DATA &);
    bool sound;
  };
  const Row rows[] = {
      {"whole frame", [](auto &, auto &, auto &) {}, true},
      {"index past the points", [](auto &, Bytes &d, auto &) { d[4] = 4; }, false},
      {"tables past the end", [](auto &, auto &, CADR_DATA &c) { c.vertexCount = 60; }, false},
      {"offset past the end", [](auto &, auto &, CADR_DATA &c) { c.dataOffset = 5000; }, false},
      {"stream without end", [](auto &, Bytes &d, auto &) { d.resize(d.size() - 2); }, false},
      {"run past the end", [](auto &, Bytes &d, auto &) { d.resize(d.size() - 3); }, false},
      {"empty frame needs nothing", [](auto &, Bytes &d, CADR_DATA &c) { c.sizeY = 0, d.clear(); }, true},
  };
  for (const Row &row : rows) {
    vidwriter::FrameSetFrame f = square(40);
    Bytes data = vidwriter::frameSetData(f);
    CADR_DATA frame = frameOver(f);
    row.change(f, data, frame);
    // A null result means the frame is sound, anything else names a fault. The 1 is the size of a
    // pixel in the run stream; the final 0 says the frame is not block-compressed.
    EXPECT_EQ(frameFault(frame, data.data(), data.size(), 1, 0) == nullptr, row.sound) << row.name;
  }
}

TEST(SurfaceFrames, CompressedFramesNeedTheirBlocks) {
  vidwriter::FrameSetFrame f;
  f.sizeX = 4, f.sizeY = 4;
  // Compressed pixels are stored as they are, without a run stream. Eight bytes make up the one 4
  // × 4 block, so a need of 8 is just met and a need of 16 is not.
  f.pixels = Bytes(8, 0xAB);
  const Bytes data = vidwriter::frameSetData(f);
  const CADR_DATA frame = frameOver(f);
  EXPECT_EQ(frameFault(frame, data.data(), data.size(), 0, 8), nullptr);
  EXPECT_NE(frameFault(frame, data.data(), data.size(), 0, 16), nullptr);
}

TEST(SurfaceFrames, MeshDepthsFillTheCoveredScratch) {
  struct Row {
    const char *name;
    int ox, oy;
    int covered; // scratch entries written
  };
  // The square at height 8 (h10 40) lands at (ox, oy) of a 6 × 5 scratch.
  const Row rows[] = {{"inside", 1, 1, 16},
                      {"half off the left", -2, 0, 8},
                      {"past the bottom", 0, 3, 8},
                      {"wholly right", 6, 0, 0},
                      {"wholly below", 0, 5, 0}};
  const vidwriter::FrameSetFrame f = square(40);
  const Bytes data = vidwriter::frameSetData(f);
  const CADR_DATA frame = frameOver(f);
  for (const Row &row : rows) {
    constexpr int W = 6, H = 5, Pitch = 8;
    // The scratch has two more columns than W and one more row than H, all filled with 7. A write
    // beyond the clip limits lands in that margin and is seen, instead of running out of the
    // vector.
    std::vector<std::uint16_t> scratch(Pitch * (H + 1), 7);
    // The last argument is the base depth, to which the mesh height is added: 1000 + 8 gives the
    // 1008 expected below.
    meshDepthToScratch(frame, data.data(), scratch.data(), Pitch, W, H, row.ox, row.oy, 1000);
    int written = 0;
    for (int y = 0; y < H + 1; ++y)
      for (int x = 0; x < Pitch; ++x) {
        const std::uint16_t v = scratch[y * Pitch + x];
        if (v == 7)
          continue;
        ++written;
        EXPECT_EQ(v, 1008) << row.name << " at " << x << "," << y;
        EXPECT_TRUE(x >= row.ox && x < row.ox + 4 && y >= row.oy && y < row.oy + 4 && x < W && y < H)
            << row.name << " at " << x << "," << y;
      }
    // The count catches pixels left out, which the checks in the loop cannot see. At ox -2 columns
    // 0 and 1 remain over four rows, so 8 entries.
    EXPECT_EQ(written, row.covered) << row.name;
  }
}

TEST(SurfaceFrames, MeshDepthsAreInterpolatedAcrossATriangle) {
  vidwriter::FrameSetFrame f;
  f.indices = {0, 1, 2};
  // Height 0 on the left edge, 64 at x = 8: depth grows by 8 per pixel.
  f.points = {meshPoint(0, 0, 32), meshPoint(8, 0, 96), meshPoint(0, 8, 32)};
  f.sizeX = 8, f.sizeY = 8;
  const Bytes data = vidwriter::frameSetData(f);
  const CADR_DATA frame = frameOver(f);
  std::vector<std::uint16_t> scratch(16 * 16, 0);
  // Depth is taken at whole pixel coordinates: x = 3 gives 100 + 3 * 8 = 124 and x = 2 gives 116,
  // whatever the row. Pixel (7, 7) is beyond the slanted edge x + y = 8 and keeps its 0.
  meshDepthToScratch(frame, data.data(), scratch.data(), 16, 16, 16, 0, 0, 100);
  EXPECT_EQ(scratch[0], 100);
  EXPECT_EQ(scratch[3], 124);
  EXPECT_EQ(scratch[2 * 16 + 2], 116);
  EXPECT_EQ(scratch[7 * 16 + 7], 0); // outside the triangle
}
