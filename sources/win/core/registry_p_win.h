// The settings back end over the Windows registry: memory answers, a worker loads and writes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "settings/registry.h"

namespace core {

class RegistryPrivate : public BaseRegistryPrivate {
public:
  // The registry's own room for a name or a value's text, terminating zero excluded.
  static constexpr unsigned int MAX_TEXT = 510;

  explicit RegistryPrivate(Registry *owner);
  ~RegistryPrivate() override;

  void initialize(const EngineDelegate *delegate) override;
  void setString(const STRING &name, const STRING &value) override;
  STRING getString(const STRING &name, const STRING &defaultValue) override;
  // The worker stores nothing while a batch is open, so that a batch lands in one transaction.
  void beginBatch() override;
  void endBatch() override;
  void keys(std::list<STRING> &names) override;
  void remove(const STRING &name) override;
  bool contains(const STRING &name) override;
  void migrate(int version) override;
  void platformCommand1() override {}
  void platformCommand2() override {}
  void beginDirectWrites() override;
  void endDirectWrites() override;
  // Waits for the database one busy wait in all; what it does not take is counted as lost.
  void storeNow() override;

  // Resolves [common] "RegPath" (default "SOFTWARE\Quillfen\" + program) without starting the worker.
  static STRING configuredPath(const EngineDelegate *delegate);

private:
  friend struct RegistryPrivateTest;

  struct PendingOperation {
    bool remove = false;
    STRING value;
  };

  struct StringLess {
    bool operator()(const STRING &a, const STRING &b) const;
  };

  bool readValue(const STRING &keyPath, const STRING &name, STRING &text) const;
  bool writeValue(const STRING &name, const STRING &value) const;
  // Every operation in one transaction: all of them are stored or none. A failure is logged when
  // `report` is set.
  bool storeAll(const std::unordered_map<STRING, PendingOperation> &operations, bool report) const;
  // Carries out a direct-mode operation, or queues it; called with `lock` on `mutex`.
  void storeOrQueue(std::unique_lock<std::mutex> &lock, const STRING &name, const PendingOperation &operation);
  bool deleteValue(const STRING &name) const;
  // Lists the stored names (without `mutex`) and takes them in; true once the list is whole.
  bool readNames();
  // Under `mutex`: the listed names become loadable. A name written before the stored names could
  // be read keeps its stored value; its write is dropped.
  void takeNames(const std::vector<STRING> &names, bool whole);
  void loadBatch();
  enum class Flush {
    QUEUED, // by the worker or in direct mode: what is refused stays pending for a later try
    FINAL,  // the last try before the process ends: what is refused is the caller's to report
  };
  // Stores everything pending in one transaction. With `lock` the mutex is released around it;
  // without, it stays held. False when the transaction failed or the stored names are not known
  // yet: the operations stay pending.
  bool flushPending(std::unique_lock<std::mutex> *lock, Flush mode = Flush::QUEUED);
  // The last try before the process ends (with `lock` held); logs what is lost.
  void storeFinal(std::unique_lock<std::mutex> &lock);
  // Waits (under `lock`) until no queued write is being carried out by the worker.
  void waitForWriteInFlight(std::unique_lock<std::mutex> &lock);
  // Under `mutex`: what the worker may do now.
  bool storable() const;
  bool storeDue() const;
  bool loadsNow() const;
  void worker();

  STRING path;
  std::unordered_map<STRING, STRING> values;
  std::unordered_map<STRING, PendingOperation> pending;
  std::set<STRING, StringLess> unloaded;
  std::condition_variable enumerated;
  std::condition_variable work;
  std::atomic<bool> running{false};
  std::mutex mutex;
  std::thread thread;
  bool directWrites = false;

  // The first listing is over, whether it read the names or not.
  bool listed = false;
  // The stored names are listed whole (or there is no key yet). Until then nothing is stored, so no
  // stored value is written over before it could be read.
  bool namesKnown = false;
  // Names written while the stored names were unknown, and not known to be stored.
  std::unordered_set<STRING> blindWrites;
  // Why the names could not be read, for the report at the end.
  std::int32_t namesError = 0;
  std::string namesErrorText;
  // Batches open now; the worker stores nothing until none is.
  unsigned openBatches = 0;
  bool writing = false;
  // The operations of the transaction the worker has under way, while `writing`.
  const std::unordered_map<STRING, PendingOperation> *inFlight = nullptr;
  // The way out stores itself; the worker begins no transaction meanwhile.
  bool storingNow = false;
  // Transactions refused in a row; the first failure of a run is logged with its reason.
  unsigned failedStores = 0;
  // When the worker tries again after a refused transaction.
  std::chrono::steady_clock::time_point retryAt;
  std::condition_variable written;
};

} // namespace core
