// The warning of a record class for a field key it does not take.
#include "equipment/unknown_key.h"

#include "core/log.h"

namespace equipment {

void warnUnknownSetKey(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted set for fieldKey = " << key << " !";
}

void warnUnknownGetKey(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted get for fieldKey = " << key << " !";
}

} // namespace equipment
