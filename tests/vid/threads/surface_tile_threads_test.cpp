// Frame-set tile composition on eight pool workers, each with its own palette table and depth scratch.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include "core/thread_pool.h"
#include "vid/surface_buffers.h"
#include "vid/surface_spans.h"
#include "vidwriter/frame_set_writer.h"

// Composes 64 tiles on eight pool workers from one shared palette and span stream, then checks
// colour and depth pixel by pixel. A task looks up the palette table and depth scratch of the
// worker it runs on, fills both, and composes into a colour and a depth buffer that belong to its
// tile alone. The shared inputs are only read while tasks run, and the results are read after
// every future has been collected.
TEST(SurfaceTileThreads, EightWorkersComposeTilesWithTheirOwnBuffers) {
  constexpr int Side = 16;
  core::ThreadPool pool(8);
  ASSERT_EQ(pool.workerCount(), 8u);
  // Filled on this thread before any task is queued.
  ensurePaletteTables(pool.workerIds());
  ensureDepthScratch(pool.workerIds(), 8, Side);
  ASSERT_EQ(paletteTableCount(), 8u);
  ASSERT_EQ(depthScratchCount(), 8u);

  std::vector<std::uint32_t> palette(256);
  for (unsigned i = 0; i < 256; ++i)
    palette[i] = i | 0xFF000000u;
  std::vector<std::optional<reswriter::Bytes>> pixels;
  // Every fifth pixel is a gap; the others store their own position k as a palette index, which
  // the palette turns into a colour whose low byte is k.
  for (int k = 0; k < 8 * 8; ++k)
    pixels.push_back(k % 5 == 0 ? std::nullopt : std::optional<reswriter::Bytes>(reswriter::Bytes{std::uint8_t(k)}));
  const reswriter::Bytes stream = vidwriter::runStream(pixels, 1);

  constexpr int Tiles = 64;
  std::vector<std::vector<std::uint8_t>> colours(Tiles, std::vector<std::uint8_t>(Side * Side * 4, 0));
  std::vector<std::vector<std::uint16_t>> depths(Tiles, std::vector<std::uint16_t>(Side * Side, 0));
  std::vector<std::future<bool>> tasks;
  for (int t = 0; t < Tiles; ++t)
    tasks.push_back(pool.submit([&, t] {
      std::uint32_t *table = threadPaletteTable();
      DepthScratch *scratch = threadDepthScratch();
      if (!table || !scratch)
        return false;
      std::memcpy(table, palette.data(), 1024);
      // Depths run from 200 to 263, one value per tile, so scratch shared by two workers would
      // show up as another tile's depth.
      std::fill(scratch->depth.begin(), scratch->depth.end(), std::uint16_t(200 + t));
      SpanContext ctx;
      ctx.palette = table;
      ctx.end = stream.data() + stream.size();
      const TileTarget tile{
          colours[t].data(), Side, depths[t].data(), Side, scratch->depth.data(), scratch->side, Side, Side};
      composeFrame(chooseSpan({SpanSource::Palette, true, true, false}), ctx, stream.data(),
                   clipFrame(t % 12 - 2, t % 9 - 1, 8, 8, Side, Side), tile);
      return true;
    }));
  for (auto &task : tasks)
    EXPECT_TRUE(task.get());
  for (int t = 0; t < Tiles; ++t) {
    const int x0 = t % 12 - 2, y0 = t % 9 - 1;
    for (int k = 1; k < 64; ++k) {
      // Tile 0 starts at (-2, -1): k = 11 lands on x = -2 + 3 = 1, y = -1 + 1 = 0 and is checked,
      // while k = 9 falls at x = -1 and is skipped.
      const int x = x0 + k % 8, y = y0 + k / 8;
      if (k % 5 == 0 || x < 0 || y < 0 || x >= Side || y >= Side)
        continue;
      ASSERT_EQ(colours[t][(y * Side + x) * 4], k) << "tile " << t << " pixel " << k;
      ASSERT_EQ(depths[t][y * Side + x], 200 + t) << "tile " << t << " pixel " << k;
    }
  }
}
