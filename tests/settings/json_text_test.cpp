// Parsing outside JSON: every failure, thrown by the parser or reported, comes back as a fault with
// its kind and place.
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>

#include "settings/json_text.h"

namespace {

// Feeds a table of texts to core::parseJson and checks the fault it returns: none for accepted
// text, otherwise a kind and a byte offset. The whole flag decides whether text after the first
// value is a fault.
TEST(ParseJson, FaultsSayWhereAndWhatWithoutThrowing) {
  struct Case {
    const char *name;
    std::string text;
    bool whole;
    const char *kind; // nullptr: parses
    std::size_t offset;
  };
  // An out-of-range number is placed just past its last character: seven characters precede
  // -1e400, which has six, giving 13. Unexpected text is placed at its first character, as with
  // the x at 4 in "[1] x".
  const Case cases[] = {
      {"object", R"({"a":[1,"x"]})", true, nullptr, 0},
      {"trailing space", "[1] \n", true, nullptr, 0},
      {"number beyond a double", "1e999", true, "number out of range", 5},
      {"negative number beyond a double", R"({"sdp":-1e400,"sdp_mid":"0"})", true, "number out of range", 13},
      {"number beyond a double, deep", R"([[[{"a":[2e308]}]]])", false, "number out of range", 14},
      {"bare word", "s1e999", true, "syntax error", 0},
      {"unclosed object", R"({"a":1)", true, "syntax error", 6},
      {"nesting beyond the parser's limit", std::string(200, '['), true, "syntax error", 101},
      {"text after the value", "[1] x", true, "text after the value", 4},
      {"text after the value, value only", "[1] x", false, nullptr, 0},
  };
  for (const Case &c : cases) {
    picojson::value out;
    std::optional<core::JsonFault> fault;
    ASSERT_NO_THROW(fault = core::parseJson(c.text, out, c.whole)) << c.name;
    if (!c.kind) {
      EXPECT_FALSE(fault) << c.name << ": " << fault->kind;
      continue;
    }
    ASSERT_TRUE(fault) << c.name;
    EXPECT_STREQ(fault->kind, c.kind) << c.name;
    EXPECT_EQ(fault->offset, c.offset) << c.name;
    // With "[1] x" the array itself is well formed, yet out must still be null.
    EXPECT_TRUE(out.is<picojson::null>()) << c.name << ": nothing half-parsed is left";
  }
}

} // namespace
