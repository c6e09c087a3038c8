// The RPG processor: quest statuses under the settings store's sandbox and persisted keys, and the
// execution queue of status changes and sentences that calls the level script's events.
#include "rpg/processor.h"

#include <algorithm>
#include <list>
#include <map>
#include <utility>

#include "settings/cacheable.h"
#include "core/log.h"
#include "core/utils.h"
#include "equipment/guarded_index.h"
#include "equipment/quest.h"
#include "equipment/storage.h"
#include "equipment/world_hooks.h"
#include "script/script.h"
#include "script/stack_object.h"

namespace rpg {
namespace {

// Keeps quest progress in a key-value store and plays out its consequences through a first-in,
// first-out queue. setQuestStatus checks a change and queues it; executing the entry writes the
// sandbox keys, queues the dialogs that belong to it as sentence entries and calls the level
// script. A run goes from the head until a sentence has to wait, and nextSentence drops that
// sentence and goes on. commitQuestStatus copies a quest's main status from the sandbox to the
// persisted keys. Script events may call back into the queue, so depth_, rerun_ and the entries'
// serials keep nested runs from executing or removing the wrong entry.
constexpr int QuestRecords = 49;
constexpr int DialogRecords = 50;
constexpr int SentenceRecords = 51;
// A dialog's sentences are looked up by name one by one; a count past this is a script's error.
constexpr int MaxSentences = equipment::MaxListLength;

const STRING &sandboxPrefix() {
  static const STRING part("temp.sandbox.");
  return part;
}
const STRING &currentStepPart() {
  static const STRING part(".current.step");
  return part;
}
const STRING &stepStatusPart() {
  static const STRING part(".step.status");
  return part;
}
const STRING &statusPart() {
  static const STRING part(".status");
  return part;
}

// Texts and numbers in memory, for a process without a settings store (tools, tests).
class MemoryStore : public core::IKVStore {
public:
  STRING getString(const STRING &key, const STRING &defaultValue) override {
    const auto found = values_.find(key);
    return found == values_.end() ? defaultValue : found->second;
  }
  void setString(const STRING &key, const STRING &value) override { values_[key] = value; }
  int getInt(const STRING &key, int defaultValue) override {
    const auto found = values_.find(key);
    return found == values_.end() ? defaultValue : found->second.toInt();
  }
  // Numbers are kept as text in the same map as strings, so a value written with setInt can be
  // read with getString, and getInt parses it back.
  void setInt(const STRING &key, int value) override { values_[key] = utils::toString(value); }
  void remove(const STRING &key) override { values_.erase(key); }
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &prefix) override {
    auto keys = std::make_shared<std::list<std::pair<STRING, int>>>();
    for (const auto &[key, value] : values_)
      if (key.length() >= prefix.length() && STRING(key.c_str(), prefix.length()) == prefix)
        keys->emplace_back(key, 0);
    return keys;
  }

private:
  std::map<STRING, STRING> values_;
};

} // namespace

// The settings store; while the process has none, the processor keeps the keys in memory.
core::IKVStore &Processor::settings() {
  // The store is looked up on every call, so values kept in ownStore_ are no longer read once the
  // process has a store.
  if (core::IKVStore *store = core::settingsStore())
    return *store;
  if (Processor *processor = instancePtr()) {
    if (!processor->ownStore_)
      processor->ownStore_ = std::make_unique<MemoryStore>();
    return *processor->ownStore_;
  }
  static MemoryStore memory;
  return memory;
}

namespace {

// For a quest key K and the status part this gives "temp.sandbox." + K + ".status"; the persisted
// status is K + ".status", without the prefix.
STRING sandboxKey(const STRING &questKey, const STRING &part) { return sandboxPrefix() + questKey + part; }

// The record at a place, read without moving the storage's current record.
std::shared_ptr<equipment::BaseEquipment> recordAt(int category, int index) {
  const equipment::Storage *storage = equipment::Storage::instancePtr();
  // The range check also takes the -1 that a failed name lookup returns, so callers can pass a
  // lookup's result straight in.
  if (!storage || index < 0 || index >= storage->count(category))
    return nullptr;
  return storage->records(category)[std::size_t(index)];
}

int indexByName(int category, const STRING &name) {
  const equipment::Storage *storage = equipment::Storage::instancePtr();
  return storage ? storage->getIndexByHash(category, equipment::nameHash(name)) : -1;
}

SCRIPT *levelScript() { return equipment::worldHooks.levelScript ? equipment::worldHooks.levelScript() : nullptr; }

} // namespace

Processor::Processor() = default;

Processor::~Processor() { queue_.clear(); }

// Quest status.

std::shared_ptr<equipment::BaseEquipment> Processor::getQuestRecord(int mainId, int stepId) {
  // Step 0 is the record of the quest itself; higher numbers are its steps.
  return recordAt(QuestRecords, indexByName(QuestRecords, equipment::Quest::makeStepKey(mainId, stepId)));
}

int Processor::getQuestStatus(int mainId, int stepId) {
  core::IKVStore &store = settings();
  const STRING quest = equipment::Quest::makeKey(mainId);
  if (stepId == 0) {
    // -1 stands for a missing key. A stored 0 is a real answer and hides the persisted status,
    // which is how restartQuest makes a completed quest read as 0 again.
    const int status = store.getInt(sandboxKey(quest, statusPart()), -1);
    if (status != -1)
      return status;
    core::Cacheable persisted(&store);
    return persisted.getInt(quest + statusPart(), 0);
  }
  // A step's status is derived from the current one: with step 3 current, step 2 reads as 2, step
  // 4 as 0, and only step 3 uses the stored step status. Steps have no persisted value.
  const int current = store.getInt(sandboxKey(quest, currentStepPart()), 0);
  if (current > stepId)
    return 2;
  if (current < stepId)
    return 0;
  return store.getInt(sandboxKey(quest, stepStatusPart()), 0);
}

void Processor::removeSandboxSteps(const STRING &questKey) {
  core::IKVStore &store = settings();
  store.remove(sandboxKey(questKey, currentStepPart()));
  store.remove(sandboxKey(questKey, stepStatusPart()));
}

void Processor::restartQuest(int mainId) {
  const STRING quest = equipment::Quest::makeKey(mainId);
  settings().setInt(sandboxKey(quest, statusPart()), 0);
  removeSandboxSteps(quest);
}

void Processor::clearSandboxQuest(int mainId) {
  const STRING quest = equipment::Quest::makeKey(mainId);
  // Removing the key, where restartQuest stores 0, lets getQuestStatus fall back to the persisted
  // status.
  settings().remove(sandboxKey(quest, statusPart()));
  removeSandboxSteps(quest);
}

void Processor::resetQuest(int mainId) {
  clearSandboxQuest(mainId);
  core::Cacheable persisted(&settings());
  persisted.remove(equipment::Quest::makeKey(mainId) + statusPart());
}

void Processor::commitQuestStatus(int mainId) {
  const STRING quest = equipment::Quest::makeKey(mainId);
  core::IKVStore &store = settings();
  core::Cacheable persisted(&store);
  // A missing sandbox status reads as 0 and is not written, so committing an untouched quest
  // leaves the persisted status as it was.
  const int sandbox = store.getInt(sandboxKey(quest, statusPart()), 0);
  // A completed quest stays completed.
  if (persisted.getInt(quest + statusPart(), 0) != 2 && sandbox != 0)
    persisted.setInt(quest + statusPart(), sandbox);
}

// Returns false only when a needed quest record is missing. A change that is ignored, because a
// later step is current or nothing would change, still returns true.
bool Processor::setQuestStatus(int mainId, int stepId, int status) {
  KLOG_INFO << "rpg::Processor::setQuestStatus mainId = " << mainId << ",  stepId = " << stepId;
  if (!getQuestRecord(mainId, stepId))
    return false;
  core::IKVStore &store = settings();
  const STRING quest = equipment::Quest::makeKey(mainId);
  const int current = store.getInt(sandboxKey(quest, currentStepPart()), 0);
  // Step 0 is exempt, as the quest itself may change status whatever step is current.
  if (current > stepId && stepId >= 1) {
    KLOG_INFO << "Fail to setQuestStatus:  " << mainId << " step " << stepId
              << ", because currentStepId is already higher: " << current;
    return true;
  }
  const int currentStatus = store.getInt(sandboxKey(quest, stepStatusPart()), 0);
  if (current == stepId) {
    if (status == currentStatus)
      return true;
  } else if (status != 3 && currentStatus != 2) {
    // The step being left is finished here.
    const auto left = getQuestRecord(mainId, current);
    if (!left)
      return false;
    // Queued ahead of the status entry, so the lines of the step being left come before those of
    // the new one. If the queue was empty, this call already starts running it.
    queueDoneDialog(*left);
  }
  // Must be read before the append. A queue that already holds entries is either being run or
  // waiting on a sentence, and the new entry is reached in its turn.
  const bool wasEmpty = queue_.empty();
  append(QueueEntry{QuestStatusEntry, mainId, stepId, status, 0, nullptr, 0});
  if (wasEmpty)
    execQueue();
  return true;
}

bool Processor::execQuestStatusChange(int mainId, int stepId, int status) {
  KLOG_INFO << "rpg::Processor::execQuestStatusChange mainId = " << mainId << ",  stepId = " << stepId;
  const auto step = getQuestRecord(mainId, stepId);
  if (!step)
    return true;
  core::IKVStore &store = settings();
  const STRING quest = equipment::Quest::makeKey(mainId);
  const STRING questStatusKey = sandboxKey(quest, statusPart());
  // Read before the key is overwritten below, since case 2 needs the step that was current until
  // now.
  const int previous = store.getInt(sandboxKey(quest, currentStepPart()), 0);
  // The keys are written before the script event at the end, so a script that asks for the status
  // there gets the new one.
  store.setInt(sandboxKey(quest, currentStepPart()), stepId);
  store.setInt(sandboxKey(quest, stepStatusPart()), status);
  const int questStatus = store.getInt(questStatusKey, 0);
  const auto main = getQuestRecord(mainId, 0);
  if (!main)
    return true;
  switch (status) {
  case 3:
    // The dialogs queued in this switch only line up behind this entry, which is still at the
    // head. Here the step speaks before the quest; in case 1 the quest's opening comes before the
    // step's.
    queueStatus3Dialog(*step);
    if (questStatus != 3) {
      queueStatus3Dialog(*main);
      store.setInt(questStatusKey, 3);
    }
    break;
  case 1:
    if (questStatus != 1) {
      queueStartDialog(*main);
      store.setInt(questStatusKey, 1);
    }
    queueStartDialog(*step);
    break;
  case 2: {
    // Completion is judged by the step that was current before this change.
    const int lastStep = main->getField(equipment::EQUIPMENT_QUEST_LAST_STEP, 0);
    // With last step 5, setting step 5 to 2 completes the quest if 5 was already current. Coming
    // straight from step 4, it only queues the step's done dialog and marks the quest as 1.
    if (stepId != 0 && lastStep != previous) {
      if (questStatus != 1) {
        queueStartDialog(*main);
        store.setInt(questStatusKey, 1);
      }
      queueDoneDialog(*step);
    } else {
      if (lastStep == previous)
        queueDoneDialog(*step);
      if (questStatus != 2) {
        queueDoneDialog(*main);
        store.setInt(questStatusKey, 2);
      }
    }
    break;
  }
  default: break;
  }
  // Fired for a status without a case too. The dialogs queued above have not been shown yet when
  // the script gets this event.
  fireQuestStatusChanged(mainId, stepId, status);
  return true;
}

void Processor::queueQuestDialog(const equipment::BaseEquipment &quest, int key) {
  const equipment::Storage *storage = equipment::Storage::instancePtr();
  // The quest's field holds the hash of a dialog's name. A hash without a record gives -1, which
  // queueDialog drops silently.
  queuePlayerDialog(storage ? storage->getIndexByHash(DialogRecords, quest.getField(key, 0)) : -1);
}

void Processor::queueStartDialog(const equipment::BaseEquipment &quest) {
  queueQuestDialog(quest, equipment::EQUIPMENT_QUEST_START_DIALOG);
}

void Processor::queueDoneDialog(const equipment::BaseEquipment &quest) {
  queueQuestDialog(quest, equipment::EQUIPMENT_QUEST_DONE_DIALOG);
}

void Processor::queueStatus3Dialog(const equipment::BaseEquipment &quest) {
  queueQuestDialog(quest, equipment::EQUIPMENT_QUEST_STATUS3_DIALOG);
}

// The queue.

void Processor::append(QueueEntry entry) {
  // The serial names the entry for its whole life, so a copy can be matched with the queue after
  // events have changed it. Callers pass 0 and it is replaced here.
  entry.serial = nextSerial_++;
  queue_.push_back(std::move(entry));
}

void Processor::queueDialog(Speaker speaker, int dialogIndex) {
  if (!speaker || !speaker->sprite)
    return;
  const auto dialog = recordAt(DialogRecords, dialogIndex);
  if (!dialog)
    return;
  int count = dialog->getField(equipment::EQUIPMENT_SENTENCE_COUNT, 0);
  if (count < 1)
    return;
  if (count > MaxSentences) {
    KLOG_WARNING << "rpg::Processor::queueDialog " << dialog->name() << " sentence count = " << count << " cut to "
                 << MaxSentences;
    count = MaxSentences;
  }
  const bool wasEmpty = queue_.empty();
  for (int i = 0; i < count; ++i) {
    const int index = indexByName(SentenceRecords, equipment::Sentence::makeKey(dialog->name(), i));
    // A sentence number without a record is skipped and the rest are still queued, so a gap does
    // not end the dialog.
    if (index >= 0)
      append(QueueEntry{SentenceEntry, 0, 0, 0, index, speaker, 0});
  }
  if (wasEmpty)
    execQueue();
}

void Processor::queuePlayerDialog(int dialogIndex) {
  Speaker hero = equipment::worldHooks.localHero ? equipment::worldHooks.localHero() : nullptr;
  if (hero && hero->sprite)
    queueDialog(std::move(hero), dialogIndex);
}

bool Processor::isExecuting(std::uint64_t serial) const {
  return std::find(executing_.begin(), executing_.end(), serial) != executing_.end();
}

bool Processor::removeHead(std::uint64_t serial) {
  // The entry's events may have removed it already; without the serial test this would drop the
  // next entry, unexecuted.
  if (queue_.empty() || queue_.front().serial != serial)
    return false;
  queue_.pop_front();
  return true;
}

bool Processor::execute(const QueueEntry &entry) {
  // Serials are stacked because an event can start a flush that executes further entries inside
  // this one.
  executing_.push_back(entry.serial);
  bool goOn = true;
  if (entry.type == SentenceEntry) {
    // A speaker gone since the sentence was queued says nothing.
    if (entry.speaker && entry.speaker->sprite)
      goOn = execSentence(entry.speaker->sprite, entry.sentenceIndex);
  } else if (entry.type == QuestStatusEntry) {
    goOn = execQuestStatusChange(entry.mainId, entry.stepId, entry.status);
  }
  executing_.pop_back();
  return goOn;
}

void Processor::execQueue() {
  // The events of an executing entry may ask for a run; the pass under way makes it.
  if (depth_ > 0) {
    rerun_ = true;
    return;
  }
  ++depth_;
  while (!queue_.empty()) {
    // A copy: the entry's events may change the queue.
    const QueueEntry entry = queue_.front();
    rerun_ = false;
    // False means that a shown sentence must wait: it stays at the head, the loop ends, and
    // nextSentence later removes it. If the script calls nextSentence during the event itself, the
    // head has changed and rerun_ is set, so the loop goes on with the next entry.
    const bool goOn = execute(entry);
    if (!queue_.empty() && queue_.front().serial == entry.serial) {
      if (!goOn)
        break;
      queue_.pop_front();
    } else if (!rerun_) {
      // The entry's events removed it without asking to go on (erasing the sentences).
      break;
    }
  }
  rerun_ = false;
  --depth_;
}

void Processor::nextSentence() {
  // Only a sentence can be skipped this way; a status change at the head is left for the run that
  // executes it.
  if (queue_.empty() || queue_.front().type != SentenceEntry)
    return;
  queue_.pop_front();
  execQueue();
}

// Status changes stay in the queue, and no run is started for them here.
void Processor::eraseAllSentences() {
  KLOG_INFO << "rpg::Processor::eraseAllSentences size = " << queue_.size();
  queue_.erase(
      std::remove_if(queue_.begin(), queue_.end(), [](const QueueEntry &entry) { return entry.type == SentenceEntry; }),
      queue_.end());
}

void Processor::flushQueueExecution() {
  KLOG_INFO << "rpg::Processor::flushQueueExecution size = " << queue_.size();
  // While depth_ is raised, execQueue calls made by events only set rerun_, so this loop alone
  // advances the queue.
  ++depth_;
  while (!queue_.empty()) {
    const QueueEntry entry = queue_.front();
    // An entry a pass around this flush is executing right now is not executed twice.
    if (isExecuting(entry.serial)) {
      queue_.pop_front();
      continue;
    }
    // The result is ignored: a flush shows sentence after sentence without waiting for
    // nextSentence.
    execute(entry);
    removeHead(entry.serial);
  }
  --depth_;
  // Inside another pass the flag is left alone, because that pass still reads it to decide whether
  // to go on.
  if (depth_ == 0)
    rerun_ = false;
}

// Empties the queue by dropping the sentences and still executing the status changes, so no quest
// progress is lost with the unshown lines.
void Processor::endLevel() {
  if (queue_.empty())
    return;
  KLOG_INFO << "rpg::Processor::endLevel size = " << queue_.size();
  ++depth_;
  for (;;) {
    // Also the lines a change queues as it is made.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [this](const QueueEntry &entry) {
                                  // A sentence being executed by an outer pass is spared here and
                                  // removed at the head below, without being shown again.
                                  return entry.type == SentenceEntry && !isExecuting(entry.serial);
                                }),
                 queue_.end());
    if (queue_.empty())
      break;
    const QueueEntry entry = queue_.front();
    if (!isExecuting(entry.serial))
      execute(entry);
    removeHead(entry.serial);
  }
  --depth_;
  if (depth_ == 0)
    rerun_ = false;
}

int Processor::getQueuedSentenceCount() const {
  // Includes the sentence now on show, as it stays in the queue until nextSentence.
  return int(
      std::count_if(queue_.begin(), queue_.end(), [](const QueueEntry &entry) { return entry.type == SentenceEntry; }));
}

bool Processor::hasQueuedSentence(const SPRITE *unit) const {
  if (!unit)
    return false;
  return std::any_of(queue_.begin(), queue_.end(), [unit](const QueueEntry &entry) {
    return entry.type == SentenceEntry && entry.speaker && entry.speaker->sprite == unit;
  });
}

// Returns true when the queue may go on at once: nothing could be shown, or the sentence's
// auto-next field is 1. Otherwise the queue waits.
bool Processor::execSentence(SPRITE *unit, int sentenceIndex) {
  if (!unit)
    return true;
  if (equipment::worldHooks.spriteImage)
    if (const std::optional<int> image = equipment::worldHooks.spriteImage(unit))
      KLOG_INFO << "rpg::Processor::execSentence for Unit.nVid = " << *image << ",  sentenceIndex = " << sentenceIndex;
  // Holding the shared pointer keeps the record alive through the script event, after which its
  // auto-next field is still read.
  const auto sentence = recordAt(SentenceRecords, sentenceIndex);
  if (!sentence)
    return true;
  fireShowSentence(unit, sentenceIndex);
  return sentence->getField(equipment::EQUIPMENT_SENTENCE_AUTO_NEXT, 0) == 1;
}

// Script events.

int Processor::getFunc(const ScriptFunc &name) {
  const SCRIPT *script = levelScript();
  // A missing script and a missing function both give -1 and are logged alike; callers then skip
  // the event and the queue carries on.
  const int index = script ? script->getFunctionIndex(name.str(), true) : -1;
  if (index == -1)
    KLOG_ERROR << "Missing funcName = " << name.str();
  return index;
}

void Processor::fireShowSentence(SPRITE *unit, int sentenceIndex) {
  static const ScriptFunc event("rpg_show_sentence");
  const int index = getFunc(event);
  if (index == -1)
    return;
  levelScript()->callFunction(index, script::StackObject(unit), script::StackObject(sentenceIndex),
                              script::StackObject(0));
}

void Processor::fireQuestStatusChanged(int mainId, int stepId, int status) {
  static const ScriptFunc event("rpg_quest_status_changed");
  const int index = getFunc(event);
  if (index == -1)
    return;
  levelScript()->callFunction(index, script::StackObject(mainId), script::StackObject(stepId),
                              script::StackObject(status));
}

} // namespace rpg
