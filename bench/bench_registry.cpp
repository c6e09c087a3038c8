// Settings back end: start-up latency, full background load, queued and durable writes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/memory_registry_p.h"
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
    RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\KorvaneBench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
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

// One durable registry write: a synced transaction.
void BM_DurableWrite(benchmark::State &state) {
  Fixture fixture(0);
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\KorvaneBench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  const std::string value(108, 'V');
  int i = 0;
  for (auto _ : state) {
    std::string name = "KEY//n" + std::to_string(++i % 64);
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  RegCloseKey(key);
}
BENCHMARK(BM_DurableWrite)->Unit(benchmark::kMicrosecond);

} // namespace
