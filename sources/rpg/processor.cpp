// The quest table of the rules processor.
#include "rpg/processor.h"

namespace rpg {

void Processor::addQuest(int quest, int steps) { quests_[quest].resize(steps > 0 ? std::size_t(steps) : 0u, 0); }

int Processor::getQuestStatus(int quest, int step) const {
  const auto found = quests_.find(quest);
  if (found == quests_.end() || step < 0 || std::size_t(step) >= found->second.size())
    return -1;
  return found->second[std::size_t(step)];
}

bool Processor::setQuestStatus(int quest, int step, int status) {
  const auto found = quests_.find(quest);
  if (found == quests_.end() || step < 0 || std::size_t(step) >= found->second.size())
    return false;
  found->second[std::size_t(step)] = status;
  return true;
}

} // namespace rpg
