// Script values: reference counts, conversions to number, text and truth, steps and binary operators.
#include "script/stack_object.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <ostream>

#include "core/log.h"
#include "script/pointer_storage.h"

namespace script {

namespace {

// Implements what script values do under operators, steps and tests, and counts who holds each
// object handle. BinarOperator settles two texts first, then comparisons involving references, and
// reduces what remains to two integers for integerOperator. Handle counts live in the shared
// referenceTable, and the count that falls to zero gives the scripts' use back to the pointer
// storage.
void setDecimal(STRING &text, int number) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  text.assign(buffer, static_cast<unsigned int>(end - buffer));
}

// Keeps the low 32 bits, so overflow wraps instead of being undefined: 2147483647 + 1 gives
// -2147483648.
std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

} // namespace

// The results of x / 0, x % 0 and INT_MIN by -1 are fixed so that no script stops the game.
std::int32_t integerOperator(int op, std::int32_t l, std::int32_t r) {
  switch (op) {
  case 6:
    if (r == 0)
      return 0x0FFFFFFF;
    // Negated in 64 bits because INT_MIN / -1 does not fit an int; here INT_MIN comes back as
    // INT_MIN.
    if (r == -1)
      return wrap(-static_cast<std::int64_t>(l));
    return l / r;
  case 7:
    if (r == 0 || r == -1)
      return 0;
    return l % r;
  case 8: return wrap(static_cast<std::int64_t>(l) + r);
  case 9: return wrap(static_cast<std::int64_t>(l) - r);
  case 10: return l ^ r;
  case 11: return l | r;
  case 12: return l & r;
  case 13: return l == r;
  case 14: return l != 0 || r != 0;
  case 15: return l > r;
  case 16: return l < r;
  case 17: return l >= r;
  case 18: return l <= r;
  case 19: return wrap(static_cast<std::int64_t>(l) * r);
  case 20: return l != r;
  case 21: return l != 0 && r != 0;
  // The mask keeps the shift in 0 to 31, as wider ones are undefined; a shift by 33 acts as 1.
  case 22: return l >> (r & 31);
  case 23: return static_cast<std::int32_t>(static_cast<std::uint32_t>(l) << (r & 31));
  default: KLOG_ERROR << "Unknown binary operation: " << op; return l;
  }
}

const StackObject &StackObject::empty() {
  static const StackObject value;
  return value;
}

STRING &StackObject::toString() {
  if (type & INTEGER)
    setDecimal(string, value);
  return string;
}

// Reached from isTrue when type is not exactly INTEGER, for instance an integer that also carries
// the ARRAY flag.
bool StackObject::truth() const {
  if (isReference())
    return !isNullReference(value);
  if (type & INTEGER)
    return value != 0;
  if (isString()) {
    KLOG_ERROR << "Runtime error: Unsupported convertation to bool!";
  }
  return false;
}

void StackObject::step(int delta) {
  // Read before the flag is cleared below, since afterwards nothing tells that value was a handle
  // whose count must be given back.
  const bool plainReference = (type & REFERENCE) && !(type & (INTEGER | TEXT));
  type &= static_cast<std::uint8_t>(~REFERENCE);
  if (type & INTEGER) {
    value = wrap(static_cast<std::int64_t>(value) + delta);
  } else if (type & TEXT) {
    setDecimal(string, wrap(static_cast<std::int64_t>(string.toInt()) + delta));
  } else {
    // A script can step an object reference; it becomes a number rather than stopping the game.
    KLOG_ERROR << "Runtime error: Unsupported " << (delta > 0 ? "increment" : "decrement") << " of a reference!";
    if (plainReference)
      releaseReference(value);
    type = INTEGER;
    value = delta;
  }
}

void StackObject::BinarOperator(int op, const StackObject &right) {
  if ((type & TEXT) && (right.type & TEXT)) {
    switch (op) {
    case 8: string.append(right.string.c_str(), right.string.length()); return;
    case 9:
      if (!right.string.isEmpty()) {
        // Copied first because right may be this very value, whose text changes during the
        // replace.
        const STRING needle(right.string);
        string.replace(needle.c_str(), "");
      }
      return;
    case 13:
    case 20: {
      const bool equal = string == right.string;
      type = INTEGER;
      // Gives 1 when the wish for equality matches the finding: op 20 on "a" and "b" compares
      // false with false, so 1.
      value = (op == 13) == equal ? 1 : 0;
      return;
    }
    default:
      KLOG_ERROR << "Usupported binary operation: " << op << ", t1 == " << static_cast<char>(type)
                 << ", t2 == " << static_cast<char>(right.type);
      return;
    }
  }

  const bool leftReference = isReference();
  const bool rightReference = right.isReference();
  if (leftReference && rightReference) {
    switch (op) {
    case 13: value = value == right.value; break;
    case 20: value = value != right.value; break;
    case 21: value = isTrue() && right.isTrue(); break;
    case 14: value = isTrue() || right.isTrue(); break;
    default: break;
    }
    type = INTEGER;
    return;
  }
  if (leftReference && (op == 13 || op == 20)) {
    const bool null = isNullReference(value);
    value = right.value == 0 && (op == 13 ? null : !null);
    type = INTEGER;
    return;
  }
  // The left side is no reference here. With 0 on the left, the handle alone decides: op 13 gives
  // 1 if its object is gone, op 20 gives 1 if it is live.
  if (rightReference && (op == 13 || op == 20)) {
    const bool null = isNullReference(right.value);
    value = value == 0 && (op == 13 ? null : !null);
    type = INTEGER;
    return;
  }

  // Saved because the result overwrites value; the handle is released only at the end, after
  // isTrue has looked it up.
  const int oldHandle = value;
  std::int32_t l;
  if (leftReference)
    l = isTrue() ? 1 : 0;
  else if (type & TEXT)
    l = string.toInt();
  else
    l = value;
  std::int32_t r;
  if (rightReference)
    r = right.isTrue() ? 1 : 0;
  else if (right.type & TEXT)
    r = right.string.toInt();
  else
    r = right.value;

  value = integerOperator(op, l, r);
  type = INTEGER;
  if (leftReference)
    releaseReference(oldHandle);
}

bool StackObject::isNullReference(int handle) {
  if (handle == -1)
    return true;
  const core::PointerStorage *storage = core::PointerStorage::instancePtr();
  if (!storage)
    return true;
  const core::PointerStorage::Entry *entry = storage->find(handle);
  return !entry || !entry->pointer;
}

void StackObject::retainReference(int handle) {
  if (handle == -1)
    return;
  ++referenceTable()[handle];
}

void StackObject::releaseReference(int handle) {
  if (handle == -1)
    return;
  auto it = referenceTable().find(handle);
  // eraseReference may already have dropped the entry while values still held the handle; their
  // later releases then do nothing.
  if (it == referenceTable().end())
    return;
  // Retains and releases must balance: only the step from 1 to 0 returns the storage use that
  // adoptHandle took for the first holder.
  if (--it->second == 0) {
    if (core::PointerStorage *storage = core::PointerStorage::instancePtr())
      storage->release(handle);
  }
}

std::ostream &operator<<(std::ostream &out, const StackObject &value) {
  out << "{type: " << static_cast<int>(value.type) << ", string: " << value.string << ", value: " << value.value
      << ", noVar: " << value.noVar;
  if (value.isReference()) {
    // Uses find, as operator[] would add an entry to the table merely by printing.
    auto it = referenceTable().find(value.value);
    out << ", reference: " << (it == referenceTable().end() ? 0 : it->second);
  }
  return out << "}";
}

} // namespace script
