// Weapon templates: their own keys and the copy from another weapon template (key 219).
#include "equipment/weapon_template.h"

#include "equipment/copy_rule.h"

namespace equipment {

// Stores ten extra integers over a weapon with the template layer and passes every other key down
// to that layer. The instantiation here matches the extern declaration in the header.
template class BaseTemplate<Weapon>;

// Serves both setter and getter, so a plain key is listed once. Key 588 is handled apart because
// its field is a ScrambledInt, which an int pointer cannot address.
int *WeaponTemplate::ownValue(int key) {
  switch (key) {
  case 271: return &value271;
  case 272: return &value272;
  case 273: return &value273;
  case 477: return &value477;
  case 478: return &value478;
  case 479: return &value479;
  case 480: return &value480;
  case 481: return &value481;
  case 482: return &value482;
  default: return nullptr;
  }
}

void WeaponTemplate::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  if (key == EQUIPMENT_PARENT) {
    copyFromParent(*this, fieldVal1);
  } else if (key == 588) {
    hidden588 = fieldVal1;
  } else if (int *own = ownValue(key)) {
    *own = fieldVal1;
  } else {
    BaseTemplate<Weapon>::setField_impl(key, fieldVal1, fieldVal2, text);
  }
}

int WeaponTemplate::getField_impl(int key, int num) const {
  if (key == 588)
    return hidden588;
  if (const int *own = const_cast<WeaponTemplate *>(this)->ownValue(key))
    return *own;
  return BaseTemplate<Weapon>::getField_impl(key, num);
}

} // namespace equipment
