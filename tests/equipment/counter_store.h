// A settings store over a memory back end for records that keep counters there, and the storage
// that makes records of a kind as the level script's built-ins do.
#pragma once

#include <memory>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "support/settings_support.h"

namespace equipment_test {

class CounterStore {
public:
  CounterStore() { test_support::useTestKeyMaterial(); }

  // A new record of the kind in the category, made current.
  equipment::Storage::Record make(int kind, int category, const char *name) {
    storage.setCurrentItemField(equipment::EQUIPMENT_CREATE_NEW, 0, 0, STRING());
    equipment::insertEquipment(kind, category, STRING(name));
    return storage.getCurrentItem();
  }
  // Persisted writes that reached the back end.
  unsigned persistedWrites() const {
    return static_cast<core::MemoryRegistryPrivate *>(registry.privatePtr())->writes();
  }

  test_support::GameThreadScope gameThread;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  equipment::Storage storage;
};

} // namespace equipment_test
