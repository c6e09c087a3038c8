// The warning of a record class for a field key it does not take.
#pragma once

namespace equipment {

// "<where> not implemeted set for fieldKey = <key> !" at level warning.
void warnUnknownSetKey(const char *where, int key);
// "<where> not implemeted get for fieldKey = <key> !" at level warning.
void warnUnknownGetKey(const char *where, int key);

} // namespace equipment
