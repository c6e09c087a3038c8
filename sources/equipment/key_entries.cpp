// The warnings of keyed list entries and of keys a record class does not accept.
#include "equipment/key_entries.h"

#include "core/log.h"

namespace equipment {

void warnKeyEntrySet(const char *where, int key, int index, int fieldVal2) {
  warnIncorrectParameters(where, fieldKeyName(key).c_str(), index, fieldVal2);
}

int warnKeyEntryGet(const char *where, int key, int num, std::size_t size) {
  warnOutOfArray(where, fieldKeyName(key).c_str(), num, size);
  return 0;
}

void warnNotImplementedSet(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted set for fieldKey = " << key << " !";
}

int warnNotImplementedGet(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted get for fieldKey = " << key << " !";
  return -1;
}

} // namespace equipment
