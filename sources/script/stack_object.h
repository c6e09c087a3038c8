// Script values on the operand stack, and the table of object handles scripts hold references to.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/bytestring.h"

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

// One value of the script machine: a text, an integer or a counted reference to an engine object.
class StackObject {
public:
  // Flags of `type`.
  static constexpr std::uint8_t TEXT = 1;
  static constexpr std::uint8_t INTEGER = 2;
  static constexpr std::uint8_t REFERENCE = 16;

  // The integer 0.
  StackObject() = default;
  explicit StackObject(int number) : value(number) {}
  explicit StackObject(const STRING &text) : type(TEXT), string(text) {}
  // A copy of a reference holds one more count of its handle.
  StackObject(const StackObject &other);
  StackObject &operator=(const StackObject &other);
  ~StackObject();

  // A reference gives its truth value, a text its number as `STRING::toInt` reads it.
  int toInt() const;
  // An integer writes its decimal text into `string` first (the value stays an integer).
  STRING &toString();
  // A reference is true while its handle names a live object; a text can't be tested.
  bool isTrue() const;
  bool isString() const { return (type & TEXT) != 0; }
  bool isReference() const { return (type & REFERENCE) != 0; }
  int referenceId() const { return isReference() ? value : -1; }

  // True for -1, for a handle the pointer storage does not hold and for a handle of a gone object.
  static bool isNullReference(int handle);
  static void retainReference(int handle);
  // The last count given back returns the handle to the pointer storage.
  static void releaseReference(int handle);
  // Forgets every reference to the handle (its object is gone).
  static void eraseReference(int handle) { referenceTable().erase(handle); }

  std::uint8_t type = INTEGER;
  STRING string;
  // The integer, or the handle of a reference (-1 for none).
  std::int32_t value = 0;
  // Stack slots the value stands for.
  std::int32_t noVar = 1;

private:
  void swap(StackObject &other) noexcept;
};

} // namespace script
