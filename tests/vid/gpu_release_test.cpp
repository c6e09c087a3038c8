// Sprite images giving up their GPU data when the GL context goes, and drawing again afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "graph/world_double.h"
#include "opengles/gl_test.h"
#include "opengles/opengles.h"
#include "opengles/renderer_fixture.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "support/temp_dir.h"
#include "hardware_screen_fixture.h"
#include "surface_fixtures.h"
#include "vid/vid_hardware.h"
#include "vid/vid_software.h"
#include "vid/vid_surface.h"
#include "vid/vid_world.h"
#include "vidwriter/engine_coder.h"
#include "vidwriter/hardware_writer.h"

namespace {

using vidwriter::HardwareFile;
using vidwriter::PieceRecord;
using vidwriter::SurfTexture;

// An 8 x 8 red hardware image in a file of the temporary folder.
std::string writeRedImage(test::TempDir &dir) {
  HardwareFile file;
  file.textures = {SurfTexture::words(8, 8, std::vector<std::uint16_t>(64, 0xF800))};
  PieceRecord piece;
  piece.width = piece.height = 8;
  file.records = {piece};
  vidwriter::EngineCoder colour(2), depth(2);
  const vidwriter::Bytes bytes = file.bytes(&colour, &depth).value_or(vidwriter::Bytes{});
  dir.write("red.vid", std::string(bytes.begin(), bytes.end()));
  return (dir / "red.vid").string();
}

// Loads the image as the map's image table does, its data coming from the file.
void loadFromFile(VID_HARDWARE &image, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const surface_test::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  surface_test::loadFrom(image, bytes, path);
}

class HardwareGpuRelease : public vid_test::HardwareScreenTest {
protected:
  void SetUp() override {
    HardwareScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    world.facts.position = VECTOR{100.0f, 100.0f, 0.0f};
  }
  void TearDown() override {
    opengles::spriteBatch().clear();
    HardwareScreenTest::TearDown();
  }
  // Draws the image with its screen point at (100, 100) and reads the middle of its frame.
  test_support::Rgba drawAndRead(VID_HARDWARE &image) {
    test_support::HeadlessGl::shared().clear(0, 0, 0, 1);
    world.facts.image = &image;
    static int token;
    image.Draw(reinterpret_cast<SPRITE *>(&token));
    opengles::spriteBatch().flushAll();
    return test_support::HeadlessGl::shared().pixel(100, 100);
  }

  test::TempDir dir{true};
};

TEST_F(HardwareGpuRelease, AReleasedImageDrawsAgainFromItsFile) {
  VID_HARDWARE image;
  loadFromFile(image, writeRedImage(dir));
  ASSERT_TRUE(image.isLoaded());
  const test_support::Rgba red{255, 0, 0, 255}, black{0, 0, 0, 255};
  ASSERT_TRUE(gltest::near(drawAndRead(image), red));
  image.releaseGpuData();
  EXPECT_FALSE(image.hasData());
  EXPECT_EQ(image.textures, nullptr);
  EXPECT_EQ(image.texCoor, nullptr);
  image.releaseGpuData(); // a second release finds nothing to free
  EXPECT_TRUE(gltest::near(drawAndRead(image), red));
  EXPECT_TRUE(image.hasData());
  test_support::HeadlessGl::shared().clear(0, 0, 0, 1);
  EXPECT_TRUE(gltest::near(test_support::HeadlessGl::shared().pixel(100, 100), black));
}

TEST_F(HardwareGpuRelease, RingMembersReleaseTogetherAndBothDrawAgain) {
  auto image = std::make_unique<VID_HARDWARE>();
  loadFromFile(*image, writeRedImage(dir));
  std::unique_ptr<VID> clone(image->clone());
  auto *copy = static_cast<VID_HARDWARE *>(clone.get());
  copy->fileName = image->fileName;
  ASSERT_EQ(copy->textures, image->textures);
  // As the map walks its table: the first member only forgets, the last one frees.
  copy->releaseGpuData();
  image->releaseGpuData();
  EXPECT_EQ(copy->textures, nullptr);
  EXPECT_EQ(image->textures, nullptr);
  const test_support::Rgba red{255, 0, 0, 255};
  EXPECT_TRUE(gltest::near(drawAndRead(*copy), red));
  EXPECT_TRUE(gltest::near(drawAndRead(*image), red));
  EXPECT_EQ(copy->textures, image->textures) << "the second member takes the data the first read again";
}

// Pictures that nothing could bring back keep their textures.
TEST_F(HardwareGpuRelease, ImagesThatCouldNotReadTheirPicturesAgainKeepThem) {
  struct Row {
    const char *name;
    bool fileName;
    bool positionInRes;
  } rows[] = {{"made in code", false, false}, {"named but with no place in a file", true, false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VID_HARDWARE image;
    if (row.fileName)
      image.fileName = "missing.vid";
    image.positionInRes = row.positionInRes ? 8 : 0;
    image.textureCount = image.textureCapacity = 1;
    image.textures = new TEXTURE *[1] { new TEXTURE(8, 8, AS_RGBA, 0) };
    TEXTURE *const kept = image.textures[0];
    image.releaseGpuData();
    ASSERT_NE(image.textures, nullptr);
    EXPECT_EQ(image.textures[0], kept);
  }
}

// The prerendered ground keeps its tile layout; its tiles get new textures and are drawn again when shown.
TEST(GroundGpuRelease, TileTexturesGoAndTheTableComesBackEmpty) {
  groundSettings() = GroundSettings{};
  groundSettings().texSize = 128;
  VID_HARDWARE ground(0, 300, 200);
  ASSERT_EQ(ground.textureCount, 12);
  ground.textures[0] = new TEXTURE(4, 4, AS_RGBA, TEXTURE::MemoryOnly);
  ground.textures[5] = new TEXTURE(4, 4, AS_RGBA, TEXTURE::MemoryOnly);
  ground.releaseGpuData();
  EXPECT_EQ(ground.textures, nullptr);
  EXPECT_EQ(ground.texCoorCount, 7) << "the tiles stay laid out";
  ground.ensureData();
  ASSERT_NE(ground.textures, nullptr);
  EXPECT_EQ(ground.textureCount, 12);
  for (int k = 0; k < ground.textureCount; ++k)
    EXPECT_EQ(ground.textures[k], nullptr) << k;
  groundSettings() = GroundSettings{};
}

TEST(GpuReleaseKinds, WhichImagesSayTheyAreLoaded) {
  VID plain;
  VID_HARDWARE hardware;
  VID_SURFACE surface;
  VID_SOFTWARE unnamed;
  VID_SOFTWARE named;
  named.fileName = "unit.vid";
  const struct {
    const char *name;
    const VID &image;
    bool loaded;
  } rows[] = {{"plain", plain, false},
              {"hardware", hardware, true},
              {"frame set", surface, true},
              {"software without a file", unnamed, false},
              {"software with a file", named, true}};
  for (const auto &row : rows)
    EXPECT_EQ(row.image.isLoaded(), row.loaded) << row.name;
  // Paletted software pictures live in memory only: nothing of them is released.
  named.releaseGpuData();
  plain.releaseGpuData();
}

using surface_test::FrameSetFile;
using surface_test::SurfaceFile;

// One red 2 x 2 frame.
FrameSetFile redFrames() {
  FrameSetFile file;
  file.format = AS_ARGB1555;
  file.meshType = 1;
  file.frames = {surface_test::flatFrame(2, 2, surface_test::Pixels(4, vidwriter::argb1555(31, 0, 0)), 2)};
  return file;
}

// Uploads the frame as the first draw does.
bool upload(VID_SURFACE &image) {
  CADR_DATA *frame = image.frame(0);
  if (!frame)
    return false;
  image.SetTextureToDevice(*frame, 0, true);
  return frame->texture != nullptr;
}

class FrameSetGpuRelease : public gltest::RendererTest {
protected:
  void SetUp() override {
    if (!test_support::HeadlessGl::shared().valid())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(prepare(0.0f));
  }
  OpenGLES renderer;
  surface_test::SurfaceWorld world;
};

TEST_F(FrameSetGpuRelease, UploadedFramesGoAndComeBackWithoutTextures) {
  SurfaceFile file(redFrames());
  VID_SURFACE image;
  file.load(image);
  ASSERT_TRUE(upload(image));
  image.releaseGpuData();
  EXPECT_FALSE(image.hasData());
  EXPECT_EQ(image.cadr, nullptr);
  image.ensureData();
  ASSERT_TRUE(image.hasData());
  EXPECT_EQ(image.frame(0)->texture, nullptr);
  EXPECT_TRUE(upload(image)) << "the frame uploads again";
}

TEST_F(FrameSetGpuRelease, AFrameSetWithoutAPlaceInAFileKeepsItsFrames) {
  SurfaceFile file(redFrames());
  VID_SURFACE image;
  file.load(image);
  image.positionInRes = 0;
  image.releaseGpuData();
  EXPECT_TRUE(image.hasData());
  EXPECT_NE(image.cadr, nullptr);
}

// A raster task reading the frames is still queued with the renderer when the release comes: the
// release waits for it, so the task reads live frames (a use after free fails under the sanitizer).
TEST_F(FrameSetGpuRelease, ReleaseWaitsForTheRasterTasksInFlight) {
  SurfaceFile file(redFrames());
  VID_SURFACE image;
  file.load(image);
  ASSERT_NE(image.cadr, nullptr);
  std::promise<void> started, gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> finished{false};
  std::atomic<int> frames{0};
  CADR_DATA *frame = image.frame(0);
  renderer.surfaceTasks.push_back(std::async(std::launch::async, [&, opened] {
    started.set_value();
    opened.wait();
    int sum = 0;
    for (int pass = 0; pass < 1000; ++pass)
      sum += frame->sizeX + frame->sizeY;
    frames = sum;
    finished = true;
  }));
  started.get_future().wait();
  std::thread opener([&gate] { gate.set_value(); });
  image.releaseGpuData();
  EXPECT_TRUE(finished) << "the release returned before the task ended";
  EXPECT_GT(frames.load(), 0);
  EXPECT_TRUE(renderer.surfaceTasks.empty());
  EXPECT_EQ(image.cadr, nullptr);
  opener.join();
}

} // namespace
