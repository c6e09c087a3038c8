// The settings back end over the Windows registry: memory answers, a worker loads and writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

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
  void listNames();
  void loadBatch();
  // Stores everything pending in one transaction. With `lock` the mutex is released around it;
  // without, it stays held. False when the transaction failed: the operations stay pending.
  bool flushPending(std::unique_lock<std::mutex> *lock);
  // Waits (under `lock`) until no queued write is being carried out by the worker.
  void waitForWriteInFlight(std::unique_lock<std::mutex> &lock);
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

  bool listed = false;
  // Batches open now; the worker stores nothing until none is.
  unsigned openBatches = 0;
  bool writing = false;
  // Transactions refused in a row; the first failure of a run is logged with its reason.
  unsigned failedStores = 0;
  std::condition_variable written;
};

} // namespace core
