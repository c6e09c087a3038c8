// Script values on the operand stack, and the table of object handles scripts hold references to.
#pragma once

#include <unordered_map>

namespace script {

// Handle -> reference count of the objects script values refer to. Built before main and
// shared by the script values, the sprites' script events and the pointer storage.
using ReferenceTable = std::unordered_map<int, unsigned int>;

inline ReferenceTable &referenceTable() {
  static ReferenceTable table = [] {
    ReferenceTable t(8);
    t.max_load_factor(1.0f);
    return t;
  }();
  return table;
}

class StackObject {
public:
  // Forgets every reference to the handle (its object is gone).
  static void eraseReference(int handle) { referenceTable().erase(handle); }
};

} // namespace script
