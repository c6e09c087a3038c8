// The tower-defence mission record: its own keys, and the names it looks up in the storage.
#include "equipment/tower_defence_mission.h"

#include "equipment/storage.h"

namespace equipment {
namespace {

// Answers the keys of this record from its members and hands other keys to Mission. An integer
// write or read tries five key tables, where the position of the key picks the slot, and then a
// switch for keys with storage of their own. Key 164 sizes the texts, both bit lists and the entry
// lists together, while 251 and 255 size one list each, so a length goes in before the entries it
// makes room for. Texts are read on a separate path.
constexpr const char *towerDefenceMissionSetWhere = "equipment::TowerDefenceMission::setField_impl";
constexpr const char *towerDefenceMissionGetWhere = "equipment::TowerDefenceMission::getField_impl";
constexpr const char *StringWhere = "equipment::TowerDefenceMission::getStringField_impl";

} // namespace

TowerDefenceMission::TowerDefenceMission() {
  // The position in the table is the index, so 169 starts hidden_[1] at 1 and 253 starts plain_[3]
  // at 999999. Both keys must stay in their tables: the negative slot of an absent key would
  // become a huge index here.
  hidden_[std::size_t(slotOf(HiddenKeys, 169))] = 1;
  plain_[std::size_t(slotOf(PlainKeys, 253))] = 999999;
  secondPlain_.fill(-1);
}

TowerDefenceMission::~TowerDefenceMission() = default;

// True means that the key belongs to this class, not that the value was stored: a refused length
// also returns true, so Mission is not asked about it.
bool TowerDefenceMission::setOwn(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  // For the entry lists fieldVal1 is the index and fieldVal2 the value: key 245 is third in its
  // table, so (245, 4, 70) addresses entry 4 of entryLists_[2].
  if (const int s = slotOf(EntryListKeys, key); s >= 0) {
    setEntry(entryLists_[std::size_t(s)], fieldVal1, fieldVal2, towerDefenceMissionSetWhere, key, fieldVal2);
    return true;
  }
  if (const int s = slotOf(PlainKeys, key); s >= 0) {
    plain_[std::size_t(s)] = fieldVal1;
    return true;
  }
  if (const int s = slotOf(HiddenKeys, key); s >= 0) {
    hidden_[std::size_t(s)] = fieldVal1;
    return true;
  }
  // These keys carry their value in fieldVal2, and fieldVal1 is dropped.
  if (const int s = slotOf(SecondPlainKeys, key); s >= 0) {
    secondPlain_[std::size_t(s)] = fieldVal2;
    return true;
  }
  if (const int s = slotOf(SecondHiddenKeys, key); s >= 0) {
    secondHidden_[std::size_t(s)] = fieldVal2;
    return true;
  }
  switch (key) {
  case 98: text98_ = text; return true;
  case 164:
    // The lists change length together, so an index is within all of them or none. A smaller count
    // cuts the tail; a larger one keeps the old entries.
    if (acceptedKeyLength(fieldVal1, towerDefenceMissionSetWhere, key, fieldVal2)) {
      const std::size_t n = std::size_t(fieldVal1);
      texts165_.resize(n);
      bits166_.resize(n);
      bits249_.resize(n);
      for (std::vector<int> &list : entryLists_)
        list.resize(n);
    }
    return true;
  case 165: setEntry(texts165_, fieldVal1, text, towerDefenceMissionSetWhere, key, fieldVal2); return true;
  // Just 1 is stored as true; 2 or -1 gives false.
  case 166: setEntry(bits166_, fieldVal1, fieldVal2 == 1, towerDefenceMissionSetWhere, key, fieldVal2); return true;
  case 249: setEntry(bits249_, fieldVal1, fieldVal2 == 1, towerDefenceMissionSetWhere, key, fieldVal2); return true;
  case 189: point189_.set(fieldVal1, fieldVal2); return true;
  case 190: rect_.setCorner(fieldVal1, fieldVal2); return true;
  case 191: rect_.setSize(fieldVal1, fieldVal2); return true;
  case 192: point192_.set(fieldVal1, fieldVal2); return true;
  case 199: setImage(image199_, fieldVal1, fieldVal2); return true;
  case 250: setEntry(texts250_, fieldVal1, text, towerDefenceMissionSetWhere, key, fieldVal2); return true;
  case 251:
    if (acceptedKeyLength(fieldVal1, towerDefenceMissionSetWhere, key, fieldVal2))
      texts250_.resize(std::size_t(fieldVal1));
    return true;
  case 255:
    if (acceptedKeyLength(fieldVal1, towerDefenceMissionSetWhere, key, fieldVal2))
      list256_.resize(std::size_t(fieldVal1));
    return true;
  case 256: setEntry(list256_, fieldVal1, fieldVal2, towerDefenceMissionSetWhere, key, fieldVal2); return true;
  default: return false;
  }
}

int TowerDefenceMission::namedRecordIndex(int num) const {
  // -1, not 0, for an entry outside the list: 0 would name the category's first record.
  if (num < 0 || std::size_t(num) >= texts250_.size()) {
    // The warning names key 252, which was read, although key 250 fills the list.
    warnOutOfArray(towerDefenceMissionGetWhere, keyLabel(252).c_str(), num, texts250_.size());
    return -1;
  }
  // The name is looked up at each read, so the index follows the present storage; without a
  // storage the result is -1.
  const Storage *storage = Storage::instancePtr();
  return storage ? storage->getIndexByName(NamedRecordCategory, texts250_[std::size_t(num)]) : -1;
}

bool TowerDefenceMission::getOwn(int key, int num, int &value) const {
  if (const int s = slotOf(EntryListKeys, key); s >= 0)
    value = entryAt(entryLists_[std::size_t(s)], num, towerDefenceMissionGetWhere, key);
  else if (const int s = slotOf(PlainKeys, key); s >= 0)
    value = plain_[std::size_t(s)];
  else if (const int s = slotOf(HiddenKeys, key); s >= 0)
    value = hidden_[std::size_t(s)];
  else if (const int s = slotOf(SecondPlainKeys, key); s >= 0)
    value = secondPlain_[std::size_t(s)];
  else if (const int s = slotOf(SecondHiddenKeys, key); s >= 0)
    value = secondHidden_[std::size_t(s)];
  else {
    switch (key) {
    case 164: value = int(texts165_.size()); break;
    case 166: value = entryAt(bits166_, num, towerDefenceMissionGetWhere, key) ? 1 : 0; break;
    case 249: value = entryAt(bits249_, num, towerDefenceMissionGetWhere, key) ? 1 : 0; break;
    case 189: value = point189_.get(num); break;
    case 190: value = rect_.corner(num); break;
    case 191: value = rect_.size(num); break;
    case 192: value = point192_.get(num); break;
    case 199: value = getImage(image199_, num); break;
    case 251: value = int(texts250_.size()); break;
    case 252: value = namedRecordIndex(num); break;
    case 255: value = int(list256_.size()); break;
    case 256: value = entryAt(list256_, num, towerDefenceMissionGetWhere, key); break;
    default: return false;
    }
  }
  return true;
}

void TowerDefenceMission::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  if (!setOwn(key, fieldVal1, fieldVal2, text))
    Mission::setField_impl(key, fieldVal1, fieldVal2, text);
}

int TowerDefenceMission::getField_impl(int key, int num) const {
  // The result of getOwn, not the value, decides who answers, since 0 and -1 are also values that
  // a key of this class can hold.
  int value = 0;
  return getOwn(key, num, value) ? value : Mission::getField_impl(key, num);
}

STRING TowerDefenceMission::getStringField_impl(int key, int num) const {
  if (key == 98)
    return text98_;
  if (key == 165)
    return entryAt(texts165_, num, StringWhere, key);
  return Mission::getStringField_impl(key, num);
}

} // namespace equipment
