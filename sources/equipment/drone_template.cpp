// Drone templates: their own keys and the copy from another drone template (key 219).
#include "equipment/drone_template.h"

#include "equipment/copy_rule.h"

namespace equipment {

// The header declares this instantiation extern, so the members other source files link against
// are emitted here.
template class BaseTemplate<Drone>;

// One lookup serves both reading and writing, so a key added here works both ways; nullptr passes
// the key on to the template layer.
int *DroneTemplate::ownValue(int key) {
  switch (key) {
  case 271: return &value271;
  case 272: return &value272;
  case 273: return &value273;
  case 479: return &value479;
  case 480: return &value480;
  case 481: return &value481;
  case 482: return &value482;
  default: return nullptr;
  }
}

void DroneTemplate::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (key == EQUIPMENT_PARENT)
    copyFromParent(*this, v1);
  else if (int *own = ownValue(key))
    *own = v1;
  else
    BaseTemplate<Drone>::setField_impl(key, v1, v2, text);
}

int DroneTemplate::getField_impl(int key, int num) const {
  // The cast only lets a const read share the lookup; nothing is written through the pointer.
  if (const int *own = const_cast<DroneTemplate *>(this)->ownValue(key))
    return *own;
  return BaseTemplate<Drone>::getField_impl(key, num);
}

} // namespace equipment
