// Tasks and story tasks: stored values and the names built from their ids.
#include "equipment/task.h"

#include "core/utils.h"
#include "equipment/guarded_index.h"
#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// Stores the numbered fields of tasks, adds four more for story tasks, and builds names from task
// ids. Three lists each have a count key that has to be sent before their entry key: 450 for 451,
// 455 for 456 and 349 for 350. The story task handlers try their own keys first and pass the rest
// to the Task handlers, which warn about unknown ones. The name builders are static and touch no
// record.
constexpr const char *TaskSet = "equipment::Task::setField_impl";
constexpr const char *TaskGet = "equipment::Task::getField_impl";

} // namespace

Task::Task() = default;
Task::~Task() = default;

STRING Task::makeKey(int id) { return STRING("task_") + utils::toString(id); }

void Task::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case 359: value359 = fieldVal1; break;
  case 327: text327 = text; break;
  case 325: value325 = fieldVal1; break;
  case 328: value328 = fieldVal1; break;
  // Here fieldVal1 is the new length, while for the entry key it is the index: 450 with 2, then
  // 451 with 1 and 7, puts 7 in the second entry. Each of the three lists is sized on its own.
  case 450: guardedResize(list451, fieldVal1, TaskSet, "450", fieldVal2); break;
  case 451: guardedSet(list451, fieldVal1, fieldVal2, TaskSet, "451", fieldVal2); break;
  case 455: guardedResize(list456, fieldVal1, TaskSet, "455", fieldVal2); break;
  case 456: guardedSet(list456, fieldVal1, fieldVal2, TaskSet, "456", fieldVal2); break;
  case 349: guardedResize(list350, fieldVal1, TaskSet, "349", fieldVal2); break;
  case 350: guardedSet(list350, fieldVal1, fieldVal2, TaskSet, "350", fieldVal2); break;
  case 329: value329 = fieldVal1; break;
  // Only 1 turns a flag on; every other value turns it off.
  case 336: flag336 = fieldVal1 == 1; break;
  case 341: flag341 = fieldVal1 == 1; break;
  case 592: flag592 = fieldVal1 == 1; break;
  default: warnSetNotAccepted(TaskSet, key); break;
  }
}

int Task::getField_impl(int key, int num) const {
  switch (key) {
  case 359: return value359;
  case 325: return value325;
  case 328: return value328;
  case 450: return int(list451.size());
  case 451: return guardedGet(list451, num, TaskGet, "451");
  case 455: return int(list456.size());
  case 456: return guardedGet(list456, num, TaskGet, "456");
  case 349: return int(list350.size());
  case 350: return guardedGet(list350, num, TaskGet, "350");
  case 329: return value329;
  case 336: return flag336 ? 1 : 0;
  case 341: return flag341 ? 1 : 0;
  case 592: return flag592 ? 1 : 0;
  default: warnGetNotAccepted(TaskGet, key); return -1;
  }
}

STRING Task::getStringField_impl(int key, int) const {
  // StoryTask does not override this method, so key 327 works the same for story tasks, and their
  // warnings carry Task's label.
  if (key == 327)
    return text327;
  warnGetNotAccepted("equipment::Task::getStringField_impl", key);
  return STRING();
}

StoryTask::StoryTask() = default;
StoryTask::~StoryTask() = default;

// The text matters for kind 3 only. With id 7, kind 1 gives story_task_7_give_quest, kind 3 with
// text 12 gives story_task_7_wait_quest_12, and kind 9 gives story_task_7_7. An empty text for
// kind 3 leaves the trailing underscore.
STRING StoryTask::makeScriptName(int id, int kind, const STRING &text) {
  const STRING base = STRING("story_task_") + utils::toString(id);
  switch (kind) {
  case 0: return base + "_undefined";
  case 1: return base + "_give_quest";
  case 2: return base + "_next_quest";
  case 3: return base + "_wait_quest_" + text;
  // Any other kind repeats the task's id.
  default: return base + "_" + utils::toString(id);
  }
}

void StoryTask::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case 357: value357 = fieldVal1; break;
  case 358: value358 = fieldVal1; break;
  case 353: value353 = fieldVal1; break;
  // The conversion keeps the low byte, so 256 is stored as 0.
  case 355: byte355 = std::uint8_t(fieldVal1); break;
  // A case added above hides the same key number in Task, so new story keys must not repeat
  // Task's.
  default: Task::setField_impl(key, fieldVal1, fieldVal2, text); break;
  }
}

int StoryTask::getField_impl(int key, int num) const {
  switch (key) {
  case 357: return value357;
  case 358: return value358;
  case 353: return value353;
  case 355: return byte355;
  default: return Task::getField_impl(key, num);
  }
}

} // namespace equipment
