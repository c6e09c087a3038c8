// Script promises: ids, settling and the script's takes, under the table's lock.
#include "script/promises.h"

#include "core/log.h"

namespace script {

Promises::Promises() {
  states.max_load_factor(1.0f);
  states.rehash(8);
}

Promises::~Promises() = default;

int Promises::create() {
  std::lock_guard<std::mutex> lock(mutex);
  if (counter == INT_MAX) {
    KLOG_ERROR << "Script promises: out of ids";
    return none;
  }
  // Incremented before use, so the first id is INT_MIN + 1 and never equals `none`.
  const std::int32_t id = ++counter;
  states.try_emplace(id, PENDING);
  return id;
}

// Until the promise is taken, a later settle overwrites an earlier one.
void Promises::settle(int id, bool resolved) {
  std::lock_guard<std::mutex> lock(mutex);
  auto promise = states.find(id);
  if (promise != states.end())
    promise->second = resolved ? RESOLVED : REJECTED;
}

bool Promises::take(int id, int state) {
  std::lock_guard<std::mutex> lock(mutex);
  auto promise = states.find(id);
  // A pending promise, or one with the other outcome, stays in the table, so a script can ask for
  // either in turn.
  if (promise == states.end() || promise->second != state)
    return false;
  states.erase(promise);
  return true;
}

} // namespace script
