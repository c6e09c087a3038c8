// Skills of the character progression and the skill trees that lay them out.
#pragma once

#include <array>
#include <vector>

#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"

namespace equipment {

class Skill : public BaseEquipment {
public:
  Skill();
  ~Skill() override;
  STRING getTypeName() const override { return STRING("skill"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The per-level list of a key (120 to 124, 576); null for any other key.
  std::vector<int> *perLevel(int key);
  const std::vector<int> *perLevel(int key) const;

  std::vector<int> list119;
  // Keys 120, 121, 122, 123, 124 and 576, in that order.
  std::array<std::vector<int>, 6> levels;
  ImageRef image117;
  ImageRef image139;
  ImageRef image23;
  ImageRef image263;
  int value213 = 0;
  int value214 = 0;
  ScrambledInt rechargeTime;
  bool flag342 = false;
};

class SkillTree : public BaseEquipment {
public:
  SkillTree();
  ~SkillTree() override;
  STRING getTypeName() const override { return STRING("skill_tree"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  struct Node {
    // Keys 127, 128, 129.
    std::array<STRING, 3> texts;
    // Keys 130 to 136.
    std::array<int, 7> values{};
  };
  // The node of a script's index; null (with the out-of-range warning) outside the list.
  const Node *node(int index, const char *where, int key) const;

  std::vector<Node> nodes;
};

} // namespace equipment
