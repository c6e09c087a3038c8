// The kind table: which record class each kind number of the level scripts creates.
#pragma once

#include <vector>

#include "core/bytestring.h"

namespace equipment {

class Storage;

struct KindRow {
  // The kind numbers the row's class serves; each record keeps its own number.
  std::vector<int> kinds;
  // The class's kind name (what its getTypeName returns).
  const char *name;
  // The storage's insertion for the row's class.
  void (*insert)(Storage &storage, int type, int category, const STRING &name);
};

// One row per record class.
const std::vector<KindRow> &kindRows();
// The row of a kind number; null for a number without a class.
const KindRow *kindRow(int type);

// Built-in 199: the storage's insertion for the kind's class; a kind without a class does nothing.
void insertEquipment(int type, int category, const STRING &name);

} // namespace equipment
