// Game items: LOAD, SELECT, UNSELECT, DESTROY and SAVE of a held record, as calls of the level script.
#include "equipment/game_item.h"

#include "core/log.h"
#include "script/script.h"
#include "script/stack_object.h"

namespace equipment {

GameItem::GameItem(std::shared_ptr<BaseEquipment> item, std::int32_t itemSlot) : record(std::move(item)), slot(itemSlot) {
  run(Event::Load);
}

GameItem::~GameItem() {
  if (selected) {
    selected = false;
    run(Event::Unselect);
  }
  run(Event::Save);
}

const char *GameItem::eventName(Event event) {
  switch (event) {
  case Event::Load:
    return "LOAD";
  case Event::Save:
    return "SAVE";
  case Event::Select:
    return "SELECT";
  case Event::Unselect:
    return "UNSELECT";
  case Event::Destroy:
    return "DESTROY";
  }
  return "";
}

int GameItem::getFunc(Event event) const {
  SCRIPT *const script = worldHooks.levelScript ? worldHooks.levelScript() : nullptr;
  if (!record || !script)
    return -1;
  const STRING kind = record->getTypeName();
  // A record class without a kind name has no events to run.
  if (kind.length() == 0)
    return -1;
  const STRING name = STRING("gameitem_") + kind + STRING("_") + STRING(eventName(event));
  const int index = script->getFunctionIndex(name, true);
  if (index < 0)
    KLOG_ERROR << "equipment::GameItem::getFunc ERROR: Missing " << eventName(event) << " funcName = " << name.c_str();
  return index;
}

void GameItem::run(Event event) {
  if (!record)
    return;
  const int index = getFunc(event);
  if (index < 0)
    return;
  SCRIPT *const script = worldHooks.levelScript();
  script->callFunction(index, script::StackObject(record->category()), script::StackObject(int(record->hash())),
                       script::StackObject(slot));
}

} // namespace equipment
