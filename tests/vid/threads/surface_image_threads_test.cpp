// Frame-set images composed into ground tiles by eight pool workers at once match the same tiles
// composed one after another.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "../surface_fixtures.h"
#include "core/thread_pool.h"
#include "graph/vid_texcoor.h"
#include "opengles/texture.h"
#include "vid/surface_buffers.h"

namespace {

using namespace surface_test;

// Composes 48 tiles one after another, then again on eight workers, and requires identical colour
// and depth bytes. composeTile derives every sprite from the tile number alone, so both passes get
// the same input and differ just in threading. The two images are shared by all tasks, while each
// task owns one TileTextures element.
constexpr int Side = 24;
constexpr int Tiles = 48;

struct TileTextures {
  TEXTURE colour{Side, Side, AS_RGBA, TEXTURE::MemoryOnly};
  TEXTURE depth{Side, Side, AS_D16, TEXTURE::MemoryOnly};
};

// Paletted flat frames with a translucent entry, and a mesh frame with per-pixel depth.
FrameSetFile palettedFrames() {
  FrameSetFile f;
  f.flags = SurfaceKind | IsPaletteType;
  f.format = AS_P8;
  f.palette = greyPalette();
  // Half-transparent, so a texel's final colour depends on what was drawn beneath it and a change
  // in drawing order can show.
  f.palette[3] = 0x80FF0000u;
  Pixels pixels;
  for (int k = 0; k < 36; ++k)
    pixels.push_back(k % 4 == 0 ? std::nullopt : px({std::uint8_t(k % 7)}));
  f.frames = {flatFrame(6, 6, pixels, 1), flatFrame(3, 2, {px({1}), px({2}), px({3}), px({4}), px({5}), px({6})}, 1)};
  return f;
}

FrameSetFile meshFrames() {
  FrameSetFile f;
  f.format = AS_ARGB1555;
  f.meshType = 3;
  FrameSetFrame m = flatFrame(4, 4, Pixels(16, vidwriter::argb1555(9, 19, 29)), 2, 2, 2);
  // Heights run from 40 on one edge to 90 on the other, so the mesh depth varies between pixels.
  m.points = {vidwriter::meshPoint(0, 0, 40), vidwriter::meshPoint(8, 0, 40), vidwriter::meshPoint(8, 8, 90),
              vidwriter::meshPoint(0, 8, 90)};
  m.indices = {0, 1, 2, 0, 2, 3};
  f.frames = {m};
  return f;
}

void composeTile(std::vector<VID_SURFACE *> &images, int t, TileTextures &target) {
  VID_TEXCOOR record;
  record.values[VID_TEXCOOR::Width] = Side;
  record.values[VID_TEXCOOR::Height] = Side;
  for (int s = 0; s < 6; ++s) {
    // Alternates the images by t + s. Even tiles meet the flat image at even s and so use its
    // frame 0, odd tiles its frame 1.
    VID_SURFACE *image = images[std::size_t((t + s) % 2)];
    SpriteInfo info;
    info.vid = image;
    info.ext = std::make_shared<SpriteInfo::DR2ExtensionData>();
    // Coordinates span -2 to 27 on a 24-pixel tile, so some sprites get clipped. Tile 0, sprite 1
    // stands at (5, 9) with height 1.
    info.position = VECTOR{float((t * 5 + s * 7) % 30) - 2.0f, float((t * 3 + s * 11) % 30) - 2.0f, float(s)};
    info.frame = std::int16_t(image->meshType == 3 ? 0 : s % 2);
    image->DrawToVid(info, &record, &target.colour, &target.depth);
  }
}

TEST(SurfaceImageThreads, EightWorkersComposeTheSameTilesAsOneThread) {
  core::ThreadPool pool(8);
  ASSERT_EQ(pool.workerCount(), 8u);
  setSurfaceThreadPool(&pool);
  SurfaceFile flatFile(palettedFrames(), "flat.vid");
  SurfaceFile meshFile(meshFrames(), "mesh.vid");
  VID_SURFACE flat, mesh;
  flatFile.load(flat);
  meshFile.load(mesh);
  // The game-loop side fills every worker's buffers before queuing.
  ensurePaletteTables(pool.workerIds());
  ensureDepthScratch(pool.workerIds(), 8, VID_SURFACE::BackTexSize);
  std::vector<VID_SURFACE *> images = {&flat, &mesh};

  // Both vectors have their full size before any task runs, so references to their elements stay
  // valid.
  std::vector<TileTextures> serial(Tiles), parallel(Tiles);
  for (int t = 0; t < Tiles; ++t)
    composeTile(images, t, serial[std::size_t(t)]);
  std::vector<std::future<void>> tasks;
  for (int t = 0; t < Tiles; ++t)
    tasks.push_back(pool.submit([&, t] { composeTile(images, t, parallel[std::size_t(t)]); }));
  for (auto &task : tasks)
    task.get();
  // Unset before the assertions, because a failing ASSERT returns at once and would leave the
  // global pointer aimed at a destroyed pool.
  setSurfaceThreadPool(nullptr);

  int drawn = 0;
  for (int t = 0; t < Tiles; ++t) {
    ASSERT_EQ(parallel[std::size_t(t)].colour.memoryCopy, serial[std::size_t(t)].colour.memoryCopy) << t;
    ASSERT_EQ(parallel[std::size_t(t)].depth.memoryCopy, serial[std::size_t(t)].depth.memoryCopy) << t;
    for (std::size_t i = 3; i < serial[std::size_t(t)].colour.memoryCopy.size(); i += 4)
      drawn += serial[std::size_t(t)].colour.memoryCopy[i] != 0;
  }
  // Two blank sets would also compare equal, so an average of more than 20 drawn texels per tile
  // is required.
  EXPECT_GT(drawn, Tiles * 20);
}

} // namespace
