// The cached view of a settings store.
#include "settings/cacheable.h"

#include "settings/registry.h"

namespace core {

namespace {
constexpr int NOT_CACHED_INT = -999999;

const STRING &notCachedText() {
  static const STRING text("x__non_exist__x");
  return text;
}
} // namespace

const STRING &Cacheable::cachePrefix() {
  static const STRING prefix("temp.cache.");
  return prefix;
}

STRING Cacheable::getString(const STRING &key, const STRING &defaultValue) {
  if (Registry::isMemoryKey(key))
    return store->getString(key, defaultValue);
  // Key "volume" is cached as "temp.cache.volume", itself a memory key, so Registry neither
  // enciphers the copy nor queues it in a batch.
  const STRING cacheKey = cachePrefix() + key;
  STRING cached = store->getString(cacheKey, notCachedText());
  if (cached != notCachedText())
    return cached;
  STRING value = store->getString(key, defaultValue);
  store->setString(cacheKey, value);
  return value;
}

void Cacheable::setString(const STRING &key, const STRING &value) {
  if (Registry::isMemoryKey(key)) {
    store->setString(key, value);
    return;
  }
  const STRING cacheKey = cachePrefix() + key;
  // The sentinel itself cannot prove an unchanged value, so it is always written.
  if (value != notCachedText() && store->getString(cacheKey, notCachedText()) == value)
    return;
  // The store is written before the copy: were that write to throw, the old copy would still
  // differ and a retry would not be skipped.
  store->setString(key, value);
  store->setString(cacheKey, value);
}

int Cacheable::getInt(const STRING &key, int defaultValue) {
  if (Registry::isMemoryKey(key))
    return store->getInt(key, defaultValue);
  const STRING cacheKey = cachePrefix() + key;
  int cached = store->getInt(cacheKey, NOT_CACHED_INT);
  if (cached != NOT_CACHED_INT)
    return cached;
  int value = store->getInt(key, defaultValue);
  store->setInt(cacheKey, value);
  return value;
}

void Cacheable::setInt(const STRING &key, int value) {
  if (Registry::isMemoryKey(key)) {
    store->setInt(key, value);
    return;
  }
  const STRING cacheKey = cachePrefix() + key;
  // A missing entry reads as -999999, so without the first test writing that very number would
  // look unchanged and never reach the store.
  if (value != NOT_CACHED_INT && store->getInt(cacheKey, NOT_CACHED_INT) == value)
    return;
  store->setInt(key, value);
  store->setInt(cacheKey, value);
}

void Cacheable::remove(const STRING &key) {
  store->remove(key);
  // A copy left behind would keep answering reads with the removed value.
  if (!Registry::isMemoryKey(key))
    store->remove(cachePrefix() + key);
}

std::shared_ptr<std::list<std::pair<STRING, int>>> Cacheable::keysByPrefix(const STRING &prefix) {
  if (Registry::isMemoryKey(prefix))
    return store->keysByPrefix(prefix);
  // Finds only keys that have a cached copy. Registry::keysByPrefix sends persisted prefixes here,
  // and the added prefix makes its second call end in the memory store instead of recursing.
  return store->keysByPrefix(cachePrefix() + prefix);
}

} // namespace core
