// equipment::StateControl and its two kind names: a record that names two settings keys and keeps
// its counter and snapshot there, so that the numbers outlive the record and the level.
#pragma once

#include "equipment/base_equipment.h"

namespace equipment {

class StateControl : public BaseEquipment {
public:
  StateControl();
  ~StateControl() override;
  STRING getTypeName() const override { return STRING("state_control"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The integer under a set name, 0 when absent; every read goes to the store afresh.
  static int counter(const STRING &name);
  static void setCounter(const STRING &name, int value);

  STRING valueKey;
  STRING snapshotKey;
};

class Banner : public StateControl {
public:
  STRING getTypeName() const override { return STRING("banner"); }
};

class Title : public StateControl {
public:
  STRING getTypeName() const override { return STRING("title"); }
};

} // namespace equipment
