// In-memory settings ("temp." and "scrambled."): hidden integers, texts, and the cross-thread write queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "core/bytestring.h"

// An integer hidden in memory: its bits are the value XOR a random mask, and every assignment moves
// it to the next mask slot, so the stored bits change even when the value does not.
class ScrambledInt {
public:
  static constexpr unsigned SLOTS = 1024;

  ScrambledInt(int value = 0);
  ScrambledInt &operator=(int value);
  operator int() const { return value(); }
  int value() const;

  std::uint16_t slotIndex() const { return slot; }
  std::uint32_t storedBits() const { return masked; }

private:
  std::uint16_t slot;
  std::uint32_t masked;
};

// One queued settings operation: kind 0 removal, 1 integer write, 2 text write.
struct PendingValue {
  enum Kind : std::uint32_t { REMOVAL = 0, INT_WRITE = 1, TEXT_WRITE = 2 };

  PendingValue() = default;
  PendingValue(int value) : kind(INT_WRITE), intValue(value) {}
  PendingValue(const STRING &value) : kind(TEXT_WRITE), text(value) {}
  PendingValue(const PendingValue &other) = default;
  PendingValue &operator=(const PendingValue &other);

  std::uint32_t kind = REMOVAL;
  std::int32_t intValue = 0;
  STRING text;
};

namespace core {

// The value maps belong to the game-loop thread; other threads queue their writes, which that
// thread applies once per frame. Reads see queued writes at once.
class ScrambledStore {
public:
  ScrambledStore() = default;
  ScrambledStore(const ScrambledStore &) = delete;
  ScrambledStore &operator=(const ScrambledStore &) = delete;

  void setInt(const STRING &name, int value);
  void setString(const STRING &name, const STRING &text);
  // Takes the name's text when it has one, else its integer.
  void remove(const STRING &name);
  int getInt(const STRING &name, int defaultValue) const;
  STRING getString(const STRING &name, const STRING &defaultValue) const;
  bool contains(const STRING &name) const;
  // Integer entries only, with their full names.
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &prefix) const;
  void removeMatching(const STRING &pattern);
  // Game-loop thread only; "*" empties the store and its queue.
  void removeByPrefix(const STRING &prefix);
  // Game-loop thread only: applies the writes other threads queued.
  void applyPending();

  std::size_t pendingCount() const;
  // The integers and texts held, queued writes not counted (a name with both counts twice).
  std::size_t valueCount() const;

private:
  // The summed effect of the operations queued for one name, integer and text kept apart. A removal
  // queued while the name's text was unknown takes the integer only when the name has no text.
  struct Queued {
    enum Effect : std::uint8_t { KEEP, SET, ERASE };
    Effect intEffect = KEEP;
    Effect textEffect = KEEP;
    bool eraseIntWithoutText = false;
    int intValue = 0;
    STRING text;

    void addInt(int value);
    void addText(const STRING &value);
    void addRemoval();
    bool writes() const { return intEffect == SET || textEffect == SET; }
  };

  enum class Owner { GAME_THREAD, OTHER_THREAD };

  // Under `mutex`: the name's queued effect, or null.
  const Queued *queuedFor(const STRING &name) const;
  // Queues on other threads; on the game-loop thread joins an operation already queued for the
  // name. True when the operation went to the queue.
  template <class Add>
  bool enqueue(const STRING &name, Add add);
  // Value-map changes, game-loop thread only.
  void storeInt(const STRING &name, int value);
  void storeText(const STRING &name, const STRING &text);
  void eraseOne(const STRING &name);
  void applyQueued(const STRING &name, const Queued &queued);
  // Reads of the value maps; `text` and `number` get the values when present.
  bool readText(const STRING &name, STRING *text) const;
  bool readInt(const STRING &name, int *number) const;

  std::unordered_map<STRING, ScrambledInt> intValues;
  std::unordered_map<STRING, STRING> textValues;
  mutable std::mutex mutex;
  std::atomic<bool> hasPending{false};
  std::unordered_map<STRING, Queued> pending;
  bool applying = false;
  // Other threads read the value maps under a shared hold while the game-loop thread changes them.
  mutable std::shared_mutex valuesMutex;
};

} // namespace core
