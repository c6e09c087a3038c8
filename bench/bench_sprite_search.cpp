// Radius searches over 20,000 registered sprites: the registry's rectangle walk and layer walk
// against a plain scan of every sprite, in one run, with the ratio printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench_compare.h"
#include "core/log.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// Times two registry searches against scan() over the same shared world of randomly placed
// sprites. Before timing starts, main() runs all three on each of the query points and exits with
// 1 at the first disagreement, so a printed ratio compares equal answers. That first loop also
// builds the world, which keeps its construction out of the timed loops. Each contender then goes
// through searches(), which feeds it the points in turn.
constexpr int SpriteCount = 20000;
constexpr float WorldSize = 8192.0f;
constexpr float Radius = 300.0f;
// Bits 12 to 19, that is 0xff000. Both walks pass this mask and differ only in whether
// FILTER_TAKES_ROOM is added to it.
constexpr std::uint32_t AnyArmy = 0xffu << 12;

// One world shared by every contender.
struct World {
  World() {
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{WorldSize, WorldSize});
    kind.options = imageBit(ImageOption::InCellLists);
    kind.layerMask = 0x02;
    // The fixed seed repeats the same layout on each run. Sprites and query points draw from one
    // sequence, so changing SpriteCount also moves the points.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(0.0f, WorldSize);
    for (int i = 0; i < SpriteCount; ++i)
      sprites.push_back(new PRIMITIVE(&kind, VECTOR{coordinate(random), coordinate(random), 0.0f}, ANGLE(), nullptr));
    for (int i = 0; i < 256; ++i)
      points.push_back(VECTOR{coordinate(random), coordinate(random), 0.0f});
  }
  VID kind;
  std::vector<SPRITE *> sprites;
  std::vector<VECTOR> points;
};

World &world() {
  static World instance;
  return instance;
}

// The nearest sprite within the radius by looking at every sprite.
SPRITE *scan(const VECTOR &point) {
  SPRITE *best = nullptr;
  float bestDistance = Radius;
  for (SPRITE *s : world().sprites) {
    const float a = std::fabs(s->GetX() - point.x);
    const float b = std::fabs(s->GetY() - point.y);
    // Distance is estimated without a square root: offsets of 200 and 100 give 192.2 + 39.8 = 232,
    // where the true distance is 223.6. Straight along an axis 310 becomes 297.9 and still counts
    // as inside 300, so an exact formula here could pick another sprite than this one does.
    const float d = 0.961f * std::max(a, b) + 0.398f * std::min(a, b);
    // Starting from Radius makes this one test serve as both limit and minimum; with nothing
    // closer the result stays null. On a tie the sprite created earlier wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = s;
    }
  }
  return best;
}

template <class Search>
void searches(benchmark::State &state, Search search) {
  World &w = world();
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(search(w.points[next]));
    next = (next + 1) % w.points.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void rectangleWalk(benchmark::State &state) {
  searches(state, [](const VECTOR &p) {
    return MAP::collector->FindNearest(AnyArmy | SPRITE_COLLECTOR::FILTER_TAKES_ROOM, &p, nullptr, Radius);
  });
}

void layerWalk(benchmark::State &state) {
  searches(state, [](const VECTOR &p) { return MAP::collector->FindNearest(AnyArmy, &p, nullptr, Radius); });
}

void bruteForce(benchmark::State &state) { searches(state, scan); }

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  // The three must agree before any of them is timed.
  for (const VECTOR &p : world().points) {
    SPRITE *expected = scan(p);
    // Pointers are compared, so a null from all three counts as agreement.
    if (MAP::collector->FindNearest(AnyArmy | SPRITE_COLLECTOR::FILTER_TAKES_ROOM, &p, nullptr, Radius) != expected ||
        MAP::collector->FindNearest(AnyArmy, &p, nullptr, Radius) != expected) {
      std::fprintf(stderr, "the searches disagree with the scan\n");
      return 1;
    }
  }
  bench_compare::compare("RadiusSearch", {{"rectangle", rectangleWalk}, {"layers", layerWalk}}, {"scan", bruteForce}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.1)->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
