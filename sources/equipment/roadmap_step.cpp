// Roadmap steps and deeds: named records with amounts over a state control, and a deed's fields.
#include "equipment/roadmap_step.h"

#include "equipment/key_warnings.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"

namespace equipment {
namespace {

// Adds three slots, each with a record name and an amount, to StateControl. Integer keys travel
// from Deed to RoadmapStep to StateControl until one handles them, while string reads stop at
// RoadmapStep. Key 98 names a slot's record; keys 99 and 100 then look that name up anew on each
// read, so no position is saved that could go stale.
constexpr const char *roadmapStepGetStringWhere = "equipment::RoadmapStep::getStringField_impl";

// One unsigned comparison covers both ends: -1 becomes the largest unsigned value and fails just
// as 3 does.
bool validSlot(int slot) { return unsigned(slot) < unsigned(RoadmapStep::Slots); }

} // namespace

RoadmapStep::RoadmapStep() = default;
RoadmapStep::~RoadmapStep() = default;

void RoadmapStep::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case 46:
    // A slot outside 0 to 2 is passed over without a warning, and reading its amount gives 0.
    if (validSlot(fieldVal1))
      amounts[std::size_t(fieldVal1)] = fieldVal2;
    break;
  case 98:
    if (validSlot(fieldVal1))
      names[std::size_t(fieldVal1)] = text;
    break;
  case 562: hidden562 = fieldVal1; break;
  case 566: hidden566 = fieldVal1; break;
  default: StateControl::setField_impl(key, fieldVal1, fieldVal2, text); break;
  }
}

int RoadmapStep::getField_impl(int key, int num) const {
  switch (key) {
  case 46: return validSlot(num) ? int(amounts[std::size_t(num)]) : 0;
  // Scripts ask with 99 and 100, but the shared look-up expects its own category and index keys,
  // so they are translated here.
  case 99: return namedRecordPlace(EQUIPMENT_CATEGORY, num);
  case 100: return namedRecordPlace(EQUIPMENT_INDEX, num);
  case 562: return hidden562;
  case 566: return hidden566;
  default: return StateControl::getField_impl(key, num);
  }
}

STRING RoadmapStep::getStringField_impl(int key, int num) const {
  if (key == 98)
    return validSlot(num) ? names[std::size_t(num)] : STRING();
  warnGetNotAccepted(roadmapStepGetStringWhere, key);
  return STRING();
}

int RoadmapStep::namedRecordPlace(int placeKey, int num) const {
  // An empty name would be taken for a name hash; it names no record.
  if (!validSlot(num) || names[std::size_t(num)].length() == 0)
    return -1;
  // The look-up is the record's own business: the script's next field command still writes to
  // the record it made current.
  Storage *const storage = Storage::instancePtr();
  // This must be read before the look-up, which replaces the current record with the one it finds.
  Storage::Record current = storage ? storage->getCurrentItem() : nullptr;
  // The slot holds a name but no kind, so the search covers all kinds. The final -1 does not
  // affect the search, because the name is not empty here.
  const int place = getItemFieldByName(placeKey, int(Type::Undefined), names[std::size_t(num)], -1);
  if (storage)
    storage->setCurrentItem(std::move(current));
  return place;
}

Deed::Deed() = default;
Deed::~Deed() = default;

void Deed::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case 73: hidden73 = fieldVal1; break;
  case 578: value578 = fieldVal1; break;
  case 599: hidden599 = fieldVal1; break;
  case 605: value605 = fieldVal1; break;
  // The flag starts out true, and a value other than 1 clears it.
  case 612: flag612 = fieldVal1 == 1; break;
  case 618: value618 = fieldVal1; break;
  default: RoadmapStep::setField_impl(key, fieldVal1, fieldVal2, text); break;
  }
}

int Deed::getField_impl(int key, int num) const {
  switch (key) {
  case 73: return hidden73;
  case 578: return value578;
  case 599: return hidden599;
  case 605: return value605;
  case 612: return flag612 ? 1 : 0;
  case 618: return value618;
  default: return RoadmapStep::getField_impl(key, num);
  }
}

} // namespace equipment
