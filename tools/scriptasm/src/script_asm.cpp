// The compiled-script writer: records in file order, scrambled texts and code, labels resolved.
#include "scriptasm/script_asm.h"

#include <algorithm>
#include <fstream>

#include "script/builtin_names.h"
#include "script/script_format.h"

namespace scriptasm {

namespace fmt = script::format;

namespace {

// Collects variables, symbols, two number tables and code in memory, then serialises them as one
// compiled script. Code goes out byte by byte with zero placeholders for label operands, each
// recorded as a fixup, so a label may be used before it is defined. bytes() fills the placeholders
// in a copy, writes the records in file order and scrambles the code last. Errors do not stop
// assembly: the first message is kept, and from then on bytes() returns nothing.
void put32(Bytes &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check: the caller guarantees four bytes at that offset. Fixups do so by reserving
// them with i32(0).
void set32(Bytes &out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// Fills both tables with -1, meaning no entry, exactly once. A second fill would erase entries
// already set, so every user of the tables calls this first and the flag guards it.
void Assembler::readyTables() {
  if (tablesReady)
    return;
  std::fill(std::begin(actions), std::end(actions), -1);
  std::fill(std::begin(events), std::end(events), -1);
  tablesReady = true;
}

void Assembler::fail(const std::string &message) {
  // Only the first message is kept, since later ones may merely follow from it. Nothing clears it.
  if (error_.empty())
    error_ = message;
}

int Assembler::rawVariable(std::uint8_t type, const std::string &text, std::int32_t noVar, std::int32_t value) {
  variables.push_back(Variable{type, text, noVar, value});
  return static_cast<int>(variables.size()) - 1;
}

int Assembler::variableSymbol(const std::string &name, int slot, int count) {
  return rawSymbol(fmt::VARIABLE, name, 0, slot, count);
}

int Assembler::intVariable(const std::string &name, std::int32_t value) {
  const int slot = rawVariable(2, "", 1, value);
  variableSymbol(name, slot, 1);
  return slot;
}

int Assembler::textVariable(const std::string &name, const std::string &text) {
  const int slot = rawVariable(1, text, 1, 0);
  variableSymbol(name, slot, 1);
  return slot;
}

// A length of 3 with value 7 makes three slots: the first has type 6 and noVar 3, the other two
// type 2 and noVar 1. One symbol spans them all.
int Assembler::arrayVariable(const std::string &name, int length, std::int32_t value) {
  const int slot = rawVariable(2 | 4, "", length, value);
  for (int i = 1; i < length; ++i)
    rawVariable(2, "", 1, value);
  variableSymbol(name, slot, length);
  return slot;
}

int Assembler::slotOf(const std::string &name) const {
  // Searches backwards so that the latest declaration of a name wins, for instance a parameter
  // reusing an earlier variable's name.
  for (auto it = symbols.rbegin(); it != symbols.rend(); ++it)
    if (it->name == name && it->kind == fmt::VARIABLE)
      return it->slot;
  return -1;
}

int Assembler::rawSymbol(std::uint8_t kind, const std::string &name, std::int32_t address, std::int32_t slot,
                         std::int32_t count) {
  symbols.push_back(Symbol{name, kind, address, slot, count});
  return static_cast<int>(symbols.size()) - 1;
}

int Assembler::function(const std::string &name, const std::vector<std::string> &parameters) {
  // Taken before the parameters are added: with 5 slots in use, two parameters get slots 5 and 6
  // and the symbol stores slot 5, count 2. Their symbols precede the function's own.
  int first = static_cast<int>(variables.size());
  for (const auto &p : parameters)
    intVariable(p);
  return rawSymbol(fmt::FUNCTION, name, static_cast<std::int32_t>(position()), first,
                   static_cast<std::int32_t>(parameters.size()));
}

int Assembler::declare(const std::string &name) { return rawSymbol(fmt::FUNCTION, name, -1, 0, 0); }

int Assembler::keyed(const std::string &name, std::int32_t key) { return rawSymbol(fmt::KEYED, name, key, 0, 0); }

int Assembler::symbolOf(const std::string &name) const {
  // The newest match wins, so a function defined after declare() of the same name is the one
  // found.
  for (int i = static_cast<int>(symbols.size()) - 1; i >= 0; --i)
    if (symbols[static_cast<std::size_t>(i)].name == name)
      return i;
  return -1;
}

void Assembler::action(int number, int slot) {
  readyTables();
  if (number < 0 || number > 255)
    return fail("action number out of range");
  actions[number] = slot;
}

void Assembler::event(int number, int symbolIndex) {
  readyTables();
  if (number < 0 || number > 255)
    return fail("event number out of range");
  events[number] = symbolIndex;
}

void Assembler::label(const std::string &name) {
  // emplace leaves the first position in place when the name is already known.
  if (!labels.emplace(name, position()).second)
    fail("label defined twice: " + name);
}

Assembler &Assembler::op(std::uint8_t opcode) {
  code.push_back(opcode);
  return *this;
}

int builtinId(std::string_view name) {
  for (const script::builtin::Name &entry : script::builtin::names)
    if (entry.name == name)
      return entry.id;
  return -1;
}

Assembler &Assembler::builtin(std::string_view name) {
  const int id = builtinId(name);
  if (id < 0) {
    fail("unknown built-in " + std::string(name));
    // No byte is emitted here, which does no harm to the output because the recorded error already
    // suppresses the file.
    return *this;
  }
  return op(static_cast<std::uint8_t>(id));
}

Assembler &Assembler::i32(std::int32_t value) {
  put32(code, static_cast<std::uint32_t>(value));
  return *this;
}

Assembler &Assembler::u8(std::uint8_t value) {
  code.push_back(value);
  return *this;
}

Assembler &Assembler::pushInt(std::int32_t value) { return op(fmt::PUSH_INT).i32(value); }

// The text goes into the code unscrambled and zero-terminated, which is why it may not contain a
// zero byte; bytes() later scrambles it together with the opcodes.
Assembler &Assembler::pushText(const std::string &text) {
  op(fmt::PUSH_TEXT);
  if (text.find('\0') != std::string::npos)
    fail("a pushed text cannot hold a zero byte");
  code.insert(code.end(), text.begin(), text.end());
  code.push_back(0);
  return *this;
}

Assembler &Assembler::jumpOp(std::uint8_t opcode, const std::string &target) {
  op(opcode);
  // The offset counts from the operand, not from the opcode. With the opcode at 10 the operand is
  // at 11, so a label at 30 gives 19 and one at 5 gives -6.
  fixups.push_back(Fixup{position(), position(), true, target});
  return i32(0);
}

Assembler &Assembler::await(const std::string &resumeAt) {
  op(fmt::AWAIT);
  // Unlike a jump, this operand receives the label's absolute code position.
  fixups.push_back(Fixup{position(), 0, false, resumeAt});
  return i32(0);
}

// Emits two operands: a relative target counted from the first operand, then an absolute position.
// With the opcode at 20 they lie at 21 and 25.
Assembler &Assembler::onceIf(const std::string &target, const std::string &patchAt) {
  op(fmt::ONCE_IF);
  const std::uint32_t p = position();
  fixups.push_back(Fixup{p, p, true, target});
  i32(0);
  fixups.push_back(Fixup{position(), 0, false, patchAt});
  return i32(0);
}

Assembler &Assembler::call(const std::string &function) {
  // The symbol index is looked up now rather than in bytes(), so the function must already be
  // defined or declared. A definition added later does not change calls already emitted.
  const int index = symbolOf(function);
  if (index < 0)
    fail("unknown function: " + function);
  return op(fmt::CALL).i32(index);
}

Assembler &Assembler::slotOp(std::uint8_t opcode, int slot) { return op(opcode).i32(slot); }

Assembler &Assembler::slotOp(std::uint8_t opcode, const std::string &variable) {
  const int slot = slotOf(variable);
  if (slot < 0)
    fail("unknown variable: " + variable);
  return slotOp(opcode, slot);
}

Assembler &Assembler::compound(int slot, std::uint8_t binaryOp) { return slotOp(fmt::COMPOUND, slot).u8(binaryOp); }

Assembler &Assembler::statementEnd(std::int32_t number) { return op(fmt::STATEMENT_END).i32(number); }

void Assembler::text(Bytes &out, const std::string &value) {
  for (char c : value) {
    // The test applies to the scrambled byte because that is what gets stored: a character equal
    // to textKey would turn into the terminator.
    const auto scrambled = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ fmt::textKey);
    // The loader ends a text at these bytes (and drops 13): such a text has no stored form.
    if (scrambled == 0 || scrambled == 10 || scrambled == 13)
      fail("text cannot be stored: " + value);
    out.push_back(scrambled);
  }
  // The terminator is written unscrambled, so an empty text is a single zero byte.
  out.push_back(0);
}

Bytes Assembler::bytes() {
  readyTables();
  // Working on a copy leaves the placeholders in code, so more code can be added and bytes()
  // called again.
  Bytes resolved = code;
  for (const Fixup &f : fixups) {
    auto it = labels.find(f.label);
    if (it == labels.end()) {
      fail("unknown label: " + f.label);
      continue;
    }
    // The 64-bit subtraction lets a backward jump go negative before it is stored as 32-bit two's
    // complement.
    const auto value = static_cast<std::int64_t>(it->second) - (f.relative ? f.origin : 0);
    set32(resolved, f.at, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
  }
  Bytes out;
  put32(out, static_cast<std::uint32_t>(variables.size()));
  for (const Variable &v : variables) {
    out.push_back(v.type);
    text(out, v.text);
    put32(out, static_cast<std::uint32_t>(v.noVar));
    put32(out, static_cast<std::uint32_t>(v.value));
  }
  put32(out, static_cast<std::uint32_t>(symbols.size()));
  for (const Symbol &s : symbols) {
    text(out, s.name);
    out.push_back(s.kind);
    // Three zero bytes follow the one-byte kind, so the part after the name is 4 + 5 * 4 = 24
    // bytes.
    out.insert(out.end(), 3, 0);
    put32(out, static_cast<std::uint32_t>(s.address));
    put32(out, static_cast<std::uint32_t>(s.slot));
    put32(out, static_cast<std::uint32_t>(s.count));
    put32(out, 0);
    put32(out, 0);
  }
  // Each table is written in full without a count: 256 words, 1024 bytes, with -1 where nothing
  // was set.
  for (std::int32_t a : actions)
    put32(out, static_cast<std::uint32_t>(a));
  for (std::int32_t e : events)
    put32(out, static_cast<std::uint32_t>(e));
  // The length is stored plain; only the code bytes after it are scrambled. Labels must be
  // resolved by now, since the operands are scrambled as well.
  put32(out, static_cast<std::uint32_t>(resolved.size()));
  for (std::uint8_t b : resolved)
    out.push_back(static_cast<std::uint8_t>(b ^ fmt::codeKey));
  if (!error_.empty())
    return {};
  return out;
}

Bytes cut(const Bytes &file, std::size_t length) {
  // A length beyond the end is limited to the file size and gives a full copy.
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(length, file.size())));
}

Bytes patch32(const Bytes &file, std::size_t offset, std::uint32_t value) {
  Bytes out = file;
  // A word that would not fit leaves the copy unchanged: in 10 bytes, offset 6 is the last one
  // accepted.
  if (offset + 4 <= out.size())
    set32(out, offset, value);
  return out;
}

bool saveFile(const std::string &path, const Bytes &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so the write does nothing and the result is
  // false without a separate check.
  return static_cast<bool>(file);
}

} // namespace scriptasm
