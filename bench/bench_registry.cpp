// Settings back end: start-up latency, full background load, queued writes; registry reads and
// durable writes side by side with raw SQLite on the same table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_compare.h"

#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "win/core/registry_p_win.h"
#include "winapi/winreg.h"

namespace {

class Delegate : public core::EngineDelegate {
public:
  STRING programName() const override { return "KorvaneBench"; }
};

// A config folder of its own, filled with `count` stored settings.
class Fixture {
public:
  explicit Fixture(int count) {
    char pattern[] = "/tmp/korvane-bench-XXXXXX";
    folder = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    winapi::registryClose();
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\KorvaneBench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const std::string value(108, 'V'); // the stored size of a short enciphered setting
    for (int i = 0; i < count; ++i) {
      std::string name = "KEY//name" + std::to_string(i) + "AAAAAAAAAAAAAAAA==";
      RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    }
    RegCloseKey(key);
  }
  ~Fixture() {
    winapi::registryClose();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::string folder;
  Delegate delegate;
  core::Registry owner{[](core::Registry *r) { return std::make_unique<core::MemoryRegistryPrivate>(r); }};
};

// Tells when the worker reports the end of the load.
class LoadWatch : public core::ILogger {
public:
  LoadWatch() { core::LogDispatcher::addLogger(this); }
  ~LoadWatch() override { core::LogDispatcher::removeLogger(this); }
  void log(std::uint8_t, const char *text) override {
    if (std::string(text).rfind("REG: Finish load initial values", 0) == 0) {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      changed.notify_all();
    }
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    done = false;
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return done; });
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

// Time until `initialize` returns: the names are listed, no value is read yet.
void BM_StartUp(benchmark::State &state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto backEnd = std::make_unique<core::RegistryPrivate>(&fixture.owner);
    backEnd->initialize(&fixture.delegate);
    state.PauseTiming();
    backEnd.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUp)->Arg(1000)->Unit(benchmark::kMillisecond);

// Time until every stored value is in memory (batches of 50 with 20 ms pauses between them).
void BM_FullLoad(benchmark::State &state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  core::Logger::setDefaultLevel(core::LOG_DEBUG);
  LoadWatch watch;
  for (auto _ : state) {
    watch.reset();
    auto start = std::chrono::steady_clock::now();
    auto backEnd = std::make_unique<core::RegistryPrivate>(&fixture.owner);
    backEnd->initialize(&fixture.delegate);
    watch.wait();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    backEnd.reset();
  }
  core::Logger::setDefaultLevel(core::LOG_NONE);
}
BENCHMARK(BM_FullLoad)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The caller's cost of a write: memory and queue; the worker stores it later.
void BM_QueuedWrite(benchmark::State &state) {
  Fixture fixture(0);
  auto backEnd = std::make_unique<core::RegistryPrivate>(&fixture.owner);
  backEnd->initialize(&fixture.delegate);
  int i = 0;
  for (auto _ : state)
    backEnd->setString("KEY//hot", std::to_string(++i).c_str());
}
BENCHMARK(BM_QueuedWrite);

constexpr int kStored = 1000;
const std::string kValue(108, 'V'); // the stored size of a short enciphered setting

std::string storedName(int i) { return "KEY//name" + std::to_string(i) + "AAAAAAAAAAAAAAAA=="; }

std::vector<std::string> storedNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kStored; ++i)
    names.push_back(storedName(i));
  return names;
}

HKEY openBenchKey() {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\KorvaneBench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  return key;
}

// The same database file through its own connection, as a program using SQLite directly would. The
// registry's connection stays open beside it, so both read the same write-ahead log.
class RawSqlite {
public:
  RawSqlite(const std::string &folder, const char *sql) {
    const std::string file = folder + "/Korvane/registry.sqlite3";
    ok_ =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  ~RawSqlite() {
    sqlite3_finalize(stmt_);
    sqlite3_close_v2(db_);
  }
  bool ok() const { return ok_; }
  sqlite3_stmt *stmt() const { return stmt_; }
  sqlite3_int64 keyId(const char *path) {
    sqlite3_stmt *s = nullptr;
    sqlite3_int64 id = -1;
    if (sqlite3_prepare_v2(db_, "SELECT id FROM reg_keys WHERE root=1 AND path=?1", -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, path, -1, SQLITE_STATIC);
      if (sqlite3_step(s) == SQLITE_ROW)
        id = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    return id;
  }

private:
  sqlite3 *db_ = nullptr;
  sqlite3_stmt *stmt_ = nullptr;
  bool ok_ = false;
};

constexpr const char *kKeyPath = "SOFTWARE\\Quillfen\\KorvaneBench";

// One value read through the registry functions.
void oursRead(benchmark::State &state) {
  Fixture fixture(kStored);
  const std::vector<std::string> names = storedNames();
  HKEY key = openBenchKey();
  BYTE buffer[256];
  int i = 0;
  for (auto _ : state) {
    DWORD type = 0, size = sizeof buffer;
    if (RegQueryValueExA(key, names[i++ % kStored].c_str(), nullptr, &type, buffer, &size) != ERROR_SUCCESS) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer[0]);
  }
  RegCloseKey(key);
  state.SetItemsProcessed(state.iterations());
}

// The same value read with one prepared query.
void rawRead(benchmark::State &state) {
  Fixture fixture(kStored);
  const std::vector<std::string> names = storedNames();
  RawSqlite raw(fixture.folder, "SELECT type, data FROM reg_values WHERE key=?1 AND name=?2");
  const sqlite3_int64 key = raw.ok() ? raw.keyId(kKeyPath) : -1;
  if (key < 0) {
    state.SkipWithError("raw SQLite not available");
    return;
  }
  sqlite3_stmt *stmt = raw.stmt();
  BYTE buffer[256];
  int i = 0;
  for (auto _ : state) {
    const std::string &name = names[i++ % kStored];
    sqlite3_bind_int64(stmt, 1, key);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      state.SkipWithError("read failed");
      break;
    }
    DWORD type = static_cast<DWORD>(sqlite3_column_int64(stmt, 0));
    const int size = sqlite3_column_bytes(stmt, 1);
    if (size <= static_cast<int>(sizeof buffer))
      std::memcpy(buffer, sqlite3_column_blob(stmt, 1), static_cast<std::size_t>(size));
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(type);
    benchmark::DoNotOptimize(buffer[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

// One durable registry write: a synced transaction.
void oursWrite(benchmark::State &state) {
  Fixture fixture(0);
  HKEY key = openBenchKey();
  int i = 0;
  for (auto _ : state) {
    std::string name = "KEY//n" + std::to_string(++i % 64);
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(kValue.c_str()),
                   static_cast<DWORD>(kValue.size() + 1));
  }
  RegCloseKey(key);
  state.SetItemsProcessed(state.iterations());
}

// The same write as one synced statement.
void rawWrite(benchmark::State &state) {
  Fixture fixture(0);
  HKEY created = openBenchKey();
  RegCloseKey(created);
  RawSqlite raw(fixture.folder, "INSERT INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                                "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
  const sqlite3_int64 key = raw.ok() ? raw.keyId(kKeyPath) : -1;
  if (key < 0) {
    state.SkipWithError("raw SQLite not available");
    return;
  }
  sqlite3_stmt *stmt = raw.stmt();
  int i = 0;
  for (auto _ : state) {
    std::string name = "KEY//n" + std::to_string(++i % 64);
    sqlite3_bind_int64(stmt, 1, key);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, REG_SZ);
    sqlite3_bind_blob(stmt, 4, kValue.c_str(), static_cast<int>(kValue.size() + 1), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      state.SkipWithError("write failed");
      break;
    }
    sqlite3_reset(stmt);
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  // Short runs in many pairs: load from other programs falls on both sides of a pair alike.
  bench_compare::compare("RegistryRead", {{"ours", oursRead}}, {"sqlite", rawRead}, 9,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.1)->Unit(benchmark::kMicrosecond); });
  // Syncs wait for the disk, not the processor: real time counts.
  bench_compare::compare(
      "DurableWrite", {{"ours", oursWrite}}, {"sqlite", rawWrite}, 3,
      [](benchmark::internal::Benchmark *b) { b->MinTime(0.3)->UseRealTime()->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
