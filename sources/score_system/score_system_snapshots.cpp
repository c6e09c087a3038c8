// Snapshots (save games made of a settings dump) and save slots.
#include <utility>

#include "core/log.h"
#include "core/stream.h"
#include "settings/registry.h"
#include "score_system/score_keys.h"
#include "score_system/score_system.h"

#include <chrono>
#include "script/game_loop_tasks.h"
#include "script/script.h"

namespace {

using namespace score_keys;

// The id of the save whose dump this worker is making; set around the store's dump call, which
// hands the dump back on the same thread.
thread_local STRING savingId;

// The per-slot values read out of a save's dump: the key in the dump, the field, the log label.
struct SlotField {
  STRING dumpKey;
  STRING field;
  const char *label;
};

// The first two are read from the dump under their committed keys, since they are score variables;
// the difficulty is a plain setting and has no prefix. The field name is reused to build the
// slot's metadata key.
const SlotField slotFields[] = {
    {permanentPrefix + totalTimeVariable, totalTimeVariable, ", MetaData totalTime = "},
    {permanentPrefix + missionSuccessVariable, missionSuccessVariable, ", MetaData missionSuccess = "},
    {difficulty, difficulty, ", MetaData difficultyLevel = "},
};

// Fires "on_snapshot_loaded" in the first tact after the settings store took the loaded values
// over; until then it stays queued. The permanent variables are restored here, on the game loop,
// once the store's cached view no longer holds the values from before the load.
class SnapshotLoadedRunner : public script::ScriptRunner {
public:
  SnapshotLoadedRunner(ScoreSystem &owner, bool restore)
      : ScriptRunner(STRING("on_snapshot_loaded")), owner_(owner), restore_(restore) {
    // Keeps the runner queued across the tries that find the store not ready.
    keep = true;
  }

  int run(SCRIPT &script) override {
    core::Registry *store = core::Registry::instancePtr();
    // Returns with keep still set, so the event is tried again later.
    if (store && store->isNeedClearCache.load())
      return -2;
    KLOG_DEBUG << "ScoreSystem: Registry isNeedClearCache = false";
    // The runner may outlive its owner while it waits, so the address is compared with the live
    // instance before the reference is used.
    if (restore_ && ScoreSystem::instancePtr() == &owner_)
      owner_.restorePermanentVariables();
    // Cleared before the base class runs the handler, so that the event fires once.
    keep = false;
    return ScriptRunner::run(script);
  }

private:
  ScoreSystem &owner_;
  bool restore_;
};

} // namespace

void ScoreSystem::postEvent(const STRING &name, const STRING &first, int second, const STRING &third, int arguments) {
  auto runner = std::make_shared<script::ScriptRunner>(name);
  // Arguments are passed for a count of exactly 3; with another count the event goes out without
  // any.
  if (arguments == 3) {
    runner->arguments[0] = script::StackObject(first);
    runner->arguments[1] = script::StackObject(second);
    runner->arguments[2] = script::StackObject(third);
  }
  script::postGameLoopTask(std::move(runner));
}

STRING ScoreSystem::snapshotId() {
  std::lock_guard guard(snapshotMutex_);
  return snapshotId_;
}

void ScoreSystem::setSnapshotId(const STRING &id) {
  std::lock_guard guard(snapshotMutex_);
  snapshotId_ = id;
}

int ScoreSystem::currentSaveSlot() {
  std::lock_guard guard(snapshotMutex_);
  return currentSaveSlot_;
}

void ScoreSystem::setDumpOwner() {
  core::Registry *store = core::Registry::instancePtr();
  if (!store)
    return;
  const STRING owner = getPlayerId();
  // Written only when it changes (a login): dumps under way on other workers read it.
  std::lock_guard guard(snapshotMutex_);
  if (store->dumpKey != owner)
    store->dumpKey = owner;
}

bool ScoreSystem::snapshotsUsable(const char *operation) {
  if (!isSnapshotSupported()) {
    KLOG_WARNING << "ScoreSystem: Snapshots not supported";
    return false;
  }
  if (!d_->isLoggedIn()) {
    KLOG_ERROR << "ScoreSystem: Can't " << operation << " snapshot when not logged in";
    return false;
  }
  return true;
}

// --- Save ---

bool ScoreSystem::snapshotSave() {
  // The calling thread does what must match the moment of saving, namely the commit, the owner and
  // the id, and only then queues the dump. The worker's generateDump leads to onDumpCreated, which
  // hands the stream to the back end. A true answer does not mean that the save is written.
  KLOG_DEBUG << "ScoreSystem: snapshotSave begin ...";
  if (!snapshotsUsable("save"))
    return false;
  {
    std::lock_guard guard(snapshotMutex_);
    // A snapshot preloaded by an earlier fetch is out of date once a new save begins; a later load
    // then asks the back end again.
    preloadedSnapshot_.reset();
  }
  const int totalTime = hasVariable(totalTimeVariable) ? getVariable(totalTimeVariable, 0) : 0;
  if (totalTime < 1) {
    KLOG_ERROR << "ScoreSystem: snapshotSave(): Logic error! Try to save game with negative played time - "
               << totalTime;
    return true;
  }
  core::Registry *store = core::Registry::instancePtr();
  if (!store) {
    KLOG_ERROR << "ScoreSystem: no settings store to save";
    return false;
  }
  {
    // An earlier save's dump still on a worker would take this save's values under its own id.
    std::unique_lock gate(dumpGateMutex_);
    // The wait is bounded, so a stuck dump holds the caller for at most 10 seconds before the save
    // goes on.
    if (!dumpGateFree_.wait_for(gate, std::chrono::seconds(10), [this] { return !dumpPending_; }))
      KLOG_WARNING << "ScoreSystem: the previous save's dump is still not made; saving anyway";
    // Set while the gate is still held, so two saves cannot both find it free.
    dumpPending_ = true;
  }
  // The commit comes first because the dump and the id both depend on the committed moment; the
  // owner must also be in place before a worker can start the dump.
  commitPermanentVariables();
  setDumpOwner();
  // The id holds the total time: taken here, on the game loop, before the dump is queued.
  const STRING id = d_->getDeviceId();
  {
    // Dumps of earlier saves may be reading it: written only when it is not this object's yet.
    const core::method1<std::shared_ptr<BaseStream>> callback(this, &ScoreSystem::onDumpCreated);
    std::lock_guard guard(snapshotMutex_);
    if (store->dumpCallback != callback)
      store->dumpCallback = callback;
  }
  runOnPool([this, store, id] {
    savingId = id;
    store->generateDump();
    // Pool threads are reused, so a leftover id could be attached to a later dump made on this
    // thread.
    savingId.clear();
    {
      std::lock_guard gate(dumpGateMutex_);
      dumpPending_ = false;
    }
    // Notified after the gate is released, so a woken save can take it at once.
    dumpGateFree_.notify_all();
  });
  return true;
}

void ScoreSystem::onDumpCreated(const std::shared_ptr<BaseStream> &dump) {
  KLOG_DEBUG << "ScoreSystem: onDumpCreated";
  // The id comes from the thread's own variable, so this must run on the thread that called
  // generateDump.
  d_->saveSnapshot(dump, savingId);
}

void ScoreSystem::snapshotSaved(bool ok) {
  // Stored before the event is posted, so the handler can read the result.
  if (core::Registry *store = core::Registry::instancePtr())
    store->setInt(savedOk, ok ? 1 : 0);
  postEvent(STRING("on_snapshot_saved"), STRING(), 0, STRING(), 0);
}

// --- Fetch ---

bool ScoreSystem::snapshotFetch() {
  KLOG_DEBUG << "ScoreSystem: snapshotFetch begin ...";
  if (!snapshotsUsable("fetch"))
    return false;
  // fetchCompleted takes a non-empty id as a save that was found, so one left from an earlier
  // fetch must not remain.
  setSnapshotId(STRING());
  return d_->fetchSnapshot();
}

void ScoreSystem::fetchCompleted(int totalTime) {
  KLOG_DEBUG << "ScoreSystem: fetchCompleted begin ...";
  STRING id;
  {
    std::lock_guard guard(snapshotMutex_);
    // An id without a usable total time means the total must come from the dump itself. For
    // example, a call with 0 requests a preload; onDumpLoaded then finds 340 in the dump and calls
    // back with 340, which posts the event. If the dump gives 0 too, onDumpLoaded clears the id
    // first, so the second call ends here instead of loading again.
    if (totalTime < 1 && !snapshotId_.isEmpty()) {
      preloadRequested_ = true;
      id = snapshotId_;
    }
  }
  if (!id.isEmpty()) {
    KLOG_DEBUG << "Can't get info from metadata, load snapshot";
    // Called without snapshotMutex_, because loading leads to onDumpLoaded, which locks it and the
    // mutex is not recursive.
    d_->loadSnapshot();
    return;
  }
  const int slot = getSaveSlot();
  {
    std::lock_guard guard(snapshotMutex_);
    currentSaveSlot_ = slot;
    id = snapshotId_;
  }
  core::Registry *store = core::Registry::instancePtr();
  const STRING cloud = store ? store->getString(cloudSnapshot, STRING()) : STRING();
  // The handler receives the fetched id, its total time and the id stored by the last full load,
  // which lets a script compare the two.
  postEvent(STRING("on_snapshot_fetched"), id, totalTime, cloud, 3);
}

// --- Load ---

bool ScoreSystem::snapshotLoad() {
  KLOG_DEBUG << "ScoreSystem: snapshotLoad begin ...";
  if (!snapshotsUsable("load"))
    return false;
  bool preloaded = false;
  {
    std::lock_guard guard(snapshotMutex_);
    preloaded = preloadedSnapshot_ != nullptr;
  }
  if (preloaded) {
    // The stream is not passed along: asyncLoadSnapshot looks it up again, as a save may drop it
    // in between.
    runOnPool([this] { asyncLoadSnapshot(); });
    return true;
  }
  return d_->loadSnapshot();
}

int ScoreSystem::asyncLoadSnapshot() {
  std::shared_ptr<BaseStream> stream;
  {
    std::lock_guard guard(snapshotMutex_);
    stream = preloadedSnapshot_;
  }
  if (!stream)
    KLOG_ERROR << "ScoreSystem: No preloaded snapshot!!!";
  // A null stream is passed on too, so the loaded event still fires and a waiting script gets its
  // answer.
  onDumpLoaded(stream);
  std::lock_guard guard(snapshotMutex_);
  // A fetch may have put a newer stream here during the load; that one must stay.
  if (preloadedSnapshot_ == stream)
    preloadedSnapshot_.reset();
  return 0;
}

void ScoreSystem::onDumpLoaded(const std::shared_ptr<BaseStream> &stream) {
  KLOG_DEBUG << "ScoreSystem: onDumpLoaded begin ... ";
  core::Registry *store = core::Registry::instancePtr();
  bool loaded = false;
  if (stream && store) {
    setDumpOwner();
    bool preload = false;
    {
      std::lock_guard guard(snapshotMutex_);
      preload = preloadRequested_;
      // The request is used up by one stream, so the next one is loaded in full.
      preloadRequested_ = false;
    }
    if (preload) {
      if (!hasVariable(totalTimeVariable)) {
        KLOG_ERROR << "ScoreSystem: Can't find 'total_time_stat'";
        setSnapshotId(STRING());
        // With the id just cleared, this call cannot request another preload; it reports a total
        // of 0.
        fetchCompleted(0);
        return;
      }
      {
        std::lock_guard guard(snapshotMutex_);
        preloadedSnapshot_ = stream;
      }
      const std::uint32_t position = stream->tell();
      const int totalTime = store->loadValueFromDump(stream, permanentPrefix + totalTimeVariable).toInt();
      // The same stream is loaded in full later by asyncLoadSnapshot, so it must be back where it
      // started.
      stream->seek(position);
      if (totalTime < 1) {
        KLOG_ERROR << "ScoreSystem: Load negative from cloud dump 1!!!";
        setSnapshotId(STRING());
      }
      fetchCompleted(totalTime);
      return;
    }
    store->loadDump(stream);
    // Written after loadDump, so that the loaded values do not overwrite it.
    store->setString(cloudSnapshot, snapshotId());
    allowLobbyConnect();
    loaded = true;
  }
  KLOG_DEBUG << "ScoreSystem: onDumpLoaded end ...";
  // No worker waits for the game loop: the event waits in the map's queue instead.
  if (!script::postGameLoopTask(std::make_shared<SnapshotLoadedRunner>(*this, loaded)) && loaded) {
    // With no queue to take the event, its work is done here. The cache is cleared first, or the
    // restore would see values from before the load.
    store->clearCache();
    restorePermanentVariables();
  }
}

void ScoreSystem::pushSnapshot() {
  if (!isSnapshotSupported()) {
    KLOG_WARNING << "ScoreSystem: Snapshots not supported";
    return;
  }
  if (!d_->isLoggedIn()) {
    KLOG_WARNING << "ScoreSystem: Can't push snapshot when not logged in";
    return;
  }
  d_->pushSnapshot();
}

// --- Save slots ---

void ScoreSystem::setSaveSlot(int slot) {
  // The slot is kept in three places, the store, the cached field and the back end, and this
  // method updates them together.
  if (core::Registry *store = core::Registry::instancePtr())
    store->setInt(currentSlot, slot);
  {
    std::lock_guard guard(snapshotMutex_);
    currentSaveSlot_ = slot;
  }
  d_->setSaveSlot(slot);
}

int ScoreSystem::getSaveSlot() {
  const int slot = d_->getSaveSlot();
  // A negative number from the back end means it has no slot to name: with -1 there and 2 stored,
  // the result is 2. Slot 0 is a valid answer.
  if (slot >= 0)
    return slot;
  core::Registry *store = core::Registry::instancePtr();
  return store ? store->getInt(currentSlot, 0) : 0;
}

STRING ScoreSystem::slotMetadataKey(int slot, const STRING &field) {
  // Slot 2 and total_time_stat give temp.slot2.metadata.total_time_stat.
  return STRING("temp.slot") + STRING(std::to_string(slot)) + STRING(".metadata.") + field;
}

void ScoreSystem::loadSaveSlotMetaData(int slot, const std::shared_ptr<BaseStream> &stream) {
  core::Registry *store = core::Registry::instancePtr();
  if (!stream || !store)
    return;
  setDumpOwner();
  const std::uint32_t position = stream->tell();
  for (const SlotField &field : slotFields) {
    const STRING value = store->loadValueFromDump(stream, field.dumpKey);
    // Each lookup moves the stream, so it is rewound for the next field, and the caller gets it
    // back at its starting position.
    stream->seek(position);
    const int number = value.toInt();
    store->setInt(slotMetadataKey(slot, field.field), number);
    KLOG_DEBUG << "ScoreSystem: SaveSlot: " << slot << field.label << number;
  }
}

int ScoreSystem::getSlotTotalTime(int slot) {
  if (slot == currentSaveSlot())
    return getTotalTime();
  core::Registry *store = core::Registry::instancePtr();
  // Stays 0 until loadSaveSlotMetaData has filled in that slot.
  return store ? store->getInt(slotMetadataKey(slot, totalTimeVariable), 0) : 0;
}

int ScoreSystem::getMissionSuccess(int slot) {
  if (slot == currentSaveSlot()) {
    // One hold covers the check and the registration, so two threads cannot both register the
    // variable and replace each other's record.
    std::lock_guard guard(tablesMutex_);
    if (!hasVariable(missionSuccessVariable))
      registerVariable(missionSuccessVariable, true);
    return getVariable(missionSuccessVariable, 0);
  }
  core::Registry *store = core::Registry::instancePtr();
  return store ? store->getInt(slotMetadataKey(slot, missionSuccessVariable), 0) : 0;
}

int ScoreSystem::getDifficultyLevel(int slot) {
  core::Registry *store = core::Registry::instancePtr();
  if (!store)
    return 0;
  // The current slot's difficulty is the live setting; another slot's is the copy read from its
  // dump.
  return store->getInt(slot == currentSaveSlot() ? difficulty : slotMetadataKey(slot, difficulty), 0);
}
