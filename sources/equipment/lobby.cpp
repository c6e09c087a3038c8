// The lobby, global-map and timer records.
#include "equipment/lobby.h"

namespace equipment {

// Stores and returns the fields of three record classes by key number. In Lobby and Timer, slotOf
// first turns a table key into the index of its array element, and the remaining keys are compared
// one by one; GlobalMap has single keys only. Keys 74 and 110 size the lists that keys 76 and 111
// fill. A key that finds no member gets a warning, and a read of it returns -1 or a default
// STRING. Lobby's value array starts at 0 except for key 270 at index 2, which starts at -1.
Lobby::Lobby() { values_[std::size_t(slotOf(ValueKeys, 270))] = -1; }

void Lobby::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  constexpr const char *where = "equipment::Lobby::setField_impl";
  if (const int s = slotOf(ValueKeys, key); s >= 0) {
    values_[std::size_t(s)] = fieldVal1;
    return;
  }
  switch (key) {
  case 74:
    // Only an accepted length reaches the resize: growing from 2 to 5 keeps texts 0 and 1, and
    // shrinking drops the texts past the new end.
    if (acceptedKeyLength(fieldVal1, where, key, fieldVal2))
      texts76_.resize(std::size_t(fieldVal1));
    break;
  case 76: setEntry(texts76_, fieldVal1, text, where, key, fieldVal2); break;
  case 190: rect_.setCorner(fieldVal1, fieldVal2); break;
  case 191: rect_.setSize(fieldVal1, fieldVal2); break;
  case 192: point192_.set(fieldVal1, fieldVal2); break;
  default: warnSetNotAccepted(where, key); break;
  }
}

int Lobby::getField_impl(int key, int num) const {
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    return values_[std::size_t(s)];
  switch (key) {
  // Taken from the list itself, so a refused write of key 74 leaves the earlier length readable.
  case 74: return int(texts76_.size());
  case 190: return rect_.corner(num);
  case 191: return rect_.size(num);
  case 192: return point192_.get(num);
  default: warnGetNotAccepted("equipment::Lobby::getField_impl", key); return -1;
  }
}

STRING Lobby::getStringField_impl(int key, int num) const {
  constexpr const char *where = "equipment::Lobby::getStringField_impl";
  if (key == 76)
    return entryAt(texts76_, num, where, key);
  warnGetNotAccepted(where, key);
  return STRING();
}

void GlobalMap::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  constexpr const char *where = "equipment::GlobalMap::setField_impl";
  switch (key) {
  case 110:
    if (acceptedKeyLength(fieldVal1, where, key, fieldVal2))
      list111_.resize(std::size_t(fieldVal1));
    break;
  case 111: setEntry(list111_, fieldVal1, fieldVal2, where, key, fieldVal2); break;
  case 112: text112_ = text; break;
  case 113: text113_ = text; break;
  default: warnSetNotAccepted(where, key); break;
  }
}

int GlobalMap::getField_impl(int key, int num) const {
  constexpr const char *where = "equipment::GlobalMap::getField_impl";
  switch (key) {
  case 110: return int(list111_.size());
  case 111: return entryAt(list111_, num, where, key);
  default: warnGetNotAccepted(where, key); return -1;
  }
}

STRING GlobalMap::getStringField_impl(int key, int) const {
  if (key == 112)
    return text112_;
  if (key == 113)
    return text113_;
  warnGetNotAccepted("equipment::GlobalMap::getStringField_impl", key);
  return STRING();
}

// Key 446 has position 1 in FlagKeys, so this sets flags_[1]; key 108 keeps the false of the
// member initializer.
Timer::Timer() { flags_[std::size_t(slotOf(FlagKeys, 446))] = true; }

void Timer::setField_impl(int key, int fieldVal1, int, const STRING &text) {
  // No key stands in two of the tables, so the order of the tests does not affect the result. A
  // flag becomes true only for exactly 1: writing 2 to key 446 clears it, and it then reads 0.
  if (const int s = slotOf(HiddenKeys, key); s >= 0)
    hidden_[std::size_t(s)] = fieldVal1;
  else if (const int s = slotOf(ValueKeys, key); s >= 0)
    values_[std::size_t(s)] = fieldVal1;
  else if (const int s = slotOf(FlagKeys, key); s >= 0)
    flags_[std::size_t(s)] = fieldVal1 == 1;
  else if (key == 105)
    text105_ = text;
  else
    warnSetNotAccepted("equipment::Timer::setField_impl", key);
}

int Timer::getField_impl(int key, int) const {
  if (const int s = slotOf(HiddenKeys, key); s >= 0)
    return hidden_[std::size_t(s)];
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    return values_[std::size_t(s)];
  if (const int s = slotOf(FlagKeys, key); s >= 0)
    return flags_[std::size_t(s)] ? 1 : 0;
  warnGetNotAccepted("equipment::Timer::getField_impl", key);
  return -1;
}

STRING Timer::getStringField_impl(int key, int) const {
  if (key == 105)
    return text105_;
  warnGetNotAccepted("equipment::Timer::getStringField_impl", key);
  return STRING();
}

} // namespace equipment
