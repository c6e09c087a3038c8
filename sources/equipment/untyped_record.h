// A record of a kind whose own class is not built yet: it keeps whatever keys the base leaves to it,
// one value per key whatever the level, so that scripts and units can already use those kinds.
#pragma once

#include <map>

#include "equipment/base_equipment.h"

namespace equipment {

class UntypedRecord : public BaseEquipment {
protected:
  void setField_impl(int key, int fieldVal1, int, const STRING &text) override {
    // Quest and dialog lines are texts under keys outside the script's string keys.
    if (isStringField(key) || text.length() != 0)
      texts[key] = text;
    if (!isStringField(key))
      values[key] = fieldVal1;
  }
  int getField_impl(int key, int) const override {
    const auto found = values.find(key);
    return found == values.end() ? 0 : found->second;
  }
  STRING getStringField_impl(int key, int) const override {
    const auto found = texts.find(key);
    return found == texts.end() ? STRING() : found->second;
  }

private:
  std::map<int, int> values;
  std::map<int, STRING> texts;
};

} // namespace equipment
