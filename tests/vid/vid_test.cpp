// Sprite image base: defaults, direction index, links and children, dynamic test, army values, colours, copies.
#include <map>

#include <gtest/gtest.h>

#include "opengles/opengles.h"
#include "support/log_capture.h"
#include "vid/unit_rpg_parameters.h"
#include "vid/vid.h"
#include "vid/vid_world.h"

namespace {

// A world of an image table and sprites that exist only as their facts.
class FakeWorld : public VidWorld {
public:
  // Construction makes this the current world and destruction sets the current world to null
  // instead of restoring an earlier one. Two fakes must therefore not overlap in lifetime: the end
  // of either would leave the other unregistered.
  FakeWorld() { VidWorld::setCurrent(this); }
  ~FakeWorld() override { VidWorld::setCurrent(nullptr); }

  int engineVersion() const override { return version; }
  // Uses find rather than the index operator, so asking for an unknown number returns null and
  // adds no entry to the table. The link tests depend on that null for their invalid numbers.
  VID *imageAt(int number) const override {
    auto it = table.find(number);
    return it == table.end() ? nullptr : it->second;
  }
  // A negative army selects the sprites of all armies. The visitor may change a sprite's facts,
  // since it gets the stored element and not a copy, but it must not erase sprites during the
  // walk.
  void forEachSprite(VID *image, int army, const std::function<void(SPRITE *)> &visit) override {
    for (auto &[key, sprite] : sprites)
      if (sprite.image == image && (army < 0 || sprite.facts.army == army))
        visit(reinterpret_cast<SPRITE *>(&sprite));
  }
  // The SPRITE pointer is really a FakeSprite under another type, so it may only be cast back and
  // not used as a SPRITE. Pointers must come from sprite() or forEachSprite.
  SpriteFacts describe(const SPRITE *sprite) const override {
    return reinterpret_cast<const FakeSprite *>(sprite)->facts;
  }
  void setSpriteHealth(SPRITE *sprite, float health) override {
    reinterpret_cast<FakeSprite *>(sprite)->facts.health = health;
  }
  // The interface passes a const sprite, yet the frame has to be stored in it; casting const away
  // is allowed because the elements of the map are not const. Returning false for a sprite without
  // an extension is what the last part of the footprint test relies on.
  bool recordFootprintFrame(const SPRITE *sprite, int frame) override {
    auto *fake = const_cast<FakeSprite *>(reinterpret_cast<const FakeSprite *>(sprite));
    if (!fake->facts.hasExtension)
      return false;
    fake->facts.footprintFrame = frame;
    return true;
  }
  // Hands out the vector's own storage, so what an image writes can be read directly from grid.
  // The 256 elements are exactly 16 by 16, stored row by row: column x of row y is at x + y * 16.
  HeightGrid footprintGrid() override { return {grid.data(), 16, 16, 128.0f, 128.0f}; }

  struct FakeSprite {
    VID *image = nullptr;
    SpriteFacts facts;
  };
  // The first use of a key creates a sprite with default facts and no image. Map elements do not
  // move when others are added, so the pointer stays valid while further sprites are created.
  SPRITE *sprite(int key) { return reinterpret_cast<SPRITE *>(&sprites[key]); }
  FakeSprite &fake(int key) { return sprites[key]; }

  int version = 10;
  std::map<int, VID *> table;
  std::map<int, FakeSprite> sprites;
  std::vector<std::int16_t> grid = std::vector<std::int16_t>(256, 0);
};

TEST(VidDefaults, AsConstructed) {
  VID image;
  EXPECT_EQ(image.getType(), VID::TYPE_VID);
  // An image that shares its data with no other forms a ring of one, so following dataNext ends
  // where it began.
  EXPECT_EQ(image.dataNext, &image);
  EXPECT_EQ(image.current, &image);
  EXPECT_EQ(image.nVid, -1);
  EXPECT_EQ(image.spriteClass, 6);
  EXPECT_EQ(image.options, 1u << 24);
  EXPECT_EQ(image.state, (1u << 10) | (1u << 18) | (1u << 25));
  EXPECT_EQ(image.loadFlags, 1);
  EXPECT_EQ(image.size.x, 24.0f);
  EXPECT_EQ(image.size.y, 16.0f);
  EXPECT_EQ(image.size.z, 20.0f);
  EXPECT_EQ(image.halfSize[0], 12.0f);
  EXPECT_EQ(image.halfSize[1], 8.0f);
  EXPECT_FLOAT_EQ(image.turnRate, 0.0256f);
  EXPECT_EQ(image.animTime[16], 71);
  EXPECT_EQ(image.SFX[3], 0);
  EXPECT_EQ(image.defaultAnimTime, 71);
  EXPECT_EQ(image.noDir, 1);
  EXPECT_EQ(image.noCadr, 1);
  EXPECT_EQ(image.layer, 16);
  EXPECT_EQ(image.sourceVidNo, -1);
  EXPECT_EQ(image.scriptEvents[22], -1);
  EXPECT_FALSE(image.hasFileName());
  EXPECT_TRUE(image.hasData());
  EXPECT_EQ(image.frameValue(3, 1.5f, 9.0f), 1.5f);
  EXPECT_EQ(image.findDataOwner(), &image);
  EXPECT_TRUE(image.isIndestructible()) << "maxHealth 0";
  EXPECT_FALSE(image.releaseIfUnused(0xFFFFFFFF)) << "no file to reload from";
  image.CreateRPGParameters();
  auto record = image.rpgParameters;
  image.CreateRPGParameters();
  EXPECT_EQ(image.rpgParameters, record) << "an existing record stays";
}

struct DirectionCase {
  const char *name;
  int noDir;
  int dirOffset;
  int direction;
  int index;
};

// With 8 directions a sector is 256 / 8 = 32 wide, and the offset of 16 centres sector 0 on
// direction 0. Direction 239 gives (239 + 16) / 32 = 7, while 240 gives 256, which wraps to 0; 16
// gives 32 / 32 = 1.
class DirectionIndex : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionIndex, SectorOfTheDirection) {
  const DirectionCase &c = GetParam();
  VID image;
  image.noDir = std::int16_t(c.noDir);
  image.dirOffset = std::int16_t(c.dirOffset);
  EXPECT_EQ(image.GetDirectionIndex(ANGLE(std::uint8_t(c.direction))), c.index);
  // The overload that takes a pointer has to agree with the one by value as long as the image does
  // not rotate freely.
  const ANGLE byReference(std::uint8_t(c.direction));
  EXPECT_EQ(image.GetDirectionIndex(&byReference), c.index);
}

INSTANTIATE_TEST_SUITE_P(Sectors, DirectionIndex,
                         ::testing::Values(DirectionCase{"D240", 8, 16, 240, 0}, DirectionCase{"D255", 8, 16, 255, 0},
                                           DirectionCase{"D0", 8, 16, 0, 0}, DirectionCase{"D15", 8, 16, 15, 0},
                                           DirectionCase{"D16", 8, 16, 16, 1}, DirectionCase{"D239", 8, 16, 239, 7},
                                           DirectionCase{"OneDirection", 1, 0, 200, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DirectionIndexRotation, FreeRotatingImagesAddTheViewTurnByValueOnly) {
  // The image is not handed the renderer; it has to find the view rotation by itself, so the
  // renderer must exist before the index is asked for.
  OpenGLES renderer;
  renderer.viewRotation = 16;
  VID image;
  image.noDir = 8;
  image.dirOffset = 16;
  image.options |= imageBit(ImageOption::FreeRotation);
  // By value the turn of 16 is added: (0 + 16 + 16) / 32 = 1. Through the pointer it is left out,
  // and (0 + 16) / 32 = 0.
  EXPECT_EQ(image.GetDirectionIndex(ANGLE(0)), 1);
  const ANGLE zero(0);
  EXPECT_EQ(image.GetDirectionIndex(&zero), 0);
}

struct SnapCase {
  const char *name;
  int noDir;
  bool freeRotation;
  int direction;
  int snapped;
};

class SnapAngle : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapAngle, StartOfTheSector) {
  const SnapCase &c = GetParam();
  VID image;
  image.noDir = std::int16_t(c.noDir);
  // Half a sector, as 256 / noDir is the full width: 16 for eight directions, 32 for four. The
  // result is the sector number times the width, so 77 becomes (77 + 16) / 32 = 2 and then 64, and
  // with four directions 100 becomes (100 + 32) / 64 = 2 and then 128, above the input.
  image.dirOffset = std::int16_t(128 / c.noDir);
  if (c.freeRotation)
    image.options |= imageBit(ImageOption::FreeRotation);
  EXPECT_EQ(image.SnapAngle(ANGLE(std::uint8_t(c.direction))).value, c.snapped);
}

INSTANTIATE_TEST_SUITE_P(Sectors, SnapAngle,
                         ::testing::Values(SnapCase{"OneDirectionUnchanged", 1, false, 77, 77},
                                           SnapCase{"FreeRotationUnchanged", 8, true, 77, 77},
                                           SnapCase{"EightDirections", 8, false, 77, 64},
                                           SnapCase{"WrapsToZero", 8, false, 250, 0},
                                           SnapCase{"FourDirections", 4, false, 100, 128}),
                         [](const auto &info) { return std::string(info.param.name); });

class LinksAndChildren : public ::testing::Test {
protected:
  // Registers the image under its number and keeps ownership in the fixture. The returned pointer
  // and the one in the table are only borrowed and stay valid until the fixture ends.
  VID *add(int number) {
    auto *image = new VID();
    image->nVid = number;
    world.table[number] = image;
    owned.emplace_back(image);
    return image;
  }
  // Declared before the images, so it is destroyed after them and is still the current world while
  // their destructors run.
  FakeWorld world;
  std::vector<std::unique_ptr<VID>> owned;
  test::LogCapture capture{core::LOG_DEBUG};
};

TEST_F(LinksAndChildren, ReportsBadReferencesAndKeepsThePointers) {
  VID *self = add(5);
  self->LinkVid = 5;
  self->SetChildAndLink();
  EXPECT_TRUE(capture.hasPrefix("[VID] LinkVid == nVid 5 in '", core::LOG_ERROR));
  EXPECT_EQ(self->linkVid, nullptr);

  VID *image = add(6);
  image->LinkVid = 4000;
  image->childVid[2] = -77;
  image->SetChildAndLink();
  EXPECT_TRUE(capture.hasPrefix("[VID] Invalid LinkVid (4000) for vid 6 in '", core::LOG_ERROR));
  EXPECT_TRUE(capture.hasPrefix("[VID] Invalid child (-77) for vid 6 in '", core::LOG_ERROR));
  EXPECT_EQ(image->linkVid, nullptr);
  EXPECT_EQ(image->child[2], nullptr);
}

TEST_F(LinksAndChildren, ResolvesThroughTheCurrentImage) {
  VID *image = add(1);
  VID *link = add(2);
  VID *replacement = add(3);
  // A link is followed one step further, to the current image of the one found by number. The
  // child below keeps its default, where current is the image itself, so it resolves to itself.
  link->current = replacement;
  VID *child = add(4);
  child->options |= imageBit(ImageOption::AnimatesParent);
  image->LinkVid = 2;
  // A child number may be negative: -4 finds image 4. The -77 of the previous test is reported
  // because no image 77 exists, not because of its sign.
  image->childVid[8] = -4;
  image->weaponNo = 1;
  image->param4 = 999999;
  image->SetChildAndLink();
  EXPECT_EQ(image->linkVid, replacement);
  EXPECT_EQ(image->child[8], child);
  EXPECT_TRUE(image->stateBit(ImageState::Changing)) << "a child with option 7 makes a changing picture";
  EXPECT_TRUE(image->stateBit(ImageState::Armed)) << "child 8 and a weapon";
}

// One row: setUp changes a neutral image and record, and expected holds the state bits that must
// follow. The lambdas capture nothing, which lets them convert to the plain function pointer.
struct StateCase {
  const char *name;
  void (*setUp)(VID &, WeaponRecord &);
  std::uint32_t expected;
};

class DerivedStateBits : public ::testing::TestWithParam<StateCase> {};

TEST_P(DerivedStateBits, FromTheWeaponKeysAndTheImage) {
  FakeWorld world;
  VID image;
  WeaponRecord record;
  // Together with the unit scales and param4 below, these values derive no bit at all, as the
  // StillImage row confirms. The bits of any other row therefore come from what its setUp changed.
  // All eight keys count, because lastKey is 7.
  record.lastKey = 7;
  record.mass = 999999.0f;
  for (VECTOR &s : record.scaleKeys)
    s = {1.0f, 1.0f, 1.0f};
  image.weapon = &record;
  image.param4 = 999999;
  GetParam().setUp(image, record);
  const std::uint32_t before = image.state;
  image.SetChildAndLink();
  // The mask keeps bits 0 to 8 and bit 11. It leaves out bit 10, which is set from construction
  // and would otherwise appear in each expected value. On failure the bits that changed are
  // printed in hex.
  EXPECT_EQ(image.state & 0x9FFu, GetParam().expected) << std::hex << (image.state ^ before);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, DerivedStateBits,
    ::
        testing::
            Values(
                StateCase{"StillImage", [](VID &, WeaponRecord &) {}, 0u},
                StateCase{"Mass", [](VID &, WeaponRecord &r) { r.mass = 3.0f; }, 1u},
                StateCase{"IntKey", [](VID &, WeaponRecord &r) { r.intKeys[3][7] = 1; }, (1u << 1) | (1u << 2)},
                StateCase{"ScaleKey", [](VID &, WeaponRecord &r) { r.scaleKeys[2].z = 2.0f; }, (1u << 1) | (1u << 3)},
                StateCase{"OffsetKey", [](VID &, WeaponRecord &r) { r.offsetKeys[0].x = 1.0f; }, (1u << 1) | (1u << 4)},
                StateCase{"ByteKey", [](VID &, WeaponRecord &r) { r.byteKeys[1][4] = 9; }, (1u << 1) | (1u << 6)},
                StateCase{"FloatKey", [](VID &, WeaponRecord &r) { r.floatKeys[5] = 0.5f; }, (1u << 1) | (1u << 7)},
                StateCase{"FrameTimeKey", [](VID &, WeaponRecord &r) { r.frameTimeKeys[6] = 4; },
                          (1u << 1) | (1u << 8)},
                StateCase{"KeysPastTheLastAreIgnored",
                          [](VID &, WeaponRecord &r) {
                            // Key 5 lies past the last key 3, so the value written there must not
                            // count. In the FloatKey row, where lastKey is 7, a write to the same
                            // key sets bits 1 and 7.
                            r.lastKey = 3;
                            r.floatKeys[5] = 0.5f;
                          },
                          0u},
                StateCase{"LimitedLifetime", [](VID &v, WeaponRecord &) { v.param4 = 5000; }, 1u << 1},
                StateCase{"SpeedRange", [](VID &v, WeaponRecord &) { v.speedMax = 1.0f; }, 1u << 1},
                StateCase{
                    "OldSubKind31IsNotActive",
                    [](VID &v, WeaponRecord &r) {
                      // This mass alone gives bit 0, as the Mass row shows; subKind 31 suppresses
                      // it.
                      r.mass = 3.0f;
                      v.subKind = 31;
                    },
                    0u}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DynamicTest, MutualChildrenEndFalseWithTheMarkCleared) {
  VID a;
  VID b;
  // The two images form a cycle, so a plain recursive test would not end. A mark on the image
  // being tested stops the walk, and it has to be cleared on the way out of both images, whichever
  // one the question started from.
  a.child[1] = &b;
  b.child[1] = &a;
  EXPECT_FALSE(a.IsDynamic());
  EXPECT_FALSE(b.IsDynamic());
  EXPECT_FALSE(a.stateBit(ImageState::DynamicTestRunning));
  EXPECT_FALSE(b.stateBit(ImageState::DynamicTestRunning));
  EXPECT_FALSE(a.stateBit(ImageState::Dynamic));
}

TEST(DynamicTest, ReasonsAndTheCachedAnswer) {
  VID a;
  VID b;
  a.linkVid = &b;
  b.death_DamageMax = 5.0f;
  EXPECT_TRUE(a.IsDynamic()) << "through the link";
  EXPECT_TRUE(a.stateBit(ImageState::Dynamic));
  // The only reason is withdrawn, but the answer stays true: it was stored in the Dynamic bit of
  // a, and the bit is not recomputed from the link.
  b.death_DamageMax = 0.0f;
  EXPECT_TRUE(a.IsDynamic()) << "cached";
  VID menu;
  menu.layerMask = 32;
  menu.state |= imageBit(ImageState::Dynamic);
  EXPECT_TRUE(menu.IsDynamic()) << "the cached bit answers first";
  VID region;
  region.spriteClass = image_class::Text;
  region.options |= imageBit(ImageOption::FootprintFromSize);
  EXPECT_FALSE(region.IsDynamic());
}

class ArmyHealth : public ::testing::Test {
protected:
  FakeWorld world;
};

TEST_F(ArmyHealth, PercentNeverGivesZero) {
  VID image;
  image.SetBaseHealth(1);
  // Half of a base health of 1 would round down to 0, which the other tests treat as
  // indestructible, so the result is raised to 1. Army 11 reads the same slot, since 11 & 7 = 3.
  image.SetArmyHealthPercent(3, 50);
  EXPECT_EQ(image.getArmyValue(3), 1);
  EXPECT_EQ(image.getArmyValue(11), 1) << "armies are taken & 7";
  image.SetArmyHealthPercent(3, -1);
  EXPECT_EQ(image.getArmyValue(3), 1) << "a negative percent keeps the old maximum";
}

TEST_F(ArmyHealth, ChainWalkStopsAtAnIndestructibleImage) {
  VID first;
  VID indestructible;
  VID last;
  first.SetBaseHealth(100);
  last.SetBaseHealth(100);
  // The chain runs from first through an image with no health to last. A change of army health is
  // passed along the links, and the middle image both stays at 0 and ends the walk, so last keeps
  // its 100.
  first.linkVid = &indestructible;
  indestructible.linkVid = &last;
  first.SetArmyHealth(2, 60);
  EXPECT_EQ(first.getArmyValue(2), 60);
  EXPECT_EQ(indestructible.getArmyValue(2), 0);
  EXPECT_EQ(last.getArmyValue(2), 100) << "the walk ended before it";
}

TEST_F(ArmyHealth, SpritesOfTheArmyKeepTheirShare) {
  VID image;
  image.SetBaseHealth(100);
  world.fake(1) = {&image, {}};
  world.fake(1).facts.army = 2;
  world.fake(1).facts.health = 50.0f;
  world.fake(2) = {&image, {}};
  world.fake(2).facts.army = 3;
  world.fake(2).facts.health = 50.0f;
  // The maximum of army 2 goes from 100 to 200 and its sprite keeps its share: 50 * 200 / 100 =
  // 100. The sprite of army 3 has the same image but is left alone.
  image.SetArmyHealthPercent(2, 200);
  EXPECT_EQ(image.getArmyValue(2), 200);
  EXPECT_FLOAT_EQ(world.fake(1).facts.health, 100.0f);
  EXPECT_FLOAT_EQ(world.fake(2).facts.health, 50.0f) << "another army";
  // A new base health applies to both armies, and each sprite is scaled from its own army's old
  // maximum: 100 * 50 / 200 = 25 for army 2 and 50 * 50 / 100 = 25 for army 3.
  image.SetHealth(50, true);
  EXPECT_FLOAT_EQ(world.fake(1).facts.health, 25.0f);
  EXPECT_FLOAT_EQ(world.fake(2).facts.health, 25.0f);
  // With false the share is not kept: 25 of 50 would scale to 5, but the sprite ends at the new
  // maximum of 10.
  image.SetHealth(10, false);
  EXPECT_FLOAT_EQ(world.fake(1).facts.health, 10.0f);
  EXPECT_EQ(image.maxHealth, 10);
}

struct CountCase {
  const char *name;
  int army;
  int signedCount;
};

// Signed armies run from -4 to 3 and map to slots 0 to 7: -4 reads slot 0, which holds 10, and 3
// reads slot 7, which holds 17. Outside that range, as with -5 or 4, the count is 0 and no slot is
// read.
class ArmyCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(ArmyCounts, SignedIndexesAreShiftedByFour) {
  VID image;
  for (int a = 0; a < 8; ++a)
    image.armyCount[a] = 10 + a;
  EXPECT_EQ(image.GetArmyCountSigned(GetParam().army), GetParam().signedCount);
  // An image destroyed with counts left logs an error, as the next test shows, so the made-up
  // counts are removed first.
  std::fill(std::begin(image.armyCount), std::end(image.armyCount), 0);
}

INSTANTIATE_TEST_SUITE_P(Armies, ArmyCounts,
                         ::testing::Values(CountCase{"MinusFive", -5, 0}, CountCase{"Four", 4, 0},
                                           CountCase{"MinusFour", -4, 10}, CountCase{"Three", 3, 17}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ArmyCountsChange, DecreaseStopsAtZeroAndTheWarningCountsAllArmies) {
  test::LogCapture capture(core::LOG_DEBUG);
  {
    // The image lives in an inner block because the error is written by its destructor; the
    // capture outside the block is still there to receive it.
    VID image;
    image.nVid = 12;
    image.armyCount[6] = 1;
    image.DecreaseArmyCount(6);
    image.DecreaseArmyCount(6);
    EXPECT_EQ(image.GetArmyCount(6), 0);
    image.armyCount[7] = 2;
    // Signed army -4 is slot 0, already at 0, so nothing is taken away. The 2 sprites of slot 7
    // remain, and that sum over all armies is the number in the message.
    image.DecreaseArmyCountSigned(-4);
    EXPECT_EQ(image.GetArmiesCount(), 2);
  }
  EXPECT_TRUE(capture.hasPrefix("[VID] Not all sprites (2) with this VID (12) deleted. in '", core::LOG_ERROR));
}

TEST(ImageColours, RecolorPaletteAndGammaArmies) {
  VID image;
  std::uint32_t palette[256];
  for (std::uint32_t i = 0; i < 256; ++i)
    palette[i] = 0x80000000u | (i << 16) | (i << 8) | i;
  image.recolorPalette(palette, Gamma());
  EXPECT_EQ(palette[100], 0x80646464u) << "a zero offset changes nothing";
  // Red scaled by half, blue raised by 30, alpha lowered by 16.
  Gamma offset((16u << 24) | (128u << 16), 30u);
  image.recolorPalette(palette, offset);
  // From 0x80646464: alpha 0x80 - 16 = 0x70, red 100 * 128 / 256 = 50 = 0x32, green unchanged at
  // 0x64, blue 100 + 30 = 130 = 0x82.
  EXPECT_EQ(palette[100], 0x70326482u);
  EXPECT_EQ(palette[255], 0x707FFFFFu) << "blue clamped";
  // A null palette has to be accepted and ignored; reaching the next line is the whole check.
  image.recolorPalette(nullptr, offset);

  test::LogCapture capture(core::LOG_DEBUG);
  const Gamma red(0, 50, 0, 0);
  image.SetGamma(red, 3);
  EXPECT_EQ(image.armyGamma[3], red);
  EXPECT_TRUE(image.gamma.isZero());
  // Indexes 0 to 7 set one army, and 8 sets the image's own gamma together with those of the
  // armies. The 9 used below is out of range: it is logged and leaves the earlier values in place.
  image.SetGamma(red, 8);
  EXPECT_EQ(image.gamma, red);
  EXPECT_EQ(image.armyGamma[7], red);
  image.nVid = 4;
  image.SetGamma(Gamma(), 9);
  EXPECT_TRUE(capture.hasPrefix("[VID] Invalid gamma (9) for vid 4 in '", core::LOG_ERROR));
  EXPECT_EQ(image.armyGamma[0], red);
}

TEST(ImageCopies, CopyFromJoinsTheRingAndCopiesTheKind) {
  VID source;
  source.fileName = "units\\tank.vid";
  source.speed = 0.3f;
  source.maxHealth = 80;
  source.noDir = 8;
  source.SFX[4] = 12;
  source.state |= imageBit(ImageState::PerFrameValues) | imageBit(ImageState::Empty);
  source.pointCount = 2;
  source.points = std::make_shared<std::vector<VECTOR>>(std::vector<VECTOR>{{1, 2, 3}, {4, 5, 6}});
  source.CreateRPGParameters();
  source.rpgParameters->damageMultiplier = 3.0f;
  WeaponRecord sourceRecord;
  sourceRecord.reference = 42;
  // Limits which keys are copied: key 2 is the last one taken over, and key 5, although filled,
  // must not reach the target.
  sourceRecord.lastKey = 2;
  sourceRecord.floatKeys[2] = 1.5f;
  sourceRecord.floatKeys[5] = 9.0f;
  source.weapon = &sourceRecord;

  VID target;
  WeaponRecord targetRecord;
  // The target keeps its own record, and the copy writes into it. The checks below therefore read
  // targetRecord and not the pointer.
  target.weapon = &targetRecord;
  target.nVid = 30;
  target.CopyFrom(&source);

  // Joining links the target in directly behind the source, and with two members each points at
  // the other. Sharing data does not redirect the target's current image, which stays itself.
  EXPECT_EQ(source.dataNext, &target);
  EXPECT_EQ(target.dataNext, &source);
  EXPECT_EQ(target.current, &target);
  EXPECT_EQ(target.nVid, 30) << "the number stays";
  EXPECT_EQ(target.fileName, "units\\tank.vid");
  EXPECT_EQ(target.speed, 0.3f);
  EXPECT_EQ(target.noDir, 8);
  EXPECT_EQ(target.SFX[4], 12);
  EXPECT_TRUE(target.stateBit(ImageState::Empty));
  EXPECT_FALSE(target.stateBit(ImageState::PerFrameValues)) << "per-frame values are the class's own";
  ASSERT_TRUE(target.points);
  EXPECT_NE(target.points, source.points) << "a copy of the footprint";
  EXPECT_EQ((*target.points)[1].z, 6.0f);
  EXPECT_EQ(targetRecord.reference, 42);
  EXPECT_EQ(targetRecord.floatKeys[2], 1.5f);
  EXPECT_EQ(targetRecord.floatKeys[5], 0.0f) << "keys past the last stay";
  ASSERT_TRUE(target.rpgParameters);
  EXPECT_NE(target.rpgParameters, source.rpgParameters);
  EXPECT_EQ(target.rpgParameters->damageMultiplier, 3.0f);

  VID plain;
  plain.CreateRPGParameters();
  plain.CopyFrom(&target);
  // Copying from an image that is already in a ring inserts the newcomer directly behind that
  // image, not behind the first source.
  EXPECT_EQ(target.dataNext, &plain);
  plain.CopyFrom(nullptr);
  EXPECT_EQ(plain.speed, 0.3f);
}

TEST(ImageCopies, DestroyingASharerFreesNothingShared) {
  auto owner = std::make_unique<VID>();
  // These points are shared with a copy through the same pointer, whereas the footprint in points
  // is duplicated. Both must survive the copy's end with their sizes unchanged.
  owner->frameLinkPoints = std::make_shared<std::vector<VECTOR>>(3);
  owner->points = std::make_shared<std::vector<VECTOR>>(2);
  owner->pointCount = 2;
  {
    VID sharer;
    sharer.CopyFrom(owner.get());
    EXPECT_EQ(sharer.frameLinkPoints, owner->frameLinkPoints);
  }
  EXPECT_EQ(owner->dataNext, owner.get()) << "the sharer left the ring";
  ASSERT_TRUE(owner->frameLinkPoints);
  EXPECT_EQ(owner->frameLinkPoints->size(), 3u);
  EXPECT_EQ(owner->points->size(), 2u);
}

TEST(Footprint, RaisesAndClearsTheFootprintGridOnly) {
  FakeWorld world;
  VID image;
  image.pointCount = 2;
  image.points = std::make_shared<std::vector<VECTOR>>(std::vector<VECTOR>{{0, 0, 5}, {8, 0, 7}});
  world.fake(1) = {&image, {}};
  world.fake(1).facts.position = {20, 20, 0};
  world.fake(1).facts.hasExtension = true;
  // The sprite stands at (20, 20), which falls in column 2 of row 2; the second point lies 8
  // further right, in column 3. The points' z values 5 and 7 become the heights of those two
  // cells.
  image.SetGridZ(world.sprite(1));
  EXPECT_EQ(world.grid[2 + 2 * 16], 5);
  EXPECT_EQ(world.grid[3 + 2 * 16], 7);
  EXPECT_EQ(world.fake(1).facts.footprintFrame, 0);
  // Stands in for a taller neighbour. Clearing the footprint resets a cell only if it does not
  // exceed the height this image put there: 5 goes back to 0, but 9 is above 7 and stays.
  world.grid[3 + 2 * 16] = 9;
  image.ResetGridZ(world.sprite(1));
  EXPECT_EQ(world.grid[2 + 2 * 16], 0);
  EXPECT_EQ(world.grid[3 + 2 * 16], 9) << "a higher neighbour's height stays";

  test::LogCapture capture(core::LOG_DEBUG);
  // This sprite is given no extension, so recordFootprintFrame refuses it and SetGridZ reports the
  // error.
  world.fake(2) = {&image, {}};
  image.SetGridZ(world.sprite(2));
  EXPECT_TRUE(capture.hasPrefix("[VID] not exData for SetGrid in '", core::LOG_ERROR));
}

TEST(KeyInterpolation, BetweenKeysAndPastTheLast) {
  WeaponRecord record;
  record.lastKey = 2;
  const VECTOR track[8] = {{0, 0, 0}, {10, 20, 30}, {20, 20, 30}};
  VECTOR out;
  VID::InterpolateCadrPoint(record, out, track, 0.5f);
  EXPECT_FLOAT_EQ(out.y, 10.0f);
  // Key 1 plus a quarter of the way to key 2: 10 + 0.25 * (20 - 10) = 12.5.
  VID::InterpolateCadrPoint(record, out, track, 1.25f);
  EXPECT_FLOAT_EQ(out.x, 12.5f);
  // Past lastKey the value of key 2 is held. Keys 3 to 7 of the track are zero, so reading on
  // would give 0 instead of 20.
  VID::InterpolateCadrPoint(record, out, track, 6.0f);
  EXPECT_FLOAT_EQ(out.x, 20.0f);
}

TEST(BrokenImages, FlaggedAndLoggedUnlessEmpty) {
  test::LogCapture capture(core::LOG_DEBUG);
  VID image;
  image.nVid = 9;
  image.fileName = "units\\a.vid";
  image.flagBroken();
  EXPECT_TRUE(image.stateBit(ImageState::Broken));
  EXPECT_TRUE(capture.has("VID is detected to be broken and disabled!  nVid: 9  file: units\\a.vid"));
  // Emptied so that the last check sees only what the second image logs, which must be nothing
  // even though it is flagged as well.
  capture.clear();
  VID empty;
  empty.fileName = "empty.vid";
  empty.flagBroken();
  EXPECT_TRUE(empty.stateBit(ImageState::Broken));
  EXPECT_TRUE(capture.lines().empty());
}

} // namespace
