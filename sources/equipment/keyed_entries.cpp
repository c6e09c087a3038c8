// Warnings and checks of the list entries that record keys address by index.
#include "equipment/keyed_entries.h"

#include <climits>

#include "core/log.h"

namespace equipment {

std::string keyLabel(int key) { return "key " + std::to_string(key); }

bool acceptedKeyLength(int length, const char *where, int key, int fieldVal2) {
  if (length >= 0 && length <= MaxListLength)
    return true;
  warnIncorrectParameters(where, keyLabel(key).c_str(), length, fieldVal2);
  return false;
}

bool acceptedEndIndex(int index, const char *where, int key, int fieldVal2) {
  if (index >= 0 && index < MaxListLength)
    return true;
  warnIncorrectParameters(where, keyLabel(key).c_str(), index, fieldVal2);
  return false;
}

int floatToInt(float value) {
  // 2^31 is the first float past INT_MAX; INT_MIN is a float exactly.
  if (value >= 2147483648.0f)
    return INT_MAX;
  if (value < float(INT_MIN))
    return INT_MIN;
  return int(value);
}

} // namespace equipment
