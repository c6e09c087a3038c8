// The record queries of level scripts.
#include "equipment/script_access.h"

#include <algorithm>

#include "equipment/storage.h"

namespace equipment {
namespace {

// Answers script queries by fetching the Storage instance, finding a record by name, hash or
// position, and reading a field from it. Aggregate keys go over a whole kind instead and need no
// single record. Look-ups can change the storage's current record, so the order of queries and
// field commands matters to a script.
constexpr int NoMaximum = -999999;
constexpr int NoMinimum = 999999;

// Largest (or smallest) value of the field over every level of every record of the kind.
int extremeOverKind(const Storage &storage, int type, int field, bool largest) {
  // Starting from the opposite extreme lets the first ordinary value replace it: the maximum of
  // -999999 and 5 is 5.
  int result = largest ? NoMaximum : NoMinimum;
  for (const Storage::Record &record : storage.getItemsOfType(type))
    for (int level = 0; level <= record->levelCount(); ++level) {
      // The level bound is inclusive: a levelCount() of 4 means five reads, at levels 0 to 4.
      const int value = record->getField(field, level);
      result = largest ? std::max(result, value) : std::min(result, value);
    }
  return result;
}

} // namespace

bool isStringField(int key) {
  switch (key) {
  case 44:
  case 45:
  case 52:
  case 76:
  case 98:
  case 105:
  case 112:
  case 113:
  case 126:
  case 127:
  case 128:
  case 129:
  case 151:
  case 153:
  case 165:
  case 226:
  case 233: return true;
  default: return false;
  }
}

int getItemFieldByName(int key, int type, const STRING &name, int num) {
  Storage *const storage = Storage::instancePtr();
  // Without a storage the aggregates answer as over a kind without records.
  switch (key) {
  case EQUIPMENT_COUNT: return storage ? storage->countOfType(type) : 0;
  case EQUIPMENT_MAX_VALUE: return storage ? extremeOverKind(*storage, type, num, true) : NoMaximum;
  case EQUIPMENT_MIN_VALUE: return storage ? extremeOverKind(*storage, type, num, false) : NoMinimum;
  default: break;
  }
  if (!storage)
    return -1;
  // A name takes precedence over num as the search term. With an empty name, num serves twice: as
  // the hash to find and as the argument of the final field read.
  const bool byName = name.length() != 0;
  Storage::Record record;
  // The search across kinds works by hash alone, so a name is hashed first; within one kind, names
  // and hashes have separate look-ups.
  if (type == int(Type::Undefined))
    record = storage->find(byName ? nameHash(name) : num);
  else
    record = byName ? storage->findByName(type, name) : storage->findByHash(type, num);
  if (!record)
    return -1;
  if (key == EQUIPMENT_CATEGORY)
    return record->category();
  // An index counts within one category, so the category comes from the record found, which
  // matters when the caller gave no kind.
  if (key == EQUIPMENT_INDEX)
    return storage->getIndexByHash(record->category(), record->hash());
  return record->getField(key, num);
}

int getItemField(int key, int category, int index, int num) {
  Storage *const storage = Storage::instancePtr();
  if (!storage)
    return -1;
  // This is answered before the record look-up because it concerns the whole category, so index
  // and num are unused.
  if (key == EQUIPMENT_CATEGORY_SIZE)
    return storage->count(category);
  const Storage::Record record = storage->getItem(category, index);
  return record ? record->getField(key, num) : -1;
}

STRING getItemStringField(int key, int category, int index, int num) {
  Storage *const storage = Storage::instancePtr();
  const Storage::Record record = storage ? storage->getItem(category, index) : nullptr;
  return record ? record->getStringField(key, num) : STRING();
}

int itemIndexCommand(int operation, int guard, int category, int indexOrHash, const STRING &name) {
  Storage *const storage = Storage::instancePtr();
  if (guard != 1 || !storage)
    return -1;
  switch (operation) {
  case 1: return storage->getIndexByName(category, name);
  case 2: return storage->getIndexByHash(category, indexOrHash);
  // Called for its effect of making the record current; the -1 is the fixed answer here and does
  // not signal failure.
  case 3: storage->getItem(category, indexOrHash); return -1;
  default: return -1;
  }
}

} // namespace equipment
