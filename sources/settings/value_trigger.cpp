// The settings store's value watchers: registration, change detection and the per-frame pass.
#include "settings/value_trigger.h"

#include <vector>

#include "settings/registry.h"

namespace core {

void Registry::addTrigger(const STRING &key, const ValueTrigger<int>::Listener &listener) {
  std::shared_ptr<ValueTrigger<int>> trigger;
  {
    std::lock_guard<std::mutex> guard(triggersMutex);
    std::shared_ptr<ValueTrigger<int>> &slot = intTriggers[key];
    if (!slot)
      slot = std::make_shared<ValueTrigger<int>>();
    trigger = slot;
  }
  trigger->addListener(listener);
}

void Registry::removeTrigger(const STRING &key, const ValueTrigger<int>::Listener &listener) {
  std::shared_ptr<ValueTrigger<int>> trigger;
  {
    std::lock_guard<std::mutex> guard(triggersMutex);
    auto found = intTriggers.find(key);
    if (found == intTriggers.end())
      return;
    trigger = found->second;
  }
  if (trigger)
    trigger->removeListener(listener);
}

// The current value is read without the tables' lock: the read may take the store's own locks,
// which a replaying thread holds while it writes (and so comes here).
template <class T, class Read>
void Registry::noteChange(std::unordered_map<STRING, std::shared_ptr<ValueTrigger<T>>> &triggers,
                          std::deque<STRING> &changed, const STRING &key, const T &value, Read read) {
  std::shared_ptr<ValueTrigger<T>> trigger;
  {
    std::lock_guard<std::mutex> guard(triggersMutex);
    auto found = triggers.find(key);
    if (found == triggers.end() || !found->second)
      return;
    trigger = found->second;
  }
  if (!trigger->hasListeners())
    return;
  const T current = read();
  if (current == value)
    return;
  std::lock_guard<std::mutex> guard(triggersMutex);
  if (trigger->change(current, value))
    changed.push_back(key);
}

void Registry::noteChange(const STRING &key, int value) {
  noteChange<int>(intTriggers, changedInts, key, value, [&] { return getInt(key, 0); });
}

void Registry::noteChange(const STRING &key, const STRING &value) {
  noteChange<STRING>(stringTriggers, changedStrings, key, value, [&] { return getString(key, STRING()); });
}

namespace {

// Takes the queue, then fires the triggers of its keys, the key queued last first.
template <class T>
void firePass(std::mutex &mutex, std::unordered_map<STRING, std::shared_ptr<ValueTrigger<T>>> &triggers,
              std::deque<STRING> &changed) {
  std::vector<std::shared_ptr<ValueTrigger<T>>> due;
  {
    std::lock_guard<std::mutex> guard(mutex);
    std::deque<STRING> keys;
    keys.swap(changed);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      auto found = triggers.find(*key);
      if (found != triggers.end() && found->second)
        due.push_back(found->second);
    }
  }
  // Listeners run unlocked; what they write queues for the next pass.
  for (const auto &trigger : due)
    trigger->fire();
}

} // namespace

void Registry::fireTriggers() {
  firePass(triggersMutex, intTriggers, changedInts);
  firePass(triggersMutex, stringTriggers, changedStrings);
}

} // namespace core
