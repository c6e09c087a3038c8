// The staged map loader: script, head, height grid, sprite records, sprite data, players and groups, finish.
#include "world/map/map_loader.h"

#include <exception>

#include "core/application_events.h"
#include "core/log.h"
#include "core/performance.h"
#include "script/pointer_storage.h"
#include "settings/registry.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "world/map/map_tags.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_list.h"

namespace {

using namespace map_tags;

// Loads a map over several tacts by walking a fixed table of steps. start drops any earlier load
// and does the first share; each tick then goes on at the first step not yet done. A step that
// returns false is called again later and resumes from the saved record or item position. A step
// that sets loaded cuts the load short, and endLoad then does the closing work that the skipped
// steps would have done. The order matters: sprites must exist before their data, players and
// groups can refer to them.
void setWaitScreen(bool loading) {
  if (core::Registry *settings = core::Registry::instancePtr()) {
    settings->setInt("scrambled.ShowWait", loading ? 1 : 0);
    settings->setInt("scrambled.ShowWaitFade", loading ? 0 : 1);
  }
}

// The bytes of a stored item list's header: the count, or a negative lead, a word and the count.
std::uint64_t firstItemPos(RESOURCE &res, std::uint64_t dataStart, std::uint64_t dataEnd) {
  mapstream::ItemReader header(res, dataStart, dataEnd);
  std::int32_t first = 0;
  // An unreadable header gives the chunk's end, which the data walk takes as a chunk with no items
  // left.
  if (!header.get(first))
    return dataEnd;
  return dataStart + (first < 0 ? 12 : 4);
}

} // namespace

MapLoader::MapLoader(MAP &map) : map_(map) {
  // The table order is the load order, and each false is the step's done flag. finishLoadStep must
  // stay last, because stepLoop and runSteps look at the last entry.
  steps_ = {{&MapLoader::loadScriptStep, false},        {&MapLoader::startLoadMap, false},
            {&MapLoader::loadGridZStep, false},         {&MapLoader::prepareSpritesStep, false},
            {&MapLoader::loadSpritesStep, false},       {&MapLoader::prepareSpriteDataStep, false},
            {&MapLoader::restoreSpriteDataStep, false}, {&MapLoader::loadPlayerInfoStep, false},
            {&MapLoader::finishLoadStep, false}};
}

MapLoader::~MapLoader() = default;

// Leaves loaded and the recovery name alone. With the container gone, stepLoop returns at once
// until the next start.
void MapLoader::reset() {
  if (resource_)
    resource_->close();
  resource_.reset();
  for (Step &step : steps_)
    step.done = false;
  recordPos_ = 0;
  dataItemPos_ = 0;
}

void MapLoader::start(bool chunkMode, std::shared_ptr<RESOURCE> res) {
  reset();
  loaded = false;
  chunk = chunkMode;
  // Must follow reset, which closes and drops whatever container is held here.
  resource_ = std::move(res);
  loadStart_ = MAP::clockSource();
  setWaitScreen(true);
  KLOG_INFO << (chunk ? "Start to load chunk in to map " : "Start to load map ") << '"' << map_.getMapName() << '"';
  stepLoop();
}

bool MapLoader::tick() { return stepLoop(); }

bool MapLoader::stepLoop() {
  if (loaded || !resource_)
    return loaded;
  tactStart_ = MAP::clockSource();
  // False means the tact's time is spent and the load goes on at the next tick; true means the
  // walk is over, completed or cut short.
  if (!runSteps())
    return loaded;
  // A step that cuts the load short leaves runSteps before its done flag is set, so the last flag
  // is true only after a full walk.
  endLoad(!steps_.back().done);
  return loaded;
}

bool MapLoader::runSteps() {
  for (Step &step : steps_) {
    if (step.done)
      continue;
    const bool finished = (this->*step.run)();
    // A step that cuts the load short ends the walk at once, whatever the time.
    if (loaded)
      return true;
    if (!finished)
      return false;
    step.done = true;
    // The last step is exempt from the time check; otherwise endLoad would wait one more tact with
    // nothing left to do.
    if (timeUp() && &step != &steps_.back())
      return false;
  }
  return true;
}

void MapLoader::endLoad(bool cutShort) {
  if (cutShort) {
    // A load cut short by a missing section still leaves a usable map: later sprites raise their
    // creation events, the id table gives its handles back and chunk mode ends.
    map_.loading = false;
    map_.loadedSprites.clear();
    // Needs chunk as it was during the load to choose the right ending, so it runs before the flag
    // is cleared below.
    finishLoadStep();
  }
  reset();
  setWaitScreen(false);
  loaded = true;
  chunk = false;
  KLOG_INFO << "Finished map loading in " << (MAP::clockSource() - loadStart_) << " ms";
}

// Going back to map A keeps the name A, so a second failure is recognised; loading a different map
// B clears it and allows a new recovery.
void MapLoader::loadStarting(const STRING &name) {
  if (name != recoveryMapName_)
    recoveryMapName_ = STRING();
}

void MapLoader::loadFailed(const STRING &failed, const STRING &before) {
  // One way back is tried only: not during a recovery, not without an earlier map, and not when
  // that map is the one that failed.
  if (recoveryMapName_.isEmpty() && !before.isEmpty() && before != failed) {
    KLOG_ERROR << "Can't load map " << failed << "; back to " << before;
    recoveryMapName_ = before;
    map_.requestLoad(before);
    return;
  }
  KLOG_ERROR << "Can't load map " << failed << "; the game ends";
  recoveryMapName_ = STRING();
  if (auto *application = core::ApplicationEventsAnnouncer::running())
    application->fail();
}

bool MapLoader::timeUp() const { return MAP::clockSource() - tactStart_ > TactBudgetMs; }

MapLoader::ChunkPlace MapLoader::currentChunk() const {
  return {resource_->chunkPos, resource_->chunkSize, resource_->chunkTag};
}

// Counterpart of currentChunk: puts the container back on a remembered chunk, so that a search for
// the next one starts from there.
void MapLoader::enterChunk(const ChunkPlace &place) {
  resource_->chunkPos = place.pos;
  resource_->chunkSize = place.size;
  resource_->chunkTag = place.tag;
}

bool MapLoader::loadScriptStep() {
  RunTimeLogger timer("loadScriptStep", 0, MAP::clockSource);
  // A chunk is merged into the running map, whose script stays.
  if (!chunk)
    map_.loadScript();
  return true;
}

bool MapLoader::startLoadMap() {
  RunTimeLogger timer("startLoadMap", 0, MAP::clockSource);
  RESOURCE &res = *resource_;
  const bool found = res.isOpen() && res.findFirstChunk(tagGRPH) == 0;
  // Without its head nothing of the map can be placed: the load ends here.
  if (!found || !(chunk ? map_.chunk_startLoadMap(&res) : map_.startLoadMap(&res))) {
    // Ends the walk in runSteps. Only a full load then looks for a way back; a failed chunk leaves
    // the map being played in place.
    loaded = true;
    if (!chunk)
      loadFailed(map_.mapName, map_.previousMapName);
  }
  return true;
}

bool MapLoader::loadGridZStep() {
  RunTimeLogger timer("loadGridZStep", 0, MAP::clockSource);
  map_.loadGridZ(resource_.get());
  return true;
}

bool MapLoader::prepareSpritesStep() {
  RunTimeLogger timer("prepareSpritesStep", 0, MAP::clockSource);
  RESOURCE &res = *resource_;
  if (!res.isOpen() || res.findFirstChunk(tagSPR) != 0) {
    KLOG_ERROR << "Can't find \"SPR \" section in map.";
    loaded = true;
    return true;
  }
  mapstream::ItemReader records(res);
  recordBegin_ = records.begin();
  recordEnd_ = records.end();
  recordPos_ = std::uint32_t(records.begin());
  return true;
}

bool MapLoader::loadSpritesStep() {
  RunTimeLogger timer("loadSpritesStep", SpriteStepWarningMs, MAP::clockSource);
  // The reader lives for one call only, so each call rebuilds it from the saved bounds and seeks
  // to the next unread record.
  mapstream::ItemReader records(*resource_, recordBegin_, recordEnd_);
  records.seek(recordPos_);
  for (int count = 1;; ++count) {
    if (map_.LoadSprite(&records, map_.fileVersion) == MAP::listEnd())
      return true;
    // Saved before the time check, so a resumed call starts after this record and doesn't place
    // its sprite twice.
    recordPos_ = records.tell();
    if (count % 5 != 0 && timeUp())
      return loaded;
  }
}

bool MapLoader::prepareSpriteDataStep() {
  RunTimeLogger timer("prepareSpriteDataStep", 0, MAP::clockSource);
  RESOURCE &res = *resource_;
  if (!res.isOpen() || res.findFirstChunk(tagSPRD) != 0) {
    KLOG_ERROR << "Can't find \"SPRD\" section in map.";
    loaded = true;
    return true;
  }
  beginDataChunk();
  return true;
}

void MapLoader::beginDataChunk() {
  dataChunk_ = currentChunk();
  // The data begins 8 bytes after the chunk's position: position 1000 and size 200 give data from
  // 1008 to 1208.
  const std::uint64_t dataStart = std::uint64_t(dataChunk_.pos) + 8;
  const std::uint64_t dataEnd = dataStart + dataChunk_.size;
  // A container with another signature starts at the data's end, so its chunk yields no items.
  dataItemPos_ =
      resource_->signature == RESOURCE::SIGNATURE_RES ? firstItemPos(*resource_, dataStart, dataEnd) : dataEnd;
}

bool MapLoader::restoreSpriteDataStep() {
  RunTimeLogger timer("restoreSpriteDataStep", 0, MAP::clockSource);
  RESOURCE &res = *resource_;
  // Each sprite reads its state through a stream that ends with its own item.
  mapstream::ItemReader item(res, 0, 0);
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  // ACT_LOAD_STATE takes integers, so the stream is passed as a storage handle. Every return after
  // this goes through finish, which releases the handle before the local reader dies.
  const int handle = storage ? storage->acquire<BaseStream>(&item) : -1;
  auto finish = [&](bool result) {
    if (storage && handle != -1)
      storage->release(handle);
    return result;
  };

  for (int count = 1;; ++count) {
    const std::uint64_t chunkEnd = std::uint64_t(dataChunk_.pos) + 8 + dataChunk_.size;
    // An item needs at least its 4-byte size: with the end at 1208, position 1204 is still read,
    // while 1205 moves on to the next chunk.
    if (dataItemPos_ + 4 > chunkEnd) {
      // This chunk's items are used up: the next 'SPRD' chunk continues the sequence.
      enterChunk(dataChunk_);
      if (res.findNextChunk(tagSPRD) != 0)
        return finish(true);
      beginDataChunk();
      // Cancels the loop's increment, since changing chunks handles no item.
      --count;
      continue;
    }
    std::uint32_t size = 0;
    item.bound(dataItemPos_, dataItemPos_ + 4);
    if (!item.get(size))
      return finish(true);
    // With a wrong size the start of the next item is unknown, so the step finishes here and the
    // load goes on without the remaining data.
    if (dataItemPos_ + 4 + size > chunkEnd) {
      KLOG_ERROR << "Invalid SPRD item size: " << size;
      return finish(true);
    }
    item.bound(dataItemPos_ + 4, dataItemPos_ + 4 + size);
    // Advanced before the sprite acts, so the walk stays in step however much the sprite reads, or
    // if it throws. An item at 1012 with size 20 has its data from 1016 to 1036, and the next item
    // starts at 1036.
    dataItemPos_ += 4 + std::uint64_t(size);

    SPRITE *sprite = nullptr;
    bool ended = false;
    if (map_.readSpriteRef(item, sprite, ended)) {
      if (ended)
        return finish(true);
      if (sprite) {
        // One sprite's failure is logged and the remaining items are still restored.
        try {
          sprite->Action(ACT_LOAD_STATE, handle, map_.fileVersion, 0);
        } catch (const std::exception &) {
          KLOG_ERROR << "Faled sprite action: " << count - 1;
        } catch (...) {
          KLOG_ERROR << "Faled sprite action: " << count - 1;
        }
      }
    }
    if (count % 20 != 0 && timeUp())
      return finish(loaded);
  }
}

bool MapLoader::loadPlayerInfoStep() {
  RunTimeLogger timer("loadPlayerInfoStep", 0, MAP::clockSource);
  RESOURCE &res = *resource_;
  if (!res.isOpen() || res.findFirstChunk(tagPLAY) != 0) {
    KLOG_ERROR << "Can't find \"PLAY\" section in map.";
    loaded = true;
    return true;
  }
  mapstream::ItemReader players(res);
  for (int i = 0; i < 8; ++i) {
    SPRITE *sprite = nullptr;
    bool ended = false;
    if (!map_.readSpriteRef(players, sprite, ended))
      break;
  }
  if (res.findFirstChunk(tagGROU) != 0) {
    KLOG_ERROR << "Can't find \"GROUP\" section in map.";
    loaded = true;
    return true;
  }
  Group::load(&map_.groups, &res);
  map_.loading = false;
  // The id table is dropped only now, after the last sprite references of the file have been read.
  map_.loadedSprites.clear();
  return true;
}

bool MapLoader::finishLoadStep() {
  if (chunk)
    map_.chunkMode = false;
  else
    map_.onMapLoaded();
  return true;
}
