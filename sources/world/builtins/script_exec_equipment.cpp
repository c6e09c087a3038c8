// Built-ins that define and read equipment records and drive quests and dialogs.
#include "core/log.h"
#include "equipment/kind_table.h"
#include "equipment/quest.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "equipment/task.h"
#include "world/map/map.h"
#include "rpg/processor.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"
#include "world/sprite/sprite.h"

namespace script_exec::equipment_records {
namespace {

// Connects scripts to the equipment records and to the quest and dialog rules. Handlers pop their
// operands, last pushed first, and forward them to the equipment functions or to the rules
// processor. The storage keeps one current record as shared state: quest step and sentence
// look-ups replace it, and setItemField writes to it, so the order of a script's calls matters.
// The insert and field commands act only when their first operand is 1.
constexpr int SentenceRecords = 51;

// A sentence's text; the sentence (or nothing) becomes the storage's current record.
STRING sentenceString(int index, int key) {
  ::equipment::Storage *storage = ::equipment::Storage::instancePtr();
  // A missing storage and a missing sentence look alike to the script: both give an empty string.
  const auto record = storage ? storage->getItem(SentenceRecords, index) : nullptr;
  return record ? record->getStringField(key, 0) : STRING();
}

} // namespace

void insertEquipment(MAP &, SCRIPT &script) {
  const STRING name = script.popString();
  const int category = script.popInt();
  const int kind = script.popInt();
  // The mode was pushed first and so comes off last; by then the other operands are gone, and a
  // refused call leaves nothing behind on the stack.
  if (script.popInt() == 1)
    ::equipment::insertEquipment(kind, category, name);
}

void setItemField(MAP &, SCRIPT &script) {
  const STRING text = script.popString();
  const int fieldVal2 = script.popInt();
  const int fieldVal1 = script.popInt();
  const int key = script.popInt();
  if (script.popInt() != 1)
    return;
  if (::equipment::Storage *storage = ::equipment::Storage::instancePtr())
    storage->setCurrentItemField(key, fieldVal1, fieldVal2, text);
}

void getItemFieldByName(MAP &, SCRIPT &script) {
  const int num = script.popInt();
  const STRING name = script.popString();
  const int kind = script.popInt();
  const int key = script.popInt();
  const int mode = script.popInt();
  // The script pushes mode, key, kind, name and num in that order. A mode other than 1 gives -1
  // without any look-up.
  script.pushInt(mode == 1 ? ::equipment::getItemFieldByName(key, kind, name, num) : -1);
}

void getItemField(MAP &, SCRIPT &script) {
  const int num = script.popInt();
  const int index = script.popInt();
  const int category = script.popInt();
  const int key = script.popInt();
  if (script.popInt() != 1) {
    // A refusal pushes the int -1 even if the key belongs to a text field.
    script.pushInt(-1);
    return;
  }
  // The key decides the type of the result, so the script has to read a string or an int to match
  // the field it asked for.
  if (::equipment::isStringField(key))
    script.pushString(::equipment::getItemStringField(key, category, index, num));
  else
    script.pushInt(::equipment::getItemField(key, category, index, num));
}

void questCommand(MAP &, SCRIPT &script) {
  const STRING text = script.popString();
  // An unused operand lies between the text and the status. The numbers below it are shared by all
  // sub-commands: from 100 on, quest carries a dialog, sentence or task number instead.
  script.popInt();
  const int status = script.popInt();
  const int step = script.popInt();
  const int quest = script.popInt();
  const int sub = script.popInt();
  rpg::Processor *rules = rpg::Processor::instancePtr();
  // All six operands are off the stack by now. Without the rules processor no sub-command runs and
  // nothing is pushed, not even for those that only build a key.
  if (!rules)
    return;
  switch (sub) {
  case 1: script.pushString(::equipment::Quest::makeStepKey(quest, step)); break;
  case 2: {
    // A look-up that finds nothing still replaces the current record with null, so the record of
    // an earlier look-up does not stay current.
    const auto record = rules->getQuestRecord(quest, step);
    // The script's own look-up: the step (or nothing) becomes the current record.
    if (::equipment::Storage *storage = ::equipment::Storage::instancePtr())
      storage->setCurrentItem(record);
    script.pushString(record ? record->getStringField(327, 0) : STRING());
    break;
  }
  case 3: rules->restartQuest(quest); break;
  case 4: rules->commitQuestStatus(quest); break;
  case 5: rules->clearSandboxQuest(quest); break;
  case 6: script.pushInt(rules->getQuestStatus(quest, step)); break;
  case 7:
    // A refused change is only logged; the script gets no result either way.
    if (!rules->setQuestStatus(quest, step, status))
      KLOG_ERROR << "Invalid setQuestStatus from script call: quest number " << quest << "_" << step;
    break;
  case 8: script.pushBool(rules->isQueueEmpty()); break;
  case 9: rules->resetQuest(quest); break;
  case 100: script.pushString(::equipment::Dialog::makeKey(quest)); break;
  case 101: script.pushString(::equipment::Sentence::makeKey(text, quest)); break;
  // This and 108 differ only in the field they read, and both change the current record through
  // sentenceString().
  case 102: script.pushString(sentenceString(quest, 334)); break;
  case 108: script.pushString(sentenceString(quest, 507)); break;
  case 103: rules->nextSentence(); break;
  case 104: rules->queuePlayerDialog(quest); break;
  case 105: script.pushInt(rules->getQueuedSentenceCount()); break;
  case 106: rules->eraseAllSentences(); break;
  case 107: rules->flushQueueExecution(); break;
  case 200: script.pushString(::equipment::Task::makeKey(quest)); break;
  case 201: script.pushString(::equipment::StoryTask::makeScriptName(quest, step, text)); break;
  default: break;
  }
}

void itemIndex(MAP &, SCRIPT &script) {
  const STRING name = script.popString();
  script.popInt();
  const int number = script.popInt();
  const int category = script.popInt();
  const int mode = script.popInt();
  const int sub = script.popInt();
  // The script pushes sub, mode, category, number, an unused value and the name. One result is
  // pushed whatever the sub-command.
  script.pushInt(::equipment::itemIndexCommand(sub, mode, category, number, name));
}

} // namespace script_exec::equipment_records
