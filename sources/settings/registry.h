// The settings store: prefix routing, typed values, enciphered persistence and the back-end interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "settings/cacheable.h"
#include "core/component.h"
#include "core/kv_store.h"
#include "core/method/method1.h"
#include "core/pimpl.h"
#include "settings/scrambled_store.h"
#include "settings/value_trigger.h"

namespace CryptoPP {
class SymmetricCipher;
}
namespace picojson {
class value;
}
class BaseStream;
class SCRIPT;

namespace core {

class Registry;

// The platform's keeper of persisted settings. Names and values arrive enciphered and are opaque
// byte strings to it.
class BaseRegistryPrivate : public Private<Registry> {
public:
  explicit BaseRegistryPrivate(Registry *owner) : Private<Registry>(owner) {}
  ~BaseRegistryPrivate() override = default;

  // Returns once the stored names are known.
  virtual void initialize(const EngineDelegate *delegate) = 0;
  virtual void setString(const STRING &name, const STRING &value) = 0;
  virtual STRING getString(const STRING &name, const STRING &defaultValue) = 0;
  virtual void beginBatch() = 0;
  virtual void endBatch() = 0;
  // Appends every known name.
  virtual void keys(std::list<STRING> &names) = 0;
  virtual void remove(const STRING &name) = 0;
  virtual bool contains(const STRING &name) = 0;
  virtual void migrate(int version) = 0;
  virtual void removeAll();
  virtual void platformCommand1() = 0;
  virtual void platformCommand2() = 0;
  // Between these two every write reaches storage before it returns; in a batch, all of the
  // batch's writes reach it together before the batch or the direct writes end.
  virtual void beginDirectWrites() = 0;
  virtual void endDirectWrites() = 0;
  // Everything held reaches storage before this returns, for a way out after which nothing else
  // would store it; a back end that may wait for its storage bounds the wait and tells what is lost.
  virtual void storeNow() {
    beginDirectWrites();
    endDirectWrites();
  }

  // A batch of the back end held for a scope: no way out of it leaves the batch open.
  class BatchScope {
  public:
    explicit BatchScope(BaseRegistryPrivate &backEnd) : backEnd(backEnd) { backEnd.beginBatch(); }
    ~BatchScope() { backEnd.endBatch(); }
    BatchScope(const BatchScope &) = delete;
    BatchScope &operator=(const BatchScope &) = delete;

  private:
    BaseRegistryPrivate &backEnd;
  };
  // The direct writes of the back end for a scope.
  class DirectWritesScope {
  public:
    explicit DirectWritesScope(BaseRegistryPrivate &backEnd) : backEnd(backEnd) { backEnd.beginDirectWrites(); }
    ~DirectWritesScope() { backEnd.endDirectWrites(); }
    DirectWritesScope(const DirectWritesScope &) = delete;
    DirectWritesScope &operator=(const DirectWritesScope &) = delete;

  private:
    BaseRegistryPrivate &backEnd;
  };
};

// The lock that keeps persisted values still while a dump is written or restored. It knows its
// holder, so that a thread holding it (the map's scripted tact) cannot wait for itself.
class DumpMutex {
public:
  void lock();
  bool try_lock();
  void unlock();
  bool heldByThisThread() const;

private:
  std::mutex mutex;
  std::atomic<std::thread::id> holder{};
};

// The process's one back end, made by the store's constructor.
std::unique_ptr<BaseRegistryPrivate> createRegistryPrivate(Registry *owner);

class Registry : public AbstractComponent, public AutoSingleton<Registry>, public IKVStore {
public:
  using BackEndFactory = std::function<std::unique_ptr<BaseRegistryPrivate>(Registry *)>;

  Registry();
  explicit Registry(const BackEndFactory &makeBackEnd);
  ~Registry() override;

  // Component.
  bool initialize(const EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }
  void afterTact() override;

  // Values; any thread.
  STRING getString(const STRING &key, const STRING &defaultValue) override;
  void setString(const STRING &key, const STRING &value) override;
  int getInt(const STRING &key, int defaultValue) override;
  void setInt(const STRING &key, int value) override;
  void remove(const STRING &key) override;
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &prefix) override;
  bool contains(const STRING &key);
  void removeMatching(const STRING &pattern);

  // "temp." and "scrambled." keys live in memory for this run; every other key is persisted.
  static bool isMemoryKey(const STRING &key);

  // Queues a persisted operation while locked or while a batch is open; false otherwise.
  bool queuePermanent(const STRING &key, const PendingValue &value);

  // Dump lock: persisted writes queue and persisted reads are recorded until `unlock`.
  // Both on one thread; refused (with an error) on a thread that already holds `dumpMutex`.
  void lock();
  void unlock();
  // Replays the queued persisted operations unless locked, as one transaction of the back end
  // whoever calls it.
  void flushPermanent();
  // The replay, and everything the back end holds, stored before it returns: for a way out that
  // skips the teardown (the display lost), after which nothing else would store them. A batch still
  // open is not stored; what is not stored is counted in an error.
  void storeNow();
  // Batches nest and may be open on several threads at once: persisted writes queue until the
  // last open batch ends, and the back end holds one batch meanwhile, so that every batch is
  // stored whole. The writes of a batch still open never reach the back end: a replay, a clear, a
  // restore and `storeNow` leave them queued. The end of the frame (`afterTact`) ends the batches of
  // its own thread.
  void beginBatch();
  void endBatch();
  // Removes every persisted value except local keys, and the cached view. Writes queued by a batch
  // still open on another thread stay: that batch lands after the clear, whole.
  void clear();
  void removePersisted();
  // The settings format version this store was migrated to.
  int getMigrationVersion();
  // Once, on the game-loop thread, before the first map loads.
  void firstRun();

  // Value watchers: a changed value is told to the listeners in the next `fireTriggers` pass.
  void addTrigger(const STRING &key, const ValueTrigger<int>::Listener &listener);
  void removeTrigger(const STRING &key, const ValueTrigger<int>::Listener &listener);
  // Once per frame on the game-loop thread.
  void fireTriggers();

  // Enciphered names and values.
  void initNameCipher(CryptoPP::SymmetricCipher &cipher) const;
  STRING encodeName(const STRING &key) const;
  STRING decodeName(const STRING &storedName) const;
  void writeEnciphered(const STRING &storedName, const STRING &value);
  STRING readEnciphered(const STRING &storedName, const STRING &defaultValue);
  void writePersisted(const STRING &key, const STRING &value);
  STRING readPersisted(const STRING &key, const STRING &defaultValue);
  void clearCache();

  // Save-game dump (registry_dump.cpp): every persisted key with its plain value, checksummed and
  // enciphered under a key made of `dumpKey`. Streams are read from their current position.
  int generateDump();
  void loadDump(const std::shared_ptr<BaseStream> &stream);
  STRING loadValueFromDump(const std::shared_ptr<BaseStream> &stream, const STRING &key);
  // Whether the dump from the stream's position deciphers and checks whole; the position is kept.
  bool checkDump(const std::shared_ptr<BaseStream> &stream);
  // The plain dump from its start: trailer, version and checksum. Leaves the position at 0.
  static bool validateDump(BaseStream &plainDump);

  // Key trees in JSON (registry_json.cpp): the persisted keys under prefixes, and back.
  std::string saveTrees(const std::list<STRING> &prefixes);
  // `written`, when given, receives the name of every value written.
  void loadTrees(const std::string &json, const STRING &prefix, std::vector<STRING> *written = nullptr);
  static picojson::value toJsonValue(const STRING &text);

  // The level-script settings command (registry_script.cpp): pops operation, key and value.
  void scriptCommand(SCRIPT &script);

  BaseRegistryPrivate *privatePtr() const { return backEnd.get(); }
  ScrambledStore &scrambledStore() { return memoryStore; }

  // Persisted values this store gave out while it was locked, checked after a restore.
  struct LockedReads {
    std::mutex mutex;
    std::unordered_map<STRING, STRING> values;
  };
  LockedReads &lockedReads() { return lockedReads_; }

  static const STRING &nameTag();
  // Default that tells "absent" from any stored text.
  static const STRING &fakeDefault();

private:
  // The queued operation of a persisted key. Skipped by the thread that is replaying the queue,
  // which already holds `pendingMutex`.
  bool findPending(const STRING &key, PendingValue &found);
  // Replaces a still queued operation of the key; true when there was one.
  bool replacePending(const STRING &key, const PendingValue &value);
  void dropPending(const STRING &key);
  bool skipsPendingSearch() const;
  void recordLockedRead(const STRING &key, const STRING &value);
  LockedReads lockedReads_;
  // Change detection of a write, before it is routed.
  void noteChange(const STRING &key, int value);
  void noteChange(const STRING &key, const STRING &value);
  template <class T, class Read>
  void noteChange(std::unordered_map<STRING, std::shared_ptr<ValueTrigger<T>>> &triggers, std::deque<STRING> &changed,
                  const STRING &key, const T &value, Read read);

  // Ends the batches `thread` began (every batch when none is given); called with `batchMutex`
  // held. When the last one ends, the queue is replayed before the back end's batch ends.
  void endBatchesOf(const std::thread::id *thread);
  // Replays the queued operations, except those of batches still open; called with `batchMutex`
  // held, so that no batch begins or ends meanwhile.
  void replayQueue();
  // The batch the calling thread has open (0: none).
  std::uint64_t batchOfThisThread();

  std::unique_ptr<BaseRegistryPrivate> backEnd;
  // Guards `openBatches` and keeps the back end's batch in step with it: the back end holds one
  // batch exactly while a batch of this store is open.
  std::mutex batchMutex;
  struct OpenBatch {
    unsigned depth = 0;
    // Names the outermost batch; the writes queued in it carry it.
    std::uint64_t id = 0;
  };
  std::unordered_map<std::thread::id, OpenBatch> openBatches;
  std::uint64_t lastBatchId = 0;
  ScrambledStore memoryStore;
  // Guards the trigger tables and the change queues; writes may come from any thread.
  std::mutex triggersMutex;
  std::unordered_map<STRING, std::shared_ptr<ValueTrigger<STRING>>> stringTriggers;
  std::deque<STRING> changedStrings;
  std::unordered_map<STRING, std::shared_ptr<ValueTrigger<int>>> intTriggers;
  std::deque<STRING> changedInts;

public:
  // Read by every thread that reads persisted values; cleared on the game-loop thread.
  std::atomic<bool> lazyMigration{true};
  std::atomic<bool> watching{true};
  std::atomic<bool> locked{false};
  std::atomic<bool> batchOpen{false};
  DumpMutex dumpMutex;
  std::atomic<bool> isNeedClearCache{false};

private:
  // The thread that took the lock through `lock`.
  std::atomic<std::thread::id> lockHolder{};

private:
  std::mutex pendingMutex;
  std::atomic<bool> hasPending{false};
  struct Queued {
    PendingValue operation;
    // The batch open on the writing thread when it was queued (0: none).
    std::uint64_t batch = 0;
  };
  std::unordered_map<STRING, Queued> pending;
  std::atomic<bool> flushing{false};
  std::atomic<std::thread::id> flushingThread{};

public:
  Cacheable cache;
  // Filled by the script command on the game-loop thread while the dump lock is free; read by
  // dumps and clears, which hold that lock or run on that thread.
  std::unordered_set<STRING> localKeys;
  // Set by the save-slot code before it asks for a dump or reads one.
  method1<std::shared_ptr<BaseStream>> dumpCallback;
  STRING dumpKey;
};

} // namespace core
