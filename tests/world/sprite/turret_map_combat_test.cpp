// A turret on a written map, loaded the way the game loads it, kills a unit that drives up to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "world/unit/unit.h"
#include "vid/vid.h"
#include "vidwriter/vid_writer.h"
#include "world/sprite/collector_fixture.h"
#include "world/sprite/turret_fight.h"
#include "world/map/world_doubles.h"
#include "worldwriter/map_writer.h"
#include "worldwriter/world_writer.h"

namespace {

using reswriter::Bytes;
using worldwriter::StoredParameters;
using worldwriter::StoredWeapon;

constexpr std::uint32_t frameMs = 16;
constexpr int shellImage = 50, turretImage = 10, enemyImage = 20;
constexpr std::int32_t gunRecord = 1, enemyRecord = 2;
// Engine version 21 keeps the newest layouts of weapon records and parameter blocks.
constexpr std::uint32_t weaponLayout = 640, parameterLayout = 704;

// The gun: thinks every 100 ms, searches all around within 300 units, fires within 250, bursts of
// three 150 ms apart with a 700 ms reload, and holds 40 rounds.
StoredWeapon gun() {
  StoredWeapon w;
  w.targetMask = 8;
  w.options = 1u << 1;
  w.thinkPeriod = 100;
  w.searchRange = 300.0f;
  w.firingRange = 250.0f;
  w.burstSize = 3;
  w.reference = 40;
  w.reloadTime = 700;
  w.shotInterval = 150;
  w.spriteParam = 1;
  return w;
}

// The shell: a ballistic sprite, 0.4 units per millisecond ahead and up, ending on what it meets.
StoredParameters shell() {
  StoredParameters p;
  p.layerMask = 8;
  p.spriteClass = image_class::Cannon;
  p.options2 = 0x80000;
  p.size = {4.0f, 4.0f, 4.0f};
  p.speed = p.speedMax = 400.0f;
  p.speed2 = p.speed2Max = 400.0f;
  p.accel = p.accel2 = 999999.0f;
  return p;
}

// The turret: a unit that turns a full circle in 5.12 s, shoots shells from 12 units up, and whose shells
// deal 35 to everything within 30 units where they end.
StoredParameters turret() {
  StoredParameters p;
  p.layerMask = 8;
  p.spriteClass = image_class::Unit;
  p.maxHealth = 100;
  p.turnRate = 5120.0f;
  p.weaponNo = gunRecord;
  p.range = 30.0f;
  p.deathDamageMin = p.deathDamageMax = 35.0f;
  p.childVid[8] = shellImage;
  p.animParamD[8] = 1;
  p.animParamC[8] = 12.0f;
  return p;
}

// The enemy: a unit of 150 health that takes room and drives at 0.05 units per millisecond.
StoredParameters enemy() {
  StoredParameters p;
  p.layerMask = 8;
  p.spriteClass = image_class::Unit;
  p.options = imageBit(ImageOption::InCellLists);
  p.maxHealth = 150;
  p.size = {16.0f, 16.0f, 10.0f};
  p.speed = p.speedMax = 50.0f;
  p.accel = p.accel2 = 999999.0f;
  p.weaponNo = enemyRecord;
  return p;
}

class TurretMapCombat : public ::testing::Test {
protected:
  TurretMapCombat() {
    configuration.setString("game", "EngineVersion", "21");
    renderer.screenWidth = 640.0f;
    renderer.screenHeight = 480.0f;
    map = std::make_unique<MAP>(&renderer);
    map->breakOnMissingVid = false;
    storage.acquire(&handleZero, 0);
  }

  // The main container: constants and the weapon table (the fallback record first).
  void writeMainContainer() {
    const Bytes bytes = reswriter::ResWriter::res("DATA")
                            .items("CNST", {worldwriter::constantsRecord(std::vector<std::uint32_t>(26, 0))})
                            .items("WEAP", {worldwriter::weaponRecord(StoredWeapon{}, weaponLayout),
                                            worldwriter::weaponRecord(gun(), weaponLayout),
                                            worldwriter::weaponRecord(StoredWeapon{}, weaponLayout)})
                            .bytes();
    auto stream = std::make_shared<ByteStream>(std::uint32_t(bytes.size()), 65536);
    stream->write(bytes.data(), std::uint32_t(bytes.size()));
    map->resourceStream = stream;
  }
  // One image file of a single 8 x 8 frame.
  static void writeImageFile(const std::string &name) {
    vidwriter::VidFile file;
    file.palette.assign(256, 0xFF808080u);
    vidwriter::Frame frame;
    for (int row = 0; row < 8; ++row)
      frame.rows.push_back({vidwriter::Span::indexes(0, std::vector<std::uint8_t>(8, 5))});
    file.frames = {vidwriter::FrameItem::of(frame)};
    ASSERT_TRUE(reswriter::saveFile(name, *file.bytes()));
  }
  // The level: the three images, the turret in the middle and the enemy 450 units to its right.
  void writeMap() {
    writeImageFile("shell.vid");
    writeImageFile("turret.vid");
    writeImageFile("enemy.vid");
    worldwriter::MapFile file;
    file.version = 20;
    file.width = file.height = 2048.0f;
    file.objects = {worldwriter::objItem(shellImage, "shell", shell(), parameterLayout, "shell.vid"),
                    worldwriter::objItem(turretImage, "turret", turret(), parameterLayout, "turret.vid"),
                    worldwriter::objItem(enemyImage, "enemy", enemy(), parameterLayout, "enemy.vid")};
    file.sprites = {worldwriter::MapSprite{.id = 1, .image = turretImage, .x = 1000, .y = 1000, .army = 0},
                    worldwriter::MapSprite{.id = 2, .image = enemyImage, .x = 1450, .y = 1000, .army = 1}};
    std::filesystem::create_directories("maps");
    ASSERT_TRUE(reswriter::saveFile("maps/turret.map", worldwriter::mapFile(file)));
  }

  UNIT *onlyUnitOf(int image) const {
    const std::vector<SPRITE *> found = world_test::spritesOf(map->vids[image]);
    return found.size() == 1 ? dynamic_cast<UNIT *>(found[0]) : nullptr;
  }

  test::LogCapture log{core::LOG_DEBUG};
  core::Configuration configuration;
  core::PointerStorage storage;
  int handleZero = 0;
  test::TempDir folder{true};
  world_test::TestClock clock;
  OpenGLES renderer;
  std::unique_ptr<MAP> map;
};

TEST_F(TurretMapCombat, LoadedTurretFindsTurnsBurstsAndKillsAnApproachingUnit) {
  writeMainContainer();
  writeMap();
  ASSERT_TRUE(map->loadResources());
  log.clear();
  map->load("maps\\turret.map");
  for (int i = 0; i < 100 && !map->mapLoader->loaded; ++i)
    map->mapLoader->tick();
  ASSERT_TRUE(map->isMapLoaded()) << log.text();
  ASSERT_FALSE(log.has("", core::LOG_ERROR)) << "the written level loads clean:\n" << log.text();

  // What the loaded images hold for the fight.
  const VID *turretKind = map->vids[turretImage];
  ASSERT_NE(turretKind, nullptr);
  ASSERT_EQ(turretKind->child[8], map->vids[shellImage]);
  EXPECT_TRUE(turretKind->stateBit(ImageState::Armed)) << "an armed image runs the attack step";
  ASSERT_EQ(turretKind->weapon, &map->weapons[gunRecord]);
  const float searchRange = turretKind->weapon->searchRange;

  UNIT *turret = onlyUnitOf(turretImage);
  UNIT *enemy = onlyUnitOf(enemyImage);
  ASSERT_NE(turret, nullptr);
  ASSERT_NE(enemy, nullptr);
  EXPECT_EQ(turret->army(), 0);
  EXPECT_EQ(enemy->army(), 1);
  EXPECT_FLOAT_EQ(enemy->health, 150.0f);
  EXPECT_EQ(turret->ammunition, 40 * 64) << "a full load of the gun's rounds";

  MAP::gameClock = 10000;
  MAP::previousGameClock = 10000 - frameMs;
  enemy->MoveToPoint(VECTOR{1080.0f, 1000.0f, 0.0f});

  const turret_fight::Fight fight = turret_fight::fight(
      turret, enemy, 1000.0f, [] { turret_fight::worldTact(frameMs); },
      [&] { return world_test::spritesOf(map->vids[shellImage]); });
  turret_fight::expectTurretKilledEnemy(fight, turret, searchRange, frameMs);
}

} // namespace
