// The key/value interface through which every subsystem reads and writes settings.
#pragma once

#include <list>
#include <memory>
#include <utility>

#include "core/bytestring.h"

namespace core {

class IKVStore {
public:
  virtual ~IKVStore() = default;
  virtual STRING getString(const STRING &key, const STRING &defaultValue) = 0;
  virtual void setString(const STRING &key, const STRING &value) = 0;
  virtual int getInt(const STRING &key, int defaultValue) = 0;
  virtual void setInt(const STRING &key, int value) = 0;
  virtual void remove(const STRING &key) = 0;
  virtual std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &prefix) = 0;
};

// The settings store of the running process, for the units below the one that implements it;
// the registry names itself while it lives. Null when there is none.
IKVStore *settingsStore();
void setSettingsStore(IKVStore *store);
// Forgets the store only when it is still the named one.
void clearSettingsStore(IKVStore *store);

// One setting of that store: the default without a store; writes and removals without one do nothing.
int settingInt(const STRING &key, int defaultValue);
void setSettingInt(const STRING &key, int value);
void removeSetting(const STRING &key);

} // namespace core
