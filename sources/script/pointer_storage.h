// Integer handles for engine objects that scripts hold, with a use count and a type id per object.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/type_id.h"

namespace core {

class PointerStorage : public AutoSingleton<PointerStorage>, public AbstractComponent {
public:
  struct Entry {
    void *pointer = nullptr;
    std::uint32_t typeId = 0;
  };

  PointerStorage();
  ~PointerStorage() override;

  // The object's handle: a known pointer gains one use (its type is not compared), a new one
  // gets the next handle. -1 for null.
  int acquire(void *pointer, std::uint32_t typeId);
  // The handle of a typed object, under its type's id.
  template <class T>
  int acquire(T *object) {
    return acquire(static_cast<void *>(object), TypeId<T>::typeId());
  }
  // Registers the object under its type's id: its handle and the object.
  template <class T>
  std::pair<int, T *> store(T *object) {
    return {acquire(object), object};
  }
  // Forgets every handle, also in the scripts' reference table.
  void clear();
  // One use less; at zero the handle and its pointer are forgotten, also by the scripts.
  void release(int handle);
  // Forgets the object's handle however often it was acquired; the scripts forget it too.
  void erase(const void *pointer);
  // The stored pointer and type id, or null. Callers compare the type id before using the pointer.
  const Entry *find(int handle) const;
  // The object of the handle when it is stored as a T; null otherwise.
  template <class T>
  T *get(int handle) const {
    const Entry *entry = handle == -1 ? nullptr : find(handle);
    return entry && entry->typeId == TypeId<T>::typeId() ? static_cast<T *>(entry->pointer) : nullptr;
  }
  // The same in the running storage; null without one.
  template <class T>
  static T *lookup(int handle) {
    const PointerStorage *storage = instancePtr();
    return storage ? storage->get<T>(handle) : nullptr;
  }

  bool initialize(const EngineDelegate &delegate) override { return true; }
  bool isRequired() const override { return true; }

private:
  struct Use {
    int handle = -1;
    std::uint32_t count = 0;
  };

  std::unordered_map<int, Entry> handles_;
  std::unordered_map<void *, Use> pointers_;
  int nextHandle_ = 0;
};

} // namespace core
