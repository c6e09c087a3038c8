// SCRIPT objects: sprites and engine answers as pointer-storage handles held by script values.
#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/type_id.h"
#include "script/script.h"

using script::StackObject;

namespace script {

// Moves sprites between engine pointers and script values by way of handles. adoptHandle consumes
// one storage use owned by the caller: the table's first holder takes a lasting use, then the
// caller's is released. The sprite constructor and pushObject acquire a use and pass it on;
// toSprite and popObject look the handle up again each time, so a gone object or one of another
// type yields null.
StackObject adoptHandle(int handle) {
  StackObject value;
  value.type = StackObject::REFERENCE;
  value.value = -1;
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  const core::PointerStorage::Entry *entry = storage && handle != -1 ? storage->find(handle) : nullptr;
  if (!entry)
    return value;
  std::int32_t &holders = referenceTable()[handle];
  // The first value to hold the handle takes the scripts' use; the last one gone gives it back.
  if (holders == 0)
    storage->acquire(entry->pointer, entry->typeId);
  ++holders;
  value.value = handle;
  // Must follow the acquire above, so that the handle does not lose its last use in between.
  storage->release(handle);
  return value;
}

StackObject::StackObject(SPRITE *sprite) : type(REFERENCE), value(-1) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  if (sprite && storage)
    *this = adoptHandle(storage->acquire(sprite, core::TypeId<SPRITE>::typeId()));
}

SPRITE *StackObject::toSprite() const {
  if (!isReference() || value == -1)
    return nullptr;
  const core::PointerStorage *storage = core::PointerStorage::instancePtr();
  const core::PointerStorage::Entry *entry = storage ? storage->find(value) : nullptr;
  if (entry && entry->pointer && entry->typeId == core::TypeId<SPRITE>::typeId())
    return static_cast<SPRITE *>(entry->pointer);
  return nullptr;
}

} // namespace script

SPRITE *SCRIPT::popObject() {
  const StackObject &value = *popValue();
  if (!value.isReference()) {
    // The integer 0 passes silently as a script's null; a 7 is logged as 7, and a text is logged
    // as 0.
    if ((value.type & StackObject::TEXT) || value.value != 0) {
      KLOG_INFO << "Try to pop non Object as Object: " << ((value.type & StackObject::TEXT) ? 0 : value.value);
    }
    return nullptr;
  }
  const int handle = value.value;
  if (handle == -1)
    return nullptr;
  if (const core::PointerStorage *storage = core::PointerStorage::instancePtr()) {
    const core::PointerStorage::Entry *entry = storage->find(handle);
    if (entry && entry->pointer && entry->typeId == core::TypeId<SPRITE>::typeId())
      return static_cast<SPRITE *>(entry->pointer);
  }
  KLOG_DEBUG << "Try to pop non existent Object: " << handle;
  return nullptr;
}

void SCRIPT::pushObject(SPRITE *sprite) {
  // Stays -1 without a storage, and a null reference is still pushed, so the script finds the
  // stack depth it expects.
  int handle = -1;
  if (core::PointerStorage *storage = core::PointerStorage::instancePtr())
    handle = storage->acquire(sprite, core::TypeId<SPRITE>::typeId());
  else if (sprite) {
    KLOG_ERROR << "SCRIPT: no pointer storage for a pushed object";
  }
  StackObject value = script::adoptHandle(handle);
  push(value);
}
