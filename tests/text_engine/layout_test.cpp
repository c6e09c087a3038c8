// Layout of glyph strings, checked on the pixels their bitmaps make and against FreeType itself.
#include <cmath>
#include <limits>

#include "text_fixture.h"

namespace {

using text_test::EngineTest;
using text_test::Image;
using text_test::stamp;

// Renders short texts through the engine and compares the result with two references. Single
// glyphs are checked against a plain FreeType face opened on the same font at this same size;
// whole layouts are checked by stamping the text on one canvas and its separately rendered pieces,
// at offsets computed from that face's metrics, on another. The remaining tests look at line
// boxes, skipped glyphs, refused requests and repeated layout of one glyph string. The fixture's
// must() renders at this size, so that engine and reference numbers can be compared directly.
constexpr float kSize = 32.0f;

// Plain FreeType, without the cache, at the size the engine is asked for: the reference.
class ReferenceFace {
public:
  ReferenceFace() {
    // Each step needs the one before it, and && stops at the first failure, leaving handles that
    // were not reached null for the destructor.
    ok_ = FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, text_test::kSansFont, 0, &face_) == 0 &&
          FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(kSize), static_cast<FT_UInt>(kSize)) == 0;
  }
  ~ReferenceFace() {
    // The face goes first: FT_Done_FreeType also destroys the faces of its library, so releasing
    // the face afterwards would touch freed memory.
    if (face_ != nullptr)
      FT_Done_Face(face_);
    if (library_ != nullptr)
      FT_Done_FreeType(library_);
  }
  bool ok() const { return ok_; }
  int advance(char32_t c) {
    FT_Load_Char(face_, c, FT_LOAD_DEFAULT);
    // FreeType gives 26.6 fixed point, 64 units to a pixel; the shift drops the fraction, so 1216
    // becomes 19.
    return static_cast<int>(face_->glyph->advance.x >> 6);
  }
  int kerning(char32_t a, char32_t b) {
    FT_Vector k{};
    FT_Get_Kerning(face_, FT_Get_Char_Index(face_, a), FT_Get_Char_Index(face_, b), FT_KERNING_DEFAULT, &k);
    // Kerning is usually negative, and the shift keeps the sign: -128 becomes -2 pixels.
    return static_cast<int>(k.x >> 6);
  }
  int ascender() const { return static_cast<int>(face_->size->metrics.ascender >> 6); }
  // The rendered bitmap of a character, row by row.
  std::vector<std::vector<unsigned char>> bitmap(char32_t c, int *left, int *top) {
    // Loading a character overwrites the face's single glyph slot, so the pixels are copied out
    // before another call can replace them.
    FT_Load_Char(face_, c, FT_LOAD_RENDER);
    const FT_Bitmap &b = face_->glyph->bitmap;
    *left = face_->glyph->bitmap_left;
    *top = face_->glyph->bitmap_top;
    std::vector<std::vector<unsigned char>> rows;
    // Rows lie pitch bytes apart, which can exceed the width; only width bytes are taken. With
    // pitch 20 and width 18, row 2 is bytes 40 to 57. The unsigned cast relies on a pitch that is
    // not negative.
    for (unsigned int r = 0; r < b.rows; ++r)
      rows.emplace_back(b.buffer + r * static_cast<unsigned int>(b.pitch),
                        b.buffer + r * static_cast<unsigned int>(b.pitch) + b.width);
    return rows;
  }

private:
  // The null defaults tell the destructor what was never opened.
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

class LayoutTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so tests can use the reference
    // without checking it again.
    ASSERT_TRUE(reference_.ok());
  }

  std::shared_ptr<text_engine::GlyphString> must(const char *text, std::uint8_t alignment = 0,
                                                 float lineSpacing = 1.0f) {
    auto result = render(text, kSize, alignment, lineSpacing);
    // ASSERT_TRUE works only in functions returning void, so a failure is recorded here and the
    // null result is still returned; callers check it before dereferencing.
    EXPECT_TRUE(result) << text;
    return result;
  }

  // Canvas width in pixels; the composition test uses half of it as the height.
  static constexpr int kCanvas = 600;
  ReferenceFace reference_;
};

TEST_F(LayoutTest, BitmapsAreFreeTypesOwnAtTheRequestedSize) {
  auto text = must("Hello, world");
  ASSERT_TRUE(text);
  // Twelve characters give eleven glyphs, because the space only moves the pen.
  ASSERT_EQ(text->glyphs.size(), 11u);
  for (const text_engine::GlyphInfo &glyph : text->glyphs) {
    int left = 0, top = 0;
    const auto expected = reference_.bitmap(glyph.codePoint, &left, &top);
    ASSERT_NE(glyph.bitmap, nullptr);
    EXPECT_EQ(glyph.left, left);
    EXPECT_EQ(glyph.top, top);
    EXPECT_EQ(glyph.advance, reference_.advance(glyph.codePoint));
    ASSERT_EQ(glyph.bitmapRows, expected.size());
    for (unsigned int r = 0; r < glyph.bitmapRows; ++r) {
      // The engine's bitmap is stepped through by pitch as well, and the row vector's length makes
      // the comparison cover the width too.
      const unsigned char *row = glyph.bitmap->buffer + r * static_cast<unsigned int>(glyph.bitmap->pitch);
      ASSERT_EQ(std::vector<unsigned char>(row, row + glyph.bitmapWidth), expected[r])
          << "glyph " << glyph.codePoint << " row " << r;
    }
    EXPECT_NE(glyph.cacheNode, nullptr);
    // A glyph points at its entry in the string's own list of lines.
    EXPECT_EQ(glyph.line, &text->lines[0]);
  }
}

// Every glyph sits on the baseline, which lies at the font's ascender below the line's top.
TEST_F(LayoutTest, BaselineIsTheAscender) {
  auto text = must("xaz");
  ASSERT_TRUE(text);
  // The letters x, a and z have no descender, so the bottom edge of each bitmap is the baseline.
  for (const auto &glyph : text->glyphs)
    EXPECT_EQ(glyph.y + static_cast<int>(glyph.bitmapRows), reference_.ascender()) << glyph.codePoint;
  EXPECT_FALSE(text->multiline);
  EXPECT_EQ(text->height, text->lines[0].height);
  // The width ends at the last glyph's ink, not at its advance.
  EXPECT_EQ(text->width, text->glyphs.back().x + static_cast<int>(text->glyphs.back().bitmapWidth));
}

// A text drawn whole must give the same pixels as its pieces drawn alone at the stated offsets.
struct Piece {
  const char *text;
  // Offsets in pixels from the canvas origin at which the piece, rendered alone, is stamped.
  int dx;
  int dy;
};

// One layout and its expected composition. The pieces are given as a function because their
// offsets need an open face and a running engine, which exist only once the test runs, not when
// the cases are listed.
struct CompositionCase {
  const char *name;
  const char *text;
  std::uint8_t alignment;
  float lineSpacing;
  // The pieces, given the reference face and the engine's own single-line widths.
  std::function<std::vector<Piece>(ReferenceFace &, const std::function<int(const char *)> &)> pieces;
  std::size_t glyphCount;
};

// LayoutTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Composition : public LayoutTest, public ::testing::WithParamInterface<CompositionCase> {};

TEST_P(Composition, MatchesPiecesDrawnAlone) {
  const CompositionCase &c = GetParam();
  auto whole = must(c.text, c.alignment, c.lineSpacing);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->glyphs.size(), c.glyphCount);

  // A failed render has already been recorded by must(), and the zero merely lets the case go on
  // to its comparison.
  const auto widthOf = [this](const char *piece) {
    auto text = must(piece);
    return text ? text->width : 0;
  };
  Image expected(kCanvas, kCanvas / 2);
  for (const Piece &piece : c.pieces(reference_, widthOf)) {
    auto part = must(piece.text);
    ASSERT_TRUE(part);
    stamp(expected, *part, piece.dx, piece.dy);
  }
  Image actual(kCanvas, kCanvas / 2);
  stamp(actual, *whole);
  // Two empty canvases would compare equal, and ink beyond the edge would escape the comparison,
  // so both are ruled out first.
  EXPECT_GT(actual.inked(), 0);
  EXPECT_EQ(actual.clipped, 0);
  EXPECT_TRUE(actual == expected) << text_test::describe(actual, expected);
}

// With line spacing 1 the next line starts one ascender lower, so the cases use this as their line
// step.
const auto asc = [](ReferenceFace &f) { return f.ascender(); };

// The third value of a case is the alignment: 0 left, 1 centred, 2 right. Piece offsets add up the
// advances and kerning before the piece.
INSTANTIATE_TEST_SUITE_P(
    Layout, Composition,
    ::testing::Values(
        // A space is as wide as the font's "a"; a tab four times that.
        CompositionCase{"Space", "A B", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          return std::vector<Piece>{{"A", 0, 0}, {"B", f.advance('A') + f.advance('a'), 0}};
                        },
                        2},
        CompositionCase{"Tab", "A\tB", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          return std::vector<Piece>{{"A", 0, 0}, {"B", f.advance('A') + 4 * f.advance('a'), 0}};
                        },
                        2},
        CompositionCase{"TabsAndSpacesAddUp", "A \t B", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          // Space, tab and space count 1 + 4 + 1 = 6 widths of "a".
                          return std::vector<Piece>{{"A", 0, 0}, {"B", f.advance('A') + 6 * f.advance('a'), 0}};
                        },
                        2},
        // The pair's kerning pulls the second glyph of the pair closer.
        CompositionCase{"Kerning", "AV", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          return std::vector<Piece>{{"A", 0, 0}, {"V", f.advance('A') + f.kerning('A', 'V'), 0}};
                        },
                        2},
        CompositionCase{
            "KerningAppliesOncePerPair", "AVA", 0, 1.0f,
            [](ReferenceFace &f, auto &) {
              // Each pair is kerned by itself and the shift carries on: if all advances were 22
              // and both kernings -2, V would start at 20 and the last A at 40.
              const int v = f.advance('A') + f.kerning('A', 'V');
              return std::vector<Piece>{{"A", 0, 0}, {"V", v, 0}, {"A", v + f.advance('V') + f.kerning('V', 'A'), 0}};
            },
            3},
        // A code point the font lacks takes no place and keeps the pair's kerning.
        CompositionCase{"MissingCodePointSkipped", "A\xCD\xB8V", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          // The bytes CD B8 encode U+0378; V is placed as if they were absent.
                          return std::vector<Piece>{{"A", 0, 0}, {"V", f.advance('A') + f.kerning('A', 'V'), 0}};
                        },
                        2},
        // A control character takes no place but breaks the pair.
        CompositionCase{"ControlBreaksKerning", "A\x01V", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          return std::vector<Piece>{{"A", 0, 0}, {"V", f.advance('A'), 0}};
                        },
                        2},
        // A first glyph reaching left of the pen is moved right so that nothing is cut.
        CompositionCase{"NegativeBearingFirst", "jo", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          int left = 0, top = 0;
                          // If j had left -3 and advance 9, o would start at 12. The piece "j"
                          // stays at 0 because rendering it alone already moves it right by the
                          // same 3 pixels.
                          f.bitmap('j', &left, &top);
                          return std::vector<Piece>{{"j", 0, 0}, {"o", -left + f.advance('j'), 0}};
                        },
                        2},
        CompositionCase{"TwoLinesLeft", "ab\ncdef", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          return std::vector<Piece>{{"ab", 0, 0}, {"cdef", 0, asc(f)}};
                        },
                        6},
        CompositionCase{"TwoLinesCentred", "ab\ncdef", 1, 1.0f,
                        [](ReferenceFace &f, auto &width) {
                          // The shorter line gets half the difference, rounded down: widths 70 and
                          // 35 give 17.
                          return std::vector<Piece>{{"ab", (width("cdef") - width("ab")) / 2, 0}, {"cdef", 0, asc(f)}};
                        },
                        6},
        CompositionCase{"TwoLinesRight", "abcd\nef", 2, 1.0f,
                        [](ReferenceFace &f, auto &width) {
                          return std::vector<Piece>{{"abcd", 0, 0}, {"ef", width("abcd") - width("ef"), asc(f)}};
                        },
                        6},
        CompositionCase{
            "LineSpacing", "ab\r\ncd", 0, 1.5f,
            [](ReferenceFace &f, auto &) {
              // The scaled step is truncated, so an ascender of 29 would give 43, not 43.5. The
              // pair \r\n counts as one line break.
              return std::vector<Piece>{{"ab", 0, 0}, {"cd", 0, static_cast<int>(static_cast<float>(asc(f)) * 1.5f)}};
            },
            4},
        // An empty paragraph keeps its line.
        CompositionCase{"BlankLineKept", "ab\n\ncd", 0, 1.0f,
                        [](ReferenceFace &f, auto &) {
                          // The blank line takes a full step, so cd lies two ascenders down.
                          return std::vector<Piece>{{"ab", 0, 0}, {"cd", 0, 2 * asc(f)}};
                        },
                        4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutTest, LinesAndSizesOfAParagraphPair) {
  auto shortLine = must("ab");
  auto longLine = must("cdef");
  ASSERT_TRUE(shortLine && longLine);
  // 7 is none of the three alignments and must lay out like 0.
  for (std::uint8_t alignment : {0, 1, 2, 7}) {
    auto text = must("ab\ncdef", alignment);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->lines.size(), 2u);
    EXPECT_TRUE(text->multiline);
    EXPECT_EQ(text->lines[0].width, shortLine->width);
    EXPECT_EQ(text->lines[1].width, longLine->width);
    // The widest line sets the width of the whole text.
    EXPECT_EQ(text->width, longLine->width);
    EXPECT_EQ(text->lines[1].y, reference_.ascender());
    // The height reaches to the bottom of the last line, not just to its top.
    EXPECT_EQ(text->height, text->lines[1].y + text->lines[1].height);
    const int gap = longLine->width - shortLine->width;
    const int expectedX = alignment == 1 ? gap / 2 : alignment == 2 ? gap : 0;
    EXPECT_EQ(text->lines[0].x, expectedX) << int(alignment);
    EXPECT_EQ(text->lines[1].x, 0);
    // Glyphs 0 and 1 are a and b, so index 2 is c, the first glyph of the second line.
    EXPECT_EQ(text->glyphs[2].line, &text->lines[1]);
  }
}

// Only several lines are aligned against each other; one line always starts at 0.
TEST_F(LayoutTest, SingleLineIsNeverOffset) {
  for (std::uint8_t alignment : {1, 2}) {
    auto text = must("abc", alignment);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->lines.size(), 1u);
    EXPECT_EQ(text->lines[0].x, 0);
  }
}

TEST_F(LayoutTest, MissingGlyphsAreSkippedWithADebugRecord) {
  // U+0378 is unassigned; U+1F9FF lies outside the font.
  auto text = must("a\xCD\xB8\xF0\x9F\xA7\xBF");
  ASSERT_TRUE(text);
  EXPECT_EQ(codePoints(*text), (std::vector<std::uint32_t>{'a'}));
  // The record carries the code point in decimal: 888 is 0x378 and 129535 is 0x1F9FF. The counts
  // are taken before the second render, which skips U+0378 again.
  EXPECT_EQ(log_.count("Skip glyph load (888)", core::LOG_DEBUG), 1);
  EXPECT_EQ(log_.count("Skip glyph load (129535)", core::LOG_DEBUG), 1);
  // Only missing glyphs: a line without a glyph.
  auto none = must("\xCD\xB8");
  ASSERT_TRUE(none);
  // Text made only of missing glyphs still succeeds, with nothing to draw, whereas an empty text
  // is refused.
  EXPECT_TRUE(none->glyphs.empty());
  EXPECT_EQ(none->width, 0);
}

TEST_F(LayoutTest, SurrogatePairsAreOneCodePoint) {
  // U+1F600 lies outside the basic plane and is in the font.
  auto text = must("\xF0\x9F\x98\x80");
  ASSERT_TRUE(text);
  // In UTF-16 the character is the pair D83D DE00; looking up the halves separately would not give
  // this one glyph.
  EXPECT_EQ(codePoints(*text), (std::vector<std::uint32_t>{0x1F600}));
  EXPECT_NE(text->glyphs[0].bitmap, nullptr);
}

TEST_F(LayoutTest, BadRequestsFailWithARecord) {
  struct Case {
    const char *name;
    const char *text;
    float size;
    const char *record;
  };
  const Case cases[] = {
      {"EmptyText", "", kSize, "Failed to render string"},
      {"ZeroSize", "abc", 0.0f, "Invalid text size"},
      {"NegativeSize", "abc", -12.0f, "Invalid text size"},
      {"NotANumber", "abc", std::numeric_limits<float>::quiet_NaN(), "Invalid text size"},
      {"Huge", "abc", 1e9f, "Invalid text size"},
  };
  for (const Case &c : cases) {
    // Cleared for each case, so that the counts of one belong to one request.
    log_.clear();
    EXPECT_FALSE(render(c.text, c.size)) << c.name;
    EXPECT_EQ(log_.count(c.record, core::LOG_ERROR), 1) << c.name;
    // A bad size leaves two errors, the specific one and this general one; for the empty text both
    // checks look at the same record.
    EXPECT_EQ(log_.count("Failed to render string", core::LOG_ERROR), 1) << c.name;
  }
}

TEST_F(LayoutTest, FractionalSizeIsTruncated) {
  auto whole = render("Ag", 20.0f);
  // The size loses its fraction instead of being rounded: 20.9 must draw like 20, not 21.
  auto fraction = render("Ag", 20.9f);
  ASSERT_TRUE(whole && fraction);
  Image a(200, 100), b(200, 100);
  stamp(a, *whole);
  stamp(b, *fraction);
  EXPECT_TRUE(a == b) << text_test::describe(a, b);
}

TEST_F(LayoutTest, SecondLayoutReplacesTheFirst) {
  auto text = must("ab\ncd");
  ASSERT_TRUE(text);
  // Laying out on the same object must drop the old lines and glyphs and reset multiline;
  // leftovers would show in the counts below.
  ASSERT_TRUE(text->layout("xyz", false, 0));
  EXPECT_EQ(codePoints(*text), (std::vector<std::uint32_t>{'x', 'y', 'z'}));
  ASSERT_EQ(text->lines.size(), 1u);
  EXPECT_FALSE(text->multiline);
  for (const auto &glyph : text->glyphs)
    EXPECT_EQ(glyph.line, &text->lines[0]);
}

// The cache manager keeps few faces open; a glyph string laid out again finds its face anew.
TEST_F(LayoutTest, LayoutAgainAfterOtherFacesWereUsed) {
  auto text = must("AV");
  ASSERT_TRUE(text);
  Image before(200, 100);
  stamp(before, *text);
  // Three other faces at another size are used in between, so the first face may no longer be open
  // when its string is laid out again.
  for (const char *font : {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", text_test::kMonoFont}) {
    text_engine::TextEngine::RenderOptions options;
    options.typeface = engine_->typeface(font);
    options.size = 40.0f;
    ASSERT_TRUE(engine_->render("other faces", options)) << font;
  }
  // Same object, text and size, so the pixels must match the first drawing exactly.
  ASSERT_TRUE(text->layout("AV", false, 0));
  Image after(200, 100);
  stamp(after, *text);
  EXPECT_TRUE(before == after) << text_test::describe(before, after);
}

} // namespace
