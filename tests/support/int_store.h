// A settings store of plain integers, named the process's store while it lives.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/kv_store.h"

namespace test {

// Registers itself as the settings store on construction and withdraws on destruction. Integers
// live in the public map, which a test can fill or inspect directly; text writes are dropped, text
// reads give the fallback, and a prefix listing is always empty.
class IntStore : public core::IKVStore {
public:
  IntStore() { core::setSettingsStore(this); }
  ~IntStore() override { core::clearSettingsStore(this); }
  STRING getString(const STRING &, const STRING &fallback) override { return fallback; }
  void setString(const STRING &, const STRING &) override {}
  int getInt(const STRING &key, int fallback) override {
    // Looked up with find, so that reading an absent key does not add it.
    const auto found = values.find(key.c_str());
    return found == values.end() ? fallback : found->second;
  }
  void setInt(const STRING &key, int value) override { values[key.c_str()] = value; }
  void remove(const STRING &key) override { values.erase(key.c_str()); }
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &) override {
    return std::make_shared<std::list<std::pair<STRING, int>>>();
  }
  std::map<std::string, int> values;
};

} // namespace test
