// The role-playing rules processor: quest statuses in the settings store and the dialog queue.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/kv_store.h"
#include "core/weak_holder.h"

class SPRITE;

namespace equipment {
class BaseEquipment;
}

namespace rpg {

class Processor : public core::AutoSingleton<Processor>, public core::AbstractComponent {
public:
  // Kinds of queued entries.
  static constexpr int QuestStatusEntry = 1;
  static constexpr int SentenceEntry = 2;

  Processor();
  ~Processor() override;

  // Makes a quest known (or gives it a new step count), as its records arrive.
  void addQuest(int quest, int steps);

  // 2 when the quest's current step is past the one asked for, that step's status when equal, 0
  // before; -1 for a quest or step the processor does not know.
  int getQuestStatus(int quest, int step);
  // Sets the step's status and queues the change; false for an unknown quest or step, or a step
  // older than the current one.
  bool setQuestStatus(int quest, int step, int status);
  // The quest step record from store category 49 under its step key; null when there is none.
  std::shared_ptr<equipment::BaseEquipment> getQuestRecord(int quest, int step) const;
  // Copies the sandbox status to "quest_<id>.status" unless that holds 2 or the sandbox status is 0.
  void commitQuestStatus(int quest);
  // Sandbox status 0, sandbox step keys removed.
  void restartQuest(int quest);
  // Sandbox status and step keys removed.
  void clearSandboxQuest(int quest);
  // Sandbox state and the persistent status removed.
  void resetQuest(int quest);

  using Speaker = std::shared_ptr<core::WeakHolder<SPRITE>>;
  // Queues the dialog with the speaking unit.
  void queueDialog(Speaker speaker, int dialog);
  // Queues the dialog (an index in store category 50) for the unit of the map's player, which the
  // world hands in.
  void queuePlayerDialog(int dialog, Speaker playerUnit);
  // Executes every queued entry at once and empties the queue.
  void flushQueueExecution();
  void eraseAllSentences();
  // When the head of the queue is a sentence: removes it and executes the next entry.
  void nextSentence();
  int getQueuedSentenceCount() const;
  // Whether a queued sentence names the sprite as its speaker.
  bool hasSentenceFor(const SPRITE *speaker) const;
  bool isQueueEmpty() const { return queue_.empty(); }

private:
  struct Entry {
    int type = 0;
    int first = 0;
    int second = 0;
    int third = 0;
    std::shared_ptr<core::WeakHolder<SPRITE>> speaker;
  };

  core::IKVStore &store();
  void execute(const Entry &entry);
  bool knows(int quest, int step) const;

  std::map<int, int> quests_;
  std::deque<Entry> queue_;
  // Where statuses go while the process has no settings store (tests, tools).
  std::unique_ptr<core::IKVStore> ownStore_;
};

} // namespace rpg
