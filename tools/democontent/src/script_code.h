// Level-script assembler text from infix expressions and structured statements, for the longer script
// functions that would be hard to read as stack code.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace democontent::code {

// Stack code that pushes the value of an expression: integers, variables, `a[i]` (an array's element), built-ins
// called by name (`CanPlace(k, x, y, 0)`), unary `-` and `!`, and the binary operators `* / %`, `+ -`, `<< >>`,
// `< <= > >=`, `== !=`, `&`, `^`, `|`, `&&`, `||` with C's precedence (both sides of `&&` and `||` are always
// computed). A malformed expression throws std::invalid_argument naming it.
std::string expr(std::string_view text);

// `name = value;` and `array[index] = value;`.
std::string let(std::string_view name, std::string_view value);
std::string letAt(std::string_view array, std::string_view index, std::string_view value);
// `if (condition) then else otherwise` and `while (condition) body`, with labels of their own.
std::string when(std::string_view condition, const std::string &then, const std::string &otherwise = {});
std::string loop(std::string_view condition, const std::string &body);
// A call of a script function as a statement.
std::string call(std::string_view function);

// The declarations of `arrays` (name and size), then of every other variable whose name starts with `prefix` that
// `text` loads or stores, an integer that starts at 0.
std::string declarations(const std::string &text, std::string_view prefix, const std::map<std::string, int> &arrays = {});

} // namespace democontent::code
