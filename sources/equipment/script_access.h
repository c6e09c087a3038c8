// The queries behind the level script's record built-ins (199 to 202 and 211).
#pragma once

#include "core/bytestring.h"
#include "equipment/field_keys.h"

namespace equipment {

// Key 40 the number of records of the kind, 48 / 49 the largest / smallest value of field `num` over
// every level of every record of the kind (-999999 / 999999 without records); any other key looks
// one record up by kind and name (kind -1: any kind; an empty name: num is the name hash), making it
// current: 102 its category, 103 its index, other keys its field; -1 without a record.
int getItemFieldByName(int key, int type, const STRING &name, int num);
// Key 41 the size of the category (0 outside 0..84); any other key the field of the record at
// (category, index), which becomes current; -1 without one.
int getItemField(int key, int category, int index, int num);
// The string field of the record at (category, index), which becomes current; "" without one.
STRING getItemStringField(int key, int category, int index, int num);
// Built-in 211: operation 1 the index of the name in the category, 2 of the name hash, 3 makes the
// record at (category, index) current; -1 for operation 3, any other one and a guard other than 1.
int itemIndexCommand(int operation, int guard, int category, int indexOrHash, const STRING &name);

} // namespace equipment
