// equipment::GameItem: a record in the hands of a unit, with the level-script events of its kind; the world's hooks.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bytestring.h"
#include "equipment/base_equipment.h"
#include "equipment/world_hooks.h"

namespace equipment {

class GameItem {
public:
  enum class Event { Load, Save, Select, Unselect, Destroy };

  // Keeps the record and the slot, then runs LOAD.
  GameItem(std::shared_ptr<BaseEquipment> record, std::int32_t slot);
  // UNSELECT when still selected, then SAVE.
  ~GameItem();
  GameItem(const GameItem &) = delete;
  GameItem &operator=(const GameItem &) = delete;

  // The owner sets `selected` before each of these.
  void select() { run(Event::Select); }
  void unselect() { run(Event::Unselect); }
  void destroy() { run(Event::Destroy); }
  void save() { run(Event::Save); }

  // The event's level-script function: "gameitem_" + kind name + "_" + event; -1 when missing (logged).
  int getFunc(Event event) const;
  static const char *eventName(Event event);

  const std::shared_ptr<BaseEquipment> &getRecord() const { return record; }

  std::shared_ptr<BaseEquipment> record;
  std::int32_t slot = 0;
  bool selected = false;

private:
  void run(Event event);
};

} // namespace equipment
