// The level scripts' door to the player's account and progress: login, leaderboards, achievements,
// score variables, snapshots (save games made of a settings dump) and save slots.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "win/score_system/score_system_private.h"

class BaseStream;
class SCRIPT;

namespace core {
class ThreadPool;
}

class ScoreSystem : public core::AutoSingleton<ScoreSystem>, public core::AbstractComponent {
public:
  explicit ScoreSystem(const STRING &programName);
  ~ScoreSystem() override;

  bool initialize(const core::EngineDelegate &delegate) override;
  void deinitialize() override;
  bool isRequired() const override { return true; }

  detail::ScoreSystemPrivate &backend() { return *d_; }
  const STRING &programName() const { return programName_; }

  // A score variable the scripts name; its running value lives in the settings store.
  class Variable {
  public:
    Variable(const STRING &name, bool permanent);
    // A watched record detaches its listener.
    ~Variable();
    Variable(const Variable &) = delete;
    Variable &operator=(const Variable &) = delete;

    // The running value; a permanent variable without one first takes its committed value.
    int value(int defaultValue) const;
    // Attaches the listener; false when already watched or there is no settings store.
    bool watch(const STRING &handlerName);
    void onValueChanged(const int &oldValue, const int &newValue);

    STRING name;
    // "temp.variables." + name.
    STRING key;
    STRING handler;
    // Also kept under "permanent.variables." + name.
    bool permanent = false;
    bool watched = false;
  };

  // The score built-in of the level script: pops B, A and the command, pushes exactly one value.
  virtual void handleScriptCommand(SCRIPT &script);

  bool isLobbyConnectAllowed();
  void allowLobbyConnect();
  void loginStarted();
  STRING getPlayerId();

  // Replaces an earlier record of the name (detaching its watcher); writes no settings value.
  void registerVariable(const STRING &name, bool permanent);
  int getVariable(const STRING &name, int defaultValue);
  bool hasVariable(const STRING &name);
  void watchVariable(const STRING &name, const STRING &handler);
  void commitPermanentVariables();
  // After the settings store was emptied or replaced: every permanent variable that has a running
  // value takes its persisted value again, or loses the running value when none is persisted.
  void restorePermanentVariables();
  int getTotalTime();
  bool isSnapshotSupported();
  // The Quit listener.
  void shutdown();

  // Snapshots and save slots (score_system_snapshots.cpp).
  bool snapshotSave();
  void onDumpCreated(const std::shared_ptr<BaseStream> &dump);
  bool snapshotFetch();
  void fetchCompleted(int totalTime);
  bool snapshotLoad();
  int asyncLoadSnapshot();
  // Never on the game-loop thread's behalf: it only queues the loaded event.
  void onDumpLoaded(const std::shared_ptr<BaseStream> &stream);
  // Sets "temp.snapshot.saved.ok" and fires "on_snapshot_saved".
  void snapshotSaved(bool ok);
  void pushSnapshot();
  void setSaveSlot(int slot);
  int getSaveSlot();
  void loadSaveSlotMetaData(int slot, const std::shared_ptr<BaseStream> &stream);
  int getSlotTotalTime(int slot);
  int getMissionSuccess(int slot);
  int getDifficultyLevel(int slot);
  static STRING slotMetadataKey(int slot, const STRING &field);

  // The settings store's dump owner: the player id, or empty when not logged in.
  void setDumpOwner();
  STRING snapshotId();
  int currentSaveSlot();
  void setSnapshotId(const STRING &id);

  // Where file and dump work runs: the given pool, else the application's, else the caller's thread.
  void setThreadPool(core::ThreadPool *pool) { pool_ = pool; }
  // Tasks on a pool are counted until they have run (or a stopping pool dropped them): they use this
  // object, so the destructor waits for them.
  void runOnPool(std::function<void()> task);

private:
  class PoolTaskToken;
  void waitForPoolTasks();

  void onQuit();
  void login();
  // Snapshot support and a login, else the reason at its level; `operation` names the refused one.
  bool snapshotsUsable(const char *operation);
  // Posts a script event for the game-loop thread; dropped while no map is there.
  static void postEvent(const STRING &name, const STRING &first, int second, const STRING &third, int arguments);

  std::unique_ptr<detail::ScoreSystemPrivate> d_;
  STRING programName_;
  core::ThreadPool *pool_ = nullptr;

  // The three tables are read (and "total_time_stat" inserted) from pool workers too.
  std::recursive_mutex tablesMutex_;
  std::unordered_map<STRING, STRING> leaderboards_;
  std::unordered_map<STRING, STRING> achievements_;
  std::unordered_map<STRING, std::unique_ptr<Variable>> variables_;

  // Snapshot fields, written by workers and the game loop.
  std::mutex snapshotMutex_;
  STRING snapshotId_;
  bool preloadRequested_ = false;
  std::shared_ptr<BaseStream> preloadedSnapshot_;
  std::int32_t currentSaveSlot_ = 0;
  // One save's commit and dump at a time: the id names the total time the dump holds, and a later
  // save's commit must not reach an earlier save's dump.
  std::mutex dumpGateMutex_;
  std::condition_variable dumpGateFree_;
  bool dumpPending_ = false;

  bool initialised_ = false;

  // Pool tasks queued by this object and not yet ended.
  std::mutex poolTasksMutex_;
  std::condition_variable poolTasksEnded_;
  int poolTasks_ = 0;
};
