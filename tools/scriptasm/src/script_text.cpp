// The assembler's text form: one declaration or instruction a line, read into the builder.
#include <cctype>
#include <map>
#include <sstream>

#include "script/builtin_names.h"
#include "script/script_format.h"
#include "scriptasm/script_asm.h"

namespace scriptasm {

namespace {

namespace fmt = script::format;

// Splits a line into words; a double-quoted word keeps its blanks and may use \n, \t, \\ and \".
bool words(const std::string &line, std::vector<std::string> &out, std::string &error) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // A comment mark counts only where a new word would begin. Inside a quoted word or in the
    // middle of a bare one it is an ordinary character, so `push 5;x` gives the words "push" and
    // "5;x".
    if (c == ';' || c == '#')
      break;
    // '\r' counts as a blank too, so the end of a "\r\n" line leaves no stray word behind.
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::string word;
    if (c == '"') {
      // The opening quote stays in the word as the mark isText() looks for, while the closing one
      // is dropped. That keeps the text "7" apart from the number 7; users of the word strip the
      // mark with substr(1).
      word = "\"";
      ++i;
      for (;;) {
        if (i >= line.size()) {
          error = "unterminated text";
          return false;
        }
        char d = line[i++];
        if (d == '"')
          break;
        if (d == '\\' && i < line.size()) {
          const char e = line[i++];
          d = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        }
        word.push_back(d);
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
        word.push_back(line[i++]);
    }
    out.push_back(word);
  }
  return true;
}

// Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8 and 10 is ten. Both signed and
// unsigned 32-bit spellings are accepted and keep their bit pattern, so 0xFFFFFFFF and -1 give the
// same value. `out` is written only on success.
bool number(const std::string &word, std::int32_t &out) {
  if (word.empty())
    return false;
  try {
    std::size_t used = 0;
    const long long v = std::stoll(word, &used, 0);
    // stoll stops at the first character it can't use, so the length check is what turns down a
    // word such as "12x".
    if (used != word.size() || v < INT32_MIN || v > UINT32_MAX)
      return false;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  } catch (...) {
    // stoll throws both for a word without digits and for a value beyond long long. Callers need a
    // plain false, because many of them try the word as a name next.
    return false;
  }
}

bool isText(const std::string &word) { return !word.empty() && word[0] == '"'; }

// Operators written without an operand. "compound" also looks its operator up here and relies on
// the numbering: 6 to 23 are the operators that take two values.
const std::map<std::string, std::uint8_t> &plainOps() {
  static const std::map<std::string, std::uint8_t> ops = {
      {"neg", 3},  {"not", 4},     {"lnot", 5},   {"div", 6},     {"mod", 7},    {"add", 8},   {"sub", 9},
      {"xor", 10}, {"or", 11},     {"and", 12},   {"eq", 13},     {"lor", 14},   {"gt", 15},   {"lt", 16},
      {"ge", 17},  {"le", 18},     {"mul", 19},   {"ne", 20},     {"land", 21},  {"shr", 22},  {"shl", 23},
      {"pop", 26}, {"return", 31}, {"index", 40}, {"totext", 41}, {"toint", 42}, {"toref", 43}};
  return ops;
}

// Operators followed by one variable, given by name or by slot number.
const std::map<std::string, std::uint8_t> &slotOps() {
  static const std::map<std::string, std::uint8_t> ops = {
      {"postinc", 32}, {"postdec", 33}, {"preinc", 34}, {"predec", 35}, {"load", 36}, {"ref", 37}, {"store", 38}};
  return ops;
}

// Operators followed by a label name, which is handed to the assembler unresolved.
const std::map<std::string, std::uint8_t> &jumpOps() {
  static const std::map<std::string, std::uint8_t> ops = {{"if", 24}, {"jump", 28}, {"jfalse", 44}, {"jtrue", 45}};
  return ops;
}

class TextAssembler {
public:
  // The caller's string is kept by reference, so it must outlive this object.
  explicit TextAssembler(std::string &error) : error(error) {}

  // Needs at least one word. The word count and operand forms are part of each match, so a
  // malformed statement usually falls through all the branches to the final "unknown statement".
  // The `return call, true` form runs the assembler call and reports only that the line was well
  // formed; errors the assembler itself keeps are picked up by assembleText() at the end.
  bool line(const std::vector<std::string> &w) {
    const std::string &k = w[0];
    const std::size_t n = w.size();
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    // A lone ":" is too short to be a label and ends up as an unknown statement.
    if (k.size() > 1 && k.back() == ':' && n == 1) {
      as.label(k.substr(0, k.size() - 1));
      return true;
    }
    if (k == "var" && n >= 2) {
      if (n == 2)
        return as.intVariable(w[1]), true;
      if (w[2] == "int" && n == 4 && number(w[3], a))
        return as.intVariable(w[1], a), true;
      if (w[2] == "text" && n == 4 && isText(w[3]))
        return as.textVariable(w[1], w[3].substr(1)), true;
      // Without the fifth word `b` keeps its initial 0, so `var t array 5` passes 5 and 0.
      if (w[2] == "array" && (n == 4 || n == 5) && number(w[3], a) && (n == 4 || number(w[4], b)))
        return as.arrayVariable(w[1], a, b), true;
      return bad("var NAME [int N | text \"T\" | array N [V]]");
    }
    if (k == "raw" && n == 5 && number(w[1], a) && isText(w[2]) && number(w[3], b) && number(w[4], c))
      return as.rawVariable(static_cast<std::uint8_t>(a), w[2].substr(1), b, c), true;
    if (k == "alias" && n == 4 && number(w[2], a) && number(w[3], b))
      return as.variableSymbol(w[1], a, b), true;
    if (k == "function" && n >= 2)
      return as.function(w[1], std::vector<std::string>(w.begin() + 2, w.end())), true;
    if (k == "declare" && n == 2)
      return as.declare(w[1]), true;
    if (k == "keyed" && n == 3 && number(w[2], a))
      return as.keyed(w[1], a), true;
    if (k == "symbol" && n == 6 && number(w[1], a) && isText(w[2]) && number(w[3], b) && number(w[4], c) &&
        number(w[5], d))
      return as.rawSymbol(static_cast<std::uint8_t>(a), w[2].substr(1), b, c, d), true;
    // The variable is resolved first; if that fails, && stops before anything is emitted and
    // slot() has already set the message.
    if (k == "action" && n == 3 && number(w[1], a))
      return slot(w[2], b) && (as.action(a, b), true);
    if (k == "event" && n == 3 && number(w[1], a)) {
      // The target may be a symbol number or a function name. A name is looked up as this line is
      // read, and a negative result from either form is refused.
      if (!number(w[2], b))
        b = as.symbolOf(w[2]);
      if (b < 0)
        return bad("unknown function " + w[2]);
      return as.event(a, b), true;
    }
    if (k == "push" && n == 2) {
      if (isText(w[1]))
        return as.pushText(w[1].substr(1)), true;
      if (number(w[1], a))
        return as.pushInt(a), true;
      return bad("push N | push \"T\"");
    }
    if (auto it = plainOps().find(k); it != plainOps().end() && n == 1)
      return as.op(it->second), true;
    if (auto it = slotOps().find(k); it != slotOps().end() && n == 2)
      return slot(w[1], a) && (as.slotOp(it->second, a), true);
    if (auto it = jumpOps().find(k); it != jumpOps().end() && n == 2)
      return as.jumpOp(it->second, w[1]), true;
    if (k == "compound" && n == 3 && slot(w[1], a)) {
      auto it = plainOps().find(w[2]);
      // A named operator must lie in 6 to 23, which shuts out neg, not and lnot below and pop,
      // return and the conversions above. The operator may also be given as a number: `compound x
      // add` and `compound x 8` both pass 8.
      if (!number(w[2], b) && (it == plainOps().end() || it->second < 6 || it->second > 23))
        return bad("compound VAR OPERATOR");
      return as.compound(a, static_cast<std::uint8_t>(it == plainOps().end() ? b : it->second)), true;
    }
    // A bare `end` passes 0, the initial value of `a`.
    if (k == "end" && n <= 2 && (n == 1 || number(w[1], a)))
      return as.statementEnd(a), true;
    if (k == "await" && n == 2)
      return as.await(w[1]), true;
    if (k == "onceif" && n == 3)
      return as.onceIf(w[1], w[2]), true;
    if (k == "call" && n == 2) {
      // A number is written straight after the CALL opcode as its 32-bit operand, without a symbol
      // lookup; a name has to be known to the assembler by this line.
      if (number(w[1], a))
        return as.op(fmt::CALL).i32(a), true;
      if (as.symbolOf(w[1]) < 0)
        return bad("unknown function " + w[1]);
      return as.call(w[1]), true;
    }
    // Numbers 1 to 45, the range that holds the operators in the tables above, don't match here
    // and go on to the name lookup below.
    if (k == "builtin" && n == 2 && number(w[1], a) && (a == 0 || (a >= 46 && a <= 255)))
      return as.builtin(static_cast<std::uint8_t>(a)), true;
    if (k == "builtin" && n == 2) {
      const int id = builtinId(w[1]);
      if (id < 0)
        return bad("unknown built-in " + w[1]);
      return as.builtin(static_cast<std::uint8_t>(id)), true;
    }
    // Writes an arbitrary opcode byte followed by its operands, 32 bits each. The opcode is
    // already out when a bad operand is found, which does no harm because assembleText() drops the
    // whole output on a failed line.
    if (k == "op" && n >= 2 && number(w[1], a) && a >= 0 && a <= 255) {
      as.op(static_cast<std::uint8_t>(a));
      for (std::size_t i = 2; i < n; ++i) {
        if (!number(w[i], b))
          return bad("op N [I32...]");
        as.i32(b);
      }
      return true;
    }
    if (k == "byte" && n == 2 && number(w[1], a) && a >= 0 && a <= 255)
      return as.u8(static_cast<std::uint8_t>(a)), true;
    return bad("unknown statement " + k);
  }

  // Public because assembleText() takes the finished bytes and the assembler's own error from it
  // after the last line.
  Assembler as;

private:
  // A number is taken as the slot itself; any other word is looked up as a variable name, with a
  // negative result meaning unknown.
  bool slot(const std::string &word, std::int32_t &out) {
    if (number(word, out))
      return true;
    out = as.slotOf(word);
    return out >= 0 || bad("unknown variable " + word);
  }
  // The result is always false, so a caller can set the message and fail in one expression.
  bool bad(const std::string &message) {
    error = message;
    return false;
  }
  std::string &error;
};

} // namespace

Bytes assembleText(const std::string &source, std::string &error) {
  error.clear();
  TextAssembler text(error);
  std::istringstream in(source);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the reported number matches the source.
    ++number;
    std::vector<std::string> w;
    // The first failing line ends the run with no bytes. Lines without words never reach line(),
    // which reads w[0] unchecked.
    if (!words(line, w, error) || (!w.empty() && !text.line(w))) {
      error = "line " + std::to_string(number) + ": " + error;
      return {};
    }
  }
  Bytes out = text.as.bytes();
  // Empty output counts as failure. The message then comes from the assembler and has no line
  // number, as the whole text has been read by now.
  if (out.empty())
    error = text.as.error();
  return out;
}

} // namespace scriptasm
