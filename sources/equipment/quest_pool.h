// Quest pools and NPC stories: lists and values that level scripts keep for their quest logic.
#pragma once

#include <cstdint>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

// Declares a keyed record class and a second one derived from it, both plugged into BaseEquipment
// through protected overrides. The base class keeps its fields private, so the derived class
// reaches them by forwarding keys to the base overrides.
class QuestPool : public BaseEquipment {
public:
  QuestPool();
  ~QuestPool() override;
  STRING getTypeName() const override { return STRING("quest_pool"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> list351;
  int value356 = 0;
  bool flag449 = false;
};

class NPCStory : public QuestPool {
public:
  NPCStory();
  ~NPCStory() override;
  STRING getTypeName() const override { return STRING("npc_story"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value454 = 0;
  // Key 452 sets the length and key 453 writes an entry; this list is separate from list351.
  std::vector<int> list453;
  ImageRef image;
  int value352 = 0;
  std::uint8_t byte354 = 0;
};

} // namespace equipment
