// The staged map loader: script, head, grid, sprite records, sprite data, players and groups, completion.
#include "map_loader.h"

#include "core/log.h"
#include "core/resource.h"
#include "map.h"
#include "map_stream.h"
#include "sprite_list.h"

MapLoader::MapLoader() = default;
MapLoader::~MapLoader() = default;

// Clears what an earlier load left, so a loader can be started again at any step. The record
// reader goes first because it was built over the old container. A null or unopened container
// leaves the loader Idle with loaded false.
void MapLoader::start(std::shared_ptr<RESOURCE> resource, bool chunk) {
  records_.reset();
  resumeAt_ = 0;
  dataFound_ = false;
  resource_ = std::move(resource);
  chunk_ = chunk;
  loaded = false;
  step_ = resource_ && resource_->isOpen() ? Script : Idle;
}

void MapLoader::stop() {
  records_.reset();
  resource_.reset();
  step_ = Idle;
}

// Runs the steps in a loop until the load ends or the time is up. The clock is checked only after
// a sprite record and after the sprite data, so the other steps run through without yielding. With
// a start at 1000, the first check at 1090 or later yields.
void MapLoader::tact() {
  MAP *map = MAP::instancePtr();
  if (step_ == Idle || !map)
    return;
  RESOURCE *res = resource_.get();
  const std::uint32_t started = MAP::clockSource();
  auto timeUp = [&] { return MAP::clockSource() - started >= TactBudgetMs; };

  while (step_ != Idle) {
    switch (step_) {
    // A chunk load skips the script but takes the same steps afterwards.
    case Script:
      if (!chunk_)
        map->loadScript();
      step_ = Head;
      break;
    case Head: {
      const bool found = res->findFirstChunk(resourceTag("GRPH")) == 0;
      const bool ok = found && (chunk_ ? map->chunk_startLoadMap(res) : map->startLoadMap(res));
      if (!ok) {
        // Nothing of the map can be placed without its head.
        map->loading = false;
        // This exit never reaches Completion: loaded stays false and onMapLoaded is not called.
        map->loadedSprites.clear();
        stop();
        return;
      }
      step_ = Grid;
      break;
    }
    case Grid:
      map->loadGridZ(res);
      step_ = FindRecords;
      break;
    case FindRecords:
      // A missing section is not fatal: the load goes on with the sprite data and the groups.
      if (res->findFirstChunk(resourceTag("SPR ")) != 0) {
        KLOG_ERROR << "MapLoader: Can't found SPR section";
        step_ = FindData;
        break;
      }
      records_ = std::make_unique<mapstream::ItemReader>(*res);
      step_ = Records;
      break;
    case Records:
      // Others may have moved the container between tacts.
      if (resumeAt_)
        records_->seek(resumeAt_);
      // Only the listEnd marker finishes the loop; any other result moves on to the next record.
      // The time is checked after a record, so each tact reads at least one and the load cannot
      // stall.
      while (map->LoadSprite(records_.get(), map->fileVersion) != MAP::listEnd())
        if (timeUp()) {
          // The step stays Records, so the next tact seeks back to this position and goes on with
          // the following record.
          resumeAt_ = records_->tell();
          return;
        }
      resumeAt_ = 0;
      records_.reset();
      step_ = FindData;
      break;
    case FindData:
      // A failed search may leave the container on a broken section header: it is not read.
      dataFound_ = res->findFirstChunk(resourceTag("SPRD")) == 0;
      if (!dataFound_)
        KLOG_ERROR << "MapLoader: Can't found SPRD section";
      step_ = Data;
      break;
    case Data:
      if (dataFound_)
        map->loadSpriteData(res, 81, true);
      // Advanced before the time check, so a yield here does not read the data a second time.
      step_ = PlayersAndGroups;
      if (timeUp())
        return;
      break;
    case PlayersAndGroups:
      map->loadPlayerSlots(res);
      if (res->findFirstChunk(resourceTag("GROU")) == 0)
        Group::load(&map->groups, res);
      else
        KLOG_ERROR << "Can't find \"GROUP\" section in map.";
      map->loading = false;
      // Dropped only after the last section is read, since readSpriteRef resolves file ids through
      // this table.
      map->loadedSprites.clear();
      step_ = Completion;
      break;
    case Completion:
      map->onMapLoaded();
      // Set after onMapLoaded, which therefore still sees the flag false.
      loaded = true;
      stop();
      return;
    case Idle: return;
    }
  }
}
