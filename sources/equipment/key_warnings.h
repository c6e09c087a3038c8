// The warnings of record operations that do not take a key.
#pragma once

namespace equipment {

// "<where> not implemeted set for fieldKey = <key> !" at level warning.
void warnNotSet(const char *where, int key);
// "<where> not implemeted get for fieldKey = <key> !" at level warning.
void warnNotGet(const char *where, int key);

} // namespace equipment
