// The score system component: its back end, its Quit listener, the script commands, login,
// leaderboards, achievements and the score variables.
#include "score_system/score_system.h"

#include <utility>

#include "core/application_events.h"
#include "core/log.h"
#include "core/performance.h"
#include "settings/registry.h"
#include "core/thread_pool.h"
#include "score_system/score_keys.h"
#include "script/game_loop_tasks.h"
#include "script/script.h"

namespace {

using namespace score_keys;

// Turns the level script's score commands into calls on the platform back end and on named
// variables kept in the settings store. A command pops its operands, acts and pushes one result;
// names are looked up in tables guarded by one recursive mutex. A variable has a running key that
// scripts read and write and, when permanent, a committed key refreshed by an explicit commit.
// Work handed to a thread pool is counted, and both teardown paths wait for that count to reach
// zero before they drop what the tasks use. Variables can be registered only between initialize
// and deinitialize.
const STRING gameSessionHandler("onChangeGameSession");

// The script commands of the score built-in (the low 8 bits of the command value).
enum ScoreCommand : int {
  Login = 1,
  IsLoggedIn = 2,
  RegisterLeaderboard = 3,
  RegisterAchievement = 4,
  RegisterVariable = 5,
  PlayerId = 6,
  SaveScore = 7,
  UpdateAchievement = 8,
  ShowLeaderboard = 9,
  ShowAchievements = 10,
  CommitVariables = 11,
  ResetVariable = 12,
  SetVariable = 13,
  GetVariable = 14,
  HasVariable = 15,
  WatchVariable = 16,
  ShowDefaultUI = 17,
  // The number 18 has no command and gets the default answer. Scripts pass these numbers, so
  // existing ones must keep their values.
  SnapshotSave = 19,
  SnapshotLoad = 20,
  SnapshotFetch = 21,
  SnapshotPush = 22,
  SnapshotFlag = 23,
  SetSaveSlot = 24,
  GetSaveSlot = 25,
  LoadSlotMetadata = 26,
  SlotTotalTime = 27,
  SlotMissionSuccess = 28,
  SnapshotsUnsupported = 29,
  IsSignedIn = 30,
  SlotDifficulty = 31,
};

// A registered name with a non-empty id.
bool findId(std::recursive_mutex &mutex, const std::unordered_map<STRING, STRING> &table, const STRING &name,
            STRING &id) {
  std::lock_guard guard(mutex);
  auto found = table.find(name);
  // A name registered with an empty id counts as unknown. On failure the output stays untouched,
  // which ShowLeaderboard relies on when it passes on an empty id.
  if (found == table.end() || found->second.isEmpty())
    return false;
  // Copied while the lock is held, so the caller can hand the id to the back end after the lock is
  // released.
  id = found->second;
  return true;
}

} // namespace

// --- Variables ---

ScoreSystem::Variable::Variable(const STRING &variableName, bool isPermanent)
    : name(variableName), key(runningPrefix + variableName), permanent(isPermanent) {}

ScoreSystem::Variable::~Variable() {
  if (!watched)
    return;
  // The key and method are the same pair that watch gave to addTrigger, so the store keeps no
  // listener into a destroyed record. The store itself may already be gone.
  if (core::Registry *store = core::Registry::instancePtr())
    store->removeTrigger(key, core::method2(this, &Variable::onValueChanged));
}

int ScoreSystem::Variable::value(int defaultValue) const {
  core::Registry *store = core::Registry::instancePtr();
  if (!store)
    return defaultValue;
  // Reading can write: with no running value and 120 committed, 120 becomes the running value and
  // is returned. With nothing committed either, the caller's default is stored, so a later call
  // with another default still gets the first one.
  if (permanent && !store->contains(key))
    store->setInt(key, store->getInt(permanentPrefix + name, defaultValue));
  return store->getInt(key, defaultValue);
}

bool ScoreSystem::Variable::watch(const STRING &handlerName) {
  core::Registry *store = core::Registry::instancePtr();
  // A second watch changes nothing: the first handler stays until the record is replaced by a new
  // registration.
  if (watched || !store)
    return false;
  watched = true;
  // With no handler given, the name Total_Time yields the handler on_total_time_changed.
  handler = handlerName.isEmpty() ? STRING("on_") + name.toLower() + STRING("_changed") : handlerName;
  // The store keeps this object's address. That holds because records cannot be copied and live
  // behind unique pointers, so a growing table does not move them.
  store->addTrigger(key, core::method2(this, &Variable::onValueChanged));
  return true;
}

void ScoreSystem::Variable::onValueChanged(const int &oldValue, const int &newValue) {
  // The script handler is not run here, inside the store's notification; it is posted to the game
  // loop with the old value as its first argument and the new one as its second.
  auto runner = std::make_shared<script::ScriptRunner>(handler);
  runner->arguments[0] = script::StackObject(oldValue);
  runner->arguments[1] = script::StackObject(newValue);
  script::postGameLoopTask(std::move(runner));
}

// --- The component ---

ScoreSystem::ScoreSystem(const STRING &programName)
    : d_(std::make_unique<detail::ScoreSystemPrivate>(this, programName)), programName_(programName) {
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->addListener(core::Quit, core::method0(this, &ScoreSystem::onQuit));
}

ScoreSystem::~ScoreSystem() {
  // A save queued just before the end is written, not dropped: its tasks use this object.
  waitForPoolTasks();
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->removeListener(core::Quit, core::method0(this, &ScoreSystem::onQuit));
  {
    std::lock_guard guard(snapshotMutex_);
    preloadedSnapshot_.reset();
    snapshotId_.clear();
    // The store outlives this object; its dump callback must not lead here any more.
    if (core::Registry *store = core::Registry::instancePtr()) {
      const core::method1<std::shared_ptr<BaseStream>> callback(this, &ScoreSystem::onDumpCreated);
      // Only this object's own callback is cleared; one that something else has installed stays.
      if (store->dumpCallback == callback)
        store->dumpCallback = core::method1<std::shared_ptr<BaseStream>>();
    }
  }
  std::lock_guard guard(tablesMutex_);
  // Destroying the records also detaches their watchers from the store.
  variables_.clear();
  achievements_.clear();
  leaderboards_.clear();
}

bool ScoreSystem::initialize(const core::EngineDelegate &) {
  d_->init();
  // Brings the store, the cached slot and the back end to one number. If the back end answers -1
  // and the store holds 2, all three get 2. The back end must be initialised first because it is
  // asked first.
  setSaveSlot(getSaveSlot());
  // Must precede registerVariable, which ignores calls while this is false; registration in turn
  // must precede the watch, which ignores unknown names.
  initialised_ = true;
  registerVariable(gameSessionVariable, false);
  watchVariable(gameSessionVariable, gameSessionHandler);
  return true;
}

void ScoreSystem::deinitialize() {
  // The application deinitializes its components before it destroys any of them; the store and the
  // configuration the tasks use go before this object does.
  waitForPoolTasks();
  initialised_ = false;
  {
    std::lock_guard guard(tablesMutex_);
    // The records go while the store still exists, so that their destructors can detach the
    // watchers.
    variables_.clear();
  }
  d_->deinit();
}

void ScoreSystem::onQuit() { shutdown(); }

void ScoreSystem::shutdown() {
  RunTimeLogger timer(STRING("ScoreSystem: shutdown"), 50);
  d_->shutdown();
}

// Held by a queued task: released when the task has run, or when a stopping pool drops it unrun.
class ScoreSystem::PoolTaskToken {
public:
  explicit PoolTaskToken(ScoreSystem &owner) : owner_(owner) {
    std::lock_guard guard(owner_.poolTasksMutex_);
    ++owner_.poolTasks_;
  }
  ~PoolTaskToken() {
    // Notified under the lock: the waiting destructor cannot go on before this is done with it.
    std::lock_guard guard(owner_.poolTasksMutex_);
    // The count was raised in the constructor, on the submitting thread, so a task that is queued
    // but not started already counts.
    if (--owner_.poolTasks_ == 0)
      owner_.poolTasksEnded_.notify_all();
  }
  // A copy would lower the count a second time without having raised it.
  PoolTaskToken(const PoolTaskToken &) = delete;
  PoolTaskToken &operator=(const PoolTaskToken &) = delete;

private:
  ScoreSystem &owner_;
};

void ScoreSystem::runOnPool(std::function<void()> task) {
  core::ThreadPool *pool = pool_;
  if (!pool)
    if (auto *app = core::ApplicationEventsAnnouncer::running())
      pool = app->workerPool();
  if (!pool) {
    // Without a pool the task runs to its end here, uncounted, before the caller goes on. Callers
    // must therefore hold no non-recursive lock that the task takes, such as snapshotMutex_.
    task();
    return;
  }
  // Made before the submit, so no waiter can see zero between queueing and running. Sharing it
  // lets the closure be copied without counting the task twice.
  auto token = std::make_shared<PoolTaskToken>(*this);
  pool->submit([task = std::move(task), token = std::move(token)]() mutable {
    task();
    task = nullptr; // what the task holds goes before the token
    token.reset();
  });
}

void ScoreSystem::waitForPoolTasks() {
  // The wait releases this mutex, which the ending tokens need. A counted task must not call this
  // method: it would wait for itself.
  std::unique_lock guard(poolTasksMutex_);
  if (poolTasks_ > 0)
    KLOG_DEBUG << "ScoreSystem: waiting for " << poolTasks_ << " pool task(s) before closing";
  // Tasks queue their follow-ups (a dump its file write) before they end, so zero is final.
  poolTasksEnded_.wait(guard, [this] { return poolTasks_ == 0; });
}

// --- Account ---

bool ScoreSystem::isLobbyConnectAllowed() {
  core::Registry *store = core::Registry::instancePtr();
  return store && store->getInt(lobby, 0) > 0;
}

void ScoreSystem::allowLobbyConnect() {
  if (isLobbyConnectAllowed())
    return;
  if (core::Registry *store = core::Registry::instancePtr())
    store->setInt(lobby, 1);
}

void ScoreSystem::loginStarted() {
  KLOG_DEBUG << "ScoreSystem: loginStarted()";
  // Qualified because inside the class the plain name means the member function login.
  if (core::Registry *store = core::Registry::instancePtr())
    store->setInt(score_keys::login, 1);
}

void ScoreSystem::login() {
  KLOG_DEBUG << "ScoreSystem: login begin...";
  // The login flag is set in the store before the back end starts; when already logged in, neither
  // happens.
  if (!d_->isLoggedIn()) {
    loginStarted();
    d_->login();
  }
}

STRING ScoreSystem::getPlayerId() { return d_->isLoggedIn() ? d_->getPlayerId() : STRING(); }

bool ScoreSystem::isSnapshotSupported() { return d_->isSnapshotSupported(); }

// --- Score variables ---

void ScoreSystem::registerVariable(const STRING &name, bool permanent) {
  if (name.isEmpty()) {
    KLOG_WARNING << "ScoreSystem: Variable name is empty";
    return;
  }
  // Before initialize and after deinitialize a registration is dropped without a log line.
  if (!initialised_)
    return;
  std::lock_guard guard(tablesMutex_);
  // The old record goes first, so that a watcher it attached leaves with it.
  variables_.erase(name);
  // emplace keeps an existing record, so without the erase above a changed permanent flag would
  // not take effect.
  variables_.emplace(name, std::make_unique<Variable>(name, permanent));
}

int ScoreSystem::getVariable(const STRING &name, int defaultValue) {
  std::lock_guard guard(tablesMutex_);
  auto found = variables_.find(name);
  return found == variables_.end() ? defaultValue : found->second->value(defaultValue);
}

bool ScoreSystem::hasVariable(const STRING &name) {
  std::lock_guard guard(tablesMutex_);
  return variables_.count(name) != 0;
}

void ScoreSystem::watchVariable(const STRING &name, const STRING &handler) {
  std::lock_guard guard(tablesMutex_);
  auto found = variables_.find(name);
  if (found != variables_.end())
    found->second->watch(handler);
}

void ScoreSystem::commitPermanentVariables() {
  core::Registry *store = core::Registry::instancePtr();
  if (store) {
    std::lock_guard guard(tablesMutex_);
    // The store stays locked for the whole loop, so the committed values change as one batch. The
    // tables mutex is taken first, then the store's lock.
    store->lock();
    for (const auto &[name, variable] : variables_) {
      if (!variable->permanent)
        continue;
      // With 130 running and 120 committed, 130 is committed. A permanent variable that has
      // neither value is committed as 0.
      store->setInt(permanentPrefix + name, variable->value(0));
      d_->setVariable(name, variable->value(0));
    }
    store->unlock();
    // The committed values must be stored before a dump that follows reads the store.
    store->flushPermanent();
  }
  // Reached without a settings store too; the back end then commits without new values from this
  // loop.
  d_->commitPermanetVariables();
}

void ScoreSystem::restorePermanentVariables() {
  core::Registry *store = core::Registry::instancePtr();
  if (!store)
    return;
  std::lock_guard guard(tablesMutex_);
  for (const auto &[name, variable] : variables_) {
    // A variable with no running value needs nothing here: its next read takes the committed value
    // by itself.
    if (!variable->permanent || !store->contains(variable->key))
      continue;
    const STRING permanentKey = permanentPrefix + name;
    // With 50 running and 120 committed, the running value becomes 120. With nothing committed it
    // is removed, so that a value from before the load does not survive it.
    if (store->contains(permanentKey))
      store->setInt(variable->key, store->getInt(permanentKey, 0));
    else
      store->remove(variable->key);
  }
}

int ScoreSystem::getTotalTime() {
  // Held across the check, the registration and the read so that they act as one step; the calls
  // below lock it again, which is why the mutex is recursive.
  std::lock_guard guard(tablesMutex_);
  if (!hasVariable(totalTimeVariable))
    registerVariable(totalTimeVariable, true);
  return getVariable(totalTimeVariable, 0);
}

// --- The script commands ---

void ScoreSystem::handleScriptCommand(SCRIPT &script) {
  // The three values are popped for each command, even one that uses no operands, so a script must
  // push both operands regardless.
  script::StackObject b = *script.popValue();
  script::StackObject a = *script.popValue();
  // For example 0x113 gives 0x13, that is 19, SnapshotSave.
  const int command = script.popValue()->toInt() & 0xFF;
  core::Registry *store = core::Registry::instancePtr();
  switch (command) {
  case Login:
    login();
    // Says that the command was taken, not that the login succeeded; IsLoggedIn tells that.
    script.pushInt(1);
    return;
  case IsLoggedIn: script.pushBool(d_->isLoggedIn()); return;
  case RegisterLeaderboard: {
    const STRING name = a.toString();
    const STRING id = b.toString();
    {
      // The inner scope frees the tables before the back end is called. Registering a name again
      // replaces its id.
      std::lock_guard guard(tablesMutex_);
      leaderboards_[name] = id;
    }
    d_->registerLeaderboard(name, id);
    script.pushInt(1);
    return;
  }
  case RegisterAchievement: {
    std::lock_guard guard(tablesMutex_);
    // Unlike a leaderboard, an achievement is kept in the table alone and the back end is not told
    // at this point.
    achievements_[a.toString()] = b.toString();
    script.pushInt(1);
    return;
  }
  case RegisterVariable:
    // Only 1 makes the variable permanent; any other number gives one with a running value alone.
    registerVariable(a.toString(), b.toInt() == 1);
    script.pushInt(1);
    return;
  case PlayerId: script.pushString(getPlayerId()); return;
  case SaveScore: {
    if (d_->isLoggedIn()) {
      const STRING name = a.toString();
      STRING id;
      if (findId(tablesMutex_, leaderboards_, name, id))
        d_->saveScores(id, b.toInt());
      else
        KLOG_WARNING << "ScoreSystem: Leaderboard '" << name << "' not registred.";
    }
    // Pushed as well when the score was not sent, for want of a login or a registered name.
    script.pushInt(1);
    return;
  }
  case UpdateAchievement: {
    if (!d_->isLoggedIn()) {
      script.pushInt(0);
      return;
    }
    const STRING name = a.toString();
    STRING id;
    const bool known = findId(tablesMutex_, achievements_, name, id);
    // The back end takes one byte, so the value belongs in 0 to 255; 300 would arrive as 44.
    if (known)
      d_->updateAchievement(id, static_cast<std::uint8_t>(b.toInt()));
    else
      KLOG_WARNING << "ScoreSystem: Achievement '" << name << "' not registred.";
    // Tells whether the name was registered, not whether the back end accepted the update.
    script.pushBool(known);
    return;
  }
  case ShowLeaderboard: {
    const STRING name = a.toString();
    STRING id;
    // An empty name is allowed and normally reaches the back end with an empty id. The lookup runs
    // first, so an id registered under the empty name would win.
    if (findId(tablesMutex_, leaderboards_, name, id) || name.isEmpty())
      d_->showLeaderboard(id);
    else
      KLOG_WARNING << "ScoreSystem: Leaderboard '" << name << "' not registred.";
    script.pushInt(1);
    return;
  }
  case ShowAchievements:
    d_->showAchievements();
    script.pushInt(1);
    return;
  case CommitVariables:
    commitPermanentVariables();
    script.pushInt(1);
    return;
  case ResetVariable: {
    std::lock_guard guard(tablesMutex_);
    auto found = variables_.find(a.toString());
    if (found != variables_.end() && store) {
      // Both keys must go: with the committed one left, the next read would bring the old value
      // back.
      if (found->second->permanent)
        store->remove(permanentPrefix + found->second->name);
      store->remove(found->second->key);
    }
    script.pushInt(1);
    return;
  }
  case SetVariable: {
    std::lock_guard guard(tablesMutex_);
    auto found = variables_.find(a.toString());
    // Changes the running value alone; a permanent variable reaches its committed key with
    // CommitVariables.
    if (found != variables_.end() && store)
      store->setInt(found->second->key, b.toInt());
    script.pushInt(1);
    return;
  }
  case GetVariable: script.pushInt(getVariable(a.toString(), b.toInt())); return;
  case HasVariable: script.pushBool(hasVariable(a.toString())); return;
  case WatchVariable:
    watchVariable(a.toString(), b.toString());
    script.pushInt(1);
    return;
  case ShowDefaultUI:
    d_->showDefaultUI();
    script.pushInt(1);
    return;
  case SnapshotSave: script.pushBool(snapshotSave()); return;
  case SnapshotLoad: script.pushBool(snapshotLoad()); return;
  case SnapshotFetch: script.pushBool(snapshotFetch()); return;
  case SnapshotPush:
    pushSnapshot();
    script.pushInt(1);
    return;
  case SnapshotFlag: script.pushBool(d_->snapshotFlag()); return;
  case SetSaveSlot:
    setSaveSlot(a.toInt());
    script.pushInt(1);
    return;
  case GetSaveSlot: script.pushInt(getSaveSlot()); return;
  case LoadSlotMetadata: {
    const int slot = a.toInt();
    // The current slot is skipped because its figures are read from the live values, not from slot
    // metadata.
    if (slot != currentSaveSlot())
      d_->loadLocalSaveSlotMetaData(slot);
    script.pushInt(1);
    return;
  }
  case SlotTotalTime: script.pushInt(getSlotTotalTime(a.toInt())); return;
  case SlotMissionSuccess: script.pushInt(getMissionSuccess(a.toInt())); return;
  case SnapshotsUnsupported: script.pushBool(!isSnapshotSupported()); return;
  case IsSignedIn: script.pushBool(d_->isSignedIn()); return;
  case SlotDifficulty: script.pushInt(getDifficultyLevel(a.toInt())); return;
  // Unknown commands push a value as well, so the script's stack stays balanced.
  default: script.pushInt(1); return;
  }
}
