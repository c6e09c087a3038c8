// The demo builder's large generated map: exact sprite counts, its layout and waves, and a load through the staged
// loader into sprites of the level's classes.
#include <algorithm>
#include <set>

#include "world/unit/building.h"
#include "democontent/large_map.h"
#include "world/man/man.h"
#include "world/map/terrain.h"
#include "world/unit/unit.h"
#include "world/map/map_fixture.h"
#include "world/map/vid_table.h"

namespace world_test {
namespace {

using democontent::LargeMapCounts;
using democontent::LargeMapOptions;

// Checks the generated map at two stages: as plain data from democontent::largeMap, and as live
// sprites after its serialized bytes have gone through the staged loader. The parameterized layout
// test runs one set of rules over several sizes, from an empty map up, while the other tests use
// the default options. LargeMapCounts links the stages: the builder fills it in, and the tests
// recount the sprites and compare. The load test needs its images registered first, which its
// fixture constructor does.
struct LayoutCase {
  const char *name;
  LargeMapOptions options;
};

class LargeMapLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LargeMapLayout, HoldsExactlyTheSpritesAskedForInsideTheWorld) {
  const LargeMapOptions &options = GetParam().options;
  LargeMapCounts counts;
  const worldwriter::MapFile map = democontent::largeMap(options, &counts);
  ASSERT_EQ(map.sprites.size(), std::size_t(options.sprites));
  EXPECT_EQ(counts.total(), options.sprites);
  // A width of 0 leaves the size to the builder, so there is no requested size to compare with.
  if (options.width > 0.0f) {
    EXPECT_EQ(map.width, options.width);
    EXPECT_EQ(map.height, options.height);
  }
  std::set<std::int32_t> ids;
  for (const worldwriter::MapSprite &s : map.sprites) {
    ids.insert(s.id);
    EXPECT_GE(s.x, 0.0f);
    EXPECT_LT(s.x, map.width);
    EXPECT_GE(s.y, 0.0f);
    EXPECT_LT(s.y, map.height);
  }
  EXPECT_EQ(ids.size(), map.sprites.size()) << "ids are unique";
  // With the uniqueness check above, a lowest id of 1 and a highest of n mean the ids are exactly
  // 1 to n with no gaps. The guard is needed because an empty set has no first element to
  // dereference.
  if (!ids.empty()) {
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), options.sprites);
  }
  EXPECT_EQ(map.grid.size(), worldwriter::gridColumns(map.width) * worldwriter::gridRows(map.height));

  // Every enemy belongs to exactly one wave and has its saved state; nothing else does.
  std::multiset<std::uint32_t> members;
  // A multiset keeps repeats, so an enemy listed in two waves counts 2 and fails the check below.
  for (const auto &group : map.groups)
    members.insert(group.begin(), group.end());
  std::set<std::int32_t> stored;
  // at() throws when there is no entry 0, so even the map without sprites must have one.
  for (const worldwriter::MapSpriteData &item : map.spriteData.at(0))
    stored.insert(item.id);
  int enemies = 0;
  for (const worldwriter::MapSprite &s : map.sprites) {
    const bool enemy = s.image == options.images.enemy;
    enemies += enemy;
    EXPECT_EQ(members.count(std::uint32_t(s.id)), enemy ? 1u : 0u) << "sprite " << s.id;
    EXPECT_EQ(stored.count(s.id), enemy ? 1u : 0u) << "sprite " << s.id;
  }
  EXPECT_EQ(enemies, counts.enemies);
}

// Zero width and height keep the builder's own choice of size.
LargeMapOptions sized(int sprites, float width = 0.0f, float height = 0.0f, float tile = 64.0f) {
  LargeMapOptions options;
  options.sprites = sprites;
  options.width = width;
  options.height = height;
  options.tile = tile;
  return options;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeMapLayout,
                         ::testing::Values(LayoutCase{"Empty", sized(0)}, LayoutCase{"HeroOnly", sized(1)},
                                           LayoutCase{"FewerThanTheGround", sized(40)},
                                           LayoutCase{"OneScreen", sized(2000, 960.0f, 540.0f, 32.0f)},
                                           LayoutCase{"Benchmark", sized(20000)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LargeMap, LaysOutTheDemoLevelsKindsAroundTheHero) {
  LargeMapCounts counts;
  const worldwriter::MapFile map = democontent::largeMap({}, &counts);
  EXPECT_EQ(counts.heroes, 1);
  EXPECT_GT(counts.ground, 2000);
  EXPECT_GT(counts.scenery, 2000);
  EXPECT_GT(counts.enemies, 2000);
  EXPECT_GT(counts.buildings, 10);
  EXPECT_GT(map.groups.size(), 10u) << "one wave a block";

  // The hero holds player slot 0 and stands in the middle; the enemies face it.
  const democontent::LargeMapImages images;
  // The player slot holds a sprite id, and ids start at 1, so id 1 is found at index 0. This
  // relies on the sprites being stored in id order.
  const worldwriter::MapSprite &hero = map.sprites.at(std::size_t(map.playerSprites[0] - 1));
  EXPECT_EQ(hero.image, images.hero);
  EXPECT_EQ(hero.x, map.width / 2);
  EXPECT_EQ(hero.y, map.height / 2);
  for (const worldwriter::MapSprite &s : map.sprites)
    if (s.image == images.enemy && s.x > hero.x + 100.0f && std::abs(s.y - hero.y) < 10.0f) {
      // A full turn is 256 steps, so west is 192. An enemy 100 to the right and 10 off vertically
      // is tilted by about 5.7 degrees, or roughly 4 steps, hence the tolerance.
      EXPECT_NEAR(s.direction, 192, 4) << "west (0 is up, 64 right), towards the hero";
      break;
    }

  // Buildings stand on raised ground, the open field does not.
  const std::size_t columns = worldwriter::gridColumns(map.width);
  // The grid is stored row by row in cells of 8 by 8 units: the point (20, 9) falls in column 2 of
  // row 1, which is index columns + 2.
  auto heightAt = [&](float x, float y) { return map.grid.at(std::size_t(y / 8) * columns + std::size_t(x / 8)); };
  int raised = 0;
  for (const worldwriter::MapSprite &s : map.sprites)
    if (s.image == images.building) {
      EXPECT_GT(heightAt(s.x, s.y), 0);
      ++raised;
    }
  EXPECT_EQ(raised, counts.buildings);
  EXPECT_EQ(heightAt(1.0f, 1.0f), 0);
}

// Building twice must give identical files, so the layout can't depend on the clock or on an
// unseeded random source.
TEST(LargeMap, IsTheSameBytesEveryTime) {
  EXPECT_EQ(worldwriter::mapFile(democontent::largeMap()), worldwriter::mapFile(democontent::largeMap()));
}

class LargeMapLoad : public MapFixture {
protected:
  LargeMapLoad() {
    const democontent::LargeMapImages n;
    // The class number decides which C++ class the loader creates: the load test expects 1 to give
    // TERRAIN, 2 UNIT, 3 BUILDING and 7 MAN.
    for (auto [number, spriteClass] : {std::pair{n.ground, 1}, std::pair{n.tree, 1}, std::pair{n.rock, 1},
                                       std::pair{n.building, 3}, std::pair{n.enemy, 2}, std::pair{n.hero, 7}}) {
      auto *image = new VID();
      image->nVid = number;
      image->spriteClass = spriteClass;
      enterVid(map, image);
    }
  }
};

TEST_F(LargeMapLoad, MakesEverySpriteOfItsClassWithTheWavesState) {
  LargeMapCounts counts;
  const worldwriter::MapFile file = democontent::largeMap({}, &counts);
  auto res = open(worldwriter::mapFile(file));
  // Remembers where the log stood, so that only errors recorded during the load count.
  const std::size_t before = log.records().size();
  map.mapLoader->start(false, res);
  // The load advances a step per tick; the cap makes a loader that never finishes fail the
  // assertion below instead of hanging the test.
  for (int i = 0; i < 1000 && !map.mapLoader->loaded; ++i)
    map.mapLoader->tick();
  ASSERT_TRUE(map.mapLoader->loaded);
  // The map is opened here without a name, so it has no level script to find; nothing else may fail.
  const auto records = log.records();
  for (std::size_t i = before; i < records.size(); ++i)
    if (records[i].first == core::LOG_ERROR && records[i].second.find("Can't find script for map") == std::string::npos)
      ADD_FAILURE() << records[i].second;

  const std::vector<SPRITE *> sprites = made();
  ASSERT_EQ(sprites.size(), 20000u);
  LargeMapCounts loaded;
  int behaving = 0;
  for (SPRITE *s : sprites) {
    // The order of the casts matters: a MAN or BUILDING that is also a UNIT must be caught before
    // the UNIT branch counts it as an enemy.
    if (dynamic_cast<MAN *>(s)) {
      ++loaded.heroes;
    } else if (dynamic_cast<BUILDING *>(s)) {
      ++loaded.buildings;
    } else if (auto *unit = dynamic_cast<UNIT *>(s)) {
      ++loaded.enemies;
      behaving += unit->paramValue == 1;
    } else if (dynamic_cast<TERRAIN *>(s)) {
      ++loaded.scenery;
    }
  }
  EXPECT_EQ(loaded.heroes, 1);
  EXPECT_EQ(loaded.enemies, counts.enemies);
  EXPECT_EQ(behaving, counts.enemies) << "every enemy read its saved behaviour";
  EXPECT_EQ(loaded.buildings, counts.buildings);
  // Ground, trees and rocks share class 1 and can't be told apart once loaded, so their counts are
  // compared as one sum.
  EXPECT_EQ(loaded.scenery, counts.scenery + counts.ground);

  std::size_t waves = 0;
  // The groups form a ring with map.groups itself as the end marker, which is not counted as a
  // wave.
  for (Group *g = map.groups.next; g != &map.groups; g = g->next)
    ++waves;
  EXPECT_EQ(waves, file.groups.size());
}

} // namespace
} // namespace world_test
