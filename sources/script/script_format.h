// The compiled level-script file: scrambling keys, record sizes and the machine's opcodes.
#pragma once

#include <cstdint>

#include "script/builtin_names.h"

namespace script::format {

// Scrambling only keeps the file format; it protects nothing (the loader checks every read).
constexpr std::uint8_t textKey = 0xB3;
constexpr std::uint8_t codeKey = 0x6C;

constexpr int tableEntries = 256;
constexpr int tableBytes = tableEntries * 4;
constexpr int symbolRecordBytes = 24;

// Symbol kinds.
constexpr std::uint8_t VARIABLE = 1;
constexpr std::uint8_t KEYED = 2;
constexpr std::uint8_t FUNCTION = 3;

// Instructions of the machine; 0 and 46 to 255 are built-ins.
enum Opcode : std::uint8_t {
  PUSH_INT = 1,
  PUSH_TEXT = 2,
  NEGATE = 3,
  BIT_NOT = 4,
  LOGICAL_NOT = 5,
  FIRST_BINARY = 6,
  LAST_BINARY = 23,
  IF = 24,
  STATEMENT_END = 25,
  POP = 26,
  AWAIT = 27,
  JUMP = 28,
  ONCE_IF = 29,
  CALL = 30,
  RETURN = 31,
  POST_INCREMENT = 32,
  POST_DECREMENT = 33,
  PRE_INCREMENT = 34,
  PRE_DECREMENT = 35,
  LOAD = 36,
  LOAD_REFERENCE = 37,
  STORE = 38,
  COMPOUND = 39,
  INDEX = 40,
  TO_TEXT = 41,
  TO_INTEGER = 42,
  TO_REFERENCE = 43,
  JUMP_IF_FALSE_KEEP = 44,
  JUMP_IF_TRUE_KEEP = 45,
};

// Built-ins the machine itself looks at.
constexpr std::uint8_t DELETION_CHECK_BUILTIN = builtin::DeleteSprite;
constexpr std::uint8_t ASYNC_CALL_BUILTIN = builtin::AsyncCall;

} // namespace script::format
