// Boots and helm templates: their own keys and the copy from another template (key 219).
#include "equipment/body_part_templates.h"

#include "equipment/copy_rule.h"

namespace equipment {

// Routes the keys of boots and helm templates: each class tries the parent copy and its own
// numbers first, then hands the key to BaseTemplate, which asks the template layer before the item
// class. The two explicit instantiations back the header's extern declarations, so other units
// link to the code emitted here.
template class BaseTemplate<Boots>;
template class BaseTemplate<Helm>;

void BootsTemplate::setField_impl(int key, int v1, int v2, const STRING &text) {
  switch (key) {
  case EQUIPMENT_PARENT: copyFromParent(*this, v1); return;
  case 305: value305 = v1; return;
  case 306: value306 = v1; return;
  default: BaseTemplate<Boots>::setField_impl(key, v1, v2, text); return;
  }
}

int BootsTemplate::getField_impl(int key, int num) const {
  switch (key) {
  case 305: return value305;
  case 306: return value306;
  default: return BaseTemplate<Boots>::getField_impl(key, num);
  }
}

void HelmTemplate::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (key == EQUIPMENT_PARENT)
    copyFromParent(*this, v1);
  else if (int *own = numbers.find(key))
    *own = v1;
  else
    BaseTemplate<Helm>::setField_impl(key, v1, v2, text);
}

int HelmTemplate::getField_impl(int key, int num) const {
  // Null means the key is not among the template's own numbers.
  if (const int *own = numbers.find(key))
    return *own;
  return BaseTemplate<Helm>::getField_impl(key, num);
}

} // namespace equipment
