// Text without right-to-left characters skips ICU: its paragraphs must be exactly the lines ICU makes.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include "text_engine/detail/bidi_helper.h"
#include "text_fixture.h"

namespace {

using text_engine::detail::BidiHelper;

// Checks the shortcut for plain left-to-right text against the full bidirectional step. For each
// case, leftToRightParagraphs says whether it takes the text; if it does, the byte ranges it fills
// in are cut out of the text and compared with the lines a BidiHelper builds for the same text and
// level. Refused texts are checked for the refusal alone. The later tests count the log record of
// the shortcut and compare whole layouts made with and without it.
struct DirectCase {
  const char *name;
  std::string text;
  // The ICU default levels take each paragraph's direction from its first strong character; the
  // LTR or RTL part decides only for a paragraph that has none.
  std::uint8_t level;
  // Whether the direct path takes the text; otherwise ICU must.
  bool direct;
};

std::vector<std::string> icuLines(const std::string &text, std::uint8_t level) {
  std::vector<std::string> out;
  for (const icu::UnicodeString &line : BidiHelper(text.c_str(), level).lines) {
    // toUTF8String appends, so each line needs a fresh string.
    std::string utf8;
    line.toUTF8String(utf8);
    out.push_back(utf8);
  }
  return out;
}

class DirectParagraphs : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectParagraphs, SameLinesAsTheBidirectionalStep) {
  const DirectCase &c = GetParam();
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  // A wrong answer in either direction fails here, so a text that needs reordering cannot slip
  // through the shortcut.
  ASSERT_EQ(BidiHelper::leftToRightParagraphs(c.text.c_str(), c.level, ranges), c.direct);
  if (!c.direct)
    return;
  std::vector<std::string> direct;
  // A range is a half-open pair of byte offsets and keeps the paragraph's separator, as ICU's
  // lines do: "a\n\nb" gives 0-2, 2-3 and 3-4.
  for (const auto &[start, end] : ranges)
    direct.push_back(c.text.substr(start, end - start));
  // Comparing whole vectors also catches a missing or surplus paragraph.
  EXPECT_EQ(direct, icuLines(c.text, c.level));
}

// Under a right-to-left default each paragraph needs a strong left-to-right letter to be taken:
// "12 ab\nxyz" passes, while "[*" and the blank middle paragraph of "a\n\nb" would turn
// right-to-left and go to ICU. Empty and ill-formed texts are refused too. The literal in
// OtherSeparators is split because \x1C would otherwise absorb the following b as one more hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, DirectParagraphs,
    ::testing::Values(DirectCase{"Latin", "The quick brown fox", UBIDI_DEFAULT_LTR, true},
                      DirectCase{"Paragraphs", "one\ntwo\r\nthree\rfour", UBIDI_DEFAULT_LTR, true},
                      DirectCase{"BlankParagraph", "a\n\nb", UBIDI_DEFAULT_LTR, true},
                      DirectCase{"TrailingSeparator", "a\n", UBIDI_DEFAULT_LTR, true},
                      DirectCase{"CarriageReturnAtEnd", "a\r\nb\r", UBIDI_DEFAULT_LTR, true},
                      DirectCase{"OtherSeparators",
                                 "a\x1C"
                                 "b\x1D"
                                 "c\x1E"
                                 "d\u0085"
                                 "e\u2029"
                                 "f",
                                 UBIDI_DEFAULT_LTR, true},
                      DirectCase{"LatinGreekCyrillic", "caf\u00E9 \u03B1\u03B2 \u0436\u0443\u043A", UBIDI_DEFAULT_LTR,
                                 true},
                      DirectCase{"NeutralsOnly", "[*] 42!", UBIDI_DEFAULT_LTR, true},
                      DirectCase{"StrongUnderRightToLeft", "12 ab\nxyz", UBIDI_DEFAULT_RTL, true},
                      DirectCase{"Empty", "", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"Hebrew", "abc \u05E9\u05DC\u05D5\u05DD", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"Arabic", "\u0628\u064A\u062A", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"ArabicDigits", "a \u0661\u0662", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"RightToLeftMark", "a\u200Fb", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"Override", "a\u202Eb\u202C", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"Isolate", "a\u2067b\u2069", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"NeutralUnderRightToLeft", "[*", UBIDI_DEFAULT_RTL, false},
                      DirectCase{"BlankParagraphUnderRightToLeft", "a\n\nb", UBIDI_DEFAULT_RTL, false},
                      DirectCase{"IllFormed", "a\xC3(b", UBIDI_DEFAULT_LTR, false},
                      DirectCase{"EncodedSurrogate", "a\xED\xA0\x80", UBIDI_DEFAULT_LTR, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Both paths say "Multiline" once for text of several paragraphs, and not for one.
TEST(DirectParagraphs, MultilineRecordOncePerText) {
  const std::uint8_t previous = core::Logger::defaultLevel();
  // The record is counted at debug level, so the process-wide default is changed for this test and
  // put back at its end.
  core::Logger::setDefaultLevel(core::LOG_DEBUG);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  {
    text_test::LogCapture log;
    ASSERT_TRUE(BidiHelper::leftToRightParagraphs("a\nb\nc", UBIDI_DEFAULT_LTR, ranges));
    EXPECT_EQ(log.count("Multiline", core::LOG_DEBUG), 1);
  }
  {
    text_test::LogCapture log;
    ASSERT_TRUE(BidiHelper::leftToRightParagraphs("abc", UBIDI_DEFAULT_LTR, ranges));
    EXPECT_EQ(log.count("Multiline", core::LOG_DEBUG), 0);
  }
  core::Logger::setDefaultLevel(previous);
}

// Laid out through the engine, a left-to-right text and the same text behind a right-to-left
// character (which sends it through ICU) place their shared glyphs alike.
class DirectLayout : public text_test::EngineTest {};

TEST_F(DirectLayout, SameGlyphsAsTheBidirectionalStep) {
  const std::string latin = "Ab, cd!\tfi 12\nsecond line";
  // The Hebrew letter comes last, so index i means the same Latin character in both results.
  const std::string withHebrew = latin + "\n\u05D0";
  auto direct = render(latin.c_str());
  // A Hebrew paragraph of its own: the Latin paragraphs stay left-to-right, now found by ICU.
  auto full = render(withHebrew.c_str());
  ASSERT_TRUE(direct);
  ASSERT_TRUE(full);
  // The extra glyph is the Hebrew letter; the check also keeps the index into full->glyphs in
  // range below.
  ASSERT_GE(full->glyphs.size(), direct->glyphs.size() + 1);
  for (std::size_t i = 0; i < direct->glyphs.size(); ++i) {
    const auto &a = direct->glyphs[i];
    const auto &b = full->glyphs[i];
    EXPECT_EQ(a.codePoint, b.codePoint) << i;
    EXPECT_EQ(a.glyphIndex, b.glyphIndex) << i;
    EXPECT_EQ(a.x, b.x) << i;
    EXPECT_EQ(a.y, b.y) << i;
    // These are pointers: both layouts must share one cached bitmap, not merely equal pixels.
    EXPECT_EQ(a.bitmap, b.bitmap) << i;
  }
  for (std::size_t i = 0; i < direct->lines.size(); ++i) {
    EXPECT_EQ(direct->lines[i].y, full->lines[i].y) << i;
    EXPECT_EQ(direct->lines[i].width, full->lines[i].width) << i;
    EXPECT_EQ(direct->lines[i].height, full->lines[i].height) << i;
  }
}

} // namespace
