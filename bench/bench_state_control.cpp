// A state control's counter read (key 565) against the same read straight through the settings
// store's cached view. Goal: the record's reads take at most 1.5 x the time of the straight reads.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_compare.h"

#include "core/crypto/key_material.h"
#include "core/game_thread.h"
#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "equipment/field_keys.h"
#include "equipment/state_control.h"

namespace {

constexpr int Reads = 10000;

struct World {
  World() {
    core::crypto::configureKeyMaterial(core::crypto::formatKeyMaterial(core::crypto::randomKeyMaterial()));
    core::setGameThread();
    registry = std::make_unique<core::Registry>(
        [](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
    // A persisted name: every read asks the cached view's "temp.cache." copy first.
    registry->setInt(key, 41);
    record.setField(equipment::EQUIPMENT_STATE_KEY, 0, 0, key);
  }
  const STRING key{"achievement.kills"};
  std::unique_ptr<core::Registry> registry;
  equipment::StateControl record;
};

World &world() {
  static World instance;
  return instance;
}

void record(benchmark::State &state) {
  World &w = world();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < Reads; ++i)
      sum += w.record.getField(equipment::EQUIPMENT_STATE_VALUE, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Reads);
}

void cacheable(benchmark::State &state) {
  World &w = world();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < Reads; ++i)
      sum += w.registry->cache.getInt(w.key, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Reads);
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  bench_compare::compare("CounterRead", {{"record", record}}, {"cacheable", cacheable}, 7,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.1)->Unit(benchmark::kMillisecond); });
  return bench_compare::run(argc, argv);
}
