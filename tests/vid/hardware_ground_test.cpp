// The prerendered ground: settings, tile grid, preparation for a new map, clearing and the
// registration of ground sprites.
#include <gtest/gtest.h>

#include "core/configuration.h"
#include "opengles/gl_test.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

// Fixes the tile size at 128 before a test builds its ground, since the constructor lays out its
// tiles from the shared settings. A 300 × 200 map then has three columns (128, 128, 44) and two
// rows (128, 72), numbered row by row. The settings are reset on both sides of each test.
class GroundTest : public ::testing::Test {
protected:
  void SetUp() override {
    groundSettings() = GroundSettings{};
    groundSettings().texSize = 128;
  }
  void TearDown() override { groundSettings() = GroundSettings{}; }

  // A sprite of a 20 × 20 image standing at (x, y).
  SpriteFacts sprite(float x, float y) {
    // Sets only image and position; the rest stays at its defaults unless a test changes it. The
    // image pointer refers to the fixture's member, so changes to the image also affect facts made
    // earlier.
    SpriteFacts f;
    f.image = &image;
    f.position = VECTOR{x, y, 0.0f};
    return f;
  }

  VID image;
};

TEST_F(GroundTest, TilesCoverTheMapInRowsWithShorterLastOnes) {
  VID_HARDWARE ground(0, 300, 200);
  // Two textures for each of the six tiles, while the record array holds one entry more than there
  // are tiles.
  EXPECT_EQ(ground.textureCount, 12);
  EXPECT_EQ(ground.tileCount(), 6);
  EXPECT_EQ(ground.texCoorCount, 7);
  EXPECT_EQ(ground.nVid, 4095);
  EXPECT_EQ(ground.imageFlags, 0x25);
  EXPECT_TRUE(ground.stateBit(ImageState::PrerenderedGround));
  EXPECT_TRUE(ground.stateBit(ImageState::SkipLinks)) << "CPU ground";
  EXPECT_FALSE(ground.hasFileName());
  struct Tile {
    int width, height, dx, dy, next;
  };
  const Tile expected[6] = {{128, 128, 0, 0, 1},  {128, 128, 128, 0, 2},  {44, 128, 256, 0, 3},
                            {128, 72, 0, 128, 4}, {128, 72, 128, 128, 5}, {44, 72, 256, 128, 0}};
  for (int k = 0; k < 6; ++k) {
    const VID_TEXCOOR &r = ground.texCoor[k];
    // Tile k has its colour texture at 2k and its depth texture at 2k + 1, so tile 5 uses 10 and
    // 11. The next indexes chain the tiles in order, and the last one holds 0.
    EXPECT_EQ(r.texture(), 2 * k);
    EXPECT_EQ(r.width(), expected[k].width) << k;
    EXPECT_EQ(r.height(), expected[k].height) << k;
    EXPECT_EQ(r.x(), expected[k].dx) << k;
    EXPECT_EQ(r.y(), expected[k].dy) << k;
    EXPECT_EQ(r.next(), expected[k].next) << k;
  }
}

TEST_F(GroundTest, PreparingForANewMapKeepsTileTexturesAtTheirIndexes) {
  // Exactly one tile, so the later growth to six has to enlarge the texture array.
  VID_HARDWARE ground(0, 128, 128);
  ASSERT_EQ(ground.textureCount, 2);
  auto *kept = new TEXTURE(4, 4, AS_RGBA, TEXTURE::MemoryOnly);
  ground.textures[0] = kept;
  ground.groundSpriteCount = 3;

  // With drawAll set the call must return without touching the layout, even though the map size
  // differs.
  groundSettings().drawAll = true;
  ground.PrepareExistingHardwareGround(300, 200);
  EXPECT_EQ(ground.textureCount, 2) << "drawing all tiles keeps the ground as it is";
  EXPECT_EQ(ground.groundSpriteCount, 3);

  groundSettings().drawAll = false;
  ground.PrepareExistingHardwareGround(300, 200);
  EXPECT_EQ(ground.textureCount, 12);
  EXPECT_EQ(ground.textureCapacity, 12);
  EXPECT_EQ(ground.frameBox[0], 300);
  EXPECT_EQ(ground.groundSpriteCount, 0);
  // Growing the array must carry over existing textures by index and leave the new slots null; a
  // stray pointer there would be taken for a texture.
  EXPECT_EQ(ground.textures[0], kept);
  EXPECT_EQ(ground.textures[11], nullptr);
  EXPECT_EQ(ground.texCoor[5].width(), 44);
}

TEST_F(GroundTest, SpritesRegisterInEveryTileTheyTouch) {
  // The 20 × 20 box is centred on the position: at x = 128 it spans 118..138 and crosses the
  // border between tiles 0 and 1. A sprite touching more than one tile is marked alwaysDraw in
  // each of them.
  struct Row {
    const char *name;
    float x, y;
    std::vector<int> tiles;
    bool alwaysDraw;
  };
  const Row rows[] = {
      {"inside one tile", 60, 60, {0}, false},
      {"across the vertical border", 128, 60, {0, 1}, true},
      {"across the corner", 128, 128, {0, 1, 3, 4}, true},
      {"inside the short last tile", 270, 150, {5}, false},
  };
  for (const Row &row : rows) {
    // A new ground for each row, so registrations do not add up.
    VID_HARDWARE ground(0, 300, 200);
    ground.registerGroundSprite(sprite(row.x, row.y), VECTOR2{20, 20});
    EXPECT_EQ(ground.groundSpriteCount, 1);
    for (int k = 0; k < ground.tileCount(); ++k) {
      const GroundTile &tile = ground.tiles[k];
      const bool expected = std::find(row.tiles.begin(), row.tiles.end(), k) != row.tiles.end();
      ASSERT_EQ(tile.baseSprites.size(), expected ? 1 : 0) << row.name << " tile " << k;
      if (expected) {
        EXPECT_EQ(tile.baseSprites[0].alwaysDraw, row.alwaysDraw) << row.name << " tile " << k;
      }
    }
  }
}

TEST_F(GroundTest, ShownOrCompleteTilesAndLayerTwoTakeBackupSprites) {
  VID_HARDWARE ground(0, 300, 200);
  ground.tiles[1].shown = true;
  ground.tiles[2].baseComplete = true;
  // With a side of 8, the positions 60, 190 and 280 fall wholly inside tiles 0, 1 and 2, so each
  // sprite meets one tile state: untouched, shown or complete.
  ground.registerGroundSprite(sprite(60, 60), VECTOR2{8, 8});
  ground.registerGroundSprite(sprite(190, 60), VECTOR2{8, 8});
  ground.registerGroundSprite(sprite(280, 60), VECTOR2{8, 8});
  EXPECT_EQ(ground.tiles[0].baseSprites.size(), 1);
  EXPECT_EQ(ground.tiles[1].backupSprites.size(), 1);
  EXPECT_EQ(ground.tiles[2].backupSprites.size(), 1);
  // Layer 2 goes to the backup list even in tile 0, which is neither shown nor complete.
  image.layer = 2;
  ground.registerGroundSprite(sprite(60, 60), VECTOR2{8, 8});
  EXPECT_EQ(ground.tiles[0].backupSprites.size(), 1);
  // Images with option 17 are counted but never drawn into the ground.
  image.options |= imageBit(ImageOption::InterfaceFrame);
  ground.registerGroundSprite(sprite(60, 60), VECTOR2{8, 8});
  EXPECT_EQ(ground.groundSpriteCount, 5);
  // One base sprite from the first call and one backup sprite from layer 2; the fifth registration
  // raised the count but joined no list.
  EXPECT_EQ(ground.tiles[0].backupSprites.size() + ground.tiles[0].baseSprites.size(), 2);

  // Clearing must also reset the tile flags, or sprites registered afterwards would still be sent
  // to the backup lists.
  ground.clearHardwareGround();
  EXPECT_EQ(ground.groundSpriteCount, 0);
  EXPECT_EQ(ground.tiles[0].baseSprites.size(), 0);
  EXPECT_FALSE(ground.tiles[1].shown);
  EXPECT_FALSE(ground.tiles[2].baseComplete);
}

TEST_F(GroundTest, ClearingZeroesColourAndEmptiesDepth) {
  // One tile of four pixels, with the colour texture at index 0 and depth at 1.
  VID_HARDWARE ground(0, 2, 2);
  auto *colour = new TEXTURE(2, 2, AS_RGBA, TEXTURE::MemoryOnly);
  auto *depth = new TEXTURE(2, 2, AS_D16, TEXTURE::MemoryOnly);
  // Starts from non-zero bytes, so the check fails if clearing skips the colour texture.
  std::fill(colour->memoryCopy.begin(), colour->memoryCopy.end(), 0x7F);
  ground.textures[0] = colour;
  ground.textures[1] = depth;
  ground.clearHardwareGround();
  EXPECT_EQ(colour->memoryCopy, std::vector<unsigned char>(16, 0));
  // Empty depth is not zero: the bytes 0, 4 form the little-endian word 0x0400 = 1024, the depth
  // of height 0.
  EXPECT_EQ(depth->memoryCopy, (std::vector<unsigned char>{0, 4, 0, 4, 0, 4, 0, 4}));
}

TEST_F(GroundTest, SpriteInfoKeepsAnExtensionUnlessScaleAndColourOffsetAreZero) {
  // A sprite without an extension block still gets ext, with a scale of 1. It is left out only
  // when a block exists and both its scale and its colour offset are zero.
  struct Row {
    const char *name;
    bool hasExtension;
    VECTOR scale;
    Gamma gamma;
    bool ext;
    float extScaleX;
  };
  const Row rows[] = {
      {"no extension block", false, {}, Gamma(), true, 1.0f},
      {"zero scale, no offset", true, {0, 0, 0}, Gamma(), false, 0.0f},
      {"zero scale with offset", true, {0, 0, 0}, Gamma(1, 0), true, 0.0f},
      {"scaled", true, {2, 3, 1}, Gamma(), true, 2.0f},
  };
  for (const Row &row : rows) {
    SpriteFacts f = sprite(10, 20);
    f.hasExtension = row.hasExtension;
    f.scale = row.scale;
    f.ownGamma = row.gamma;
    f.frame = 0x12345;
    const SpriteInfo info(f, false);
    EXPECT_EQ(bool(info.ext), row.ext) << row.name;
    // ext may be null, as in the zero-scale row, so the scale is read only when it is there.
    if (info.ext) {
      EXPECT_FLOAT_EQ(info.ext->scale.x, row.extScaleX) << row.name;
    }
    // Only the low 16 bits of the frame are kept: 0x12345 becomes 0x2345.
    EXPECT_EQ(info.frame, 0x2345) << row.name;
    EXPECT_EQ(info.vid, &image);
  }
}

// Positions, sizes and scales from a map file may lie far beyond an int: they are compared as far
// as they go, never converted past the range.
TEST_F(GroundTest, FarSpritesAreComparedWithoutLeavingTheIntRange) {
  image.frameBox[0] = 20;
  image.frameBox[1] = 10;
  struct Row {
    const char *name;
    VECTOR position;
    float side;
    float scale;
    bool covers; // every tile and the clip window
  };
  // 2147483520 is the largest float below 2^31. Subtracting a height of -2^31 from it gives nearly
  // 2^32, so the sum must not be formed in an int. In the last row 20 × 3e38 exceeds the float
  // range and becomes infinity, which still compares correctly.
  const Row rows[] = {
      {"far right and down", {4.3e12f, 4.3e12f, 0.0f}, 20, 1, false},
      {"far left and up", {-4.3e12f, -4.3e12f, 0.0f}, 20, 1, false},
      {"high above", {60.0f, 60.0f, 4.3e12f}, 20, 1, false},
      {"at the ends of the int range", {2147483520.0f, 2147483520.0f, -2147483648.0f}, 20, 1, false},
      {"so large it covers the ground from afar", {-1.0e9f, -1.0e9f, 0.0f}, 3e38f, 3e38f, true},
  };
  for (const Row &row : rows) {
    VID_HARDWARE ground(0, 300, 200);
    SpriteFacts f = sprite(0, 0);
    f.position = row.position;
    f.hasExtension = true;
    f.scale = VECTOR{row.scale, row.scale, 1.0f};
    ground.registerGroundSprite(f, VECTOR2{row.side, row.side});
    for (int k = 0; k < ground.tileCount(); ++k)
      EXPECT_EQ(ground.tiles[k].baseSprites.size(), row.covers ? 1u : 0u) << row.name << " tile " << k;
    // The clip window must agree with the tiles: camera at the origin and a clip of 0..100.
    EXPECT_EQ(SpriteInfo(f, false).isVisible(0, 0, 0, 0, 100, 100), row.covers) << row.name;
  }
}

TEST_F(GroundTest, VisibilityScalesEachAxisByItsOwnScale) {
  image.frameBox[0] = 20;
  image.frameBox[1] = 10;
  // The unscaled half sizes are 10 and 5. At x = -11 the right edge is -1 and misses the clip; at
  // -10 it is 0 and counts. On the far side x = 110 puts the left edge at 100, which no longer
  // counts. At y = -6 a height scale of 2 brings the lower edge from -1 to 4.
  struct Row {
    const char *name;
    float x, y;
    VECTOR scale;
    bool visible;
  };
  // Clip rectangle 0..100 × 0..100, camera at the origin.
  const Row rows[] = {
      {"inside", 50, 50, {1, 1, 1}, true},
      {"left of the clip", -11, 50, {1, 1, 1}, false},
      {"touching the left edge", -10, 50, {1, 1, 1}, true},
      {"wide enough to reach in", -11, 50, {2, 1, 1}, true},
      {"width scale does not lengthen it", 50, -6, {4, 1, 1}, false},
      {"height scale does", 50, -6, {1, 2, 1}, true},
      {"at the right edge", 110, 50, {1, 1, 1}, false},
  };
  for (const Row &row : rows) {
    SpriteFacts f = sprite(row.x, row.y);
    f.hasExtension = true;
    f.scale = row.scale;
    const SpriteInfo info(f, false);
    EXPECT_EQ(info.isVisible(0, 0, 0, 0, 100, 100), row.visible) << row.name;
    // With the second argument true the position is not tested, so even the rows outside the clip
    // are visible.
    EXPECT_TRUE(SpriteInfo(f, true).isVisible(0, 0, 0, 0, 100, 100)) << row.name;
  }
}

TEST(GroundSettingsTest, ReadOnceWithPlatformKeysAndBounds) {
  struct Row {
    // The minimum is raised to at least 50 and the maximum to at least the minimum, so 10 and 20
    // both become 50. A minimum of 70 with no maximum gives 70 for both.
    const char *name;
    std::vector<std::pair<const char *, const char *>> keys;
    int texSize;
    bool drawAll;
    int minBackup, maxBackup;
    int errors;
  };
  const Row rows[] = {
      {"defaults", {}, 128, false, 50, 50, 0},
      {"zero tile size", {{"BackTexSize", "0"}}, 128, false, 50, 50, 1},
      {"platform key wins", {{"BackTexSize", "64"}, {"win.BackTexSize", "256"}}, 256, false, 50, 50, 0},
      {"flag of 2 is off", {{"BackTexDrawAll", "2"}}, 128, false, 50, 50, 0},
      {"flag of 1 is on", {{"BackTexDrawAll", "1"}}, 128, true, 50, 50, 0},
      {"minimum raised to 50, maximum to the minimum",
       {{"BackTexDrawAllMinBackupSprites", "10"}, {"BackTexDrawAllMaxBackupSprites", "20"}},
       128,
       false,
       50,
       50,
       0},
      {"maximum defaults to the minimum", {{"BackTexDrawAllMinBackupSprites", "70"}}, 128, false, 70, 70, 0},
  };
  for (const Row &row : rows) {
    // Resetting the settings also forgets that they were read, so each row's first read takes
    // effect.
    groundSettings() = GroundSettings{};
    core::Configuration config;
    for (const auto &[key, value] : row.keys)
      config.setString("graph", key, value);
    // Has to exist before the read to catch its message; the zero tile size is logged once and
    // replaced by 128.
    gltest::LogCapture log;
    VID_HARDWARE::readBackgroundSettings();
    const GroundSettings s = groundSettings();
    EXPECT_EQ(s.texSize, row.texSize) << row.name;
    EXPECT_EQ(s.drawAll, row.drawAll) << row.name;
    EXPECT_EQ(s.minBackup, row.minBackup) << row.name;
    EXPECT_EQ(s.maxBackup, row.maxBackup) << row.name;
    EXPECT_EQ(log.count("BackTexSize must be positive"), row.errors) << row.name;
    // Read once: a second read changes nothing.
    config.setString("graph", "BackTexSize", "32");
    // Both keys change because the platform key outranks the plain one; with the plain key alone,
    // the 256 row would stay the same even if the settings were read again.
    config.setString("graph", "win.BackTexSize", "32");
    VID_HARDWARE::readBackgroundSettings();
    EXPECT_EQ(groundSettings().texSize, row.texSize) << row.name;
  }
  // A plain TEST has no fixture to clean up, so the shared settings are reset by hand.
  groundSettings() = GroundSettings{};
}

} // namespace
