// equipment::DroneTemplate (kind 205): a drone with the template layer and seven numbers of its own.
#pragma once

#include "equipment/base_template.h"
#include "equipment/drone.h"

namespace equipment {

class DroneTemplate : public BaseTemplate<Drone> {
public:
  STRING getTypeName() const override { return STRING("template_drone"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int *ownValue(int key);

  int value271 = 0, value272 = 0, value273 = 0;
  int value479 = 0, value480 = 0, value481 = 0, value482 = 0;
};

extern template class BaseTemplate<Drone>;

} // namespace equipment
