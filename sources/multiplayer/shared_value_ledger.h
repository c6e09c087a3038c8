// The shared values the other players of a room have written into the settings store. Those keys
// live in memory until another room is entered, so what a room may create is bounded: a peer cannot
// grow our memory by sending new keys, and the keys it sent leave with its room.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace core {
class IKVStore;
}

namespace multiplayer::detail {

class SharedValueLedger {
public:
  // At most this many distinct keys per room, whoever sent them.
  static constexpr std::size_t KeyLimit = 1024;
  // At most this many bytes of keys and values together (an integer value counts 4).
  static constexpr std::size_t ByteLimit = 64 * 1024;
  static constexpr std::size_t IntSize = 4;

  // Held while a packet's values are admitted and written, so that two packets arriving on different
  // threads never pass the bounds together.
  std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex); }
  // With `hold` taken: true, and the value recorded, when a value of `size` bytes under `key` stays
  // within both bounds (a key the room already has only changes its size).
  bool admit(std::string_view key, std::size_t size);
  // A room being opened starts with nothing recorded: the keys the last room wrote leave `store`
  // (when there is one) together with their count, and no room is known until one is entered.
  void clear(core::IKVStore *store);
  // Every way into a room passes here. A room other than the one the recorded values came from
  // starts as `clear` does; the same room again (a rejoin, a later message of the room) keeps them.
  // A room without an id counts as the room the session is in (`inRoom`), and otherwise as new.
  void enterRoom(core::IKVStore *store, const std::string &roomId, bool inRoom);
  std::size_t keyCount() const { return sizes.size(); }
  std::size_t byteCount() const { return bytes; }

private:
  void clearLocked(core::IKVStore *store);

  std::mutex mutex;
  std::unordered_map<std::string, std::size_t> sizes;
  std::size_t bytes = 0;
  // The room the recorded values came from; empty when not known.
  std::string room;
};

} // namespace multiplayer::detail
