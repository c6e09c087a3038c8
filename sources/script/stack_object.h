// Script values on the operand stack, their binary operators, and the table of object handles scripts hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <unordered_map>

#include "core/bytestring.h"

class SPRITE;

namespace script {

// FNV-1a over the handle's four bytes.
struct HandleHash {
  std::size_t operator()(std::int32_t handle) const noexcept {
    std::uint32_t h = 2166136261u;
    std::uint32_t v = static_cast<std::uint32_t>(handle);
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 16777619u;
    }
    return h;
  }
};

// Handle -> reference count of the objects script values refer to. Built before main and
// shared by the script values, the sprites' script events and the pointer storage.
using ReferenceTable = std::unordered_map<std::int32_t, std::int32_t, HandleHash>;

// Never destroyed: handle owners that are themselves static (a pointer storage) clear it on their way out.
inline ReferenceTable &referenceTable() {
  static ReferenceTable &table = *new ReferenceTable;
  return table;
}

// One value of the script machine: a text, an integer or a counted reference to an engine object.
class StackObject {
public:
  // Flags of `type`.
  static constexpr std::uint8_t TEXT = 1;
  static constexpr std::uint8_t INTEGER = 2;
  // First slot of an array: loading it without an index gives its slot number.
  static constexpr std::uint8_t ARRAY = 4;
  static constexpr std::uint8_t REFERENCE = 16;
  // `value` holds the slot number of an array's first slot.
  static constexpr std::uint8_t ARRAY_REFERENCE = 32;
  // Carried through stores like ARRAY; read by nothing.
  static constexpr std::uint8_t CARRIED = 128;

  // The integer 0.
  StackObject() = default;
  explicit StackObject(int number) : value(number) {}
  explicit StackObject(const STRING &text) : type(TEXT), string(text) {}
  // A reference to the sprite under its handle (the null reference for null).
  explicit StackObject(SPRITE *sprite);
  // A copy of a reference holds one more count of its handle.
  StackObject(const StackObject &other)
      : type(other.type), string(other.string), value(other.value), noVar(other.noVar) {
    if (isReference())
      retainReference(value);
  }
  // The source is left the integer 0; its count moves with the value.
  StackObject(StackObject &&other) noexcept
      : type(other.type), string(static_cast<STRING &&>(other.string)), value(other.value), noVar(other.noVar) {
    other.type = INTEGER;
    other.value = 0;
  }
  StackObject &operator=(const StackObject &other) {
    if (this == &other)
      return *this;
    // The new handle is counted before the old one is given back.
    if (!((type | other.type) & REFERENCE)) {
      type = other.type;
      // Numbers mostly carry no text on either side: nothing to copy or free then.
      if (other.string.length() != 0 || string.capacity() != 0)
        string = other.string;
      value = other.value;
      noVar = other.noVar;
      return *this;
    }
    StackObject copy(other);
    swap(copy);
    return *this;
  }
  StackObject &operator=(StackObject &&other) noexcept {
    if (this != &other) {
      StackObject taken(static_cast<StackObject &&>(other));
      swap(taken);
    }
    return *this;
  }
  ~StackObject() {
    if (isReference())
      releaseReference(value);
  }

  // The process-wide integer 0, for arguments a caller does not use.
  static const StackObject &empty();

  // A reference gives its truth value, a text its number as `STRING::toInt` reads it.
  int toInt() const {
    if (type & REFERENCE)
      return isTrue() ? 1 : 0;
    if (type & TEXT)
      return string.toInt();
    return value;
  }
  // An integer writes its decimal text into `string` first (the value stays an integer).
  STRING &toString();
  // A reference is true while its handle names a live object; a text can't be tested.
  bool isTrue() const {
    if (type == INTEGER)
      return value != 0;
    return truth();
  }
  bool isString() const { return (type & TEXT) != 0; }
  bool isReference() const { return (type & REFERENCE) != 0; }
  int referenceId() const { return isReference() ? value : -1; }
  // The sprite a reference names; null for other values and handles of other types.
  SPRITE *toSprite() const;

  // Clears the reference flag first; an integer steps by one, a text becomes the text of its
  // number stepped by one.
  void increment() { step(1); }
  void decrement() { step(-1); }
  // Applies operator `op` (6 to 23) with this value on the left; the result replaces this value.
  void BinarOperator(int op, const StackObject &right);

  // True for -1, for a handle the pointer storage does not hold and for a handle of a gone object.
  static bool isNullReference(int handle);
  static void retainReference(int handle);
  // The last count given back returns the handle to the pointer storage.
  static void releaseReference(int handle);
  // Forgets every reference to the handle (its object is gone).
  static void eraseReference(int handle) { referenceTable().erase(handle); }

  void swap(StackObject &other) noexcept {
    std::uint8_t t = type;
    type = other.type;
    other.type = t;
    STRING s(static_cast<STRING &&>(string));
    string = static_cast<STRING &&>(other.string);
    other.string = static_cast<STRING &&>(s);
    std::int32_t v = value;
    value = other.value;
    other.value = v;
    v = noVar;
    noVar = other.noVar;
    other.noVar = v;
  }

  std::uint8_t type = INTEGER;
  STRING string;
  // The integer, the handle of a reference (-1 for none), or an array reference's slot.
  std::int32_t value = 0;
  // Stack slots the value stands for: 1, or an array's length on its first slot.
  std::int32_t noVar = 1;

private:
  bool truth() const;
  void step(int delta);
};

// The integer meaning of binary operator `op` (6 to 23); an unknown op is reported and gives l.
std::int32_t integerOperator(int op, std::int32_t l, std::int32_t r);

// "{type: 2, string: , value: 7, noVar: 1}", with the handle's count for a reference.
std::ostream &operator<<(std::ostream &out, const StackObject &value);

} // namespace script
