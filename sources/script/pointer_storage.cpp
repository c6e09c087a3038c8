// Handle storage: acquire, release, lookup and the script side of forgetting a handle.
#include "script/pointer_storage.h"

#include <limits>

#include "script/stack_object.h"

namespace core {

PointerStorage::PointerStorage() = default;

PointerStorage::~PointerStorage() { clear(); }

// The maps mirror each other and go together. Counting restarts at 0, so a handle number kept from
// before means nothing afterwards, or names another object.
void PointerStorage::clear() {
  handles_.clear();
  pointers_.clear();
  nextHandle_ = 0;
  script::referenceTable().clear();
}

int PointerStorage::acquire(void *pointer, std::uint32_t typeId) {
  if (!pointer)
    return -1;
  // Lookup goes by address: two new objects get 0 and 1, and acquiring the first again gives 0
  // with count 2, so it takes two releases to forget it.
  auto known = pointers_.find(pointer);
  if (known != pointers_.end()) {
    ++known->second.count;
    return known->second.handle;
  }
  // Handles are never given out twice in one run; the counter must not wrap.
  if (nextHandle_ == std::numeric_limits<int>::max()) {
    KLOG_ERROR << "Out of object handles";
    return -1;
  }
  const int handle = nextHandle_++;
  handles_[handle] = Entry{pointer, typeId};
  pointers_[pointer] = Use{handle, 1};
  return handle;
}

void PointerStorage::release(int handle) {
  if (handle == -1)
    return;
  auto entry = handles_.find(handle);
  if (entry == handles_.end())
    return;
  auto use = pointers_.find(entry->second.pointer);
  if (use == pointers_.end())
    return;
  if (--use->second.count == 0) {
    handles_.erase(entry);
    pointers_.erase(use);
    script::StackObject::eraseReference(handle);
  }
}

// The pointer serves just as a map key and is not dereferenced here.
void PointerStorage::erase(const void *pointer) {
  auto use = pointers_.find(const_cast<void *>(pointer));
  if (use == pointers_.end())
    return;
  // Copied out first, since erasing the use destroys the field that holds the number
  // eraseReference needs.
  const int handle = use->second.handle;
  handles_.erase(handle);
  pointers_.erase(use);
  script::StackObject::eraseReference(handle);
}

// The result points into the map: it survives later inserts, but not the removal of this handle.
const PointerStorage::Entry *PointerStorage::find(int handle) const {
  auto entry = handles_.find(handle);
  return entry == handles_.end() ? nullptr : &entry->second;
}

} // namespace core
