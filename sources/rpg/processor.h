// The role-playing rules processor: quest statuses in the settings store and the execution queue of
// quest-status changes and dialog sentences, played through the level script.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/enum_string.h"
#include "core/kv_store.h"
#include "core/weak_holder.h"

class SPRITE;

namespace equipment {
class BaseEquipment;
}

namespace rpg {

// The tag of the processor's script event names.
struct dummy_ScriptFuncs_dummy_type {};
using ScriptFunc = upal::EnumString<dummy_ScriptFuncs_dummy_type>;

class Processor : public core::AutoSingleton<Processor>, public core::AbstractComponent {
public:
  using Speaker = std::shared_ptr<core::WeakHolder<SPRITE>>;
  // Entry types.
  static constexpr int QuestStatusEntry = 1;
  static constexpr int SentenceEntry = 2;

  struct QueueEntry {
    int type = 0;
    int mainId = 0;
    int stepId = 0;
    int status = 0;
    int sentenceIndex = 0;
    Speaker speaker;
    // Which entry this is, so that a pass removes only what it executed.
    std::uint64_t serial = 0;
  };

  Processor();
  ~Processor() override;

  bool initialize(const core::EngineDelegate &) override { return true; }
  bool isRequired() const override { return true; }

  // Quest status: sandbox and persisted keys of the settings store.
  // The step record "quest_<id>_step_<step>" of category 49; empty when absent. The storage's
  // current record stays as it was.
  static std::shared_ptr<equipment::BaseEquipment> getQuestRecord(int mainId, int stepId);
  static int getQuestStatus(int mainId, int stepId);
  static void restartQuest(int mainId);
  static void clearSandboxQuest(int mainId);
  static void resetQuest(int mainId);
  static void commitQuestStatus(int mainId);
  static void removeSandboxSteps(const STRING &questKey);
  // Checks the request and queues the change; false when the step's record or the record of the
  // step being left is missing.
  bool setQuestStatus(int mainId, int stepId, int status);
  // Applies a queued change: sandbox keys, the quest's dialogs and the script event. Always true.
  bool execQuestStatusChange(int mainId, int stepId, int status);
  void queueStartDialog(const equipment::BaseEquipment &quest);
  void queueDoneDialog(const equipment::BaseEquipment &quest);
  void queueStatus3Dialog(const equipment::BaseEquipment &quest);

  // The queue.
  // One sentence entry per sentence of the dialog at dialogIndex of category 50, spoken by the
  // holder's unit; starts the queue when it was empty.
  void queueDialog(Speaker speaker, int dialogIndex);
  // queueDialog with the local player's hero, which the map names through the world hooks.
  void queuePlayerDialog(int dialogIndex);
  // When the head is a sentence: removes it and runs the queue.
  void nextSentence();
  bool isQueueEmpty() const { return queue_.empty(); }
  int getQueuedSentenceCount() const;
  // Whether a queued sentence has the sprite as its live speaker.
  bool hasQueuedSentence(const SPRITE *unit) const;
  // Removes every sentence entry; status changes keep their order and wait.
  void eraseAllSentences();
  // Executes every entry once, without waiting, until the queue is empty.
  void flushQueueExecution();
  // The level ends: its lines are dropped unshown, and its quest-status changes are made now, with
  // their events, while its script is still there. Nothing is left waiting for a level that is gone.
  void endLevel();
  void execQueue();
  // Shows one sentence; true when the queue may go on.
  bool execSentence(SPRITE *unit, int sentenceIndex);

  // Script events.
  // The index of the level script's function; -1 (logged) when it has none.
  static int getFunc(const ScriptFunc &name);
  void fireShowSentence(SPRITE *unit, int sentenceIndex);
  void fireQuestStatusChanged(int mainId, int stepId, int status);

private:
  static core::IKVStore &settings();
  // Executes one entry; the result of its execution (false: the queue waits).
  bool execute(const QueueEntry &entry);
  void append(QueueEntry entry);
  bool isExecuting(std::uint64_t serial) const;
  // Removes the entry when it is at the head; false when it is not there any more.
  bool removeHead(std::uint64_t serial);
  void queueQuestDialog(const equipment::BaseEquipment &quest, int key);

  std::deque<QueueEntry> queue_;
  std::uint64_t nextSerial_ = 1;
  // Entries under execution, innermost last; a pass or flush runs only at depth 0.
  std::vector<std::uint64_t> executing_;
  int depth_ = 0;
  // A run asked for while a pass or flush was under way.
  bool rerun_ = false;
  // Where quest keys go while the process has no settings store (tools, tests).
  std::unique_ptr<core::IKVStore> ownStore_;
};

} // namespace rpg
