// MapLoader: reads a map file into the map over as many tacts as it needs, in fixed steps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytestring.h"
#include "world/map/map_stream.h"

class MAP;
class RESOURCE;

class MapLoader {
public:
  // Work per tact; a step or record loop that finds more time gone yields.
  static constexpr std::uint32_t TactBudgetMs = 90;
  // loadSpritesStep reports calls longer than this as a warning.
  static constexpr std::uint32_t SpriteStepWarningMs = 100;

  explicit MapLoader(MAP &map);
  virtual ~MapLoader();
  MapLoader(const MapLoader &) = delete;
  MapLoader &operator=(const MapLoader &) = delete;

  // Begins a load of the container (a merge into the current map in chunk mode) after resetting
  // any load in progress, and does the first tact's share of it at once.
  virtual void start(bool chunkMode, std::shared_ptr<RESOURCE> res);
  // The map tact's share of the load; the loaded flag.
  virtual bool tick();
  // Closes and drops the container and clears every step's done flag.
  void reset();

  // The steps, in their order; true when finished, false to be called again next tact.
  bool loadScriptStep();
  bool startLoadMap();
  bool loadGridZStep();
  bool prepareSpritesStep();
  bool loadSpritesStep();
  bool prepareSpriteDataStep();
  bool restoreSpriteDataStep();
  bool loadPlayerInfoStep();
  bool finishLoadStep();

  // A map that could not be loaded leaves nothing to play: the map shown before it loads again, or,
  // when there is none or it failed itself, the game ends.
  void loadFailed(const STRING &failed, const STRING &before);
  // Every map load passes here first: one that is not the way back ends a recovery.
  void loadStarting(const STRING &name);

  // 1 while no load is in progress.
  bool loaded = true;
  bool chunk = false;

private:
  struct Step {
    bool (MapLoader::*run)();
    bool done;
  };
  // The position of a chunk, so that a resumed step finds its section even when the container was
  // moved in between.
  struct ChunkPlace {
    std::uint32_t pos = 0;
    std::uint32_t size = 0;
    std::uint32_t tag = 0;
  };

  // The first share of a load inside start, then one per tick.
  bool stepLoop();
  bool runSteps();
  bool timeUp() const;
  void endLoad(bool cutShort);
  void enterChunk(const ChunkPlace &place);
  ChunkPlace currentChunk() const;
  // Positions the data walk at the first item of the container's current 'SPRD' chunk.
  void beginDataChunk();

  MAP &map_;
  // The map being loaded again after a failed load; empty otherwise.
  STRING recoveryMapName_;
  std::shared_ptr<RESOURCE> resource_;
  std::uint32_t tactStart_ = 0;
  std::uint32_t loadStart_ = 0;
  std::vector<Step> steps_;
  // Resume points: the next sprite record, the current 'SPRD' chunk and its next item.
  std::uint64_t recordBegin_ = 0;
  std::uint64_t recordEnd_ = 0;
  std::uint32_t recordPos_ = 0;
  ChunkPlace dataChunk_;
  std::uint64_t dataItemPos_ = 0;
};
