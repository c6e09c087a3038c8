// Sprite image parameters: the block by engine version, rates, special values, frame layout and footprint.
#include <fstream>

#include <gtest/gtest.h>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/parameter_block.h"
#include "vid/vid.h"
#include "vid/vid_world.h"
#include "worldwriter/world_writer.h"

namespace {

using worldwriter::StoredParameters;

// Packs StoredParameters into a binary block, wraps it in a resource and checks what
// VID::LoadParameters makes of it. The load helper does this for most tests, while the current
// ParameterWorld supplies the engine version, the health factor and the valid sound ids, so a
// world must exist before an image is loaded and its version must match the block's. Later tests
// cover how frames are shared out among animations, how frame files are numbered and counted, and
// the default footprint points.
class ParameterWorld : public VidWorld {
public:
  ParameterWorld() { VidWorld::setCurrent(this); }
  ~ParameterWorld() override { VidWorld::setCurrent(nullptr); }
  int engineVersion() const override { return version; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *) const override { return {}; }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
  // Not 1, so that scaled and plain health differ: 10 becomes 15.
  float healthFactor() const override { return 1.5f; }
  // Only id 3 exists, which lets one test store a valid sound next to an invalid one.
  bool isValidSoundEffect(int id) const override { return id == 3; }
  // Change it before calling load; the image asks for it while its parameters are read.
  int version = 20;
};

// The block grows by eight bytes at version 15 and again at version 20.
std::uint32_t layoutFor(int version) { return version >= 20 ? 704 : version >= 15 ? 696 : 688; }

// Loads the block as the only item of an 'OBJ ' section; cut drops bytes from its end.
void load(VID &image, const StoredParameters &stored, int version, std::size_t cut = 0) {
  reswriter::Bytes block = worldwriter::parameterBlock(stored, layoutFor(version));
  // A failed ASSERT only leaves this helper; the calling test runs on with an image that was not
  // loaded.
  ASSERT_EQ(block.size(), layoutFor(version));
  // Cut after the size check, so the block is known to be whole first. A cut of 4 turns 704 bytes
  // into 700.
  block.resize(block.size() - cut);
  // A full block follows in 'NEXT', so reading past a shortened 'OBJ ' item would meet plausible
  // bytes instead of the end of the stream.
  const reswriter::Bytes file = reswriter::ResWriter::res("DATA").items("OBJ ", {block}).items("NEXT", {block}).bytes();
  auto stream = std::make_shared<ByteStream>(0, 4096);
  stream->write(file.data(), std::uint32_t(file.size()));
  // Back to the start after writing, because the resource is opened from the stream's position.
  stream->seek(0);
  RESOURCE resource;
  ASSERT_TRUE(resource.open(stream, RESOURCE::OPEN_READ, resourceTag("DATA")));
  // Zero means found; LoadParameters then reads from the chunk selected here.
  ASSERT_EQ(resource.findFirstChunk(resourceTag("OBJ ")), 0);
  image.LoadParameters(&resource);
}

// A valid base block that the tests alter one field at a time. Fields that depend on the version
// hold values different from what older versions are expected to give, so a wrong layout shows.
StoredParameters moving() {
  StoredParameters p;
  // At least one direction is needed, as 0 marks the image broken.
  p.noDir = 1;
  p.noAnimCadr[0] = 1;
  // Speeds are stored per second and loaded per millisecond: 100 becomes 0.1.
  p.speed = 100.0f;
  p.speedMax = 200.0f;
  p.speed2 = 50.0f;
  p.speed2Max = 60.0f;
  // Acceleration is divided by 1000 twice: 2000 becomes 0.002.
  p.accel = 2000.0f;
  p.options2 = 1u << 5;
  p.param5 = 7;
  p.maxHealth = 10;
  p.layerMask = 4;
  return p;
}

// What the block from moving() must load as in one engine version. Fields missing here are
// expected to be the same in all the versions listed.
struct VersionCase {
  const char *name;
  int version;
  float speedMax;
  float speed2Max;
  std::uint32_t options2;
  std::int32_t param5;
  // Before version 20 the image gets 8 whatever the block was given; version 20 keeps the stored
  // 4.
  std::int32_t layerMask;
  // Health 10 times the world's factor 1.5 is 15, but version 14 leaves it at 10.
  std::int32_t scaledMaxHealth;
};

class BlockByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(BlockByVersion, FieldsTheLayoutKeeps) {
  const VersionCase &c = GetParam();
  ParameterWorld world;
  world.version = c.version;
  VID image;
  load(image, moving(), c.version);
  EXPECT_FALSE(image.stateBit(ImageState::Broken)) << "loaded whole";
  EXPECT_FLOAT_EQ(image.speed, 0.1f);
  EXPECT_FLOAT_EQ(image.speedMax, c.speedMax);
  EXPECT_FLOAT_EQ(image.speed2, 0.05f);
  EXPECT_FLOAT_EQ(image.speed2Max, c.speed2Max);
  EXPECT_FLOAT_EQ(image.accel, 0.002f);
  EXPECT_EQ(image.options2, c.options2);
  EXPECT_EQ(image.param5, c.param5);
  EXPECT_EQ(image.layerMask, c.layerMask);
  EXPECT_EQ(image.scaledMaxHealth, c.scaledMaxHealth);
  // The army's own maximum stays unscaled in each version, unlike scaledMaxHealth.
  EXPECT_EQ(image.armyMaxHealth[5], 10);
  EXPECT_TRUE(image.stateBit(ImageState::Active)) << "a moving kind";
}

// 14 and 15, and 19 and 20, stand on either side of the two layout changes.
INSTANTIATE_TEST_SUITE_P(Versions, BlockByVersion,
                         ::testing::Values(VersionCase{"V14", 14, 0.0f, 0.0f, 0, 0, 8, 10},
                                           VersionCase{"V15", 15, 0.2f, 0.06f, 1u << 5, 7, 8, 15},
                                           VersionCase{"V19", 19, 0.2f, 0.06f, 1u << 5, 7, 8, 15},
                                           VersionCase{"V20", 20, 0.2f, 0.06f, 1u << 5, 7, 4, 15}),
                         [](const auto &info) { return std::string(info.param.name); });

// Writer and engine each work out the block size themselves. If they disagreed, the blocks in
// these tests would be read at wrong offsets.
TEST(ParameterLayout, TheWriterPicksTheBlockTheEngineReads) {
  for (const int version : {10, 14, 15, 19, 20, 21})
    EXPECT_EQ(worldwriter::parameterLayoutSize(version), parameterBlockSize(version)) << "version " << version;
}

struct TurnCase {
  const char *name;
  float stored;
  // A full turn has 256 steps, so a stored 512 milliseconds gives 256 / 512 = 0.5 steps per
  // millisecond. The two ends are special: 0 gives the huge rate 999999 instead of a division by
  // zero, and 999999 gives 0.
  float turnRate;
};

class TurnRate : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnRate, FromTheTimeOfAFullTurn) {
  ParameterWorld world;
  StoredParameters p = moving();
  p.turnRate = GetParam().stored;
  VID image;
  load(image, p, 20);
  EXPECT_FLOAT_EQ(image.turnRate, GetParam().turnRate);
}

INSTANTIATE_TEST_SUITE_P(Rates, TurnRate,
                         ::testing::Values(TurnCase{"ZeroTurnsAtOnce", 0.0f, 999999.0f},
                                           TurnCase{"NoneNeverTurns", 999999.0f, 0.0f},
                                           TurnCase{"HalfAStepAMillisecond", 512.0f, 0.5f}),
                         [](const auto &info) { return std::string(info.param.name); });

// Stored speeds that are markers rather than speeds. Read as an ordinary rate, 888888 would come
// out as 888.888.
struct SpecialCase {
  const char *name;
  float speed2;
  ImageState bit;
};

class SpecialSpeed : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialSpeed, SetsItsStateBitAndBecomesZero) {
  ParameterWorld world;
  StoredParameters p = moving();
  p.speed2 = GetParam().speed2;
  VID image;
  load(image, p, 20);
  EXPECT_TRUE(image.stateBit(GetParam().bit));
  // The marker survives only in the state bit, so code that needs it must test the bit and not the
  // speed.
  EXPECT_EQ(image.speed2, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Values, SpecialSpeed,
                         ::testing::Values(SpecialCase{"Eights", 888888.0f, ImageState::Speed2Was888888},
                                           SpecialCase{"Sevens", 777777.0f, ImageState::Speed2Was777777}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Parameters, OrderedValuesAndDerivedFields) {
  ParameterWorld world;
  StoredParameters p = moving();
  p.linkPoint = {1.0f, 2.0f, 3.0f};
  // Minimum above maximum on purpose: the loader raises the maximum to 30 and logs a warning.
  p.deathDamageMin = 30.0f;
  p.deathDamageMax = 10.0f;
  p.deathRadius = 100.0f;
  // A negative time means the animation runs in reverse: the sign moves to bit 2 of reverseMask
  // and 40 stays as the time.
  p.animTime[2] = -40;
  p.animTime[3] = 0;
  // The fourth stored value becomes Gamma's first argument, and 300 is held at 255.
  p.gamma = {-20, 10, 300, 5};
  p.scale = {2.0f, 2.0f, 1.0f};
  p.options = imageBit(ImageOption::SquareBox);
  // The square box takes the longer side, so 10 x 30 becomes 30 x 30 with half size 15. fileSize
  // keeps the stored 30 in y, and the scale of 2 does not enter size.
  p.size = {10.0f, 30.0f, 5.0f};
  p.sfx[0] = 3;
  // Not a valid id in this world: it is logged as an error and the slot is set to 0.
  p.sfx[1] = 4;
  // Negative child numbers are kept as they are.
  p.childVid[4] = -12;
  VID image;
  image.nVid = 8;
  image.name = "tank";
  test::LogCapture capture(core::LOG_DEBUG);
  load(image, p, 20);
  EXPECT_EQ(image.linkPoint.y, -2.0f) << "stored negated";
  EXPECT_EQ(image.death_DamageMax, 30.0f);
  EXPECT_TRUE(capture.hasPrefix("VID: death_DamageMax < death_DamageMin, nVid == 8, name == tank", core::LOG_WARNING));
  EXPECT_FLOAT_EQ(image.deathRadius, 2.0f);
  EXPECT_EQ(image.animTime[2], 40);
  EXPECT_EQ(image.reverseMask, 1u << 2);
  EXPECT_EQ(image.animTime[3], 71) << "the default frame time";
  EXPECT_EQ(image.gamma, Gamma(5, -20, 10, 255));
  // The armies' gammas start as copies of the image's own, after its reordering and limits.
  EXPECT_EQ(image.armyGamma[6], image.gamma);
  EXPECT_EQ(image.scale.x, 2.0f);
  EXPECT_EQ(image.fileSize.y, 30.0f);
  EXPECT_EQ(image.size.x, 30.0f) << "option 8 squares the base";
  EXPECT_EQ(image.halfSize[0], 15.0f);
  EXPECT_EQ(image.SFX[0], 3);
  EXPECT_EQ(image.SFX[1], 0);
  EXPECT_TRUE(capture.hasPrefix("VID: Invalid SFX == 4 for vid == 8 in '", core::LOG_ERROR));
  EXPECT_EQ(image.childVid[4], -12);
  EXPECT_FALSE(image.stateBit(ImageState::AbilityEnabled));
}

TEST(Parameters, ShortBlockFlagsTheImageAndReadsNoFurther) {
  ParameterWorld world;
  VID image;
  image.nVid = 2;
  test::LogCapture capture(core::LOG_DEBUG);
  load(image, moving(), 20, 4);
  EXPECT_TRUE(image.stateBit(ImageState::Broken));
  EXPECT_TRUE(capture.hasPrefix("[VID] Parameter block cut short for vid 2", core::LOG_ERROR));
  // The stored speed is 100, so a 0 here shows that the length is checked before fields are taken.
  EXPECT_EQ(image.speed, 0.0f) << "nothing taken from a cut block";
}

TEST(Parameters, NoDirectionsFlagsTheImageAndGoesOn) {
  ParameterWorld world;
  StoredParameters p = moving();
  // Reported with the image number, and marked with the same state bit as a block cut short.
  p.noDir = 0;
  VID image;
  image.nVid = 6;
  test::LogCapture capture(core::LOG_DEBUG);
  load(image, p, 20);
  EXPECT_TRUE(capture.hasPrefix("[VID] Invalid NoDir for vid 6 in '", core::LOG_ERROR));
  EXPECT_TRUE(image.stateBit(ImageState::Broken));
}

TEST(FrameLayout, MissingFramesCutTheLastAnimations) {
  ParameterWorld world;
  StoredParameters p;
  // Each animation needs directions times frames: 5 * 4 = 20, so two need 40. With 30 present the
  // first keeps its 20 and the second gets (30 - 20) / 5 = 2 frames per direction.
  p.noDir = 5;
  p.noAnimCadr[0] = 4;
  p.noAnimCadr[1] = 4;
  VID image;
  // Set before the load, because the layout is fitted to the number of frames the image has.
  image.noCadr = 30;
  test::LogCapture capture(core::LOG_DEBUG);
  load(image, p, 20);
  EXPECT_TRUE(capture.has("[VID] Missing noCadr for noAnimCadr and noDir for vid "));
  EXPECT_EQ(image.noAnimCadr[1], 2);
  EXPECT_EQ(image.animFirstCadr[1], 20);
  EXPECT_EQ(image.animCadrCount[1], 2);
  EXPECT_EQ(image.animCadrCount[5], 4) << "empty animations take the first one's frames";
  EXPECT_EQ(image.animFirstCadr[5], 0);
  // Matches half a direction step on a 256-step circle: 256 / 5 / 2 = 25.6, cut to 25.
  EXPECT_EQ(image.dirOffset, 25);
  EXPECT_EQ(capture.count("[VID] Missing noCadr"), 1) << "the laid-out frames fit";
}

TEST(FrameLayout, EarlierEmptyAnimationsTakeTheFirstCount) {
  ParameterWorld world;
  StoredParameters p;
  p.noDir = 2;
  // Animation 3 is the first with frames. It takes 2 * 3 = 6 frames from 0, animation 4 follows at
  // 6 with 2 more, and together they use exactly the 8 available.
  p.noAnimCadr[3] = 3;
  p.noAnimCadr[4] = 1;
  VID image;
  image.noCadr = 8;
  load(image, p, 20);
  // Empty slots ahead of the first filled animation borrow its count, just as the later ones do.
  EXPECT_EQ(image.animCadrCount[0], 3);
  EXPECT_EQ(image.animFirstCadr[3], 0);
  EXPECT_EQ(image.animFirstCadr[4], 6);
  EXPECT_TRUE(image.stateBit(ImageState::MultiFrame));
}

TEST(FrameLayout, PngFramesAreCountedFromNumberedFiles) {
  test::TempDir dir(true);
  // The content is not a PNG, so the count has to come from the names alone.
  for (const char *name : {"walk00.png", "walk01.png", "walk02.png", "walk03.png"})
    std::ofstream(name) << "x";
  ParameterWorld world;
  StoredParameters p;
  p.noDir = 1;
  // More frames than there are files: the files on disk decide the count, not this number.
  p.noAnimCadr[0] = 10;
  VID image;
  image.fileName = "walk00.png";
  load(image, p, 20);
  EXPECT_EQ(image.noCadr, 4) << "three numbered files after the first";

  VID single;
  single.fileName = "still.png";
  load(single, p, 20);
  EXPECT_EQ(single.noCadr, 1) << "a name without a number counts none";
}

TEST(FrameFileName, NumbersTheFirstPlaceholder) {
  VID image;
  image.fileName = "fx\\boom00.png";
  // Padded to the two digits of the placeholder; the folder and extension stay unchanged.
  EXPECT_EQ(image.frameFileName(7), "fx\\boom07.png");
  EXPECT_EQ(image.frameFileName(12), "fx\\boom12.png");
}

TEST(DefaultFootprint, PointsEveryEightUnits) {
  VID image;
  image.size = {16.0f, 8.0f, 5.0f};
  image.makeDefaultPoints();
  // Row y = 0: x = 0, 8, then the right edge; then the bottom row the same way.
  ASSERT_EQ(image.pointCount, 6);
  // Points are relative to the centre, so half the size (8 and 4) is taken off.
  EXPECT_EQ((*image.points)[0].x, -8.0f);
  EXPECT_EQ((*image.points)[0].y, -4.0f);
  EXPECT_EQ((*image.points)[2].x, 8.0f);
  EXPECT_EQ((*image.points)[5].y, 4.0f);
  // The height of the points is the image's full height.
  EXPECT_EQ((*image.points)[5].z, 5.0f);
  EXPECT_EQ(image.pointsMinX, -8.0f);
  EXPECT_EQ(image.pointsMaxY, 4.0f);
}

TEST(DefaultFootprint, SizesBeyondTheLimitGetNoGrid) {
  test::LogCapture log(core::LOG_DEBUG);
  // Either side alone is enough to refuse the grid, and 8193 is just past the limit.
  for (const VECTOR size : {VECTOR{1e9f, 8.0f, 1.0f}, VECTOR{8.0f, 3e38f, 1.0f}, VECTOR{8193.0f, 8.0f, 1.0f}}) {
    VID image;
    image.size = size;
    image.makeDefaultPoints();
    EXPECT_EQ(image.pointCount, 0) << size.x << " x " << size.y;
    EXPECT_EQ(image.points, nullptr);
  }
  EXPECT_EQ(log.count("VID: footprint size out of range: "), 3);
  VID edge;
  edge.size = {8192.0f, 8.0f, 1.0f};
  edge.makeDefaultPoints();
  // The limit itself is allowed: 8192 / 8 = 1024 points and the right edge make 1025 in a row, and
  // a depth of 8 gives two rows.
  EXPECT_EQ(edge.pointCount, 2 * (1024 + 1));
}

} // namespace
