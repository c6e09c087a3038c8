// Infix expressions to the level script's stack code: a precedence-climbing parser that writes the code as it
// reads, each operand's code before its operator's.
#include "script_code.h"

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

namespace democontent::code {

namespace {

// One operator: the higher its precedence, the tighter it binds, and op is the stack instruction
// written once both operands' code is out.
struct Binary {
  std::string_view token;
  int precedence;
  const char *op;
};

// Longer tokens first, so that "<=" is not read as "<".
constexpr Binary Binaries[] = {
    {"||", 1, "lor"}, {"&&", 2, "land"}, {"==", 6, "eq"},  {"!=", 6, "ne"},  {"<=", 7, "le"}, {">=", 7, "ge"},
    {"<<", 8, "shl"}, {">>", 8, "shr"},  {"|", 3, "or"},   {"^", 4, "xor"},  {"&", 5, "and"}, {"<", 7, "lt"},
    {">", 7, "gt"},   {"+", 9, "add"},   {"-", 9, "sub"},  {"*", 10, "mul"}, {"/", 10, "div"}, {"%", 10, "mod"}};

class Parser {
public:
  explicit Parser(std::string_view text) : text(text) {}

  // Parses from the weakest precedence, 1, and demands that nothing but white space is left, so "a
  // b" fails instead of silently dropping b.
  std::string whole() {
    std::string out = binary(1);
    skip();
    if (at < text.size())
      fail("unexpected text");
    return out;
  }

private:
  std::string_view text;
  std::size_t at = 0;

  [[noreturn]] void fail(const char *what) const {
    throw std::invalid_argument(std::string(what) + " at " + std::to_string(at) + " in \"" + std::string(text) + "\"");
  }
  void skip() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
      ++at;
  }
  // Moves past the token only when it matches, but the white space before it stays skipped either
  // way. It compares plain prefixes, so a caller has to ask for tokens in an order that keeps a
  // short one from matching the start of a longer one.
  bool take(std::string_view token) {
    skip();
    if (text.substr(at, token.size()) != token)
      return false;
    at += token.size();
    return true;
  }
  void expect(std::string_view token) {
    if (!take(token))
      fail("expected a token");
  }
  // Looks without consuming, so that binary can leave an operator that binds too weakly to the
  // caller further up.
  const Binary *peekBinary() {
    skip();
    for (const Binary &b : Binaries)
      if (text.substr(at, b.token.size()) == b.token) {
        // "&" and "|" are not the first half of "&&" and "||" (listed first, so taken before).
        return &b;
      }
    return nullptr;
  }

  // Reads operators of at least the given precedence. The right side is read one level higher,
  // which makes equal operators group to the left: "a - b - c" gives load a, load b, sub, load c,
  // sub. In "a + b * c" the right side starts at 10, so it takes the "*" with it and mul is
  // written before add.
  std::string binary(int lowest) {
    std::string out = unary();
    for (;;) {
      const Binary *b = peekBinary();
      if (b == nullptr || b->precedence < lowest)
        return out;
      at += b->token.size();
      out += binary(b->precedence + 1);
      out += "  " + std::string(b->op) + "\n";
    }
  }

  std::string unary() {
    skip();
    // A minus directly before digits becomes part of the literal, so "-5" is one push, while "-x"
    // loads x and then negates it. Both signs bind tighter than any binary operator: "!a == b"
    // compares the negated a.
    if (take("-")) {
      skip();
      if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        return "  push -" + digits() + "\n";
      return unary() + "  neg\n";
    }
    if (take("!"))
      return unary() + "  lnot\n";
    return primary();
  }

  std::string digits() {
    const std::size_t from = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
      ++at;
    return std::string(text.substr(from, at - from));
  }

  std::string primary() {
    skip();
    if (take("(")) {
      std::string inner = binary(1);
      expect(")");
      return inner;
    }
    if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
      return "  push " + digits() + "\n";
    // Digits were handled above, so a name found here starts with a letter or an underscore.
    const std::size_t from = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
      ++at;
    if (from == at)
      fail("expected a value");
    const std::string name(text.substr(from, at - from));
    // The element's position is computed first and marked by index right before the load: "a[i +
    // 1]" gives load i, push 1, add, index, load a.
    if (take("[")) {
      std::string index = binary(1);
      expect("]");
      return index + "  index\n  load " + name + "\n";
    }
    // Arguments are pushed from left to right before the call; an empty list pushes nothing.
    if (take("(")) {
      std::string arguments;
      if (!take(")")) {
        do
          arguments += binary(1);
        while (take(","));
        expect(")");
      }
      return arguments + "  builtin " + name + "\n";
    }
    return "  load " + name + "\n";
  }
};

// One counter serves every kind of label for the whole run, so nested or repeated blocks never
// share a name, even when their code is joined into one script.
std::string freshLabel(const char *kind) {
  static int count = 0;
  return "c_" + std::string(kind) + "_" + std::to_string(++count);
}

} // namespace

std::string expr(std::string_view text) { return Parser(text).whole(); }

std::string let(std::string_view name, std::string_view value) {
  return expr(value) + "  store " + std::string(name) + "\n  end 0\n";
}

// The value goes on the stack before the index, leaving the index on top for the store.
std::string letAt(std::string_view array, std::string_view index, std::string_view value) {
  // The index marks the store after it.
  return expr(value) + expr(index) + "  index\n  store " + std::string(array) + "\n  end 0\n";
}

std::string when(std::string_view condition, const std::string &then, const std::string &otherwise) {
  const std::string no = freshLabel("else"), done = freshLabel("done");
  // `if` jumps when the value is false.
  if (otherwise.empty())
    return expr(condition) + "  if " + no + "\n" + then + no + ":\n";
  return expr(condition) + "  if " + no + "\n" + then + "  jump " + done + "\n" + no + ":\n" + otherwise + done + ":\n";
}

// The condition's code sits below the top label, so it is computed again before each pass, and a
// condition that is false at the start skips the body.
std::string loop(std::string_view condition, const std::string &body) {
  const std::string top = freshLabel("loop"), done = freshLabel("done");
  return top + ":\n" + expr(condition) + "  if " + done + "\n" + body + "  jump " + top + "\n" + done + ":\n";
}

std::string call(std::string_view function) { return "  call " + std::string(function) + "\n  end 0\n"; }

// Scans the finished code word by word and takes the name after each load or store. The set drops
// repeats and sorts, so the output doesn't depend on the order of use. Arrays are declared
// whatever their prefix, and their names are kept out of the scalars.
std::string declarations(const std::string &text, std::string_view prefix, const std::map<std::string, int> &arrays) {
  std::string out;
  for (const auto &[name, size] : arrays)
    out += "var " + name + " array " + std::to_string(size) + "\n";
  std::set<std::string> scalars;
  std::istringstream words(text);
  for (std::string word, name; words >> word;)
    if ((word == "load" || word == "store") && words >> name && name.rfind(prefix, 0) == 0 && !arrays.count(name))
      scalars.insert(name);
  for (const std::string &name : scalars)
    out += "var " + name + " int 0\n";
  return out;
}

} // namespace democontent::code
