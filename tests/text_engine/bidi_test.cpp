// Paragraphs in display order: reordering, mirroring, Arabic joining, and the locale's direction.
#include <string>
#include <vector>

#include <unicode/ubidi.h>

#include "core/locale.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "text_engine/detail/bidi_helper.h"
#include "text_fixture.h"

namespace {

using text_engine::detail::BidiHelper;

std::vector<std::string> utf8Lines(const BidiHelper &bidi) {
  std::vector<std::string> out;
  for (const icu::UnicodeString &line : bidi.lines) {
    std::string text;
    line.toUTF8String(text);
    out.push_back(text);
  }
  return out;
}

struct BidiCase {
  const char *name;
  const char *text;
  std::uint8_t level;
  std::vector<std::string> lines;
};

class Reordering : public ::testing::TestWithParam<BidiCase> {};

TEST_P(Reordering, DisplayOrder) {
  const BidiCase &c = GetParam();
  EXPECT_EQ(utf8Lines(BidiHelper(c.text, c.level)), c.lines);
}

// Hebrew: shin lamed vav mem (final) -> "shalom"; alef, bet.
#define SHALOM "\u05E9\u05DC\u05D5\u05DD"
#define MOLASH "\u05DD\u05D5\u05DC\u05E9"

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, Reordering,
    ::testing::Values(
        BidiCase{"LeftToRightUnchanged", "one\ntwo\r\nthree", UBIDI_DEFAULT_LTR, {"one\n", "two\r\n", "three"}},
        BidiCase{"BlankParagraphKept", "a\n\nb", UBIDI_DEFAULT_LTR, {"a\n", "\n", "b"}},
        BidiCase{"TrailingSeparatorAddsNoLine", "a\n", UBIDI_DEFAULT_LTR, {"a\n"}},
        BidiCase{"EmptyTextNoLine", "", UBIDI_DEFAULT_LTR, {}}, BidiCase{"Hebrew", SHALOM, UBIDI_DEFAULT_LTR, {MOLASH}},
        // Brackets are mirrored so that they still enclose the same letter.
        BidiCase{"HebrewBracketsMirrored", "\u05D0(\u05D1)", UBIDI_DEFAULT_LTR, {"(\u05D1)\u05D0"}},
        // beh yeh teh: initial, medial and final forms, in display order.
        BidiCase{"ArabicJoined", "\u0628\u064A\u062A", UBIDI_DEFAULT_LTR, {"\uFE96\uFEF4\uFE91"}},
        // seen lam alef meem: lam and alef become one ligature.
        BidiCase{"ArabicLamAlef", "\u0633\u0644\u0627\u0645", UBIDI_DEFAULT_LTR, {"\uFEE1\uFEFC\uFEB3"}},
        // A Hebrew word inside a left-to-right paragraph; the paragraph beside it passes unchanged.
        BidiCase{
            "MixedBesideLeftToRight", "abc " SHALOM " def\nxyz", UBIDI_DEFAULT_LTR, {"abc " MOLASH " def\n", "xyz"}},
        // Latin inside a right-to-left paragraph keeps its own order; the paragraph runs from the right.
        BidiCase{"LatinInsideHebrew", SHALOM " abc!", UBIDI_DEFAULT_LTR, {"!abc " MOLASH}},
        // The separator of a right-to-left paragraph is reordered with it, to the left end.
        BidiCase{"ArabicAndLatinParagraphs",
                 "\u0628\u064A\u062A (1)\nOK",
                 UBIDI_DEFAULT_LTR,
                 {"\n(1) \uFE96\uFEF4\uFE91", "OK"}},
        // Without strong characters the level decides the direction.
        BidiCase{"NeutralUnderLeftToRight", "[*", UBIDI_DEFAULT_LTR, {"[*"}},
        BidiCase{"NeutralUnderRightToLeft", "[*", UBIDI_DEFAULT_RTL, {"*]"}},
        BidiCase{"StrongLatinUnderRightToLeft", "[ab", UBIDI_DEFAULT_RTL, {"[ab"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BidiHelper, MultilineRecordOncePerText) {
  const std::uint8_t previous = core::Logger::defaultLevel();
  core::Logger::setDefaultLevel(core::LOG_DEBUG);
  {
    text_test::LogCapture log;
    BidiHelper three("a\nb\nc", UBIDI_DEFAULT_LTR);
    EXPECT_EQ(three.lines.size(), 3u);
    EXPECT_EQ(log.count("Multiline", core::LOG_DEBUG), 1);
    log.clear();
    BidiHelper one("abc", UBIDI_DEFAULT_LTR);
    EXPECT_EQ(log.count("Multiline", core::LOG_DEBUG), 0);
  }
  core::Logger::setDefaultLevel(previous);
}

// Rendering takes the base direction of neutral paragraphs from the locale.
class LocaleDirection : public text_test::EngineTest {
protected:
  std::vector<std::uint32_t> renderWithLanguage(const char *language) {
    core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
    registry.setString("selected.language.code", language);
    core::Locale locale;
    EXPECT_TRUE(locale.initialize(delegate_));
    auto text = render("[*");
    EXPECT_TRUE(text);
    return text ? codePoints(*text) : std::vector<std::uint32_t>{};
  }
};

TEST_F(LocaleDirection, RightToLeftLocaleTurnsNeutralParagraphs) {
  EXPECT_EQ(renderWithLanguage("fa"), (std::vector<std::uint32_t>{'*', ']'}));
  EXPECT_EQ(renderWithLanguage("en"), (std::vector<std::uint32_t>{'[', '*'}));
}

TEST_F(LocaleDirection, NoLocaleMeansLeftToRight) {
  ASSERT_EQ(core::Locale::instancePtr(), nullptr);
  auto text = render("[*");
  ASSERT_TRUE(text);
  EXPECT_EQ(codePoints(*text), (std::vector<std::uint32_t>{'[', '*'}));
}

// Strong letters keep their direction whatever the locale says.
TEST_F(LocaleDirection, StrongTextIgnoresTheLocale) {
  core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
  registry.setString("selected.language.code", "fa");
  core::Locale locale;
  ASSERT_TRUE(locale.initialize(delegate_));
  ASSERT_TRUE(locale.rightToLeft());
  auto latin = render("ab");
  ASSERT_TRUE(latin);
  EXPECT_EQ(codePoints(*latin), (std::vector<std::uint32_t>{'a', 'b'}));
}

using RightToLeftRender = text_test::EngineTest;

// Arabic and Hebrew through the whole engine: joined forms are drawn, left to right on the line.
TEST_F(RightToLeftRender, GlyphsInDisplayOrder) {
  auto text = render("\u0628\u064A\u062A (\u05D0)\nLatin");
  ASSERT_TRUE(text);
  ASSERT_EQ(text->lines.size(), 2u);
  const std::vector<std::uint32_t> expected{'(', 0x05D0, ')', 0xFE96, 0xFEF4, 0xFE91, 'L', 'a', 't', 'i', 'n'};
  EXPECT_EQ(codePoints(*text), expected);
  int previousX = -1;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto &glyph = text->glyphs[i];
    EXPECT_NE(glyph.bitmap, nullptr) << i;
    EXPECT_EQ(glyph.line, &text->lines[0]);
    EXPECT_GT(glyph.x, previousX) << i;
    previousX = glyph.x;
  }
  // Joined letters touch: the final teh reaches the medial yeh, which reaches the initial beh.
  for (std::size_t i = 3; i < 5; ++i) {
    const auto &a = text->glyphs[i];
    const auto &b = text->glyphs[i + 1];
    EXPECT_GE(a.x + static_cast<int>(a.bitmapWidth), b.x) << i;
  }
}

} // namespace
