// The script query for the largest value of a per-level key over a kind (key 48) across 500 weapons
// of 20 levels each, side by side with a plain loop over the same values in a std::vector.
// Goal: at most 8 x its time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_compare.h"

#include "core/log.h"
#include "equipment/kind_table.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"

namespace {

constexpr int Weapons = 500;
constexpr int Levels = 20;
constexpr int WeaponKind = 1;
constexpr int LevelKey = 12;

int valueOf(int weapon, int level) { return (weapon * 7919 + level * 104729) % 100003; }

// The weapons as a level script declares them, in a storage that lives for the whole program.
equipment::Storage &declared() {
  static equipment::Storage store;
  static const bool filled = [] {
    for (int w = 0; w < Weapons; ++w) {
      std::string name = "w"; // appended: gcc 12 reports a bogus overlap in "w" + ... at -O3
      name += std::to_string(w);
      equipment::insertEquipment(WeaponKind, w % equipment::CategoryCount, STRING(name.c_str()));
      store.setCurrentItemField(11, Levels - 1, 0, STRING());
      for (int level = 0; level < Levels; ++level)
        store.setCurrentItemField(LevelKey, level, valueOf(w, level), STRING());
    }
    return true;
  }();
  (void)filled;
  return store;
}

void query(benchmark::State &state) {
  declared();
  for (auto _ : state)
    benchmark::DoNotOptimize(equipment::getItemFieldByName(48, WeaponKind, STRING(), LevelKey));
  state.SetItemsProcessed(state.iterations() * Weapons * Levels);
}

void plainLoop(benchmark::State &state) {
  std::vector<int> values;
  for (int w = 0; w < Weapons; ++w)
    for (int level = 0; level < Levels; ++level)
      values.push_back(valueOf(w, level));
  for (auto _ : state) {
    benchmark::DoNotOptimize(values.data());
    int largest = -999999;
    for (int v : values)
      largest = std::max(largest, v);
    benchmark::DoNotOptimize(largest);
  }
  state.SetItemsProcessed(state.iterations() * Weapons * Levels);
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  bench_compare::compare("LevelMaximum", {{"key 48", query}}, {"vector", plainLoop}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
