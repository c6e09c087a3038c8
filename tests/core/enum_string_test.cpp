// Script names: case-blind hashes, names kept with their own capitals.
#include <gtest/gtest.h>

#include "core/enum_string.h"

namespace {

// Checks that names differing only in the case of ASCII letters hash and compare alike while each
// keeps its own spelling. A table of expected values is run through three routes, the name object,
// the free function nameHash and the string's own hash, which must agree because hashes from one
// are compared with those of another. The last test covers a hash supplied by the caller and names
// built at compile time.
struct TestTag {};
using Name = upal::EnumString<TestTag>;

TEST(EnumString, CaseBlindHashKeepsSpelling) {
  const Name mixed("GetScale");
  const Name lower("getscale");
  EXPECT_EQ(mixed.hash(), lower.hash());
  EXPECT_TRUE(mixed == lower);
  EXPECT_EQ(mixed.str(), STRING("GetScale"));
  EXPECT_EQ(lower.str(), STRING("getscale"));
  EXPECT_FALSE(Name("GetScale") == Name("SetScale"));
}

struct HashCase {
  const char *text;
  std::uint32_t hash;
};

class EnumStringHash : public ::testing::TestWithParam<HashCase> {};

// The rule: h = h * 0x1003F + signed byte over the lower-cased text, from 0.
TEST_P(EnumStringHash, FollowsByteStringHashOfLowerCase) {
  const HashCase c = GetParam();
  EXPECT_EQ(Name(c.text).hash(), c.hash) << c.text;
  EXPECT_EQ(upal::nameHash(c.text), c.hash) << c.text;
  EXPECT_EQ(STRING(c.text).toLower().hash(), c.hash) << c.text;
}

// The last row shows that folding stops at Z: '[' is the next character after it and keeps its
// value 91.
INSTANTIATE_TEST_SUITE_P(Texts, EnumStringHash,
                         ::testing::Values(HashCase{"", 0u}, HashCase{"a", 97u}, HashCase{"A", 97u},
                                           HashCase{"ab", 97u * 0x1003Fu + 98u}, HashCase{"AB", 97u * 0x1003Fu + 98u},
                                           // Bytes of 0x80 and above count as negative; they are not case-folded.
                                           HashCase{"\xE9", static_cast<std::uint32_t>(-23)},
                                           HashCase{"\xC9", static_cast<std::uint32_t>(0xC9 - 256)},
                                           HashCase{"[Z]", (91u * 0x1003Fu + 122u) * 0x1003Fu + 93u}));

TEST(EnumString, CallerHashAndCompileTimeForms) {
  const Name given("ShowOffers", upal::nameHash("showoffers"));
  EXPECT_EQ(given.hash(), Name("SHOWOFFERS").hash());
  EXPECT_EQ(given.str(), STRING("ShowOffers"));

  // constinit makes the build fail unless this form can be set up at compile time.
  static constinit Name literal(Name::Literal{}, "IsTarget");
  EXPECT_EQ(literal.hash(), Name("istarget").hash());
  EXPECT_EQ(literal.str(), STRING("IsTarget"));
  static_assert(upal::nameHash("Add") == upal::nameHash("add"));
}

} // namespace
