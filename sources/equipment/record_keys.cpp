// Record and script-function names built from record ids.
#include "equipment/record_keys.h"

#include "core/utils.h"

namespace equipment {

// Builds names by joining fixed words and decimal ids, and keeps no state. A sentence name extends
// a key the caller has already built: dialog 7 with index 2 gives dialog_7_sentence_2.
STRING Dialog::makeKey(int id) { return STRING("dialog_") + utils::toString(id); }

STRING Sentence::makeKey(const STRING &dialogKey, int index) {
  return dialogKey + "_sentence_" + utils::toString(index);
}

STRING Task::makeKey(int id) { return STRING("task_") + utils::toString(id); }

STRING Quest::makeStepKey(int id, int step) {
  return STRING("quest_") + utils::toString(id) + "_step_" + utils::toString(step);
}

STRING StoryTask::makeScriptName(int id, int kind, const STRING &questName) {
  const STRING base = STRING("story_task_") + utils::toString(id);
  switch (kind) {
  case 0: return base + "_undefined";
  case 1: return base + "_give_quest";
  case 2: return base + "_next_quest";
  // The only kind that uses questName.
  case 3: return base + "_wait_quest_" + questName;
  // Other kinds keep their number: id 5 with kind 9 gives story_task_5_9.
  default: return base + "_" + utils::toString(kind);
  }
}

} // namespace equipment
