// The warnings of an index outside a keyed list entry.
#include "equipment/key_entries.h"

namespace equipment {

void warnKeyEntrySet(const char *where, int key, int index, int fieldVal2) {
  warnIncorrectParameters(where, fieldKeyName(key).c_str(), index, fieldVal2);
}

int warnKeyEntryGet(const char *where, int key, int num, std::size_t size) {
  warnOutOfArray(where, fieldKeyName(key).c_str(), num, size);
  return 0;
}

} // namespace equipment
