// The in-memory settings back end.
#include "settings/memory_registry_p.h"

namespace core {

void MemoryRegistryPrivate::setString(const STRING &name, const STRING &value) {
  std::lock_guard<std::mutex> guard(mutex);
  values[name] = value;
  // Counts each call, also one that stores an equal value; removals leave the count alone.
  ++writeCount;
}

STRING MemoryRegistryPrivate::getString(const STRING &name, const STRING &defaultValue) {
  std::lock_guard<std::mutex> guard(mutex);
  auto it = values.find(name);
  // The result is copied while the guard is held, so a later write cannot change it.
  return it == values.end() ? defaultValue : it->second;
}

void MemoryRegistryPrivate::keys(std::list<STRING> &names) {
  // Names are appended to whatever the list already holds. Being copies, they let removeAll() call
  // remove() after this guard is released; the mutex is not recursive.
  std::lock_guard<std::mutex> guard(mutex);
  for (const auto &entry : values)
    names.push_back(entry.first);
}

void MemoryRegistryPrivate::remove(const STRING &name) {
  std::lock_guard<std::mutex> guard(mutex);
  values.erase(name);
}

bool MemoryRegistryPrivate::contains(const STRING &name) {
  std::lock_guard<std::mutex> guard(mutex);
  return values.count(name) != 0;
}

std::map<STRING, STRING> MemoryRegistryPrivate::snapshot() const {
  std::lock_guard<std::mutex> guard(mutex);
  return values;
}

unsigned MemoryRegistryPrivate::writes() const {
  std::lock_guard<std::mutex> guard(mutex);
  return writeCount;
}

} // namespace core
