// A settings back end that keeps persisted names and values in memory for the run only.
#pragma once

#include <map>
#include <mutex>

#include "settings/registry.h"

namespace core {

class MemoryRegistryPrivate : public BaseRegistryPrivate {
public:
  explicit MemoryRegistryPrivate(Registry *owner) : BaseRegistryPrivate(owner) {}

  void initialize(const EngineDelegate *) override {}
  void setString(const STRING &name, const STRING &value) override;
  STRING getString(const STRING &name, const STRING &defaultValue) override;
  void beginBatch() override {}
  void endBatch() override {}
  void keys(std::list<STRING> &names) override;
  void remove(const STRING &name) override;
  bool contains(const STRING &name) override;
  void migrate(int) override {}
  void platformCommand1() override {}
  void platformCommand2() override {}
  void beginDirectWrites() override {}
  void endDirectWrites() override {}

  // Everything stored, by stored name.
  std::map<STRING, STRING> snapshot() const;
  unsigned writes() const;

private:
  mutable std::mutex mutex;
  std::map<STRING, STRING> values;
  unsigned writeCount = 0;
};

} // namespace core
