// Save-game costs: a 10 MB save through the desktop back end against writing and syncing the same
// bytes once, and the game loop's share of script command 19 against that save.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "bench_compare.h"
#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/crypto/key_material.h"
#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "core/thread_pool.h"
#include "score_system/score_system.h"
#include "script/script.h"

namespace {

constexpr std::uint32_t saveBytes = 10u << 20;

class Delegate : public core::EngineDelegate {
public:
  STRING programName() const override { return "Korvane"; }
};

// A logged-in score system over a memory store, saving into a private folder.
struct Game {
  Game() {
    static const bool keyed =
        core::crypto::configureKeyMaterial(core::crypto::formatKeyMaterial(core::crypto::randomKeyMaterial()));
    (void)keyed;
    core::setGameThread();
    char base[] = "/var/tmp/korvane_bench_save_XXXXXX";
    if (!mkdtemp(base))
      std::abort();
    home = base;
    setenv("XDG_DATA_HOME", base, 1);
    config.setString("user", "login", "bench");
    config.setString("user", "password", "bench");
    scores = std::make_unique<ScoreSystem>("Korvane");
    scores->initialize(delegate);
    command(1, 0, 0);
    for (int i = 0; i < 100; ++i) {
      scores->registerVariable(("stat" + std::to_string(i)).c_str(), true);
      scores->getVariable(("stat" + std::to_string(i)).c_str(), i);
    }
    scores->registerVariable("total_time_stat", true);
    store.setInt("temp.variables.total_time_stat", 5230);
  }
  ~Game() {
    scores.reset();
    std::filesystem::remove_all(home);
  }
  int command(int number, int a, int b) {
    script.pushInt(number);
    script.pushInt(a);
    script.pushInt(b);
    scores->handleScriptCommand(script);
    return script.popInt();
  }

  std::string home;
  core::Registry store{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::Configuration config;
  Delegate delegate;
  SCRIPT script;
  std::unique_ptr<ScoreSystem> scores;
};

Game &game() {
  static Game instance;
  return instance;
}

std::shared_ptr<ByteStream> dumpOf(std::uint32_t size) {
  auto dump = std::make_shared<ByteStream>(size, 65536);
  std::string piece(65536, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i)
    piece[i] = static_cast<char>(i * 131 + 7);
  for (std::uint32_t done = 0; done < size; done += piece.size())
    dump->write(piece.data(), static_cast<std::uint32_t>(std::min<std::size_t>(piece.size(), size - done)));
  return dump;
}

// The whole save after the dump exists: copy behind the id, write, sync, keep the old file, rename.
void Save(benchmark::State &state) {
  Game &g = game();
  auto dump = dumpOf(saveBytes);
  // The first save of the run finds no old file to keep.
  static const bool warm = (g.scores->backend().saveSnapshot(dump, "device0:5230"), true);
  (void)warm;
  for (auto _ : state)
    g.scores->backend().saveSnapshot(dump, "device0:5230");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * saveBytes);
}

// The same bytes written and synced once into a fresh file.
void WriteAndSync(benchmark::State &state) {
  Game &g = game();
  const std::string bytes(saveBytes + 13, 'x');
  const std::string path = g.home + "/plain.dat";
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
      state.SkipWithError("write failed");
    close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * saveBytes);
}

// Command 19 as the game loop runs it: checks, commit of 100 permanent variables, queueing the dump.
// The dump and the file are made on the pool, outside the timing.
void Command19(benchmark::State &state) {
  Game &g = game();
  core::ThreadPool pool(2);
  g.scores->setThreadPool(&pool);
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.command(19, 0, 0));
    state.PauseTiming();
    g.store.setInt("temp.snapshot.saved.ok", -1);
    while (g.store.getInt("temp.snapshot.saved.ok", -1) == -1)
      usleep(100);
    state.ResumeTiming();
  }
  g.scores->setThreadPool(nullptr);
}

} // namespace

int main(int argc, char **argv) {
  bench_compare::compare("Save10MB", {{"save", Save}}, {"write+sync", WriteAndSync}, 9,
                         [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->Iterations(5); });
  bench_compare::compare("Command19", {{"command", Command19}}, {"save", Save}, 3,
                         [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMicrosecond)->Iterations(5); });
  return bench_compare::run(argc, argv);
}
