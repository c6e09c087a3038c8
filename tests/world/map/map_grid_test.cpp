// Height grids: layout, clamped look-ups, the ground-level rule, footprint and path tests; game-mode and settings
// queries.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"
#include "support/int_store.h"

namespace {

// Checks how MAP turns world points into height grid cells, and how its ground, footprint and path
// answers follow from those cells, without a renderer or a map file. The Grid fixture sizes a
// small map, set() writes single cells, and the tests then ask the map about points, images and
// paths over them. Tables of named cases feed the parameterised tests, and the case name becomes
// the last part of the test name. The closing tests put integer settings in an IntStore that is
// never handed to the map, and check what its queries make of them.
struct LayoutCase {
  const char *name;
  float width;
  float height;
  int columns;
  int rows;
};

class GridLayout : public ::testing::TestWithParam<LayoutCase> {};

// A part of a cell counts as a whole one: 1025 / 8 = 128.125 gives 129 columns. A negative width
// still leaves one column, so gridLastCell does not fall below 0 and a clamped look-up has a cell
// to read.
TEST_P(GridLayout, CellsOfEightUnitsRoundedUp) {
  MAP map(nullptr);
  map.width = GetParam().width;
  map.height = GetParam().height;
  map.createHeightGrids();
  EXPECT_EQ(map.gridColumns, GetParam().columns);
  EXPECT_EQ(map.gridRows, GetParam().rows);
  EXPECT_EQ(map.gridLastCell, GetParam().columns * GetParam().rows - 1);
  EXPECT_EQ(map.heightGrid.size(), std::size_t(GetParam().columns * GetParam().rows));
  EXPECT_EQ(map.maxHeightGrid.size(), map.heightGrid.size());
}

INSTANTIATE_TEST_SUITE_P(Table, GridLayout,
                         ::testing::Values(LayoutCase{"Screen", 1024.0f, 768.0f, 128, 96},
                                           LayoutCase{"OneUnitWider", 1025.0f, 768.0f, 129, 96},
                                           LayoutCase{"Tiny", 1.0f, 1.0f, 1, 1},
                                           LayoutCase{"NegativeKeepsOneCell", -50.0f, 16.0f, 1, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

class Grid : public ::testing::Test {
protected:
  Grid() {
    map.width = 64.0f;
    map.height = 32.0f;
    map.createHeightGrids(); // 8 columns, 4 rows
  }
  // Cells lie row by row, so (2, 1) is index 2 + 1 * 8 = 10. Both grids are written on each call:
  // leaving out raised puts 0 in maxHeightGrid, even over an earlier value.
  void set(int column, int row, std::int16_t ground, std::int16_t raised = 0) {
    map.heightGrid[std::size_t(column + row * map.gridColumns)] = ground;
    map.maxHeightGrid[std::size_t(column + row * map.gridColumns)] = raised;
  }
  MAP map{nullptr};
};

struct CellCase {
  const char *name;
  float x;
  float y;
  int cell;
};

class GridCells : public Grid, public ::testing::WithParamInterface<CellCase> {};

TEST_P(GridCells, PointsClampToTheGrid) { EXPECT_EQ(map.gridCellOf(GetParam().x, GetParam().y), GetParam().cell); }

// Column and row clamp separately. AtWidth: 64 / 8 = 8 is one past the last column and becomes 7.
// Below: 40 / 8 = 5 becomes row 3, giving 3 * 8 + 0 = 24. A point that is not a number must still
// give a valid index, here 0.
INSTANTIATE_TEST_SUITE_P(Table, GridCells,
                         ::testing::Values(CellCase{"Inside", 17.0f, 9.0f, 2 + 8}, CellCase{"LeftOf", -5.0f, 9.0f, 8},
                                           CellCase{"Above", 17.0f, -1.0f, 2}, CellCase{"AtWidth", 64.0f, 0.0f, 7},
                                           CellCase{"Below", 3.0f, 40.0f, 24}, CellCase{"FarCorner", 1e9f, 1e9f, 31},
                                           CellCase{"NotANumber", std::nanf(""), std::nanf(""), 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The point (17, 9) falls in column 2, row 1. Its two heights differ so that a look-up in the
// wrong grid shows. isBelowGround goes by the raised 30, not the ground's 10, and a point exactly
// at 30 is not below.
TEST_F(Grid, LookUpsReadTheCellOfThePoint) {
  set(2, 1, 10, 30);
  EXPECT_EQ(map.getGridZ(VECTOR{17.0f, 9.0f, 0.0f}), 10.0f);
  EXPECT_EQ(map.getMaxGridZ(VECTOR{17.0f, 9.0f, 0.0f}), 30.0f);
  EXPECT_TRUE(map.isBelowGround(VECTOR{17.0f, 9.0f, 29.0f}));
  EXPECT_FALSE(map.isBelowGround(VECTOR{17.0f, 9.0f, 30.0f}));
  set(0, 1, 5);
  EXPECT_EQ(map.getGridZ(VECTOR{-100.0f, 9.0f, 0.0f}), 5.0f) << "left of the world: first column";
}

// An image whose footprint covers exactly the first `cells` cells of row 0 around x = 4 * cells.
std::unique_ptr<VID> footprintImage(int cells) {
  auto v = std::make_unique<VID>();
  // For two cells the width is 21, half of it 10.5, less 3 is 7.5. Placed at x = 8 the footprint
  // runs from 0.5 to 15.5, so it covers columns 0 and 1 and stops short of column 2.
  v->size = VECTOR{float(cells * 8) + 6.0f - 1.0f, 7.0f, 10.0f}; // half-sizes after the -3: 4 * cells - 0.5, 0.5
  // Kind 0 passes fitsHeightGrid whatever the ground is, so an image meant to test heights needs
  // another kind.
  v->subKind = 1;
  return v;
}

// The pairs are ground and raised height, laid along row 0 from column 0. The number of pairs also
// sets the footprint's width, so each listed cell is covered.
struct LevelCase {
  const char *name;
  std::vector<std::pair<std::int16_t, std::int16_t>> cells;
  float level;
};

class GroundLevel : public Grid, public ::testing::WithParamInterface<LevelCase> {};

// A jump from 0 to a lone 50 is left out and the level stays 0, while 20 counts once 22 stands
// beside it, giving 22. A footprint of a single cell has no neighbour to compare with, so its 50
// counts.
TEST_P(GroundLevel, ConnectedRisesOnly) {
  const auto &cells = GetParam().cells;
  for (std::size_t i = 0; i < cells.size(); ++i)
    set(int(i), 0, cells[i].first, cells[i].second);
  auto v = footprintImage(int(cells.size()));
  EXPECT_EQ(map.getFootprintMaxZ(v.get(), VECTOR{4.0f * float(cells.size()), 4.0f, 0.0f}, ANGLE(0)), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Table, GroundLevel,
                         ::testing::Values(LevelCase{"SingleHighCell", {{0, 50}}, 50.0f},
                                           LevelCase{"UnconfirmedRise", {{0, 0}, {0, 50}}, 0.0f},
                                           LevelCase{"SmallSteps", {{0, 5}, {10, 0}}, 10.0f},
                                           LevelCase{"ConfirmedByNeighbour", {{0, 0}, {20, 0}, {22, 0}}, 22.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Grid, FootprintFitsByHeightsOrSteps) {
  set(1, 0, 12);
  auto none = footprintImage(2);
  none->subKind = 0;
  EXPECT_TRUE(map.fitsHeightGrid(none.get(), VECTOR{8.0f, 4.0f, 0.0f}, ANGLE(0))) << "kind 0 always fits";

  auto flat = footprintImage(2);
  // Without ZeroZ the image may stand at the highest covered cell or above it: 11 is under the 12
  // of column 1, while 12 itself fits.
  EXPECT_FALSE(map.fitsHeightGrid(flat.get(), VECTOR{8.0f, 4.0f, 11.0f}, ANGLE(0)));
  EXPECT_TRUE(map.fitsHeightGrid(flat.get(), VECTOR{8.0f, 4.0f, 12.0f}, ANGLE(0)));

  set(0, 0, 8);
  auto stepping = footprintImage(2);
  // ZeroZ changes the test from heights to steps measured against the ground level of 12. From 7
  // the step up is 5, just allowed, and from 6 it is 6. From 14 the step down is 2, just allowed,
  // and from 14.5 it is 2.5.
  stepping->options |= imageBit(ImageOption::ZeroZ);
  stepping->param2 = 5.0f; // highest step up
  stepping->param3 = 2.0f; // lowest step down
  EXPECT_TRUE(map.fitsHeightGrid(stepping.get(), VECTOR{8.0f, 4.0f, 7.0f}, ANGLE(0))) << "level 12, 5 up";
  EXPECT_FALSE(map.fitsHeightGrid(stepping.get(), VECTOR{8.0f, 4.0f, 6.0f}, ANGLE(0)));
  EXPECT_TRUE(map.fitsHeightGrid(stepping.get(), VECTOR{8.0f, 4.0f, 14.0f}, ANGLE(0)));
  EXPECT_FALSE(map.fitsHeightGrid(stepping.get(), VECTOR{8.0f, 4.0f, 14.5f}, ANGLE(0)));
}

// The path is 11 units long and runs level, so only its height against the 20 at the start
// decides: 10 is blocked and 25 is free.
TEST_F(Grid, ShortPathAnswersWhetherTheStartIsBelowGround) {
  set(0, 0, 20);
  auto v = footprintImage(1);
  EXPECT_TRUE(map.isPathBlocked(VECTOR{4.0f, 4.0f, 10.0f}, VECTOR{15.0f, 4.0f, 10.0f}, v.get(), ANGLE(0)));
  EXPECT_FALSE(map.isPathBlocked(VECTOR{4.0f, 4.0f, 25.0f}, VECTOR{15.0f, 4.0f, 25.0f}, v.get(), ANGLE(0)));
}

// Column 5 spans x 40 to 48, so the way to 60 has to cross it. The way to 30 ends with the
// footprint reaching 30 + 3.5 = 33.5, still in column 4, and never meets the rise.
TEST_F(Grid, LongPathStopsAtTheFirstStepThatDoesNotFit) {
  set(5, 0, 20);
  auto v = footprintImage(1);
  EXPECT_TRUE(map.isPathBlocked(VECTOR{4.0f, 4.0f, 0.0f}, VECTOR{60.0f, 4.0f, 0.0f}, v.get(), ANGLE(0)));
  EXPECT_FALSE(map.isPathBlocked(VECTOR{4.0f, 4.0f, 0.0f}, VECTOR{30.0f, 4.0f, 0.0f}, v.get(), ANGLE(0)));
}

// The answer uses the raised 9 and not the ground's 4. The point keeps its x, and its y becomes 9
// + 9 = 18.
TEST_F(Grid, GroundUnderThePointerBeforeVersion21IsThePlainGridAnswer) {
  set(2, 1, 4, 9);
  SPRITE hero(nullptr, VECTOR{17.0f, 30.0f, 5.0f}, ANGLE(0), nullptr);
  VECTOR out;
  map.getGroundPointUnder(out, VECTOR{17.0f, 9.0f, 0.0f}, &hero);
  EXPECT_EQ(out.x, 17.0f);
  EXPECT_EQ(out.y, 18.0f);
  EXPECT_EQ(out.z, 9.0f);
}

TEST(GameModeMap, NamesThatPlayTheGame) {
  for (const char *name : {"maps\\tutorial.map", "x\\y\\tutorial.map", "maps\\mylevels.map", "survive1", "addon_3"})
    EXPECT_TRUE(MAP::isGameModeMap(name)) << name;
  for (const char *name : {"maps\\logo.map", "maps\\menu.map", ""})
    EXPECT_FALSE(MAP::isGameModeMap(name)) << name;
}

using IntStore = test::IntStore;

// The map keeps the answer of the first call, so a change in the store goes unseen afterwards. The
// setting has to be in place before anyone asks.
TEST(MapSettings, ArmourRuleKeepsItsFirstAnswer) {
  IntStore store;
  MAP map(nullptr);
  store.values["temp.armor.prevents.hp.damage"] = 1;
  EXPECT_TRUE(map.armorPreventsHpDamage());
  store.values["temp.armor.prevents.hp.damage"] = 0;
  EXPECT_TRUE(map.armorPreventsHpDamage());
}

struct ShadowCase {
  const char *name;
  int shadows; // -1: key absent
  int builtShadows;
  bool shown;
};

class BuiltTerrainShadows : public ::testing::TestWithParam<ShadowCase> {};

// The two keys have opposite defaults: a missing show.shadows counts as on, as BuiltOnly shows,
// and a missing show.builded.terrain.shadows counts as off. The keys must be spelt exactly as
// here.
TEST_P(BuiltTerrainShadows, NeedBothKeys) {
  IntStore store;
  if (GetParam().shadows >= 0)
    store.values["show.shadows"] = GetParam().shadows;
  if (GetParam().builtShadows >= 0)
    store.values["show.builded.terrain.shadows"] = GetParam().builtShadows;
  MAP map(nullptr);
  EXPECT_EQ(map.showBuiltTerrainShadows(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltTerrainShadows,
                         ::testing::Values(ShadowCase{"Defaults", -1, -1, false}, ShadowCase{"BuiltOnly", -1, 1, true},
                                           ShadowCase{"ShadowsOff", 0, 1, false}, ShadowCase{"BuiltOff", 1, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Each condition is broken alone and put back before the next, so every false answer has a single
// cause. Clearing stateFlags takes back the load request, which leaves the menu's name as the only
// reason for the last answer.
TEST(MapSettings, GameplayActiveOnlyOnAPlayingGameMap) {
  IntStore store;
  MAP map(nullptr);
  map.mapName = "maps\\level1.map";
  map.mapLoader->loaded = true;
  EXPECT_TRUE(map.isGameplayActive());
  store.values["temp.confirmation.active"] = 1;
  EXPECT_FALSE(map.isGameplayActive());
  store.values["temp.confirmation.active"] = 0;
  map.paused = true;
  EXPECT_FALSE(map.isGameplayActive());
  map.paused = false;
  map.requestLoad("maps\\level2.map");
  EXPECT_FALSE(map.isGameplayActive());
  map.stateFlags = 0;
  map.mapName = "maps\\menu.map";
  EXPECT_FALSE(map.isGameplayActive());
}

} // namespace
