// Light images: frame colours from the file and the light a sprite asks the renderer for.
#include <gtest/gtest.h>

#include <limits>

#include "software_fixtures.h"
#include "support/log_capture.h"
#include "vid/vid_light.h"

using namespace swtest;

namespace {

// Builds light images in memory from a list of frame colours and checks the light they ask for.
// The colours go through the file writer and loader into a VID_LIGHT; lightFor then combines the
// image, the sprite, the screen gamma and the engine version, returns whether there is a light at
// all and fills a LightRequest. The tests vary one of these inputs at a time, and the last one
// loads a file without frames.
std::unique_ptr<VID_LIGHT> lightImage(const std::vector<std::uint32_t> &colours) {
  auto image = std::make_unique<VID_LIGHT>();
  // Must be set before the load: the frame box comes from this size (40 x 20), not from the 8 x 8
  // given to the writer.
  image->size = VECTOR{40.0f, 20.0f, 10.0f};
  loadInto(*image, vidwriter::lightFile(colours, 8, 8));
  return image;
}

} // namespace

TEST(LightImage, FramesWithoutLight) {
  auto image = lightImage({0xFF000000u, 0x01000000u, 0xFF123456u, 0});
  // Four colours of four bytes each.
  EXPECT_EQ(image->lightDataSize, 16);
  EXPECT_EQ(image->frameBox[0], 40);
  EXPECT_EQ(image->frameBox[1], 20);
  const struct {
    const char *name;
    // Frame 5 lies past the four stored colours and gives no light; -2 falls back to frame 0,
    // which is opaque black and so unlit.
    int frame;
    bool lit;
    std::uint32_t colour;
  } rows[] = {{"opaque black", 0, false, 0},
              {"almost transparent black", 1, true, 0x01000000u},
              {"colour", 2, true, 0xFF123456u},
              {"zero", 3, false, 0},
              {"past the stored colours", 5, false, 0},
              {"negative frame is the first", -2, false, 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    SpriteFacts sprite = spriteAt(1.0f, 2.0f, 3.0f, row.frame);
    // A new request for each row, so a colour left by an earlier frame cannot pass for this one's.
    LightRequest light;
    EXPECT_EQ(image->lightFor(sprite, Gamma(), 20, 0, 1.0f, light), row.lit);
    if (row.lit) {
      EXPECT_EQ(light.colour, row.colour);
    }
  }
  // Frame 2 was lit above, so the refusal can only come from the empty state.
  image->SetEmpty(true);
  LightRequest light;
  EXPECT_FALSE(image->lightFor(spriteAt(0, 0, 0, 2), Gamma(), 20, 0, 1.0f, light));
}

// The frame box is the whole part of the stored size, held at the ends of the int range.
TEST(LightImage, FrameBoxOfAnySize) {
  const struct {
    float width, height;
    // Fractions are cut towards zero (-20.2 gives -20), values beyond int stop at its limits, and
    // NaN gives 0.
    int boxWidth, boxHeight;
  } rows[] = {{40.7f, -20.2f, 40, -20},
              {2.6e10f, -2.6e10f, 2147483647, -2147483647 - 1},
              {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 2147483647, 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
    VID_LIGHT image;
    image.size = VECTOR{row.width, row.height, 10.0f};
    loadInto(image, vidwriter::lightFile({0xFF123456u}, 8, 8));
    EXPECT_EQ(image.frameBox[0], row.boxWidth);
    EXPECT_EQ(image.frameBox[1], row.boxHeight);
    EXPECT_EQ(image.lightDataSize, 4);
  }
}

TEST(LightImage, RadiiByEngineVersion) {
  auto image = lightImage({0xFF808080u});
  image->scale = VECTOR{2.0f, 3.0f, 1.0f};
  SpriteFacts sprite = spriteAt(10.0f, 20.0f, 5.0f, 0);
  sprite.scale = VECTOR{0.5f, 2.0f, 1.0f};
  const struct {
    int version;
    float lightScale;
    // From version 20 the radii fit half the size times both scales and lightScale: 20 * 2 * 0.5 *
    // 1 = 20 and 10 * 3 * 2 * 1 = 60. Version 19 expects 40 and 20, the size itself, although
    // lightScale is 4.
    float rx, ry;
  } rows[] = {{19, 4.0f, 40.0f, 20.0f}, {20, 1.0f, 20.0f, 60.0f}, {21, 0.5f, 10.0f, 30.0f}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.version);
    LightRequest light;
    ASSERT_TRUE(image->lightFor(sprite, Gamma(), row.version, 0, row.lightScale, light));
    EXPECT_FLOAT_EQ(light.radiusX, row.rx);
    EXPECT_FLOAT_EQ(light.radiusY, row.ry);
    EXPECT_FLOAT_EQ(light.position.z, 5.0f);
  }
}

TEST(LightImage, ColourOffsetsOfSpriteImageAndScreen) {
  auto image = lightImage({0xFF404040u});
  image->gamma = Gamma(0, 0, 16, 0);
  SpriteFacts sprite = spriteAt(0, 0, 0, 0);
  sprite.gamma = Gamma(0, 32, 0, 0);
  const Gamma screen(0, 0, 0, 8);
  const struct {
    const char *name;
    int version;
    std::uint32_t options;
    // Offsets add per channel to 0x40: the sprite's 32 makes red 0x60 and the image's 16 makes
    // green 0x50. The screen's 8 lands on blue (0x48) in version 19 but on red (0x68) in version
    // 20, and option bit 11 drops it.
    std::uint32_t colour;
  } rows[] = {{"old screen gamma as it is", 19, 0, 0xFF605048u},
              {"new screen gamma exchanged", 20, 0, 0xFF685040u},
              {"screen gamma ignored", 20, 1u << 11, 0xFF605040u}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    image->options = row.options;
    LightRequest light;
    ASSERT_TRUE(image->lightFor(sprite, screen, row.version, 0, 1.0f, light));
    EXPECT_EQ(light.colour, row.colour);
  }
}

TEST(LightImage, MissingDataIsReported) {
  // The capture has to exist before the load, which is where the error is logged.
  test::LogCapture log;
  VidFile file;
  file.frames.clear();
  auto bytes = fileBytes(file); // 'HEAD' and an empty 'DATA' chunk
  VID_LIGHT image;
  image.nVid = 3;
  loadInto(image, bytes);
  EXPECT_EQ(log.count("[VID] Can't load cadr section for 3", core::LOG_ERROR), 1);
  LightRequest light;
  // A failed load leaves an image that can still be asked for light and answers no.
  EXPECT_FALSE(image.lightFor(spriteAt(0, 0, 0, 0), Gamma(), 20, 0, 1.0f, light));
}
