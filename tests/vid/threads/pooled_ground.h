// A 64 x 32 ground of 16-pixel tiles rendered on a pool, each tile's base holding 20 sprites of one
// solid software image.
#pragma once

#include "core/thread_pool.h"
#include "vid/software_fixtures.h"
#include "vid/vid_hardware.h"

namespace swtest {

// An 8 x 8 image of one colour of the ramp palette.
inline void loadSolidImage(VID_SOFTWARE16 &image) {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 8, 0, 8, 10)));
  loadInto(image, fileBytes(file));
}

// Settings the ground reads when it is made: 16-pixel tiles, nothing predicted.
inline void useSmallTiles() {
  groundSettings() = GroundSettings{};
  groundSettings().texSize = 16;
  groundPrediction() = GroundPrediction{};
}

// Puts the tiles on `pool`, clips to the whole ground and fills each base; returns the ground's own
// sprite, standing at the centre.
inline SpriteFacts fillPooledGround(VID_HARDWARE &ground, core::ThreadPool &pool, VID_SOFTWARE16 &image) {
  ground.tilePool = &pool;
  ground.groundFrame.clipRight = 64;
  ground.groundFrame.clipBottom = 32;
  ground.groundFrame.screenGamma = Gamma(0, 20, 0, 0);
  SpriteFacts f;
  f.image = &image;
  for (int t = 0; t < ground.tileCount(); ++t)
    for (int i = 0; i < 20; ++i) {
      f.position = VECTOR{float(ground.texCoor[t].x() + i % 16), float(ground.texCoor[t].y() + i % 16), 0.0f};
      ground.tiles[t].baseSprites.append(SpriteInfo(f, false));
    }
  SpriteFacts groundSprite;
  groundSprite.position = VECTOR{32.0f, 16.0f, 0.0f};
  return groundSprite;
}

} // namespace swtest
