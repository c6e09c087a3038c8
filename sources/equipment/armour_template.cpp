// Armour templates: their own keys and the copy from another armour template (key 219).
#include "equipment/armour_template.h"

#include "equipment/copy_rule.h"

namespace equipment {

template class BaseTemplate<Armor>;

void ArmorTemplate::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (key == EQUIPMENT_PARENT)
    copyFromParent(*this, v1);
  else if (int *own = numbers.find(key))
    *own = v1;
  else
    BaseTemplate<Armor>::setField_impl(key, v1, v2, text);
}

int ArmorTemplate::getField_impl(int key, int num) const {
  if (const int *own = numbers.find(key))
    return *own;
  return BaseTemplate<Armor>::getField_impl(key, num);
}

} // namespace equipment
