// Sprite factory: classes by image, region substitution, the creation event, progress sprite, linkers, cannons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "world/map/builded_terrain.h"
#include "world/unit/building.h"
#include "world/sprite/cannon.h"
#include "core/configuration.h"
#include "world/menu/menu_sprite.h"
#include "world/gui/stext.h"
#include "world/sprite/linker.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "world/map/region.h"
#include "script/script.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "world/map/terrain.h"
#include "world/unit/unit.h"
#include "vid/vid.h"

namespace {

// IsPlaceFree returns null whatever the image, point or angle, so what the factory makes in these
// tests does not depend on the sprites already standing around.
class PlainCollector : public SPRITE_COLLECTOR {
public:
  PlainCollector() : SPRITE_COLLECTOR(VECTOR2{1024.0f, 768.0f}) {}
  SPRITE *IsPlaceFree(VID *, const VECTOR &, ANGLE) override { return nullptr; }
};

// Records the functions the map's script is asked to run.
class CallLog : public SCRIPT {
public:
  // Only the function number is kept. The three objects passed along are ignored and the result
  // slot is left unwritten, so tests can check which functions ran, how often and in what order,
  // but not with which arguments.
  int callFunction(int index, const script::StackObject &, const script::StackObject &, const script::StackObject &,
                   script::StackObject *) override {
    calls.push_back(index);
    return 0;
  }
  std::vector<int> calls;
};

// A sprite that keeps the animations it is told to start.
class PartSprite : public SPRITE {
public:
  using SPRITE::SPRITE;
  // Sets the animation and remembers the request without calling the base method, so a test sees
  // just the order it was given and nothing that the real change would set off.
  void ChangeAnimation(int value, bool, bool) override {
    animation = value;
    started.push_back(value);
  }
  std::vector<int> started;
};

class Factory : public ::testing::Test {
protected:
  // The collector is reached through a static pointer, so each test installs a fresh one. The map
  // member is already built when this body runs, and the script has to be a CallLog because
  // script() casts to it unchecked.
  Factory() {
    MAP::collector = new PlainCollector();
    map.script = std::make_unique<CallLog>();
  }
  // The body runs before the members are destroyed, so the sprites are deleted while their images
  // and the map still exist. The ground sprite is not in the made list and needs its own delete;
  // its pointer is cleared before the other sprites go.
  ~Factory() override {
    delete MAP::collector->groundSprite;
    MAP::collector->groundSprite = nullptr;
    for (SPRITE *sprite : made)
      delete sprite;
  }
  // The vector holds owning pointers, so the raw pointer handed out stays valid when later calls
  // make the vector grow. The image lives until the fixture is destroyed.
  VID *image(int spriteClass) {
    auto owned = std::make_unique<VID>();
    owned->spriteClass = spriteClass;
    images.push_back(std::move(owned));
    return images.back().get();
  }
  // Sprites made here belong to the fixture, which deletes them at the end. A test that deletes a
  // sprite itself must call map.CreateSprite directly, or the sprite would be deleted twice. A
  // null result is passed on but not recorded.
  SPRITE *create(VID *v, const VECTOR &at = {100.0f, 100.0f, 0.0f}, SPRITE *uplink = nullptr) {
    SPRITE *sprite = map.CreateSprite(v, at, ANGLE(0), uplink, false);
    if (sprite)
      made.push_back(sprite);
    return sprite;
  }
  CallLog &script() { return static_cast<CallLog &>(*map.script); }

  // The ground image reads its settings.
  core::Configuration configuration;
  // Members are built in this order and destroyed in reverse, so the configuration exists before
  // the map and outlives it, and the images are released before the map.
  MAP map{nullptr};
  std::vector<std::unique_ptr<VID>> images;
  std::vector<SPRITE *> made;
};

// One row of the class table. A null type means that the factory must refuse the class, returning
// null and logging an error that carries the class number.
struct ClassCase {
  const char *name;
  int spriteClass;
  bool frame;
  const std::type_info *made;
};

class FactoryClasses : public Factory, public ::testing::WithParamInterface<ClassCase> {};

// The factory wraps each class in a weak controller, so the dynamic type of a made sprite is the
// controller and not X itself. Comparing with typeid(X) would fail for a correct sprite.
template <class X>
const std::type_info *controllerOf() {
  return &typeid(core::WeakController<X, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>);
}

TEST_P(FactoryClasses, ImageClassChoosesTheSprite) {
  const ClassCase &c = GetParam();
  VID *v = image(c.spriteClass);
  // Two rows share the menu class. The frame option together with layer mask 32 is what separates
  // the UIFrame row from the MenuItem row.
  if (c.frame) {
    v->options |= imageBit(ImageOption::InterfaceFrame);
    v->layerMask = 32;
  }
  // The capture has to exist before the sprite is asked for, since the error is logged during
  // creation.
  test::LogCapture capture(core::LOG_DEBUG);
  SPRITE *sprite = create(v);
  if (!c.made) {
    EXPECT_EQ(sprite, nullptr);
    EXPECT_TRUE(capture.has("Can't create sprite class: " + std::to_string(c.spriteClass), core::LOG_ERROR));
    return;
  }
  ASSERT_NE(sprite, nullptr);
  // Dereferencing makes typeid report the dynamic type, and the comparison is exact: a class
  // derived from the expected one would fail too.
  EXPECT_EQ(typeid(*sprite), *c.made);
  EXPECT_EQ(sprite->vid, v);
  EXPECT_EQ(sprite->getWeakHolder()->sprite, sprite) << "every made sprite keeps a holder of itself";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FactoryClasses,
    ::testing::Values(ClassCase{"Terrain0", image_class::PlainTerrain, false, controllerOf<TERRAIN>()},
                      ClassCase{"Terrain1", image_class::Terrain, false, controllerOf<TERRAIN>()},
                      ClassCase{"Unit", image_class::Unit, false, controllerOf<UNIT>()},
                      ClassCase{"Building", image_class::Building, false, controllerOf<BUILDING>()},
                      ClassCase{"Class4", image_class::NotMade, false, nullptr},
                      ClassCase{"Cannon", image_class::Cannon, false, controllerOf<CANNON>()},
                      ClassCase{"Primitive", image_class::Primitive, false, controllerOf<PRIMITIVE>()},
                      ClassCase{"Man", image_class::Man, false, controllerOf<MAN>()},
                      ClassCase{"BuiltTerrain", image_class::BuiltTerrain, false, controllerOf<BUILDED_TERRAIN>()},
                      ClassCase{"Sprite", image_class::Plain, false, controllerOf<SPRITE>()},
                      ClassCase{"InterfaceFrame", image_class::Menu, true, controllerOf<UIFrame>()},
                      ClassCase{"MenuItem", image_class::Menu, false, controllerOf<MenuItem>()},
                      ClassCase{"Class11", 11, false, nullptr},
                      ClassCase{"Linker", image_class::Linker, false, controllerOf<LINKER>()},
                      ClassCase{"Class13", 13, false, nullptr},
                      ClassCase{"Text", image_class::Text, false, controllerOf<STEXT>()},
                      ClassCase{"Class22", 22, false, nullptr},
                      ClassCase{"Region", image_class::Region, false, controllerOf<REGION>()},
                      ClassCase{"Class24", 24, false, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Factory, NullImageMakesNothing) { EXPECT_EQ(create(nullptr), nullptr); }

struct RegionCase {
  const char *name;
  float regionZ;
  VECTOR point;
  bool everywhere;
  bool listsImage;
  bool nullSubstitute;
  enum Outcome { Suppressed, Substituted, Unchanged } outcome;
};

class FactoryRegions : public Factory, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(FactoryRegions, RegionOverThePointSwapsTheImage) {
  const RegionCase &c = GetParam();
  // The asked image and its substitute have different classes, so the type of the made sprite
  // shows which of the two images the factory really used.
  VID *asked = image(image_class::Primitive);
  asked->state |= imageBit(ImageState::Substituted);
  VID *substitute = image(image_class::Plain);
  VID *regionImage = image(image_class::Region);
  regionImage->layer = 10;
  // The region is never handed to the factory. It only has to exist, with its size, flags and
  // pairs filled in, before create() runs, and it stays alive on the stack until the test ends.
  REGION region(regionImage, VECTOR{100.0f, 100.0f, c.regionZ}, ANGLE(0), nullptr);
  region.width = 20.0f;
  region.height = 10.0f;
  if (c.everywhere)
    region.regionFlags |= REGION::F_EVERYWHERE;
  // A pair is the image to look for and its replacement. In the unlisted row the first half is the
  // substitute, so the asked image matches nothing and the null replacement beside it must have no
  // effect.
  region.pairs[2] = {c.listsImage ? asked : substitute, c.nullSubstitute ? nullptr : substitute};
  SPRITE *sprite = create(asked, c.point);
  switch (c.outcome) {
  case RegionCase::Suppressed: EXPECT_EQ(sprite, nullptr); break;
  case RegionCase::Substituted:
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->vid, substitute);
    EXPECT_EQ(typeid(*sprite), *controllerOf<SPRITE>()) << "the substitute's class";
    break;
  case RegionCase::Unchanged:
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->vid, asked);
    break;
  }
}

// The rows sit close to the limits. The region is 20 by 10 around (100, 100), so it reaches 10
// sideways and 5 up or down: (110, 105) is still inside at the corner, while x = 111 is outside.
// With the region at height 0, a point at 24.5 is still covered and one at 25 is not.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryRegions,
    ::testing::Values(
        RegionCase{"NullSubstituteSuppresses", 0.0f, {100.0f, 100.0f, 0.0f}, false, true, true, RegionCase::Suppressed},
        RegionCase{"SubstituteReplaces", 0.0f, {110.0f, 105.0f, 0.0f}, false, true, false, RegionCase::Substituted},
        RegionCase{"RegionNotAboveIgnored", 0.0f, {100.0f, 100.0f, 25.0f}, false, true, true, RegionCase::Unchanged},
        RegionCase{"RegionJustAboveCounts", 0.0f, {100.0f, 100.0f, 24.5f}, false, true, true, RegionCase::Suppressed},
        RegionCase{"OutsideIgnored", 0.0f, {111.0f, 100.0f, 0.0f}, false, true, true, RegionCase::Unchanged},
        RegionCase{"EverywhereFlag", 0.0f, {500.0f, 500.0f, 0.0f}, true, true, true, RegionCase::Suppressed},
        RegionCase{"UnlistedPassedOver", 0.0f, {100.0f, 100.0f, 0.0f}, false, false, true, RegionCase::Unchanged}),
    [](const auto &info) { return std::string(info.param.name); });

// Entry 14 of the image's event table holds the function to run on creation. The sprite made
// during loading leaves no call behind, and merely clearing the flag does not make up for it, so
// the log holds just the two later calls.
TEST_F(Factory, CreationEventOnlyAfterLoading) {
  VID *v = image(image_class::Primitive);
  v->scriptEvents[14] = 7;
  map.loading = true;
  create(v);
  EXPECT_TRUE(script().calls.empty());
  map.loading = false;
  create(v);
  create(v);
  EXPECT_EQ(script().calls, (std::vector<int>{7, 7}));
}

// Creation is silent while the map loads, and onMapLoaded catches up with one call for each of the
// three sprites. Raising the event in both places would leave more than three entries.
TEST_F(Factory, LoadedMapRaisesTheCreationEventOncePerSprite) {
  VID *v = image(image_class::Primitive);
  v->scriptEvents[14] = 3;
  v->state |= imageBit(ImageState::MultiFrame); // on the active list
  map.loading = true;
  for (int i = 0; i < 3; ++i)
    create(v);
  map.onMapLoaded();
  EXPECT_EQ(script().calls, (std::vector<int>{3, 3, 3}));
  EXPECT_FALSE(map.chunkMode);
}

// Negative numbers choose special sprites instead of entries of the image table: -100 gives the
// progress sprite and -1 a sprite with the default image. The progress sprite ends with direction
// 0 although 9 was asked for.
TEST_F(Factory, NumberedCreation) {
  SPRITE *progress = map.CreateSprite(-100, VECTOR{5.0f, 6.0f, 0.0f}, ANGLE(9), nullptr);
  // Recorded before the assertions, so that the sprite is still deleted when one of them ends the
  // test early. A null entry would do no harm, since deleting null does nothing.
  made.push_back(progress);
  ASSERT_NE(dynamic_cast<ProgressSprite *>(progress), nullptr);
  EXPECT_EQ(ProgressSprite::current, progress);
  EXPECT_EQ(static_cast<ProgressSprite *>(progress)->progress, 0);
  EXPECT_EQ(progress->flags & SPRITE::F_NOT_CLICKABLE, 0u);
  EXPECT_EQ(progress->direction.value, 0);

  SPRITE *plain = map.CreateSprite(-1, VECTOR{}, ANGLE(0), nullptr);
  made.push_back(plain);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->vid, MAP::defaultVid());
}

// With no uplink there is nothing to measure from, so the offsets stay 0 instead of taking over
// the linker's own position (30, 40).
TEST_F(Factory, LinkerWithoutMasterStaysAlone) {
  SPRITE *linker = create(image(image_class::Linker), VECTOR{30.0f, 40.0f, 0.0f});
  auto *l = static_cast<LINKER *>(linker);
  EXPECT_EQ(l->offsetX, 0.0f);
  EXPECT_EQ(l->offsetY, 0.0f);
  EXPECT_EQ(l->uplink, nullptr);
  EXPECT_EQ(l->link, nullptr);
}

TEST_F(Factory, LinkerJoinsTheChainAndItsDeathKillsTheLinkedPart) {
  VID *partImage = image(image_class::Primitive);
  VID *linkerImage = image(image_class::Linker);
  linkerImage->linkVid = partImage;
  SPRITE master(image(image_class::Primitive), VECTOR{10.0f, 20.0f, 0.0f}, ANGLE(0), nullptr);
  // Made directly through the map and not through create(), because the test deletes this linker
  // itself further down.
  auto *linker =
      static_cast<LINKER *>(map.CreateSprite(linkerImage, VECTOR{13.0f, 25.0f, 0.0f}, ANGLE(40), &master, false));
  ASSERT_NE(linker, nullptr);
  EXPECT_EQ(master.link, linker);
  EXPECT_EQ(linker->uplink, &master);
  EXPECT_EQ(linker->master, &master);
  // The offset is the linker's position minus the master's: 13 - 10 = 3 across and 25 - 20 = 5
  // down.
  EXPECT_EQ(linker->offsetX, 3.0f);
  EXPECT_EQ(linker->offsetY, 5.0f);
  EXPECT_EQ(linker->baseDirection, 40);

  PartSprite dying(partImage, VECTOR{}, ANGLE(0), nullptr);
  // Animation 15 marks this part as already dying, so the linker has to pass over it and look
  // further down the chain. All three parts carry the image that the linker's image names in
  // linkVid.
  dying.animation = 15;
  PartSprite live(partImage, VECTOR{}, ANGLE(0), nullptr);
  PartSprite after(partImage, VECTOR{}, ANGLE(0), nullptr);
  linker->link = &dying;
  dying.uplink = linker;
  dying.link = &live;
  live.uplink = &dying;
  live.link = &after;
  after.uplink = &live;

  // Deleting the linker does two things: it starts animation 15 on the first part that is not yet
  // dying, and it closes the gap it leaves, so that master and the dying part point at each other.
  delete linker;
  EXPECT_TRUE(dying.started.empty());
  EXPECT_EQ(live.started, std::vector<int>{15});
  EXPECT_TRUE(after.started.empty()) << "only the first live part";
  EXPECT_EQ(master.link, &dying);
  EXPECT_EQ(dying.uplink, &master);
  // The chain's sprites live on the stack and are destroyed in reverse order of declaration. These
  // four lines part "after" from "live" and "dying" from "master" before the first destructor
  // runs.
  live.link = nullptr;
  after.uplink = nullptr;
  master.link = nullptr;
  dying.uplink = nullptr;
}

TEST_F(Factory, CannonSetUp) {
  // Equal lower and upper limits leave no range to choose from, so the vertical speed must be
  // exactly 3.
  VID *fixed = image(image_class::Cannon);
  fixed->speed2 = 3.0f;
  fixed->speed2Max = 3.0f;
  auto *cannon = static_cast<CANNON *>(create(fixed));
  EXPECT_EQ(cannon->cannonFlags & 1u, 1u);
  EXPECT_EQ(cannon->verticalSpeed, 3.0f);

  VID *spread = image(image_class::Cannon);
  spread->speed2 = 1.0f;
  spread->speed2Max = 2.0f;
  // The speed is drawn from a range, so only its limits can be checked. The loop covers the draw
  // with the Dynamic bit cleared and then with it set; both ends, 1 and 2, are allowed.
  for (bool randomFloat : {false, true}) {
    spread->state =
        randomFloat ? spread->state | imageBit(ImageState::Dynamic) : spread->state & ~imageBit(ImageState::Dynamic);
    const float v = create(spread)->verticalSpeed;
    EXPECT_GE(v, 1.0f);
    EXPECT_LE(v, 2.0f);
  }

  VID *carried = image(image_class::Cannon);
  carried->speed2 = 4.0f;
  carried->speed2Max = 4.0f;
  carried->speed = 2.0f;
  carried->param3 = -1.0f;
  SPRITE dyingShooter(image(image_class::Primitive), VECTOR{}, ANGLE(0), nullptr);
  dyingShooter.animation = 16;
  dyingShooter.speed = 5.0f;
  // The shooter is passed as the uplink. Its speed of 5 is added to the image's 2, giving 7, while
  // the vertical speed keeps the image's own 4.
  SPRITE *carriedShot = create(carried, VECTOR{}, &dyingShooter);
  EXPECT_EQ(carriedShot->speed, 7.0f) << "its own speed plus the dying shooter's";
  EXPECT_EQ(carriedShot->verticalSpeed, 4.0f);
}

// The size is cut to whole numbers, so a width of 300.7 is logged as 300. The second call replaces
// the image in the table, and the sprite must be replaced with it or it would keep pointing at the
// old one. For that reason "first" is not read after that call.
TEST_F(Factory, HardwareGroundIsRebuiltWithItsSprite) {
  map.width = 300.7f;
  map.height = 200.0f;
  test::LogCapture capture(core::LOG_DEBUG);
  map.CreateEmptyHardwareGround();
  EXPECT_TRUE(capture.has("CreateEmptyHardwareGround 300x200", core::LOG_INFO));
  SPRITE *first = MAP::collector->groundSprite;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->vid, map.vids[MAP::GroundVidEntry]);
  map.CreateEmptyHardwareGround();
  ASSERT_NE(MAP::collector->groundSprite, nullptr);
  EXPECT_EQ(MAP::collector->groundSprite->vid, map.vids[MAP::GroundVidEntry]) << "the old sprite went with its image";
}

// The first built terrain creates the ground image and its sprite because the table entry is still
// empty. The sprite stands at the middle of the map, 300 / 2 = 150. The second terrain finds the
// entry filled and leaves the same image in place.
TEST_F(Factory, BuiltTerrainMakesTheHardwareGroundOnce) {
  map.width = 300.0f;
  map.height = 200.0f;
  create(image(image_class::BuiltTerrain));
  ASSERT_NE(map.vids[MAP::GroundVidEntry], nullptr);
  EXPECT_EQ(map.vidCount, MAP::VidTableSize);
  EXPECT_EQ(map.vids[MAP::GroundVidEntry]->getType(), VID::TYPE_HARDWARE);
  ASSERT_NE(MAP::collector->groundSprite, nullptr);
  EXPECT_EQ(MAP::collector->groundSprite->position.x, 150.0f);
  VID *ground = map.vids[MAP::GroundVidEntry];
  create(image(image_class::BuiltTerrain));
  EXPECT_EQ(map.vids[MAP::GroundVidEntry], ground);
}

} // namespace
