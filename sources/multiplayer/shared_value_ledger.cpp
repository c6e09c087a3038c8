// Bounds on the shared values a room writes into memory.
#include "multiplayer/shared_value_ledger.h"

#include "core/kv_store.h"

namespace multiplayer::detail {

bool SharedValueLedger::admit(std::string_view key, std::size_t size) {
  const std::size_t entry = key.size() + size;
  const auto found = sizes.find(std::string(key));
  if (found != sizes.end()) {
    const std::size_t old = key.size() + found->second;
    if (bytes - old + entry > ByteLimit)
      return false;
    bytes = bytes - old + entry;
    found->second = size;
    return true;
  }
  if (sizes.size() >= KeyLimit || bytes + entry > ByteLimit)
    return false;
  sizes.emplace(key, size);
  bytes += entry;
  return true;
}

void SharedValueLedger::clear(core::IKVStore *store) {
  std::lock_guard lock(mutex);
  clearLocked(store);
  room.clear();
}

void SharedValueLedger::enterRoom(core::IKVStore *store, const std::string &roomId, bool inRoom) {
  std::lock_guard lock(mutex);
  const bool same = inRoom ? roomId.empty() || room.empty() || roomId == room : !roomId.empty() && roomId == room;
  if (!same) {
    clearLocked(store);
    room = roomId;
  } else if (!roomId.empty()) {
    room = roomId;
  }
}

void SharedValueLedger::clearLocked(core::IKVStore *store) {
  if (store)
    for (const auto &entry : sizes) {
      // Named as the receiver wrote it; a name may hold an integer and a text, one per removal.
      const STRING name(entry.first.c_str());
      store->remove(name);
      store->remove(name);
    }
  sizes.clear();
  bytes = 0;
}

} // namespace multiplayer::detail
