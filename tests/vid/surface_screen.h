// Frame-set images on a small screen: a 64 x 64 viewport whose depth is a software buffer, and a
// back-buffer tile of the same size that the ground draws images into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graph/vid_texcoor.h"
#include "opengles/opengles.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "surface_fixtures.h"

namespace surface_test {

// Two triangles over a 4 × 4 frame with heights 0 and 8.
inline FrameSetFrame meshFrame(std::uint8_t colour = 31) {
  Pixels pixels;
  for (int i = 0; i < 16; ++i)
    pixels.push_back(vidwriter::argb1555(colour, 0, 0));
  FrameSetFrame f = flatFrame(4, 4, pixels, 2, 2, 2);
  f.points = {vidwriter::meshPoint(2, 2, 32), vidwriter::meshPoint(6, 2, 32), vidwriter::meshPoint(6, 6, 40),
              vidwriter::meshPoint(2, 6, 40)};
  f.indices = {0, 1, 2, 0, 2, 3};
  return f;
}

// A 16-bit frame set of that one mesh frame.
inline FrameSetFile meshFile() {
  FrameSetFile f;
  f.format = AS_ARGB1555;
  f.meshType = 3;
  f.frames = {meshFrame()};
  return f;
}

// The renderer's screen becomes 64 x 64 with `depth`, cleared, as its software depth buffer.
inline void useSmallScreen(OpenGLES &renderer, std::vector<std::uint16_t> &depth) {
  renderer.screenWidth = 64;
  renderer.screenHeight = 64;
  renderer.viewport[2] = 64;
  renderer.viewport[3] = 64;
  depth.assign(64 * 64, 0);
  renderer.softwareZBuffer = depth.data();
  renderer.softwareZBufferWidth = 64;
  renderer.softwareZBufferHeight = 64;
}

// The bytes of the triangles in the sprite batch.
inline std::size_t batchTriangleBytes() {
  std::size_t n = 0;
  for (const auto &bucket : opengles::spriteBatch().triangleBuckets)
    for (const auto &entry : bucket)
      n += entry.second.size;
  return n;
}

// The image's sprite at (20, 20) drawn into a 64 x 64 tile; the tile's textures stay while the
// draw's tasks run.
struct BackBufferTile {
  explicit BackBufferTile(VID_SURFACE &drawn) : image(drawn) {
    record.values[VID_TEXCOOR::Width] = 64;
    record.values[VID_TEXCOOR::Height] = 64;
    info.vid = &image;
    info.ext = std::make_shared<SpriteInfo::DR2ExtensionData>();
    info.position = VECTOR{20.0f, 20.0f, 0.0f};
  }
  void draw() { image.DrawToVid(info, &record, &colour, &depth); }

  VID_SURFACE &image;
  VID_TEXCOOR record;
  TEXTURE colour{64, 64, AS_RGBA, TEXTURE::MemoryOnly};
  TEXTURE depth{64, 64, AS_D16, TEXTURE::MemoryOnly};
  SpriteInfo info;
};

} // namespace surface_test
