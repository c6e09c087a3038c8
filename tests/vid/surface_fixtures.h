// Frame-set images for the tests: files made by the frame-set writer and loaded as the map's image table does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "support/temp_dir.h"
#include "vid/vid_surface.h"
#include "vid/vid_world.h"
#include "vidwriter/frame_set_writer.h"
#include "support/memory_stream.h"

namespace surface_test {

using reswriter::Bytes;
using vidwriter::flatFrame;
using vidwriter::FrameSetFile;
using vidwriter::FrameSetFrame;
using vidwriter::greyPalette;
using Pixels = std::vector<std::optional<Bytes>>;

constexpr std::uint16_t SurfaceKind = 0x0040;

inline std::optional<Bytes> px(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

inline FrameSetFrame aliasFrame(std::uint32_t of) {
  FrameSetFrame f;
  f.alias = of;
  return f;
}

// Reads the head as the map's image table does, remembers the position and loads; the image's data
// come from `fileName`.
inline void loadFrom(VID &image, const Bytes &bytes, const std::string &fileName) {
  RESOURCE res;
  ASSERT_TRUE(res.open(test::memoryStream(bytes), RESOURCE::OPEN_READ, RESOURCE::tag("VID ")));
  ASSERT_EQ(res.findFirstChunk(RESOURCE::tag("HEAD")), 0);
  std::uint16_t flags = 0;
  res.read(&flags, 2);
  image.imageFlags = flags;
  image.readFrameHeader(res);
  image.fileName = fileName.c_str();
  image.rememberPositionInRes(&res);
  image.Load(&res);
}

// A temporary folder holding the file; the image loads from it.
struct SurfaceFile {
  explicit SurfaceFile(const FrameSetFile &file, const std::string &name = "frames.vid")
      : bytes(file.bytes()), path((dir / name).string()) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  void load(VID_SURFACE &image) const { loadFrom(image, bytes, path); }

  test::TempDir dir;
  Bytes bytes;
  std::string path;
};

// Sprites described by the test, the rest of the world empty.
class SurfaceWorld : public VidWorld {
public:
  SurfaceWorld() { VidWorld::setCurrent(this); }
  ~SurfaceWorld() override { VidWorld::setCurrent(nullptr); }
  int engineVersion() const override { return version; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *) const override { return facts; }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
  SpriteFacts facts;
  int version = 20;
};

} // namespace surface_test
