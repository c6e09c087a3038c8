// Boosters, XP packs and uniques.
#include "equipment/small_records.h"

#include "equipment/key_warnings.h"

namespace equipment {

// Reads and writes the fields of three small record classes by key, with a warning for keys they
// do not take. Booster turns a key into a pointer that its setter and getter share. XPPack and
// Unique delegate to a common ByteAndFlag member, whose bool result tells them whether to warn.
Booster::Booster() = default;
Booster::~Booster() = default;

// A key added here becomes both readable and writable.
int *Booster::value(int key) {
  switch (key) {
  case 36: return &value36;
  case 37: return &value37;
  case 38: return &value38;
  case 39: return &value39;
  case 375: return &value375;
  case 46: return &value46;
  default: return nullptr;
  }
}

void Booster::setField_impl(int key, int fieldVal1, int, const STRING &) {
  if (int *field = value(key))
    *field = fieldVal1;
  else
    warnSetNotAccepted("equipment::Booster::setField_impl", key);
}

int Booster::getField_impl(int key, int) const {
  if (const int *field = const_cast<Booster *>(this)->value(key))
    return *field;
  warnGetNotAccepted("equipment::Booster::getField_impl", key);
  return -1;
}

// False means the key was not taken and nothing changed; the owner then warns under its own name.
// The byte keeps the low eight bits, so 300 is stored as 44.
bool ByteAndFlag::set(int key, int fieldVal1) {
  if (key == 594)
    value594 = std::uint8_t(fieldVal1);
  else if (key == 595)
    flag595 = fieldVal1 == 1;
  else
    return false;
  return true;
}

// For an unknown key the output stays untouched, which lets the callers' preset -1 become their
// answer.
bool ByteAndFlag::get(int key, int &value) const {
  if (key == 594)
    value = value594;
  else if (key == 595)
    value = flag595 ? 1 : 0;
  else
    return false;
  return true;
}

XPPack::XPPack() = default;
XPPack::~XPPack() = default;

void XPPack::setField_impl(int key, int fieldVal1, int, const STRING &) {
  // Key 46 is handled first because ByteAndFlag would reject it.
  if (key == 46)
    hidden46 = fieldVal1;
  else if (!byteAndFlag.set(key, fieldVal1))
    warnSetNotAccepted("equipment::XPPack::setField_impl", key);
}

int XPPack::getField_impl(int key, int) const {
  int value = -1;
  if (key == 46)
    return hidden46;
  if (!byteAndFlag.get(key, value))
    warnGetNotAccepted("equipment::XPPack::getField_impl", key);
  return value;
}

Unique::Unique() = default;
Unique::~Unique() = default;

void Unique::setField_impl(int key, int fieldVal1, int, const STRING &) {
  if (!byteAndFlag.set(key, fieldVal1))
    warnSetNotAccepted("equipment::Unique::setField_impl", key);
}

int Unique::getField_impl(int key, int) const {
  int value = -1;
  if (!byteAndFlag.get(key, value))
    warnGetNotAccepted("equipment::Unique::getField_impl", key);
  return value;
}

} // namespace equipment
