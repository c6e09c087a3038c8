// The process's named settings store.
#include "core/kv_store.h"

#include <atomic>

namespace core {

namespace {
std::atomic<IKVStore *> g_store{nullptr};
} // namespace

IKVStore *settingsStore() { return g_store.load(); }

void setSettingsStore(IKVStore *store) { g_store.store(store); }

void clearSettingsStore(IKVStore *store) { g_store.compare_exchange_strong(store, nullptr); }

} // namespace core
