// Body-part records: the image and offset every one has, and the keys of skin, boots and helm.
#include "equipment/body_parts.h"

#include "equipment/copy_rule.h"
#include "equipment/float_field.h"
#include "equipment/key_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Every body part's unknown keys are reported under the one name, whatever the class.
constexpr const char *BodyPartSetWhere = "equipment::BaseBodyPart::setField_impl";
constexpr const char *BodyPartGetWhere = "equipment::BaseBodyPart::getField_impl";

// Sizes three level arrays to n + 1 entries, for levels 0 to n: n = 4 gives 5. Entries that remain
// keep their values, new ones start at 0, and a smaller n drops the tail. n must be at least -1,
// since n + 1 below zero would turn into a huge unsigned size.
void resizeBodyLevels(int n, std::vector<int> &a, std::vector<int> &b, std::vector<int> &c) {
  const std::size_t size = std::size_t(n + 1);
  a.resize(size, 0);
  b.resize(size, 0);
  c.resize(size, 0);
}

} // namespace

// End of the key chain for body parts: a key that the derived class did not take either matches
// here or ends in the warning.
void BaseBodyPart::setField_impl(int key, int v1, int, const STRING &) {
  switch (key) {
  // Only the number that imageFacts gives is kept, so reading key 23 may not return the value that
  // was set.
  case 23: image23 = imageFacts(v1).number; return;
  // A float holds whole numbers exactly up to 16777216; larger offsets may be rounded.
  case 241: offsetX = float(v1); return;
  case 242: offsetY = float(v1); return;
  case 243: offsetZ = float(v1); return;
  default: warnSetNotAccepted(BodyPartSetWhere, key); return;
  }
}

int BaseBodyPart::getField_impl(int key, int) const {
  switch (key) {
  case 23: return image23;
  case 241: return truncatedField(offsetX);
  case 242: return truncatedField(offsetY);
  case 243: return truncatedField(offsetZ);
  default: return warnGetNotAccepted(BodyPartGetWhere, key);
  }
}

void Skin::setField_impl(int key, int v1, int v2, const STRING &text) {
  switch (key) {
  case 238: value238 = v1; return;
  // Keeps the low 8 bits: 300 reads back as 44 and -1 as 255.
  case 542: value542 = std::uint8_t(v1); return;
  // Keeps the low 16 bits: 70000 reads back as 4464.
  case 591: value591 = std::uint16_t(v1); return;
  default: BaseBodyPart::setField_impl(key, v1, v2, text); return;
  }
}

int Skin::getField_impl(int key, int num) const {
  switch (key) {
  case 238: return value238;
  case 542: return value542;
  case 591: return value591;
  default: return BaseBodyPart::getField_impl(key, num);
  }
}

// The setter and getter share this key map. An array added here must also be sized in
// setLevelCount_impl, or it stays without entries.
std::vector<int> *Boots::levelArray(int key) {
  switch (key) {
  case 31: return &levels31;
  case 32: return &levels32;
  case 34: return &levels34;
  default: return nullptr;
  }
}

void Boots::setLevelCount_impl(int n) { resizeBodyLevels(n, levels31, levels32, levels34); }

void Boots::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (std::vector<int> *level = levelArray(key)) {
    setKeyEntry(*level, "equipment::Boots::setField_impl", key, v1, v2, v2);
    return;
  }
  switch (key) {
  case 65: value65 = v1; return;
  case 54: value54 = v1; return;
  case EQUIPMENT_TEMPLATE: copyFromTemplate<Boots>(*this, v1, v2); return;
  default: BaseBodyPart::setField_impl(key, v1, v2, text); return;
  }
}

int Boots::getField_impl(int key, int num) const {
  // The cast lets the getter reuse the non-const lookup; the pointer to const keeps it from
  // writing through the result.
  if (const std::vector<int> *level = const_cast<Boots *>(this)->levelArray(key))
    return getKeyEntry(*level, "equipment::Boots::getField_impl", key, num);
  switch (key) {
  case 65: return value65;
  case 54: return value54;
  default: return BaseBodyPart::getField_impl(key, num);
  }
}

std::vector<int> *Helm::levelArray(int key) {
  switch (key) {
  case 31: return &levels31;
  case 32: return &levels32;
  case 35: return &levels35;
  case 368: return &levels368;
  default: return nullptr;
  }
}

void Helm::setLevelCount_impl(int n) {
  resizeBodyLevels(n, levels31, levels32, levels35);
  // The helper takes three arrays, so the fourth is sized here; it must get the same n + 1 entries
  // as the others.
  levels368.resize(std::size_t(n + 1), 0);
}

void Helm::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (std::vector<int> *level = levelArray(key)) {
    setKeyEntry(*level, "equipment::Helm::setField_impl", key, v1, v2, v2);
    return;
  }
  switch (key) {
  case 65: value65 = v1; return;
  case 541: value541 = v1; return;
  case 54: return; // helms take no pose; scripts written for boots set it anyway
  case EQUIPMENT_TEMPLATE: copyFromTemplate<Helm>(*this, v1, v2); return;
  default: BaseBodyPart::setField_impl(key, v1, v2, text); return;
  }
}

int Helm::getField_impl(int key, int num) const {
  if (const std::vector<int> *level = const_cast<Helm *>(this)->levelArray(key))
    return getKeyEntry(*level, "equipment::Helm::getField_impl", key, num);
  switch (key) {
  case 65: return value65;
  case 541: return value541;
  // Mirrors the setter, which drops key 54: answering 0 here keeps the key from reaching the base
  // class and its warning.
  case 54: return 0;
  default: return BaseBodyPart::getField_impl(key, num);
  }
}

} // namespace equipment
