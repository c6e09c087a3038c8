// Dumps made on another thread while the game thread replays queued writes: never part of a replay.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/byte_stream.h"
#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/settings_support.h"

namespace {

constexpr int LIST_LIMIT = 20;

// A memory back end that lets other threads run at every write, so that a replay is long.
class YieldingBackEnd : public core::MemoryRegistryPrivate {
public:
  using MemoryRegistryPrivate::MemoryRegistryPrivate;
  void setString(const STRING &name, const STRING &value) override {
    std::this_thread::yield();
    MemoryRegistryPrivate::setString(name, value);
  }
};

std::string uidKey(int index) { return "friends.data." + std::to_string(index) + ".uid"; }
std::string uidOf(int generation, int index) { return "g" + std::to_string(generation) + "-" + std::to_string(index); }

// Receives the dumps on the dumping thread.
struct DumpReceiver {
  void onDump(const std::shared_ptr<BaseStream> &stream) { last = stream; }
  std::shared_ptr<BaseStream> last;
};

// The lobby replaces the list as one locked step (its settings batch); the frame's end replays it.
void replaceList(core::Registry &store, int generation) {
  const int count = 1 + generation % LIST_LIMIT;
  store.lock();
  store.removeMatching("friends.data.*");
  for (int i = 0; i < count; ++i)
    store.setString(uidKey(i).c_str(), uidOf(generation, i).c_str());
  store.setInt("friends.count", count);
  store.setInt("friends.generation", generation);
  store.unlock();
  store.afterTact();
}

// One value of a dump, read from its start.
std::string valueIn(core::Registry &store, const std::shared_ptr<BaseStream> &dump, const std::string &key) {
  dump->seek(0);
  return store.loadValueFromDump(dump, key.c_str()).c_str();
}

// What is wrong with the list a dump holds; empty when it is one generation, whole.
std::string listProblem(core::Registry &store, const std::shared_ptr<BaseStream> &dump) {
  if (!dump)
    return "no dump";
  const std::string generationText = valueIn(store, dump, "friends.generation");
  const int generation = std::atoi(generationText.c_str());
  const int count = std::atoi(valueIn(store, dump, "friends.count").c_str());
  if (count != 1 + generation % LIST_LIMIT)
    return "list " + generationText + " with count " + std::to_string(count);
  for (int i = 0; i < LIST_LIMIT; ++i) {
    const std::string uid = valueIn(store, dump, uidKey(i));
    const std::string expected = i < count ? uidOf(generation, i) : std::string();
    if (uid != expected)
      return "list " + generationText + " holds record " + std::to_string(i) + " as '" + uid + "'";
  }
  return std::string();
}

TEST(RegistryDumpReplay, DumpOnAnotherThreadNeverTakesPartOfAReplay) {
  test_support::useTestKeyMaterial();
  test_support::GameThreadScope gameThread;
  core::Registry store([](core::Registry *owner) { return std::make_unique<YieldingBackEnd>(owner); });
  DumpReceiver receiver;
  store.dumpKey = "player-7";
  store.dumpCallback = core::method1(&receiver, &DumpReceiver::onDump);
  replaceList(store, 1);

  constexpr int DUMPS = 150;
  std::atomic<bool> done{false};
  int mixed = 0;
  std::string firstProblem;
  // As the score system does: the dump is made on a worker while the game runs its frames.
  std::thread dumper([&] {
    for (int n = 0; n < DUMPS; ++n) {
      store.generateDump();
      const std::string problem = listProblem(store, receiver.last);
      if (!problem.empty() && mixed++ == 0)
        firstProblem = problem;
    }
    done = true;
  });
  for (int generation = 2; !done.load(); ++generation)
    replaceList(store, generation);
  dumper.join();
  EXPECT_EQ(mixed, 0) << "of " << DUMPS << " dumps; the first: " << firstProblem;
}

} // namespace
