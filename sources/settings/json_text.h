// Parsing JSON that comes from outside (other players, peers, servers): every failure of the parser,
// thrown or reported, becomes a fault that says where and what, never the text itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace picojson {
class value;
}

namespace core {

struct JsonFault {
  // Bytes from the start of the text to where the parser stopped.
  std::size_t offset = 0;
  // "syntax error", "number out of range", "parser failure" or "text after the value".
  const char *kind = "";
};

// Parses the value at the start of `text` into `out`; with `whole`, only white space may follow it.
// Nesting deeper than the parser's limit is a syntax error.
std::optional<JsonFault> parseJson(std::string_view text, picojson::value &out, bool whole = true);

} // namespace core
