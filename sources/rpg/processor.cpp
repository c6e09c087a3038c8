// Quest statuses kept under the processor's settings keys, and the queue of status changes and sentences.
#include "rpg/processor.h"

#include <algorithm>
#include <list>
#include <utility>

#include "core/log.h"
#include "core/utils.h"
#include "equipment/storage.h"

namespace rpg {
namespace {

constexpr int QuestRecords = 49;
constexpr int DialogRecords = 50;

STRING sandbox(int quest, const char *tail) { return STRING("temp.sandbox.quest_") + utils::toString(quest) + tail; }
STRING persistentStatus(int quest) { return STRING("quest_") + utils::toString(quest) + ".status"; }

// Texts and numbers in memory, for a process without a settings store.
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

Processor::Processor() = default;
Processor::~Processor() = default;

core::IKVStore &Processor::store() {
  if (core::IKVStore *settings = core::settingsStore())
    return *settings;
  if (!ownStore_)
    ownStore_ = std::make_unique<MemoryStore>();
  return *ownStore_;
}

void Processor::addQuest(int quest, int steps) { quests_[quest] = std::max(steps, 0); }

bool Processor::knows(int quest, int step) const {
  const auto found = quests_.find(quest);
  return found != quests_.end() && step >= 0 && step < found->second;
}

int Processor::getQuestStatus(int quest, int step) {
  if (!knows(quest, step))
    return -1;
  core::IKVStore &settings = store();
  const int current = settings.getInt(sandbox(quest, ".current.step"), 0);
  if (current > step)
    return 2;
  if (current < step)
    return 0;
  return settings.getInt(sandbox(quest, step == 0 ? ".status" : ".step.status"), 0);
}

bool Processor::setQuestStatus(int quest, int step, int status) {
  KLOG_DEBUG << "rpg::Processor::setQuestStatus mainId = " << quest << ", stepId = " << step << ", status = " << status;
  if (!knows(quest, step))
    return false;
  core::IKVStore &settings = store();
  const int current = settings.getInt(sandbox(quest, ".current.step"), 0);
  if (step < current) {
    KLOG_WARNING << "Fail to setQuestStatus: " << quest << "_" << step
                 << ", because currentStepId is already higher: " << current;
    return false;
  }
  if (step > current)
    settings.setInt(sandbox(quest, ".current.step"), step);
  settings.setInt(sandbox(quest, step == 0 ? ".status" : ".step.status"), status);
  queue_.push_back(Entry{QuestStatusEntry, quest, step, status, nullptr});
  return true;
}

std::shared_ptr<equipment::BaseEquipment> Processor::getQuestRecord(int quest, int step) const {
  equipment::Storage *storage = equipment::Storage::instancePtr();
  if (!storage)
    return nullptr;
  const int index = storage->getIndexByName(QuestRecords, equipment::Quest::makeStepKey(quest, step));
  if (index < 0)
    return nullptr;
  const std::vector<equipment::Storage::Record> &records = storage->records(QuestRecords);
  return records[std::size_t(index)];
}

void Processor::commitQuestStatus(int quest) {
  core::IKVStore &settings = store();
  const int status = settings.getInt(sandbox(quest, ".status"), 0);
  if (status == 0 || settings.getInt(persistentStatus(quest), 0) == 2)
    return;
  settings.setInt(persistentStatus(quest), status);
}

void Processor::restartQuest(int quest) {
  core::IKVStore &settings = store();
  settings.setInt(sandbox(quest, ".status"), 0);
  settings.remove(sandbox(quest, ".current.step"));
  settings.remove(sandbox(quest, ".step.status"));
}

void Processor::clearSandboxQuest(int quest) {
  core::IKVStore &settings = store();
  settings.remove(sandbox(quest, ".status"));
  settings.remove(sandbox(quest, ".current.step"));
  settings.remove(sandbox(quest, ".step.status"));
}

void Processor::resetQuest(int quest) {
  clearSandboxQuest(quest);
  store().remove(persistentStatus(quest));
}

void Processor::queueDialog(Speaker speaker, int dialog) {
  queue_.push_back(Entry{SentenceEntry, dialog, 0, 0, std::move(speaker)});
}

void Processor::queuePlayerDialog(int dialog, Speaker playerUnit) {
  const equipment::Storage *storage = equipment::Storage::instancePtr();
  if (!storage || dialog < 0 || dialog >= storage->count(DialogRecords)) {
    KLOG_ERROR << "rpg::Processor::queuePlayerDialog: no dialog " << dialog;
    return;
  }
  if (!playerUnit || !playerUnit->sprite) {
    KLOG_ERROR << "rpg::Processor::queuePlayerDialog: the player has no unit";
    return;
  }
  queueDialog(std::move(playerUnit), dialog);
}

void Processor::execute(const Entry &entry) {
  if (entry.type == QuestStatusEntry) {
    KLOG_DEBUG << "rpg::Processor: quest " << entry.first << "_" << entry.second << " status " << entry.third;
  } else if (entry.type == SentenceEntry) {
    // A speaker gone since the sentence was queued says nothing.
    if (entry.speaker && entry.speaker->sprite)
      KLOG_DEBUG << "rpg::Processor: sentence of dialog " << entry.first;
  }
}

void Processor::flushQueueExecution() {
  KLOG_DEBUG << "rpg::Processor::flushQueueExecution size = " << queue_.size();
  // Entries executed here may queue more; those wait for the next flush.
  std::deque<Entry> pending;
  pending.swap(queue_);
  for (const Entry &entry : pending)
    execute(entry);
}

void Processor::eraseAllSentences() {
  KLOG_DEBUG << "rpg::Processor::eraseAllSentences size = " << getQueuedSentenceCount();
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const Entry &e) { return e.type == SentenceEntry; }),
               queue_.end());
}

void Processor::nextSentence() {
  if (queue_.empty() || queue_.front().type != SentenceEntry)
    return;
  queue_.pop_front();
  // Status changes run and go; the next sentence is said and stays at the head until it is passed.
  while (!queue_.empty()) {
    const Entry next = queue_.front();
    if (next.type != SentenceEntry)
      queue_.pop_front();
    execute(next);
    if (next.type == SentenceEntry)
      break;
  }
}

int Processor::getQueuedSentenceCount() const {
  return int(std::count_if(queue_.begin(), queue_.end(), [](const Entry &e) { return e.type == SentenceEntry; }));
}

bool Processor::hasSentenceFor(const SPRITE *speaker) const {
  if (!speaker)
    return false;
  return std::any_of(queue_.begin(), queue_.end(), [speaker](const Entry &e) {
    return e.type == SentenceEntry && e.speaker && e.speaker->sprite == speaker;
  });
}

} // namespace rpg
