// The sprite tact over 10,000 sprites: busy ones moving near the hero against idle ones far from it (culled), in one
// run, with the ratio printed at the end. Items are sprite tacts; the time is per tact of all sprites.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench_compare.h"
#include "core/log.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

constexpr int SpriteCount = 10000;
constexpr float WorldSize = 8192.0f;
constexpr std::uint32_t TactMs = 16;

// Two herds of sprites in one map: the moving herd around the hero, the idle herd beyond the cull radius.
struct World {
  World() {
    map = std::make_unique<MAP>(nullptr);
    map->width = map->height = WorldSize;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{WorldSize, WorldSize});
    map->players[0] = new PLAYER();
    for (VID *v : {&walker, &standing, &heroKind}) {
      v->options = imageBit(ImageOption::InCellLists);
      v->layerMask = 0x02;
      v->speed = 0.05f;
      for (int a = 0; a < VID::AnimCount; ++a) {
        v->animFirstCadr[a] = std::int16_t(a * 4);
        v->animCadrCount[a] = 4;
        v->noAnimCadr[a] = 4;
        v->animTime[a] = 60;
      }
      v->animCadrCount[14] = v->noAnimCadr[14] = 0;
      for (int &e : v->scriptEvents)
        e = -1;
    }
    hero = new PRIMITIVE(&heroKind, VECTOR{1000.0f, 1000.0f, 0.0f}, ANGLE(), nullptr);
    map->players[0]->hero = hero;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> near(0.0f, 2000.0f);
    std::uniform_real_distribution<float> far(4000.0f, WorldSize);
    for (int i = 0; i < SpriteCount; ++i) {
      auto *s = new SPRITE(&walker, VECTOR{near(random), near(random), 0.0f}, ANGLE(), nullptr);
      s->animation = 2;
      s->speed = 0.05f;
      s->direction = ANGLE(static_cast<unsigned char>(i));
      moving.push_back(s);
      idle.push_back(new SPRITE(&standing, VECTOR{far(random), far(random), 0.0f}, ANGLE(), nullptr));
    }
  }
  VID walker;
  VID standing;
  VID heroKind;
  std::unique_ptr<MAP> map;
  SPRITE *hero = nullptr;
  std::vector<SPRITE *> moving;
  std::vector<SPRITE *> idle;
};

World &world() {
  static World *instance = new World();
  return *instance;
}

void tacts(benchmark::State &state, std::vector<SPRITE *> &herd) {
  for (auto _ : state) {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += TactMs;
    for (SPRITE *s : herd)
      s->Tact();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(herd.size()));
}

void movingNearHero(benchmark::State &state) { tacts(state, world().moving); }
void idleFarAway(benchmark::State &state) { tacts(state, world().idle); }

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  MAP::gameClock = 1000;
  world();
  bench_compare::compare("SpriteTact", {{"moving", movingNearHero}}, {"idle", idleFarAway}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.1)->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
