// Own links of sprite images across levels: a link changed while a level plays goes with the level, and a
// link chain that leads back to an image whose sprite is being made is refused.
#include <filesystem>

#include "support/temp_dir.h"
#include "worldwriter/world_writer.h"
#include "world/map/map_fixture.h"
#include "world/map/vid_table.h"
#include "world/map/world_doubles.h"

namespace world_test {
namespace {

class LevelLinks : public MapFixture {
protected:
  // The loader's tact budget is wall time; a held clock keeps a loaded machine from splitting loads.
  TestClock clock;

  void SetUp() override {
    worldwriter::StoredWeapon weapon;
    const reswriter::Bytes bytes =
        reswriter::ResWriter::res("DATA")
            .items("CNST", {reswriter::ByteBuilder().i32(500).i32(250).fill(14 * 4, 0xEE).take()})
            .items("WEAP", {worldwriter::weaponRecord(weapon, 632)})
            .bytes();
    auto stream = std::make_shared<ByteStream>(std::uint32_t(bytes.size()), 65536);
    stream->write(bytes.data(), std::uint32_t(bytes.size()));
    map.resourceStream = stream;
    ASSERT_TRUE(map.loadResources());
    // A level without images of its own: every image it shows comes from the main container.
    worldwriter::MapFile file;
    file.newType = true;
    file.version = 16;
    file.width = 320.0f;
    file.height = 240.0f;
    file.sprites = {worldwriter::MapSprite{.id = 1, .image = 1, .x = 50, .y = 60}};
    std::filesystem::create_directories("maps");
    ASSERT_TRUE(reswriter::saveFile("maps/level.map", worldwriter::mapFile(file)));
  }

  // An image of the table whose loaded link names `link` (0: none), resolved as a load resolves it.
  VID *image(int number, int link) {
    VID *v = new VID();
    v->nVid = number;
    v->spriteClass = 6;
    v->noDir = 1;
    v->layer = 6;
    v->LinkVid = link;
    return enterVid(map, v);
  }
  void resolveLinks() {
    for (int i = 0; i < map.vidCount; ++i)
      if (map.vids[i])
        map.vids[i]->SetChildAndLink();
  }

  SPRITE *make(VID *v) { return map.CreateSprite(v, VECTOR{100.0f, 100.0f, 0.0f}, ANGLE(), nullptr, true); }

  test::TempDir folder{true};
};

// A weapon change points the hero's link at the gun in hand, and may point that gun's link at itself; the
// next level starts with the links the images were loaded with.
TEST_F(LevelLinks, LinksChangedInALevelGoWithIt) {
  VID *hero = image(40, 41);
  VID *gun = image(41, 0);
  VID *carbine = image(42, 0);
  resolveLinks();
  ASSERT_EQ(hero->linkVid, gun);

  map.load("maps\\level.map");
  ASSERT_TRUE(map.isMapLoaded());
  hero->linkVid = carbine;
  carbine->linkVid = carbine;

  map.load("maps\\level.map");
  ASSERT_TRUE(map.isMapLoaded());
  EXPECT_EQ(hero->linkVid, gun);
  EXPECT_EQ(carbine->linkVid, nullptr);
  SPRITE *made = make(hero);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->link, nullptr);
  EXPECT_EQ(made->link->vid, gun);
  EXPECT_FALSE(log.has("[SPRITE]", core::LOG_ERROR)) << log.text();
}

// A link back to the image itself, and a chain of two that closes: each sprite is made, the link that
// would close the chain is not, and one record names the image it would have come back to.
TEST_F(LevelLinks, ChainsThatComeBackAreRefused) {
  VID *self = image(50, 0);
  VID *first = image(51, 0);
  VID *second = image(52, 0);
  self->linkVid = self;
  first->linkVid = second;
  second->linkVid = first;

  SPRITE *alone = make(self);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->link, nullptr);
  EXPECT_EQ(log.count("[SPRITE] Link chain comes back to nVid == 50", core::LOG_ERROR), 1) << log.text();

  SPRITE *head = make(first);
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->link, nullptr);
  EXPECT_EQ(head->link->vid, second);
  EXPECT_EQ(head->link->link, nullptr);
  EXPECT_EQ(log.count("[SPRITE] Link chain comes back to nVid == 51", core::LOG_ERROR), 1) << log.text();
  EXPECT_EQ(log.count("[SPRITE]", core::LOG_ERROR), 2) << "no other record: " << log.text();
}

} // namespace
} // namespace world_test
