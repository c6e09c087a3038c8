// A storage and a log for record-class tests: records are made through the kind table, as the level
// script's built-in 199 makes them, and written and read through the record's field operations.
#pragma once

#include <gtest/gtest.h>

#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "support/log_capture.h"

namespace equipment_test {

class RecordCommands : public ::testing::Test {
protected:
  // A new record of the kind; it is the storage's current record.
  equipment::BaseEquipment &make(int kind, const char *name = "r", int category = 0) {
    store.setCurrentItemField(equipment::EQUIPMENT_CREATE_NEW, 0, 0, STRING());
    equipment::insertEquipment(kind, category, STRING(name));
    EXPECT_NE(store.getCurrentItem(), nullptr) << kind;
    return *store.getCurrentItem();
  }
  static void set(equipment::BaseEquipment &r, int key, int v1, int v2 = 0, const char *text = "") {
    r.setField(key, v1, v2, STRING(text));
  }
  // The entries 0 to count - 1 of a list key.
  static std::vector<int> entries(const equipment::BaseEquipment &r, int key, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
      out.push_back(r.getField(key, i));
    return out;
  }

  test::LogCapture log{core::LOG_DEBUG};
  equipment::Storage store;
};

} // namespace equipment_test
