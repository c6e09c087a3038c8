// Checked formatting of one value by an outside format text, and the register-0 CRC-32.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utils.h"

namespace {

// Feeds format texts to utils::formatValue and checks utils::crc32 against fixed values. Each row
// of the table pairs a format with one value and states either the exact output or a refusal. The
// parameterised test turns a row into a call and checks that a refusal leaves no output but does
// give an error. Separate tests cover the length limit, a NUL inside the format, and the checksum.
struct FormatCase {
  const char *name;
  const char *format;
  int number;
  const char *text; // null: the value is the number
  bool accepted;
  const char *out;
};

class FormatValue : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatValue, AcceptsOneFittingConversionOnly) {
  const FormatCase &c = GetParam();
  const STRING text(c.text ? c.text : "");
  // Starts non-empty, so that a refused call which leaves the old content in place is caught.
  STRING out("stale");
  STRING error;
  // A null text pointer selects the number as the value; in rows with a text the number is just a
  // filler.
  const bool accepted = utils::formatValue(STRING(c.format), c.number, c.text ? &text : nullptr, out, error);
  EXPECT_EQ(accepted, c.accepted) << error;
  if (accepted) {
    EXPECT_EQ(std::string(out.c_str()), c.out);
  } else {
    EXPECT_EQ(out.length(), 0u);
    EXPECT_NE(error.length(), 0u);
  }
}

// At most one conversion may appear, and it must fit the kind of value; %% is not counted as one.
// In FlagsWidthPrecision, 5 becomes 005 by precision and +005 by the sign flag, then four blanks
// fill the width of 8 before the bar. UnsignedOfNegative reads -1 as 2^32 - 1. The closing lambda
// names each test after its row, so row names must be unique and fit for a test name.
INSTANTIATE_TEST_SUITE_P(Cases, FormatValue,
                         ::testing::Values(FormatCase{"ZeroPadded", "%05d", 42, nullptr, true, "00042"},
                                           FormatCase{"Text", "name: %s!", 0, "abc", true, "name: abc!"},
                                           FormatCase{"Negative", "%i", -7, nullptr, true, "-7"},
                                           FormatCase{"TwoHexConversions", "%#x|%X", 255, nullptr, false, ""},
                                           FormatCase{"HexOne", "%#x", 255, nullptr, true, "0xff"},
                                           FormatCase{"UnsignedOfNegative", "%u", -1, nullptr, true, "4294967295"},
                                           FormatCase{"Octal", "%o", 8, nullptr, true, "10"},
                                           FormatCase{"Char", "[%c]", 65, nullptr, true, "[A]"},
                                           FormatCase{"FlagsWidthPrecision", "%-+8.3d|", 5, nullptr, true, "+005    |"},
                                           FormatCase{"PrecisionOfText", "%.2s", 0, "abcdef", true, "ab"},
                                           FormatCase{"PercentOnly", "100%% sure", 3, nullptr, true, "100% sure"},
                                           FormatCase{"NoConversion", "plain", 3, nullptr, true, "plain"},
                                           FormatCase{"Star", "%*d", 5, nullptr, false, ""},
                                           FormatCase{"StarPrecision", "%.*d", 5, nullptr, false, ""},
                                           FormatCase{"WriteBack", "%n", 5, nullptr, false, ""},
                                           FormatCase{"TwoConversions", "%d %d", 5, nullptr, false, ""},
                                           FormatCase{"TextForNumber", "%s", 5, nullptr, false, ""},
                                           FormatCase{"NumberForText", "%d", 0, "abc", false, ""},
                                           FormatCase{"Float", "%f", 5, nullptr, false, ""},
                                           FormatCase{"LengthModifier", "%ld", 5, nullptr, false, ""},
                                           FormatCase{"Pointer", "%p", 5, nullptr, false, ""},
                                           FormatCase{"Positional", "%1$d", 5, nullptr, false, ""},
                                           FormatCase{"Unfinished", "abc %", 5, nullptr, false, ""},
                                           FormatCase{"HugeWidth", "%99999999999d", 5, nullptr, false, ""}),
                         [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

TEST(FormatValue, OutputIsCutAt4095Bytes) {
  STRING out;
  STRING error;
  // The width makes 4095 characters and the exclamation mark would be number 4096, so it alone is
  // cut. Cutting is not a failure: the call still returns true.
  ASSERT_TRUE(utils::formatValue(STRING("%4095d!"), 1, nullptr, out, error)) << error;
  EXPECT_EQ(out.length(), 4095u);
  const std::string big(5000, 'x');
  const STRING text(big.c_str());
  ASSERT_TRUE(utils::formatValue(STRING("%s"), 0, &text, out, error)) << error;
  EXPECT_EQ(out.length(), 4095u);
}

TEST(FormatValue, EmbeddedNulIsRefused) {
  STRING out;
  STRING error;
  // The explicit length of 5 keeps the bytes after the NUL. A C formatter stops at the NUL and
  // would never see the %n behind it, so such a format is refused whole.
  const STRING format("%d\0%n", 5);
  EXPECT_FALSE(utils::formatValue(format, 1, nullptr, out, error));
}

// The length, not the terminator, decides how much is read: the digits with length 0 give the same
// 0 as no data.
struct CrcCase {
  const char *text; // null: no data
  std::size_t length;
  std::uint32_t crc;
};

// With a zero start and no inversion at the end, empty input leaves the register at 0.
TEST(Crc32, RegisterStartsAtZeroAndIsNeverInverted) {
  // Not zlib's values (0xCBF43926 for the digits): this CRC has neither start nor final inversion.
  const CrcCase cases[] = {{"", 0, 0u},
                           {"a", 1, 0x3AB551CEu},
                           {"abc", 3, 0xCA6598D0u},
                           {"123456789", 9, 0x2DFD2D88u},
                           {"The quick brown fox jumps over the lazy dog", 43, 0xB9C60808u},
                           {"123456789", 0, 0u},
                           {nullptr, 0, 0u},
                           // No data with a length is read as nothing, not through the pointer.
                           {nullptr, 9, 0u}};
  // The message replaces a null text, because streaming a null char pointer is undefined.
  for (const CrcCase &c : cases)
    EXPECT_EQ(utils::crc32(c.text, c.length), c.crc) << (c.text ? c.text : "(null)") << " length " << c.length;
}

} // namespace
