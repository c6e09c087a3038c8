// Bounds on the shared values a room writes into memory.
#include "multiplayer/shared_value_ledger.h"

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

void SharedValueLedger::clear() {
  std::lock_guard lock(mutex);
  sizes.clear();
  bytes = 0;
}

} // namespace multiplayer::detail
