// The equipment records store (its record tables arrive with the equipment rules).
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace equipment {

class Storage : public core::AutoSingleton<Storage>, public core::AbstractComponent {
public:
  // A field of the records of an item kind; 0 while no records are loaded.
  virtual int itemField(int /*kind*/, int /*field*/) const { return 0; }
};

// The field of the item kind's records in the running store; 0 without a store.
inline int getItemFieldByName(int kind, int field) {
  const Storage *storage = Storage::instancePtr();
  return storage ? storage->itemField(kind, field) : 0;
}

} // namespace equipment
