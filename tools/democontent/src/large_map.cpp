// The large generated map: ground tiles, buildings, scenery, enemy waves and the hero, block after block.
#include "democontent/large_map.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "canvas.h"
#include "demo_ids.h"
#include "scriptasm/script_asm.h"
#include "worldwriter/unit_state_writer.h"
#include "worldwriter/world_writer.h"

namespace democontent {
namespace {

constexpr std::int32_t MapVersion = 16;
// A block is this many tiles a side; each holds one building, its scenery and one wave.
constexpr int BlockTiles = 8;
// Tiles a building covers a side, and how high its patch of the height grid stands.
constexpr int BuildingTiles = 2;
constexpr std::int16_t BuildingHeight = 32;
// Unit behaviour flags the enemies are saved with: attack on sight.
constexpr std::int32_t EnemyBehaviour = 1;

// A fixed scramble of an index into [0, 1), so that the layout looks scattered but never changes.
float scatter(std::uint32_t n) {
  n ^= n >> 16;
  n *= 0x7feb352du;
  n ^= n >> 15;
  n *= 0x846ca68bu;
  n ^= n >> 16;
  return float(n & 0xffffff) / float(0x1000000);
}

} // namespace

worldwriter::MapFile largeMap(const LargeMapOptions &options, LargeMapCounts *counts) {
  LargeMapCounts made;
  worldwriter::MapFile map;
  map.version = MapVersion;
  const int total = std::max(0, options.sprites);
  const float tile = std::max(8.0f, options.tile);
  // Left to the layout, a third of the sprites is ground.
  const int autoSide = std::max(BlockTiles, int(std::sqrt(double(total) / 3.0)));
  map.width = options.width > 0.0f ? options.width : float(autoSide) * tile;
  map.height = options.height > 0.0f ? options.height : float(autoSide) * tile;
  map.cameraX = std::max(0.0f, map.width * 0.5f - 480.0f);
  map.cameraY = std::max(0.0f, map.height * 0.5f - 270.0f);
  const std::size_t gridColumns = worldwriter::gridColumns(map.width);
  const std::size_t gridRows = worldwriter::gridRows(map.height);
  std::vector<worldwriter::GridWall> walls;
  map.sprites.reserve(std::size_t(total));

  const float heroX = map.width * 0.5f, heroY = map.height * 0.5f;
  if (total > 0) {
    map.playerSprites[0] = worldwriter::addSprite(map, options.images.hero, heroX, heroY, 0, ids::PlayerArmy);
    ++made.heroes;
  }

  // Ground tiles cover the world row by row, as far as the sprites go.
  const int tileColumns = std::max(1, int(std::ceil(map.width / tile)));
  const int tileRows = std::max(1, int(std::ceil(map.height / tile)));
  for (int row = 0; row < tileRows && int(map.sprites.size()) < total; ++row)
    for (int column = 0; column < tileColumns && int(map.sprites.size()) < total; ++column) {
      worldwriter::addSprite(map, options.images.ground, (float(column) + 0.5f) * tile, (float(row) + 0.5f) * tile);
      ++made.ground;
    }

  // The rest is shared out evenly over the blocks.
  const int blockColumns = (tileColumns + BlockTiles - 1) / BlockTiles;
  const int blockRows = (tileRows + BlockTiles - 1) / BlockTiles;
  const int blocks = blockColumns * blockRows;
  const int rest = total - int(map.sprites.size());
  map.spriteData.assign(1, {});
  for (int block = 0; block < blocks && rest > 0; ++block) {
    const int share = rest / blocks + (block < rest % blocks ? 1 : 0);
    if (share == 0)
      continue;
    const float left = float((block % blockColumns) * BlockTiles) * tile;
    const float top = float((block / blockColumns) * BlockTiles) * tile;
    const float blockWidth = std::min(float(BlockTiles) * tile, map.width - left);
    const float blockHeight = std::min(float(BlockTiles) * tile, map.height - top);
    int placed = 0;

    // The building stands in the middle of a block that has room for it, on raised ground.
    if (share >= 4 && blockWidth >= float(BlockTiles) * tile && blockHeight >= float(BlockTiles) * tile) {
      const float x = left + blockWidth * 0.5f, y = top + blockHeight * 0.5f;
      worldwriter::addSprite(map, options.images.building, x, y);
      ++made.buildings;
      ++placed;
      const float half = float(BuildingTiles) * tile * 0.5f;
      walls.push_back({std::size_t((x - half) / 8.0f), std::size_t((y - half) / 8.0f), std::size_t(2.0f * half / 8.0f),
                       std::size_t(2.0f * half / 8.0f)});
    }

    // Scenery and the block's wave on a scattered lattice; every third place is an enemy.
    const int objects = share - placed;
    const int side = std::max(1, int(std::ceil(std::sqrt(double(objects)))));
    const float cellWidth = blockWidth / float(side), cellHeight = blockHeight / float(side);
    std::vector<std::uint32_t> wave;
    for (int i = 0; i < objects; ++i) {
      const std::uint32_t seed = std::uint32_t(block) * 7919u + std::uint32_t(i);
      const float x = left + (float(i % side) + 0.2f + 0.6f * scatter(seed * 2u)) * cellWidth;
      const float y = top + (float(i / side) + 0.2f + 0.6f * scatter(seed * 2u + 1u)) * cellHeight;
      if (i % 3 == 2) {
        const std::int32_t id =
            worldwriter::addSprite(map, options.images.enemy, x, y, facing(x, y, heroX, heroY), ids::EnemyArmy);
        wave.push_back(std::uint32_t(id));
        worldwriter::StoredSpriteState state;
        state.paramValue = int(map.groups.size()) + 1;
        worldwriter::StoredUnitState unit;
        unit.behaviourFlags = EnemyBehaviour;
        reswriter::Bytes data = worldwriter::savedSpriteState(state, MapVersion);
        const reswriter::Bytes tail = worldwriter::unitStateTail(unit, MapVersion);
        data.insert(data.end(), tail.begin(), tail.end());
        map.spriteData[0].push_back({id, std::move(data), {}});
        ++made.enemies;
      } else {
        const bool tree = scatter(seed * 3u + 7u) < 0.7f;
        worldwriter::addSprite(map, tree ? options.images.tree : options.images.rock, x, y,
                               std::int32_t(scatter(seed * 5u) * 256.0f), 0);
        ++made.scenery;
      }
    }
    if (!wave.empty())
      map.groups.push_back(std::move(wave));
  }

  map.grid = worldwriter::walledGrid(gridColumns, gridRows, walls, BuildingHeight);
  if (counts)
    *counts = made;
  return map;
}

std::string writeLargeMap(const std::string &folder, const LargeMapOptions &options) {
  std::error_code error;
  const std::filesystem::path maps = std::filesystem::path(folder) / "maps";
  std::filesystem::create_directories(maps, error);
  if (error)
    return "cannot create " + maps.string() + ": " + error.message();
  if (!reswriter::saveFile((maps / "large.map").string(), worldwriter::mapFile(largeMap(options))))
    return "cannot write maps/large.map";
  // The level script only has to be there: the benchmarks measure the map, not the game.
  scriptasm::Assembler level;
  level.function("Main");
  level.ret();
  const scriptasm::Bytes script = level.bytes();
  if (script.empty() || !reswriter::saveFile((maps / "large.lgd").string(), script))
    return "cannot write maps/large.lgd: " + level.error();
  return {};
}

} // namespace democontent
