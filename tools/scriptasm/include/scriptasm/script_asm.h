// scriptasm: writes compiled level scripts (variables, symbols, both tables, code) and damaged copies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace scriptasm {

using Bytes = std::vector<std::uint8_t>;

// Builds one compiled script. Variables take slots in the order they are declared; symbols keep
// the order they are added; code is emitted at the current position, labels resolved by bytes().
class Assembler {
public:
  // Variables: each returns its first slot and adds a variable symbol (none for rawVariable).
  int intVariable(const std::string &name, std::int32_t value = 0);
  int textVariable(const std::string &name, const std::string &text);
  // The first slot carries flag 4 and the length; every element starts as the integer given.
  int arrayVariable(const std::string &name, int length, std::int32_t value = 0);
  int rawVariable(std::uint8_t type, const std::string &text, std::int32_t noVar, std::int32_t value);
  // A variable symbol over slots that exist already (an array reference, an alias).
  int variableSymbol(const std::string &name, int slot, int count);
  // The slot of a declared variable, or -1.
  int slotOf(const std::string &name) const;

  // Symbols: each returns its symbol index.
  // A function defined at the current code position; its parameters become variables.
  int function(const std::string &name, const std::vector<std::string> &parameters = {});
  // A function declared but not defined (negative code address).
  int declare(const std::string &name);
  int keyed(const std::string &name, std::int32_t key);
  int rawSymbol(std::uint8_t kind, const std::string &name, std::int32_t address, std::int32_t slot,
                std::int32_t count);
  int symbolOf(const std::string &name) const;

  void action(int number, int slot);
  void event(int number, int symbolIndex);

  // Code.
  std::uint32_t position() const { return static_cast<std::uint32_t>(code.size()); }
  void label(const std::string &name);
  Assembler &op(std::uint8_t opcode);
  Assembler &i32(std::int32_t value);
  Assembler &u8(std::uint8_t value);
  Assembler &pushInt(std::int32_t value);
  Assembler &pushText(const std::string &text);
  // Opcodes with a relative target (24, 28, 44, 45): the offset to the label.
  Assembler &jumpOp(std::uint8_t opcode, const std::string &target);
  Assembler &await(const std::string &resumeAt);
  Assembler &onceIf(const std::string &target, const std::string &patchAt);
  Assembler &call(const std::string &function);
  Assembler &slotOp(std::uint8_t opcode, int slot);
  Assembler &slotOp(std::uint8_t opcode, const std::string &variable);
  Assembler &compound(int slot, std::uint8_t binaryOp);
  Assembler &statementEnd(std::int32_t number = 0);
  Assembler &builtin(std::uint8_t id) { return op(id); }
  // A built-in by its name (script/builtin_names.h); an unknown name fails the file.
  Assembler &builtin(std::string_view name);
  Assembler &ret() { return op(31); }

  // The file; empty with error() set when a label is missing or a text cannot be stored.
  Bytes bytes();
  const std::string &error() const { return error_; }

private:
  struct Variable {
    std::uint8_t type;
    std::string text;
    std::int32_t noVar;
    std::int32_t value;
  };
  struct Symbol {
    std::string name;
    std::uint8_t kind;
    std::int32_t address, slot, count;
  };
  struct Fixup {
    std::uint32_t at;     // where the 32-bit operand goes
    std::uint32_t origin; // relative operands count from here; absolute ones from 0
    bool relative;
    std::string label;
  };
  void fail(const std::string &message);
  void text(Bytes &out, const std::string &value);

  std::vector<Variable> variables;
  std::vector<Symbol> symbols;
  std::int32_t actions[256];
  std::int32_t events[256];
  bool tablesReady = false;
  void readyTables();
  Bytes code;
  std::map<std::string, std::uint32_t> labels;
  std::vector<Fixup> fixups;
  std::string error_;
};

// Damaged copies.
Bytes cut(const Bytes &file, std::size_t length);
Bytes patch32(const Bytes &file, std::size_t offset, std::uint32_t value);

// The id of a built-in's name, or -1.
int builtinId(std::string_view name);

// The text form (docs/level_script.md); empty with `error` set on a bad line.
Bytes assembleText(const std::string &source, std::string &error);

bool saveFile(const std::string &path, const Bytes &bytes);

} // namespace scriptasm
