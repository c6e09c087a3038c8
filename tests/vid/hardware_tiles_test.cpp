// Rendering the sprites of one prerendered-ground tile: shares per call for tiles prepared ahead,
// incremental backup sprites, trimming, and the colour-offset copy of the changed rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <list>
#include <set>
#include <vector>

#include "images/spans.h"
#include "opengles/opengles.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

// An image that paints its frame box into the tile's colour texture with a colour of its own.
class PaintImage : public VID {
public:
  PaintImage(std::uint32_t paint, int w, int h) : colour(paint) {
    frameBox[0] = w;
    frameBox[1] = h;
  }
  void DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *target, TEXTURE *) override {
    ++draws;
    if (!target)
      return;
    int pitch = 0;
    auto *pixels = reinterpret_cast<std::uint32_t *>(target->LockPixels(&pitch, nullptr));
    const int left = int(info.position.x) - frameBox[0] / 2 - record->x();
    const int top = int(info.position.y - info.position.z) - frameBox[1] / 2 - record->y();
    for (int y = std::max(top, 0); y < std::min(top + frameBox[1], target->height); ++y)
      for (int x = std::max(left, 0); x < std::min(left + frameBox[0], target->width); ++x)
        pixels[y * target->width + x] = colour;
  }
  std::uint32_t colour;
  int draws = 0;
};

class Tiles : public ::testing::Test {
protected:
  void SetUp() override {
    groundSettings() = GroundSettings{};
    groundSettings().texSize = 16;
  }
  void TearDown() override { groundSettings() = GroundSettings{}; }

  static SpriteInfo at(VID *image, float x, float y) {
    SpriteFacts f;
    f.image = image;
    f.position = VECTOR{x, y, 0.0f};
    return SpriteInfo(f, false);
  }
  // A one-tile ground of 16 × 16 with memory-only textures.
  static void giveTextures(VID_HARDWARE &ground) {
    ground.textures[0] = new TEXTURE(16, 16, AS_RGBA, TEXTURE::MemoryOnly);
    ground.textures[1] = new TEXTURE(16, 16, AS_D16, TEXTURE::MemoryOnly);
    ground.tileBackTextures[0] = new TEXTURE(16, 16, AS_RGBA, TEXTURE::MemoryOnly);
  }
};

TEST_F(Tiles, APredictedTileDrawsItsBaseInSharesAndIsQueuedWhenComplete) {
  VID_HARDWARE ground(0, 16, 16);
  PaintImage image(0xFF0000FFu, 2, 2);
  for (int i = 0; i < 40; ++i)
    ground.tiles[0].baseSprites.append(at(&image, 8, 8));
  for (int call = 1; call <= 4; ++call) {
    const VID_HARDWARE::TileWork work = ground.renderTile(0, true);
    EXPECT_EQ(image.draws, 10 * call);
    EXPECT_EQ(ground.tiles[0].baseComplete, call == 4) << call;
    EXPECT_EQ(work.uploads, call == 4 ? std::vector<int>{0} : std::vector<int>{}) << call;
    EXPECT_TRUE(work.depthPass);
  }
  // A bigger share when ten percent is more than the minimum.
  VID_HARDWARE big(0, 16, 16);
  for (int i = 0; i < 250; ++i)
    big.tiles[0].baseSprites.append(at(&image, 8, 8));
  big.renderTile(0, true);
  EXPECT_EQ(big.tiles[0].baseDrawn, 25);
}

TEST_F(Tiles, BackupSpritesAdvanceOnlyOverDrawnOnes) {
  VID_HARDWARE ground(0, 16, 16);
  PaintImage image(0xFF00FF00u, 2, 2);
  ground.groundFrame.clipRight = 10;
  ground.tiles[0].baseComplete = true;
  for (float x : {2.0f, 30.0f, 4.0f})
    ground.tiles[0].backupSprites.append(at(&image, x, 4));
  ground.renderTile(0, false);
  EXPECT_EQ(image.draws, 2) << "the one outside the clip waits";
  EXPECT_EQ(ground.tiles[0].backupDrawn, 1);
  ground.groundFrame.clipRight = 100;
  ground.renderTile(0, false);
  EXPECT_EQ(image.draws, 3) << "drawn sprites are not drawn again";
  EXPECT_EQ(ground.tiles[0].backupDrawn, 3);
}

TEST_F(Tiles, TrimmingKeepsTheNewestBackupSprites) {
  groundSettings().limitBackup = true;
  VID_HARDWARE ground(0, 16, 16);
  PaintImage image(0xFF00FF00u, 2, 2);
  ground.tiles[0].baseComplete = true;
  for (int i = 0; i < 51; ++i)
    ground.tiles[0].backupSprites.append(at(&image, float(i), 4));
  ground.renderTile(0, false);
  ASSERT_EQ(ground.tiles[0].backupSprites.size(), 50);
  EXPECT_FLOAT_EQ(ground.tiles[0].backupSprites[0].position.x, 1.0f);
  EXPECT_FLOAT_EQ(ground.tiles[0].backupSprites[49].position.x, 50.0f);
  EXPECT_EQ(ground.tiles[0].backupDrawn, 50);
  // Fifty is not above the maximum: nothing more is trimmed.
  ground.renderTile(0, false);
  EXPECT_EQ(ground.tiles[0].backupSprites.size(), 50);
}

TEST_F(Tiles, CoveredRectangleCopyEqualsAWholeTileCopy) {
  for (int version : {10, 20}) {
    VID_HARDWARE ground(0, 16, 16);
    giveTextures(ground);
    PaintImage base(0xFF406080u, 16, 16), debris(0xFFC0A020u, 4, 6);
    ground.groundFrame.screenGamma = Gamma(0, 30, -40, 10);
    ground.groundFrame.engineVersion = version;
    ground.tiles[0].baseSprites.append(at(&base, 8, 8));
    ground.renderTile(0, false);
    ASSERT_TRUE(ground.tiles[0].gammaCopyValid);
    // Steady screen colour: only the rectangles the debris changed are copied again.
    ground.groundFrame.gammaStableFrames = 5;
    ground.tiles[0].backupSprites.append(at(&debris, 3, 4));
    ground.tiles[0].backupSprites.append(at(&debris, 5, 6));
    ground.tiles[0].backupSprites.append(at(&debris, 15, 15));
    ground.renderTile(0, false);
    const std::vector<unsigned char> partial = ground.tileBackTextures[0]->memoryCopy;
    ground.tiles[0].gammaCopyValid = false;
    ground.renderTile(0, false); // nothing new to draw: a whole-tile copy
    EXPECT_EQ(partial, ground.tileBackTextures[0]->memoryCopy) << version;
    EXPECT_NE(ground.textures[0]->memoryCopy, partial) << "the copy is offset";
  }
}

TEST_F(Tiles, BaseSpritesDrawnLaterReachTheCopy) {
  VID_HARDWARE ground(0, 16, 16);
  giveTextures(ground);
  PaintImage first(0xFF406080u, 2, 2), later(0xFFC0A020u, 2, 2);
  ground.groundFrame.screenGamma = Gamma(0, 30, -40, 10);
  ground.groundFrame.gammaStableFrames = 5;
  for (int i = 0; i < 20; ++i)
    ground.tiles[0].baseSprites.append(at(i < 10 ? &first : &later, i < 10 ? 4.0f : 12.0f, 8));
  // A tile prepared ahead draws its base in two shares under a steady screen colour.
  ground.renderTile(0, true);
  ground.renderTile(0, true);
  ASSERT_TRUE(ground.tiles[0].baseComplete);
  const std::vector<unsigned char> copy = ground.tileBackTextures[0]->memoryCopy;
  ground.tiles[0].gammaCopyValid = false;
  ground.renderTile(0, false);
  EXPECT_EQ(copy, ground.tileBackTextures[0]->memoryCopy);
}

TEST_F(Tiles, NoScreenOffsetMeansNoCopy) {
  VID_HARDWARE ground(0, 16, 16);
  giveTextures(ground);
  PaintImage base(0xFF406080u, 16, 16);
  ground.tiles[0].baseSprites.append(at(&base, 8, 8));
  ground.tiles[0].gammaCopyValid = true;
  ground.renderTile(0, false);
  EXPECT_FALSE(ground.tiles[0].gammaCopyValid);
  EXPECT_EQ(ground.tileBackTextures[0]->memoryCopy, std::vector<unsigned char>(1024, 0));
}

// A ground of tiles of 16 seen through a clip window, its sprite placing the tiles at their map position.
class GroundTiles : public Tiles {
protected:
  void SetUp() override {
    Tiles::SetUp();
    groundPrediction() = GroundPrediction{};
  }
  void TearDown() override {
    groundPrediction() = GroundPrediction{};
    opengles::softwareClipWindow() = {};
    Tiles::TearDown();
  }
  static SpriteFacts groundSprite(const VID_HARDWARE &ground) {
    SpriteFacts f;
    f.position = VECTOR{float(ground.frameBox[0] / 2), float(ground.frameBox[1] / 2), 0.0f};
    return f;
  }
  static void look(VID_HARDWARE &ground, std::uint32_t tact, float cameraX, int left, int top, int right, int bottom) {
    GroundFrame &v = ground.groundFrame;
    v.tact = tact;
    v.cameraX = cameraX;
    v.clipLeft = left;
    v.clipTop = top;
    v.clipRight = right;
    v.clipBottom = bottom;
    ground.updateGroundTiles(groundSprite(ground));
  }
  static std::set<int> withTextures(const VID_HARDWARE &ground) {
    std::set<int> out;
    for (int k = 0; k < ground.textureCount; k += 2)
      if (ground.textures[k])
        out.insert(k);
    return out;
  }
};

TEST_F(GroundTiles, PredictionPreparesAheadOfTheMovement) {
  groundSettings().predictionTiles = 8;
  VID_HARDWARE ground(0, 48, 48); // 3 × 3 tiles; tile t has colour index 2t
  // Standing still counts as moving right and down: only the tile right and below is prepared.
  look(ground, 1, 0.0f, 20, 20, 30, 30);
  EXPECT_EQ(ground.visibleTiles, (std::vector<int>{8, 16}));
  EXPECT_EQ(ground.predictedTiles, (std::set<int>{16}));
  EXPECT_EQ(withTextures(ground), (std::set<int>{8, 16}));
  // Moving left: the tiles below and to the left are prepared, and the one prepared before stays.
  look(ground, 2, -8.0f, 20, 20, 30, 30);
  EXPECT_EQ(ground.predictedTiles, (std::set<int>{12, 14, 16}));
  EXPECT_EQ(withTextures(ground), (std::set<int>{6, 8, 12, 14, 16}));
  EXPECT_EQ(ground.visibleResidentCount, 2);
}

TEST_F(GroundTiles, PredictionIsLimitedPerTact) {
  groundSettings().predictionTiles = 1;
  VID_HARDWARE ground(0, 64, 16); // four tiles in a row
  look(ground, 1, 0.0f, 20, 0, 30, 16);
  EXPECT_EQ(ground.predictedTiles, (std::set<int>{4}));
  // The same tact prepares nothing more: the tile on the left waits.
  look(ground, 1, -2.0f, 20, 0, 30, 16);
  EXPECT_EQ(withTextures(ground), (std::set<int>{2, 4}));
  // The next tact prepares again; a near tile with a texture counts as prepared whatever the limit.
  look(ground, 2, 0.0f, 36, 0, 46, 16);
  EXPECT_EQ(ground.predictedTiles, (std::set<int>{2, 6}));
}

TEST_F(GroundTiles, TexturesMoveFromTilesThatLeftTheView) {
  VID_HARDWARE ground(0, 32, 16);
  look(ground, 1, 0.0f, 0, 0, 10, 16);
  ASSERT_EQ(withTextures(ground), (std::set<int>{0}));
  TEXTURE *colour = ground.textures[0];
  TEXTURE *depth = ground.textures[1];
  ASSERT_NE(depth, nullptr) << "a software depth buffer needs depth pictures";
  colour->LockPixels(nullptr, nullptr)[5] = 0x7F;
  reinterpret_cast<std::uint16_t *>(depth->LockPixels(nullptr, nullptr))[3] = 0x1234;
  ground.tiles[0].shown = ground.tiles[0].baseComplete = true;
  ground.tiles[0].baseDrawn = 3;

  look(ground, 2, 20.0f, 0, 0, 10, 16);
  EXPECT_EQ(ground.textures[2], colour);
  EXPECT_EQ(ground.textures[3], depth);
  EXPECT_EQ(ground.textures[0], nullptr);
  EXPECT_EQ(ground.residentTiles, (std::vector<int>{2}));
  EXPECT_FALSE(ground.tiles[0].shown);
  EXPECT_FALSE(ground.tiles[0].baseComplete);
  EXPECT_EQ(ground.tiles[0].baseDrawn, 0);
  EXPECT_EQ(colour->LockPixels(nullptr, nullptr)[5], 0);
  EXPECT_EQ(reinterpret_cast<std::uint16_t *>(depth->LockPixels(nullptr, nullptr))[3], 0x0400);
}

TEST_F(GroundTiles, DrawAllShowsEveryTile) {
  groundSettings().drawAll = true;
  VID_HARDWARE ground(0, 48, 16);
  look(ground, 1, 0.0f, 0, 0, 1, 1);
  EXPECT_EQ(ground.visibleTiles, (std::vector<int>{0, 2, 4}));
}

TEST_F(GroundTiles, DrawingTheGroundRendersQueuesAndShowsItsTiles) {
  VID_HARDWARE ground(0, 32, 16);
  PaintImage paint(0xFF0000FFu, 4, 4);
  ground.tiles[0].baseSprites.append(at(&paint, 8, 8));
  ground.tiles[1].baseSprites.append(at(&paint, 24, 8));
  ground.groundSpriteCount = 2;
  opengles::softwareClipWindow() = {0, 0, 20, 16};
  ground.drawSprite(groundSprite(ground), nullptr);
  EXPECT_EQ(paint.draws, 2);
  EXPECT_TRUE(ground.tiles[0].shown);
  EXPECT_TRUE(ground.tiles[1].shown);
  EXPECT_TRUE(ground.pendingUploads.empty());
  const auto *pixels = reinterpret_cast<const std::uint32_t *>(ground.textures[0]->LockPixels(nullptr, nullptr));
  EXPECT_EQ(pixels[8 * 16 + 8], 0xFF0000FFu);
  // A later sprite is a backup sprite of the shown tile and is drawn by the next draw.
  ground.tiles[0].backupSprites.append(at(&paint, 2, 2));
  ground.drawSprite(groundSprite(ground), nullptr);
  EXPECT_EQ(paint.draws, 3);
}

TEST(WaitAll, GetsEveryTaskInOrderThenEmptiesTheList) {
  std::list<std::future<int>> tasks;
  std::vector<int> order;
  for (int i = 0; i < 3; ++i)
    tasks.push_back(std::async(std::launch::deferred, [&order, i] {
      order.push_back(i);
      return i;
    }));
  waitAll(tasks);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(tasks.empty());
  tasks.emplace_back();
  EXPECT_THROW(waitAll(tasks), std::future_error) << "a future without state";
}

} // namespace
