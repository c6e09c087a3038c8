// The character-progression rules processor.
#pragma once

#include <map>
#include <vector>

#include "core/auto_singleton.h"
#include "core/component.h"

namespace rpg {

class Processor : public core::AutoSingleton<Processor>, public core::AbstractComponent {
public:
  // Adds a quest (or gives it a new step count) whose steps all have status 0.
  void addQuest(int quest, int steps);
  // The status of a quest step; -1 for a quest or step the processor does not hold.
  int getQuestStatus(int quest, int step) const;
  // False when the quest or step is not held.
  bool setQuestStatus(int quest, int step, int status);

private:
  std::map<int, std::vector<int>> quests_;
};

} // namespace rpg
