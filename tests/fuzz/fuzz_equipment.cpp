// libFuzzer target: any bytes as a run of the script's record commands (199-202, 211), quest
// commands (208) and a unit's game items on a fresh storage and RPG processor; every command's
// operands reach the record base, the record classes (copy keys included), the storage, the queries
// and the processor unchecked. Texts are record names and, for state controls, the names of settings
// keys.
#include <cstddef>
#include <cstdint>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/log.h"
#include "equipment/game_item.h"
#include "equipment/guarded_index.h"
#include "equipment/kind_table.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "equipment/quest.h"
#include "equipment/task.h"
#include "equipment/world_hooks.h"
#include "fuzz/fuzz_equipment_commands.h"
#include "fuzz/fuzz_settings_support.h"
#include "script/script.h"
#include "rpg/processor.h"

namespace {

// A level script with every game-item event of an even-length name (the quest events find none); each
// call must carry the held record's category and name hash.
class EventScript : public SCRIPT {
public:
  int getFunctionIndex(const STRING &name, bool) const override {
    return name.length() % 2 == 0 && std::string_view(name.c_str()).starts_with("gameitem_") ? 0 : -1;
  }
  int callFunction(int, const script::StackObject &category, const script::StackObject &hash,
                   const script::StackObject &slot, script::StackObject *) override {
    if (!expected || category.value != expected->category() || hash.value != int(expected->hash()) || slot.value < 0 ||
        slot.value >= fuzz_equipment::HeldItems)
      std::abort();
    return 0;
  }
  const equipment::BaseEquipment *expected = nullptr;
};

EventScript *levelScript = nullptr;

// The keys that size a record's lists: the level count, the row table and the two further lists.
bool isSizeKey(int key) { return key == 11 || key == 277 || key == 369 || key == 371; }

using HeldItems = std::array<std::shared_ptr<equipment::GameItem>, fuzz_equipment::HeldItems>;

// Lets the item go: its last events carry its own record.
void release(std::shared_ptr<equipment::GameItem> &item) {
  if (item)
    levelScript->expected = item->record.get();
  item.reset();
}

// One step of a unit's items: taking up the current record, selecting, unselecting or dropping.
void itemStep(HeldItems &held, int step, int slot, const equipment::Storage &storage) {
  std::shared_ptr<equipment::GameItem> &item = held[std::size_t(slot)];
  if (step == fuzz_equipment::TakeUp || step == fuzz_equipment::Drop) {
    if (item && step == fuzz_equipment::Drop) {
      levelScript->expected = item->record.get();
      item->destroy();
    }
    release(item);
    if (step == fuzz_equipment::TakeUp) {
      levelScript->expected = storage.getCurrentItem().get();
      item = std::make_shared<equipment::GameItem>(storage.getCurrentItem(), slot);
    }
    return;
  }
  if (!item)
    return;
  levelScript->expected = item->record.get();
  item->selected = step == fuzz_equipment::Select;
  if (item->selected)
    item->select();
  else
    item->unselect();
}

// The speakers: a hero and a unit, at addresses that are never read.
int heroCell = 0;
int unitCell = 0;
std::shared_ptr<core::WeakHolder<SPRITE>> hero;

void questCommand(rpg::Processor &rules, fuzz_equipment::Reader &in,
                  const std::shared_ptr<core::WeakHolder<SPRITE>> &unit) {
  const int operation = fuzz_equipment::QuestOperations[in.byte() % fuzz_equipment::QuestOperationCount];
  const int a = in.integer();
  const int b = in.integer();
  const int c = in.integer();
  const STRING text(in.name().c_str());
  equipment::Storage &storage = *equipment::Storage::instancePtr();
  switch (operation) {
  case 1: equipment::Quest::makeStepKey(a, b); break;
  case 2: storage.setCurrentItem(rpg::Processor::getQuestRecord(a, b)); break;
  case 3: rpg::Processor::restartQuest(a); break;
  case 4: rpg::Processor::commitQuestStatus(a); break;
  case 5: rpg::Processor::clearSandboxQuest(a); break;
  case 6: rpg::Processor::getQuestStatus(a, b); break;
  case 7: rules.setQuestStatus(a, b, c); break;
  case 8: rules.isQueueEmpty(); break;
  case 9: rpg::Processor::resetQuest(a); break;
  case 100: equipment::Dialog::makeKey(a); break;
  case 101: equipment::Sentence::makeKey(text, a); break;
  case 102:
  case 108:
    if (const auto record = storage.getItem(51, a))
      record->getStringField(operation == 102 ? 334 : 507, 0);
    break;
  case 103: rules.nextSentence(); break;
  case 104: rules.queuePlayerDialog(a); break;
  case 105: rules.getQueuedSentenceCount(); break;
  case 106: rules.eraseAllSentences(); break;
  case 107:
    rules.flushQueueExecution();
    if (!rules.isQueueEmpty())
      std::abort();
    break;
  case 200: equipment::Task::makeKey(a); break;
  case 201: equipment::StoryTask::makeScriptName(a, b, text); break;
  case 115: rules.queueDialog(unit, a); break;
  default: unit->sprite = nullptr; break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool quiet = (core::Logger::setDefaultLevel(core::LOG_NONE), true);
  (void)quiet;
  if (size > 1 << 14)
    return 0;
  // State controls keep their counters under names from the input, in a store of this input's own.
  const auto settings = fuzz::memoryStore();
  static EventScript script;
  levelScript = &script;
  equipment::worldHooks.levelScript = [] { return static_cast<SCRIPT *>(levelScript); };
  equipment::Storage storage;
  HeldItems held;
  int sizeBudget = 1 << 18;
  rpg::Processor rules;
  hero = std::make_shared<core::WeakHolder<SPRITE>>();
  hero->sprite = reinterpret_cast<SPRITE *>(&heroCell);
  auto unit = std::make_shared<core::WeakHolder<SPRITE>>();
  unit->sprite = reinterpret_cast<SPRITE *>(&unitCell);
  equipment::worldHooks.localHero = [] { return hero; };
  fuzz_equipment::Reader in(data, size);
  while (!in.done()) {
    switch (in.byte() % fuzz_equipment::CommandCount) {
    case fuzz_equipment::Insert: {
      const int kind = in.integer();
      const int category = in.integer();
      equipment::insertEquipment(kind, category, STRING(in.name().c_str()));
      break;
    }
    case fuzz_equipment::SetField: {
      const int key = in.integer();
      const int fieldVal1 = in.integer();
      const int fieldVal2 = in.integer();
      const STRING text(in.name().c_str());
      if (isSizeKey(key) && fieldVal1 > 0 && fieldVal1 <= equipment::MaxListLength) {
        // Every record may grow its lists to the longest length; the run's total is bounded so that
        // a few hundred records of that size are not mistaken for a fault.
        if (sizeBudget < fieldVal1)
          break;
        sizeBudget -= fieldVal1;
      }
      storage.setCurrentItemField(key, fieldVal1, fieldVal2, text);
      break;
    }
    case fuzz_equipment::FieldByName: {
      const int key = in.integer();
      const int kind = in.integer();
      const STRING name(in.name().c_str());
      equipment::getItemFieldByName(key, kind, name, in.integer());
      break;
    }
    case fuzz_equipment::FieldByPlace: {
      const int key = in.integer();
      const int category = in.integer();
      const int index = in.integer();
      const int num = in.integer();
      if (equipment::isStringField(key))
        equipment::getItemStringField(key, category, index, num);
      else
        equipment::getItemField(key, category, index, num);
      break;
    }
    case fuzz_equipment::GameItemStep: {
      const int step = in.byte() % 4;
      itemStep(held, step, in.byte() % fuzz_equipment::HeldItems, storage);
      break;
    }
    case fuzz_equipment::Quest: questCommand(rules, in, unit); break;
    default: {
      const int operation = in.integer();
      const int category = in.integer();
      const int number = in.integer();
      equipment::itemIndexCommand(operation, 1, category, number, STRING(in.name().c_str()));
      break;
    }
    }
  }
  for (std::shared_ptr<equipment::GameItem> &item : held)
    release(item);
  // Every record is where its place says, under the kind it was made for.
  for (int category = 0; category < equipment::CategoryCount; ++category)
    for (const auto &record : storage.records(category))
      if (!record || !equipment::kindRow(record->kind()))
        std::abort();
  return 0;
}
