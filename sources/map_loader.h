// MapLoader: the staged reader of maps with a 'GRPH' section, a few steps per tact.
#pragma once

#include <cstdint>
#include <memory>

class MAP;
class RESOURCE;
namespace mapstream {
class ItemReader;
}

class MapLoader {
public:
  // The steps in their order; Idle when no load runs.
  enum Step { Script, Head, Grid, FindRecords, Records, FindData, Data, PlayersAndGroups, Completion, Idle };
  // Long steps yield once this much of a tact has passed.
  static constexpr std::uint32_t TactBudgetMs = 90;

  MapLoader();
  virtual ~MapLoader();
  MapLoader(const MapLoader &) = delete;
  MapLoader &operator=(const MapLoader &) = delete;

  // Resets the steps and starts them over the container.
  virtual void start(std::shared_ptr<RESOURCE> resource, bool chunk);
  // Runs steps until one needs more time.
  virtual void tact();
  Step step() const { return step_; }

  // The map-is-loaded flag.
  bool loaded = false;

private:
  void stop();

  std::shared_ptr<RESOURCE> resource_;
  std::unique_ptr<mapstream::ItemReader> records_;
  std::uint32_t resumeAt_ = 0;
  bool dataFound_ = false;
  bool chunk_ = false;
  Step step_ = Idle;
};
