// The process's named settings store.
#include "core/kv_store.h"

#include <atomic>

namespace core {

namespace {
// Keeps one atomic pointer to a store it does not own; the setting helpers load it once per call,
// so test and use see the same pointer.
std::atomic<IKVStore *> g_store{nullptr};
} // namespace

IKVStore *settingsStore() { return g_store.load(); }

void setSettingsStore(IKVStore *store) { g_store.store(store); }

// Comparing and clearing are one step, so a store set meanwhile stays.
void clearSettingsStore(IKVStore *store) { g_store.compare_exchange_strong(store, nullptr); }

int settingInt(const STRING &key, int defaultValue) {
  IKVStore *store = settingsStore();
  return store ? store->getInt(key, defaultValue) : defaultValue;
}

void setSettingInt(const STRING &key, int value) {
  if (IKVStore *store = settingsStore())
    store->setInt(key, value);
}

void removeSetting(const STRING &key) {
  if (IKVStore *store = settingsStore())
    store->remove(key);
}

} // namespace core
