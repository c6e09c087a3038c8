// Item-record tests: records made through the kind table in a category, written key by key on the
// storage's current record as the level script writes them, with the fake image table in the map's place.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "image_table.h"
#include "record_commands.h"

namespace equipment_test {

class ItemRecords : public RecordCommands {
protected:
  using Record = equipment::Storage::Record;
  using RecordCommands::set;

  // A new record of the kind in the category; it becomes current.
  Record insert(int kind, int category, const char *name) {
    equipment::insertEquipment(kind, category, STRING(name));
    return store.getCurrentItem();
  }
  void set(int key, int v1, int v2 = 0) { store.setCurrentItemField(key, v1, v2, STRING()); }
  // Every value of the keys: scalars at 0, per-level keys at levels 0 to the level count.
  static std::map<std::pair<int, int>, int> values(const equipment::BaseEquipment &r, const std::vector<int> &scalars,
                                                   const std::vector<int> &levels) {
    std::map<std::pair<int, int>, int> out;
    for (int key : scalars)
      out[{key, 0}] = r.getField(key, 0);
    for (int key : levels)
      for (int level = 0; level <= r.levelCount(); ++level)
        out[{key, level}] = r.getField(key, level);
    return out;
  }

  // A new record of `kind`, then a set (key, v1) when `write`, then the read of the key at 0.
  struct KeyStep {
    const char *what;
    int kind;
    bool write;
    int key, v1, value;
  };
  void checkSteps(const std::vector<KeyStep> &steps) {
    for (const KeyStep &s : steps) {
      const Record r = insert(s.kind, 1, "step");
      if (s.write)
        set(s.key, s.v1);
      EXPECT_EQ(r->getField(s.key, 0), s.value) << s.what;
    }
  }

  FakeImages images;
};

} // namespace equipment_test
