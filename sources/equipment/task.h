// Tasks and story tasks: records the level scripts describe handed-out tasks with.
#pragma once

#include <cstdint>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

class Task : public BaseEquipment {
public:
  Task();
  ~Task() override;
  STRING getTypeName() const override { return STRING("task"); }

  // "task_<id>"
  static STRING makeKey(int id);

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  int value359 = 0;
  STRING text327;
  int value325 = 0;
  int value328 = 0;
  std::vector<int> list451;
  std::vector<int> list456;
  std::vector<int> list350;
  int value329 = 0;
  bool flag336 = false;
  bool flag341 = false;
  bool flag592 = false;
};

class StoryTask : public Task {
public:
  StoryTask();
  ~StoryTask() override;
  STRING getTypeName() const override { return STRING("story_task"); }

  // The level-script function of a story task: "story_task_<id>" and the kind's suffix.
  static STRING makeScriptName(int id, int kind, const STRING &text);

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value357 = 0;
  int value358 = 0;
  int value353 = 0;
  std::uint8_t byte355 = 0;
};

} // namespace equipment
