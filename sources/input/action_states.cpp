// Action states: the tracked and held type tables and the per-frame rules.
#include "input/action_states.h"

#include <vector>

namespace input {

ActionStates::ActionStates() {
  for (int type : {6, 7, 8, 14, 15, 57, 58, 59, 60, 66, 67})
    tracked_[type] = false;
  for (int type = 17; type <= 46; ++type)
    tracked_[type] = false;
  for (int type = 74; type <= 84; ++type)
    tracked_[type] = false;
  for (int type : {9, 10, 13, 61, 62, 63, 70})
    held_.insert(type);
  for (int type = 47; type <= 56; ++type)
    held_.insert(type);
}

void ActionStates::setState(int type, bool pressed) {
  auto tracked = tracked_.find(type);
  if (pressed) {
    // A tracked type counts as pressed until it is released, even after clearTriggered has dropped
    // it from active_. Pressing Pause again while it is down therefore returns here: it is active
    // for one frame and adds one to newPresses_.
    if (tracked != tracked_.end() && tracked->second)
      return;
    active_.insert(type);
    if (tracked != tracked_.end()) {
      tracked->second = true;
      ++newPresses_;
    }
    return;
  }
  active_.erase(type);
  if (tracked != tracked_.end())
    tracked->second = false;
}

void ActionStates::clearTriggered() {
  // The types are collected first because erasing the element a range-for stands on would
  // invalidate its iterator.
  std::vector<int> gone;
  for (int type : active_)
    if (!held_.count(type))
      gone.push_back(type);
  for (int type : gone)
    active_.erase(type);
}

} // namespace input
