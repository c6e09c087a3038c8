// Settings store costs: persisted reads and writes (name and value ciphers) against cached-view reads.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/crypto/key_material.h"
#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"

namespace {

struct Store {
  Store() {
    core::crypto::configureKeyMaterial(core::crypto::formatKeyMaterial(core::crypto::randomKeyMaterial()));
    core::setGameThread();
    registry = std::make_unique<core::Registry>(
        [](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
    for (int i = 0; i < 100; ++i)
      registry->setInt(key(i), i);
  }
  static const STRING &key(int i) {
    static const std::vector<STRING> keys = [] {
      std::vector<STRING> made;
      for (int n = 0; n < 100; ++n)
        made.emplace_back(("quest.state." + std::to_string(n)).c_str());
      return made;
    }();
    return keys[static_cast<std::size_t>(i)];
  }
  std::unique_ptr<core::Registry> registry;
};

core::Registry &store() {
  static Store instance;
  return *instance.registry;
}

void PersistedRead(benchmark::State &state) {
  core::Registry &registry = store();
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(registry.getInt(Store::key(i++ % 100), 0));
}
BENCHMARK(PersistedRead)->Unit(benchmark::kMicrosecond);

void PersistedWrite(benchmark::State &state) {
  core::Registry &registry = store();
  int i = 0;
  for (auto _ : state) {
    registry.setInt(Store::key(i % 100), i);
    ++i;
  }
}
BENCHMARK(PersistedWrite)->Unit(benchmark::kMicrosecond);

void CachedRead(benchmark::State &state) {
  core::Registry &registry = store();
  for (int i = 0; i < 100; ++i)
    registry.cache.getInt(Store::key(i), 0);
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(registry.cache.getInt(Store::key(i++ % 100), 0));
}
BENCHMARK(CachedRead)->Unit(benchmark::kMicrosecond);

void MemoryRead(benchmark::State &state) {
  core::Registry &registry = store();
  registry.setInt("temp.frame.counter", 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(registry.getInt("temp.frame.counter", 0));
}
BENCHMARK(MemoryRead)->Unit(benchmark::kMicrosecond);

} // namespace
