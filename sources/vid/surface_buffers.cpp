// Per-worker palette tables and depth scratch of frame-set drawing.
#include "vid/surface_buffers.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

using PaletteTable = std::array<std::uint32_t, 256>;

// Filled on the game-loop thread, read by tile tasks on the workers; the lock keeps a late fill
// (a pool that grew) from racing a reader.
std::shared_mutex &buffersMutex() {
  static std::shared_mutex mutex;
  return mutex;
}

std::map<std::thread::id, std::shared_ptr<PaletteTable>> &paletteTables() {
  static auto *tables = new std::map<std::thread::id, std::shared_ptr<PaletteTable>>();
  return *tables;
}

// Buffers dropped by a refill stay alive: a task may still hold one.
std::vector<std::shared_ptr<void>> &retired() {
  static auto *kept = new std::vector<std::shared_ptr<void>>();
  return *kept;
}

template <class Map>
void retireAll(Map &map) {
  for (auto &entry : map)
    retired().push_back(entry.second);
  map.clear();
}

// Whether the first `count` workers all have an entry: a count check alone would miss the ids of a
// pool that replaced an earlier one of the same size.
template <class Map>
bool holdsAll(const Map &map, const std::vector<std::thread::id> &workers, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!map.count(workers[i]))
      return false;
  return true;
}

std::map<std::thread::id, std::shared_ptr<DepthScratch>> &depthScratches() {
  static auto *scratches = new std::map<std::thread::id, std::shared_ptr<DepthScratch>>();
  return *scratches;
}

} // namespace

void ensurePaletteTables(const std::vector<std::thread::id> &workers) {
  std::unique_lock lock(buffersMutex());
  auto &tables = paletteTables();
  if (holdsAll(tables, workers, workers.size()))
    return;
  retireAll(tables);
  for (const std::thread::id &id : workers)
    tables[id] = std::make_shared<PaletteTable>(PaletteTable{});
}

std::uint32_t *threadPaletteTable() {
  std::shared_lock lock(buffersMutex());
  const auto &tables = paletteTables();
  const auto it = tables.find(std::this_thread::get_id());
  return it == tables.end() ? nullptr : it->second->data();
}

std::uint32_t *paletteTableForThisThread() {
  if (std::uint32_t *table = threadPaletteTable())
    return table;
  // A thread outside the pool (the game loop) keeps its own, so no two threads share one.
  thread_local PaletteTable own{};
  return own.data();
}

void ensureDepthScratch(const std::vector<std::thread::id> &workers, int limit, int side) {
  std::unique_lock lock(buffersMutex());
  auto &scratches = depthScratches();
  const std::size_t count = std::min<std::size_t>(workers.size(), std::size_t(std::max(limit, 0)));
  if (side <= 0 || holdsAll(scratches, workers, count))
    return;
  retireAll(scratches);
  for (std::size_t i = 0; i < count; ++i) {
    auto scratch = std::make_shared<DepthScratch>();
    scratch->depth.assign(std::size_t(side) * std::size_t(side), 0);
    scratch->side = side;
    scratches[workers[i]] = std::move(scratch);
  }
}

DepthScratch *threadDepthScratch() {
  std::shared_lock lock(buffersMutex());
  const auto &scratches = depthScratches();
  const auto it = scratches.find(std::this_thread::get_id());
  return it == scratches.end() ? nullptr : it->second.get();
}

std::size_t paletteTableCount() {
  std::shared_lock lock(buffersMutex());
  return paletteTables().size();
}

std::size_t depthScratchCount() {
  std::shared_lock lock(buffersMutex());
  return depthScratches().size();
}
