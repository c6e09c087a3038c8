// Script promises: asynchronous results handed back to level scripts by id.
#pragma once

#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/auto_singleton.h"
#include "core/component.h"
#include "script/stack_object.h"

namespace script {

// Work that ends later takes an id, settles it when it ends; the script takes the outcome once.
// Created and settled from any thread (web replies arrive on pool threads), so the table is locked.
class Promises : public core::AutoSingleton<Promises>, public core::AbstractComponent {
public:
  enum State : std::int32_t { PENDING = 0, RESOLVED = 1, REJECTED = 2 };
  // Never handed out: no promise.
  static constexpr int none = INT_MIN;

  Promises();
  ~Promises() override;

  // A new pending promise. Ids are never reused; when they run out, `none`.
  int create();
  // Resolves or rejects a known promise; unknown ids are left alone.
  void settle(int id, bool resolved);
  bool takeResolved(int id) { return take(id, RESOLVED); }
  bool takeRejected(int id) { return take(id, REJECTED); }
  // Removes the promise and gives true when it is in that state.
  bool take(int id, int state);

  bool initialize(const core::EngineDelegate &) override { return true; }
  bool isRequired() const override { return true; }

private:
  std::mutex mutex;
  std::unordered_map<std::int32_t, std::int32_t, HandleHash> states;
  std::int32_t counter = INT_MIN;
};

} // namespace script
