// The warnings of record operations that do not take a key.
#include "equipment/key_warnings.h"

#include "core/log.h"

namespace equipment {

void warnNotSet(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted set for fieldKey = " << key << " !";
}

void warnNotGet(const char *where, int key) {
  KLOG_WARNING << where << " not implemeted get for fieldKey = " << key << " !";
}

} // namespace equipment
