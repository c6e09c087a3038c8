// A view of a settings store that keeps every persisted value it has seen under "temp.cache.".
#pragma once

#include "core/kv_store.h"

namespace core {

// Repeated reads cost no deciphering and writes of an unchanged value cost nothing. The default of a
// first read is cached like a stored value, and writes made past the view are not seen until the
// cache is cleared; integer and text entries of one key are independent.
class Cacheable : public IKVStore {
public:
  explicit Cacheable(IKVStore *store) : store(store) {}

  STRING getString(const STRING &key, const STRING &defaultValue) override;
  void setString(const STRING &key, const STRING &value) override;
  int getInt(const STRING &key, int defaultValue) override;
  void setInt(const STRING &key, int value) override;
  void remove(const STRING &key) override;
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &prefix) override;

  static const STRING &cachePrefix();

private:
  IKVStore *store;
};

} // namespace core
