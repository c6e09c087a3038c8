// Settings store costs: persisted reads and writes (name and value ciphers) against cached-view reads;
// large values stored and dumped at three sizes, and the largest store beside a raw SQLite insert.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_compare.h"
#include "core/byte_stream.h"
#include "core/crypto/key_material.h"
#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"

namespace {

void useKeyMaterial() {
  static const bool keyed =
      core::crypto::configureKeyMaterial(core::crypto::formatKeyMaterial(core::crypto::randomKeyMaterial()));
  (void)keyed;
}

struct Store {
  Store() {
    useKeyMaterial();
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

// --- Large values ---

constexpr std::size_t KiB = 1024;

// A persisted setting's text of `size` bytes (letters: a setting's text holds no zero byte); the two
// variants differ in every byte.
const std::string &largeText(std::size_t size, int variant = 0) {
  static std::map<std::pair<std::size_t, int>, std::string> made;
  std::string &text = made[{size, variant}];
  if (text.empty()) {
    text.resize(size);
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(variant);
    for (char &c : text) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>((variant ? 'A' : 'a') + x % 26);
    }
  }
  return text;
}

// A store of its own for the large value, with a dump key and a callback that keeps the dump.
struct LargeStore {
  LargeStore() {
    useKeyMaterial();
    core::setGameThread();
    registry = std::make_unique<core::Registry>(
        [](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
    registry->dumpKey = "bench-player";
    registry->lazyMigration = false;
    registry->dumpCallback = core::method1(this, &LargeStore::take);
  }
  void take(const std::shared_ptr<BaseStream> &stream) { dump = stream; }
  std::unique_ptr<core::Registry> registry;
  std::shared_ptr<BaseStream> dump;
};

LargeStore &largeStore() {
  static LargeStore instance;
  return instance;
}

// One persisted setting of `size` bytes written, each time with other bytes than before: the value
// cipher, its text form and the back end.
void storeLarge(benchmark::State &state, std::size_t size) {
  core::Registry &registry = *largeStore().registry;
  const STRING values[2] = {STRING(largeText(size, 0).c_str()), STRING(largeText(size, 1).c_str())};
  std::size_t i = 0;
  for (auto _ : state)
    registry.setString("quest.journal", values[i++ & 1]);
  if (registry.getString("quest.journal", "") != values[(i - 1) & 1])
    state.SkipWithError("the value did not come back");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The save-game dump of a store that holds the setting of `size` bytes.
void dumpLarge(benchmark::State &state, std::size_t size) {
  LargeStore &store = largeStore();
  store.registry->setString("quest.journal", STRING(largeText(size).c_str()));
  for (auto _ : state)
    store.registry->generateDump();
  if (!store.dump || store.dump->size() < size)
    state.SkipWithError("no dump");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The same bytes put into one row of a SQLite table, as a program using SQLite directly would: one
// prepared upsert, write-ahead log, synced commits. The text alternates as ours does: SQLite leaves
// the pages of an unchanged value unwritten.
void sqliteLarge(benchmark::State &state, std::size_t size) {
  char pattern[] = "/tmp/korvane-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  sqlite3 *db = nullptr;
  sqlite3_stmt *stmt = nullptr;
  const std::string file = folder + "/values.sqlite3";
  const bool ok =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) ==
          SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE v(name TEXT PRIMARY KEY, data)",
                   nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v3(db,
                         "INSERT INTO v(name, data) VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET data=excluded.data",
                         -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK;
  const std::string *texts[2] = {&largeText(size, 0), &largeText(size, 1)};
  std::size_t i = 0;
  if (!ok)
    state.SkipWithError("SQLite not available");
  else
    for (auto _ : state) {
      const std::string &text = *texts[i++ & 1];
      sqlite3_bind_text(stmt, 1, "quest.journal", -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        state.SkipWithError("write failed");
        break;
      }
      sqlite3_reset(stmt);
    }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

} // namespace

int main(int argc, char **argv) {
  auto sized = [](void (*body)(benchmark::State &, std::size_t), std::size_t size) {
    return [body, size](benchmark::State &state) { body(state, size); };
  };
  // Bytes per second at 16 KiB and 256 KiB against 1 MiB: a cost that grows with the size alone
  // keeps every ratio near 1.
  const auto perByte = [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMillisecond); };
  bench_compare::compare("LargeStore",
                         {{"16KiB", sized(storeLarge, 16 * KiB)}, {"256KiB", sized(storeLarge, 256 * KiB)}},
                         {"1MiB", sized(storeLarge, 1024 * KiB)}, 5, perByte);
  bench_compare::compare("LargeDump", {{"16KiB", sized(dumpLarge, 16 * KiB)}, {"256KiB", sized(dumpLarge, 256 * KiB)}},
                         {"1MiB", sized(dumpLarge, 1024 * KiB)}, 5, perByte);
  // Syncs wait for the disk, not the processor: real time counts.
  bench_compare::compare(
      "Store1MiB", {{"ours", sized(storeLarge, 1024 * KiB)}}, {"sqlite", sized(sqliteLarge, 1024 * KiB)}, 5,
      [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->UseRealTime()->Unit(benchmark::kMillisecond); });
  return bench_compare::run(argc, argv);
}
