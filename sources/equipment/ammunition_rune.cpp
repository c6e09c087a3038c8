// Ammunition and rune records and their templates: their keys and the two copy keys.
#include "equipment/ammunition_rune.h"

#include "equipment/copy_rule.h"
#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// Handles the keys that the record base leaves to ammunition and rune records. Each setter and
// getter tries its class's own keys, and an unknown key ends in a warning. Writing
// EQUIPMENT_TEMPLATE starts a copy from a template instead of storing a number. The two template
// classes catch EQUIPMENT_PARENT first and pass other keys down to the layer below.
constexpr const char *AmmunitionSetWhere = "equipment::Ammunition::setField_impl";
constexpr const char *AmmunitionGetWhere = "equipment::Ammunition::getField_impl";
constexpr const char *RuneSetWhere = "equipment::Rune::setField_impl";
constexpr const char *RuneGetWhere = "equipment::Rune::getField_impl";

} // namespace

template class BaseTemplate<Ammunition>;
template class BaseTemplate<Rune>;

// Reads and writes both find the member here, so they cannot disagree about a key; null tells the
// caller to try its other keys.
ScrambledInt *Ammunition::hiddenValue(int key) {
  switch (key) {
  case 28: return &hidden28;
  case 29: return &hidden29;
  case 56: return &hidden56;
  case 216: return &hidden216;
  default: return nullptr;
  }
}

void Ammunition::setField_impl(int key, int v1, int v2, const STRING &) {
  if (ScrambledInt *hidden = hiddenValue(key))
    *hidden = v1;
  else if (key == 109)
    value109 = v1;
  else if (key == EQUIPMENT_TEMPLATE)
    copyFromTemplate<Ammunition>(*this, v1, v2);
  else
    warnSetNotAccepted(AmmunitionSetWhere, key);
}

int Ammunition::getField_impl(int key, int) const {
  // The cast only lets a const getter reuse the non-const lookup; the value is read, never
  // written.
  if (const ScrambledInt *hidden = const_cast<Ammunition *>(this)->hiddenValue(key))
    return *hidden;
  if (key == 109)
    return value109;
  return warnGetNotAccepted(AmmunitionGetWhere, key);
}

void Rune::setField_impl(int key, int v1, int v2, const STRING &) {
  if (key == 367)
    value367 = v1;
  else if (key == EQUIPMENT_TEMPLATE)
    copyFromTemplate<Rune>(*this, v1, v2);
  else
    warnSetNotAccepted(RuneSetWhere, key);
}

int Rune::getField_impl(int key, int) const {
  if (key == 367)
    return value367;
  return warnGetNotAccepted(RuneGetWhere, key);
}

void AmmunitionTemplate::setField_impl(int key, int v1, int v2, const STRING &text) {
  // Caught at this level because the copy takes the record as an AmmunitionTemplate, not as its
  // base.
  if (key == EQUIPMENT_PARENT)
    copyFromParent(*this, v1);
  else
    BaseTemplate<Ammunition>::setField_impl(key, v1, v2, text);
}

void RuneTemplate::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (key == EQUIPMENT_PARENT)
    copyFromParent(*this, v1);
  else
    BaseTemplate<Rune>::setField_impl(key, v1, v2, text);
}

} // namespace equipment
