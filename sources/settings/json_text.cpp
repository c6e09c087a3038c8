// Parsing outside JSON without letting the parser's exceptions or its quoting of the text escape.
#include "settings/json_text.h"

#include <picojson.h>

#include <exception>
#include <stdexcept>

namespace core {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::optional<JsonFault> parseJson(std::string_view text, picojson::value &out, bool whole) {
  using Iter = std::string_view::const_iterator;
  picojson::input<Iter> in(text.begin(), text.end());
  const auto offset = [&] { return std::size_t(in.cur() - text.begin()); };
  // The parser throws on a number beyond a double's range (the value refuses infinity) and on
  // running out of memory; its own error text quotes the input, so it is not asked for.
  try {
    picojson::default_parse_context context(&out);
    if (!picojson::_parse(context, in)) {
      out = picojson::value();
      return JsonFault{offset(), "syntax error"};
    }
  } catch (const std::overflow_error &) {
    out = picojson::value();
    return JsonFault{offset(), "number out of range"};
  } catch (const std::exception &) {
    out = picojson::value();
    return JsonFault{offset(), "parser failure"};
  }
  if (whole) {
    for (auto at = in.cur(); at != text.end(); ++at)
      if (!isJsonSpace(*at)) {
        out = picojson::value();
        return JsonFault{std::size_t(at - text.begin()), "text after the value"};
      }
  }
  return std::nullopt;
}

} // namespace core
