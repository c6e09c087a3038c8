// Implant records and implant templates: their keys, levels and the two copy keys.
#include "equipment/implant.h"

#include "equipment/copy_rule.h"
#include "equipment/key_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

constexpr const char *ImplantSetWhere = "equipment::Implant::setField_impl";
constexpr const char *ImplantGetWhere = "equipment::Implant::getField_impl";

} // namespace

// Matches the extern declaration in the header, which keeps other source files from generating
// these members themselves.
template class BaseTemplate<Implant>;

// Maps the four scattered keys to positions in levels, for example 56 to levels[3]. A nullptr
// means the key is not a per-level one, and the callers go on to their own switch.
std::vector<int> *Implant::levelArray(int key) {
  switch (key) {
  case 33: return &levels[0];
  case 34: return &levels[1];
  case 35: return &levels[2];
  case 56: return &levels[3];
  default: return nullptr;
  }
}

// Makes level n itself a valid index: n = 10 gives 11 entries, 0 to 10. Levels that remain keep
// their values and new ones start at 0.
void Implant::setLevelCount_impl(int n) {
  for (std::vector<int> &level : levels)
    level.resize(std::size_t(n + 1), 0);
}

void Implant::setField_impl(int key, int v1, int v2, const STRING &) {
  // For these keys v1 is the level and v2 the value. A level beyond the current count is not
  // added; it warns and stores nothing.
  if (std::vector<int> *level = levelArray(key)) {
    setKeyEntry(*level, ImplantSetWhere, key, v1, v2, v2);
    return;
  }
  switch (key) {
  case 65: value65 = v1; return;
  case 116: value116 = v1; return;
  // This key can only be written; reading it falls through to the warning and -1.
  case EQUIPMENT_TEMPLATE: copyFromTemplate<Implant>(*this, v1, v2); return;
  default: warnSetNotAccepted(ImplantSetWhere, key); return;
  }
}

int Implant::getField_impl(int key, int num) const {
  if (const std::vector<int> *level = const_cast<Implant *>(this)->levelArray(key))
    return getKeyEntry(*level, ImplantGetWhere, key, num);
  switch (key) {
  case 65: return value65;
  case 116: return value116;
  default: return warnGetNotAccepted(ImplantGetWhere, key);
  }
}

int *ImplantTemplate::ownValue(int key) {
  switch (key) {
  case 307: return &value307;
  case 308: return &value308;
  case 309: return &value309;
  case 310: return &value310;
  case 311: return &value311;
  case 312: return &value312;
  case 498: return &value498;
  case 499: return &value499;
  default: return nullptr;
  }
}

// Keys the template holds itself are tried before the base layer. Key 23 keeps only the number
// that imageFacts returns for v1, so reading it back may give something other than v1.
void ImplantTemplate::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (key == EQUIPMENT_PARENT)
    copyFromParent(*this, v1);
  else if (key == 23)
    image23 = imageFacts(v1).number;
  else if (int *own = ownValue(key))
    *own = v1;
  else
    BaseTemplate<Implant>::setField_impl(key, v1, v2, text);
}

int ImplantTemplate::getField_impl(int key, int num) const {
  if (key == 23)
    return image23;
  if (const int *own = const_cast<ImplantTemplate *>(this)->ownValue(key))
    return *own;
  return BaseTemplate<Implant>::getField_impl(key, num);
}

} // namespace equipment
