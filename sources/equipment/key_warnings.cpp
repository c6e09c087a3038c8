// Warnings for keys a record class does not take.
#include "equipment/key_warnings.h"

#include "core/log.h"

namespace equipment {

void warnSetNotAccepted(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted set for fieldKey = " << key << " !";
}

int warnGetNotAccepted(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted get for fieldKey = " << key << " !";
  return -1;
}

} // namespace equipment
