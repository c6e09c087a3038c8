// One unit crossing a 256 x 256-cell map (2048 x 2048 units) from the left edge to the right one, past three
// free-standing walls, steered by its path finder. Items are movement steps of 16 ms; the
// time is per crossing (capped at 20,000 steps), with the steps taken and whether the goal was reached.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/log.h"
#include "core/weak_holder.h"
#include "world/map/map.h"
#include "world/map/path_finder.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/unit/unit.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"
#include "worldwriter/map_writer.h"

namespace {

constexpr std::size_t Cells = 256;
constexpr float WorldSize = Cells * 8.0f;
constexpr std::uint32_t StepMs = 16;
constexpr int MaxSteps = 20000;

using UnitMade = core::WeakController<UNIT, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;

struct World {
  World() {
    map = std::make_unique<MAP>(nullptr);
    map->width = map->height = WorldSize;
    map->pathFinding = true;
    map->createHeightGrids();
    // Three free-standing walls 16 cells thick across the straight line, the middle one the longest.
    map->heightGrid =
        worldwriter::walledGrid(Cells, Cells, {{64, 64, 16, 128}, {120, 24, 16, 208}, {176, 64, 16, 128}}, 100);
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{WorldSize, WorldSize});
    kind.spriteClass = image_class::Unit;
    kind.options = imageBit(ImageOption::InCellLists);
    kind.state |= 1u;
    kind.layerMask = 0x02;
    kind.subKind = 1;
    kind.speed = 0.1f;
    kind.accel = kind.accel2 = 999999.0f;
    kind.turnRate = 0.05f;
    kind.noDir = 256;
    kind.weapon = &weapon;
    weapon.mass = 1.0f;
    for (int &e : kind.scriptEvents)
      e = -1;
  }
  VID kind;
  WeaponRecord weapon;
  std::unique_ptr<MAP> map;
};

World &world() {
  static World *instance = new World();
  return *instance;
}

void crossing(benchmark::State &state) {
  World &w = world();
  core::Logger::setDefaultLevel(core::LOG_FATAL);
  const VECTOR goal{WorldSize - 64.0f, WorldSize / 2.0f, 0.0f};
  std::int64_t steps = 0;
  int reached = 0;
  for (auto _ : state) {
    MAP::gameClock = 1000;
    MAP::previousGameClock = 1000;
    UNIT *u = new UnitMade(&w.kind, VECTOR{64.0f, WorldSize / 2.0f, 0.0f}, ANGLE(64), nullptr);
    u->MoveToPoint(goal);
    int n = 0;
    for (; n < MaxSteps; ++n) {
      if (std::fabs(u->position.x - goal.x) < 16.0f && std::fabs(u->position.y - goal.y) < 16.0f)
        break;
      // Arrived elsewhere or stopped: head for the goal again.
      if (!u->goal && !u->pathFinderActive())
        u->MoveToPoint(goal);
      MAP::previousGameClock = MAP::gameClock;
      MAP::gameClock += StepMs;
      u->Move();
    }
    steps += n;
    reached += n < MaxSteps ? 1 : 0;
    u->resetPathFinder();
    u->SetMoveMode(0, nullptr);
    delete u;
  }
  state.SetItemsProcessed(steps);
  state.counters["steps_per_crossing"] = double(steps) / double(state.iterations());
  state.counters["reached"] = double(reached) / double(state.iterations());
}

BENCHMARK(crossing)->Unit(benchmark::kMillisecond);

} // namespace
