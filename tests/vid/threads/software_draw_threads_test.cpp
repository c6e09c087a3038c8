// Ground-tile drawing of one image from several workers at once, each into its own tile textures.
#include <gtest/gtest.h>

#include <thread>

#include "graph/vid_texcoor.h"
#include "opengles/texture.h"
#include "vid/software_fixtures.h"
#include "vid/sprite_info.h"

using namespace swtest;

// Four threads draw one shared image 200 times each, every thread into its own colour and depth
// texture. Loading and SetGamma finish before the first thread starts, so the image is set up
// while nothing else uses it. Pixels are counted after the join.
TEST(SoftwareDrawThreads, WorkersDrawOneImageIntoTheirOwnTiles) {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 8, 0, 8, 10)));
  file.frames.push_back(FrameItem::of(solidFrame(2, 4, 2, 4, 20)));
  VID_SOFTWARE16 image;
  loadInto(image, fileBytes(file));
  image.SetGamma(Gamma(0, 30, 0, 0), 1);
  ASSERT_TRUE(image.hasData());

  constexpr int Workers = 4;
  std::vector<std::unique_ptr<TEXTURE>> colours, depths;
  for (int w = 0; w < Workers; ++w) {
    colours.push_back(std::make_unique<TEXTURE>(16, 16, AS_RGBA, TEXTURE::MemoryOnly));
    depths.push_back(std::make_unique<TEXTURE>(16, 16, AS_D16, TEXTURE::MemoryOnly));
  }
  std::vector<std::thread> threads;
  for (int w = 0; w < Workers; ++w)
    threads.emplace_back([&, w] {
      VID_TEXCOOR tile;
      tile.values[4] = 16;
      tile.values[5] = 16;
      for (int i = 0; i < 200; ++i) {
        SpriteInfo info;
        // x runs over 4 to 15 and y over 4 to 12 with different periods, and w shifts the start,
        // so the workers are at different places in the same step.
        info.position = VECTOR{float(4 + (i + w) % 12), float(4 + i % 9), 0.0f};
        info.frame = std::int16_t(i & 1);
        info.army = w & 1;
        image.DrawToVid(info, &tile, colours[std::size_t(w)].get(), depths[std::size_t(w)].get());
      }
    });
  for (auto &t : threads)
    t.join();
  for (int w = 0; w < Workers; ++w) {
    const auto *pixels = reinterpret_cast<const std::uint32_t *>(colours[std::size_t(w)]->memoryCopy.data());
    int drawn = 0;
    for (int i = 0; i < 256; ++i)
      drawn += pixels[i] != 0;
    // One 8 × 8 frame covers 64 texels at most, so more than that proves sprites landed at several
    // positions.
    EXPECT_GT(drawn, 64) << w;
  }
}
