// Settings dump costs: making, restoring and single reads of a dump of 1 000 and 10 000 settings.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/byte_stream.h"
#include "core/crypto/key_material.h"
#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"

namespace {

// Measures a settings store of a chosen size while it dumps itself, loads a dump back and picks
// one value out of a dump. Each benchmark builds its own filled store before the timed loop.
// generateDump delivers its stream through the callback set in the constructor, which keeps the
// latest one in dump, so the two reading benchmarks must generate a dump before they touch it.
class Bench {
public:
  explicit Bench(int count) {
    // A function-local static runs once per process, so later stores share the first random key.
    static const bool keyed =
        core::crypto::configureKeyMaterial(core::crypto::formatKeyMaterial(core::crypto::randomKeyMaterial()));
    (void)keyed;
    core::setGameThread();
    store = std::make_unique<core::Registry>(
        [](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
    store->dumpKey = "bench-player";
    store->lazyMigration = false;
    for (int i = 0; i < count; ++i)
      store->setString(("quest.state." + std::to_string(i)).c_str(), ("value of quest " + std::to_string(i)).c_str());
    // The callback is bound to this object's address, so a Bench must stay where it was built.
    store->dumpCallback = core::method1(this, &Bench::take);
  }
  void take(const std::shared_ptr<BaseStream> &stream) { dump = stream; }

  std::unique_ptr<core::Registry> store;
  std::shared_ptr<BaseStream> dump;
};

void GenerateDump(benchmark::State &state) {
  Bench bench(static_cast<int>(state.range(0)));
  for (auto _ : state)
    bench.store->generateDump();
  state.counters["bytes"] = bench.dump ? bench.dump->size() : 0;
}
BENCHMARK(GenerateDump)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void LoadDump(benchmark::State &state) {
  Bench bench(static_cast<int>(state.range(0)));
  bench.store->generateDump();
  for (auto _ : state) {
    // Reading moves the stream's position, so each pass has to rewind before it loads.
    bench.dump->seek(0);
    bench.store->loadDump(bench.dump);
  }
}
BENCHMARK(LoadDump)->Arg(1000)->Unit(benchmark::kMillisecond);

void LoadValueFromDump(benchmark::State &state) {
  Bench bench(static_cast<int>(state.range(0)));
  bench.store->generateDump();
  for (auto _ : state) {
    bench.dump->seek(0);
    benchmark::DoNotOptimize(bench.store->loadValueFromDump(bench.dump, "quest.state.500"));
  }
}
BENCHMARK(LoadValueFromDump)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
