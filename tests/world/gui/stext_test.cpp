// Text sprites: font kinds, text sources and variables, line counts, the typing effect, letter drawing and the
// text items of menu files.
#include <string>

#include "core/localized_strings.h"

#include "world/gui/stext_fixture.h"

namespace world_test {
namespace {

// Checks text sprites from the source of their text to the letters they draw. A test registers
// recording fonts, may load a small script for variables, creates a sprite with text() and sends
// it commands through Action(). Setting a text resolves its source and variables, counts the lines
// and reveals it whole, so the typing tests first move the position back. Draw() then hands single
// letters to the font's recorder, which collects them until a test clears it.
struct KindCase {
  const char *name;
  const char *file;
  std::int32_t kind;
};

class TextFontKinds : public TextFixture, public ::testing::WithParamInterface<KindCase> {};

// The comparison ignores case and looks at the end of the name only, so "a.png.vid" is no atlas. A
// name of two characters is shorter than the endings it is compared with and must simply not
// match.
TEST_P(TextFontKinds, TheFileEndingChoosesTheKind) {
  font(20, GetParam().file, 1);
  STEXT *t = text(20);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->fontKind, GetParam().kind);
  // A change of image keeps the kind the constructor chose.
  t->Action(ACT_CHANGE_VID, TrueTypeFont, 0, 0);
  EXPECT_EQ(t->fontKind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Files, TextFontKinds,
                         ::testing::Values(KindCase{"UpperCasePng", "FONTS\\BIG.PNG", STEXT::FONT_LETTER_ATLAS},
                                           KindCase{"Png", "a.png", STEXT::FONT_LETTER_ATLAS},
                                           KindCase{"TrueType", "sans.ttf", STEXT::FONT_TRUETYPE},
                                           KindCase{"OpenType", "Sans.OTF", STEXT::FONT_TRUETYPE},
                                           KindCase{"PngInsideTheName", "a.png.vid", STEXT::FONT_OTHER},
                                           KindCase{"ShorterThanAnEnding", "ng", STEXT::FONT_OTHER},
                                           KindCase{"Vid", "letters.vid", STEXT::FONT_OTHER}),
                         [](const auto &info) { return std::string(info.param.name); });

class TextSprites : public TextFixture {};

// Substitution repeats on its own result: the greeting first becomes a text with the score tag in
// it, and the next round gives "hi 12!". An opening tag without its closing one takes the rest of
// the text as the name.
TEST_F(TextSprites, VariablesAreSubstitutedInPlace) {
  scriptasm::Assembler as;
  as.intVariable("score", 12);
  as.textVariable("greeting", "hi <variable>score</variable>!");
  as.textVariable("self", "<variable>self</variable>");
  loadScript(as);
  const struct {
    const char *name;
    const char *text;
    const char *shown;
  } cases[] = {
      {"closed", "Score: <variable>score</variable> points", "Score: 12 points"},
      {"unclosed takes the rest as the name", "Score: <variable>score", "Score: 12"},
      {"values holding tags are substituted too", "<variable>greeting</variable>", "hi 12!"},
      {"two in one text", "<variable>score</variable>/<variable>score</variable>", "12/12"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    STEXT *t = text(AtlasFont, c.text);
    EXPECT_EQ(shown(*t), c.shown);
    // Setting a text reveals all of it, so the typing position equals the length after
    // substitution.
    EXPECT_EQ(t->typingPosition, int(std::string(c.shown).size()));
  }
  // Checked before the variable that names itself, because that one does leave an error record.
  EXPECT_FALSE(log.has("", core::LOG_ERROR)) << log.text();

  // A value that names itself stops after sixteen rounds with an error record.
  STEXT *t = text(AtlasFont, "<variable>self</variable>");
  EXPECT_EQ(shown(*t), "<variable>self</variable>");
  EXPECT_TRUE(log.hasPrefix("STEXT: variables still named after 16 substitutions", core::LOG_ERROR)) << log.text();
}

// The low-level source value shares one word with the alignment flags, so every case adds a
// centring flag to show that it does not disturb the choice. Sources named by a variable take two
// steps: "key" gives "start", which gives "Start game".
TEST_F(TextSprites, SourcesOfTheFlagWord) {
  scriptasm::Assembler as;
  as.textVariable("file", "texts\\b.txt");
  as.textVariable("key", "start");
  as.textVariable("name", "Ann");
  loadScript(as);
  write("texts/a.txt", std::string("file a\nline 2"));
  write("texts/b.txt", std::string("file b"));
  Profile strings;
  strings.setString("menu", "start", "Start game");
  core::setLocalizedStrings(&strings);
  const struct {
    const char *name;
    std::uint32_t source;
    const char *text;
    const char *shown;
  } cases[] = {
      {"literal", STEXT::SOURCE_LITERAL, "start", "start"},
      {"menu string", STEXT::SOURCE_MENU_STRING, "start", "Start game"},
      {"missing menu string is the key", STEXT::SOURCE_MENU_STRING, "quit", "quit"},
      {"file", STEXT::SOURCE_FILE, "texts\\a.txt", "file a\nline 2"},
      {"missing file", STEXT::SOURCE_FILE, "texts\\none.txt", ""},
      {"variable", STEXT::SOURCE_VARIABLE, "name", "Ann"},
      {"empty variable name", STEXT::SOURCE_VARIABLE, "", ""},
      {"file named by a variable", STEXT::SOURCE_VARIABLE_FILE, "file", "file b"},
      {"menu string named by a variable", STEXT::SOURCE_VARIABLE_STRING, "key", "Start game"},
      {"live variable", STEXT::SOURCE_LIVE_VARIABLE, "name", "Ann"},
      {"the last source value", STEXT::SOURCE_VARIABLE_ALIAS, "name", "Ann"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    STEXT *t = text(AtlasFont, c.text, c.source | STEXT::CENTER_X);
    EXPECT_EQ(shown(*t), c.shown);
    // The source text stays as it was given, and the flag word reads back whole; only the
    // displayed text is resolved.
    EXPECT_EQ(t->sourceText, STRING(c.text));
    EXPECT_EQ(t->Action(ACT_GET_PARAM_VALUE, 0, 0, 0), int(c.source | STEXT::CENTER_X));
  }
  // The table is a local object, so the global pointer to it has to be cleared before the test
  // ends.
  core::setLocalizedStrings(nullptr);
}

TEST_F(TextSprites, FileNamesResolveOnlyInTheDataFolder) {
  scriptasm::Assembler as;
  as.textVariable("escape", "..\\secret.txt");
  loadScript(as);
  // A file of the same name stands inside the folder. Dropping the parent step from the path and
  // reading this one would show "inside" and fail the test.
  write("secret.txt", std::string("inside"));
  const struct {
    const char *name;
    std::uint32_t source;
    const char *text;
  } cases[] = {
      {"parent folder", STEXT::SOURCE_FILE, "..\\secret.txt"},
      {"absolute", STEXT::SOURCE_FILE, "/etc/hostname"},
      {"named by a variable", STEXT::SOURCE_VARIABLE_FILE, "escape"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the record found below belongs to this one.
    log.clear();
    STEXT *t = text(AtlasFont, c.text, c.source);
    EXPECT_EQ(shown(*t), "");
    EXPECT_TRUE(log.hasPrefix("STEXT: Can't read text file outside the data folder: ", core::LOG_ERROR)) << log.text();
  }
  // Command 123 reads through the same gate.
  STEXT *t = text(AtlasFont, "old");
  STRING name("../secret.txt");
  const int handle = storage.acquire<STRING>(&name);
  // The refused file must also replace the old text: the result is empty and not "old".
  t->Action(ACT_SHOW_FILE_TEXT, handle, 0, 0);
  storage.release(handle);
  EXPECT_EQ(shown(*t), "");
}

TEST_F(TextSprites, CommandsOnTheText) {
  STEXT *t = text(AtlasFont, "hello");
  EXPECT_EQ(t->Action(ACT_GET_TYPING_POSITION, 1, 0, 0), 5) << "p1 non-zero: the length";
  EXPECT_EQ(t->Action(ACT_GET_TYPING_POSITION, 0, 0, 0), 5) << "p1 zero: the typing position, all revealed after a set";
  // Hides the last two letters, so the two readings below differ: 3 for the position and 5 for the
  // length.
  t->Action(ACT_SET_TYPING_POSITION, 3, 0, 0);
  EXPECT_EQ(t->Action(ACT_GET_TYPING_POSITION, 0, 0, 0), 3);
  EXPECT_EQ(t->Action(ACT_GET_TYPING_POSITION, 7, 0, 0), 5);

  // 124 hands out the displayed text itself.
  const int handle = t->Action(ACT_GET_DISPLAYED_TEXT, 0, 0, 0);
  ASSERT_NE(storage.get<STRING>(handle), nullptr);
  // The whole text comes back although only three letters are revealed at this point.
  EXPECT_EQ(*storage.get<STRING>(handle), STRING("hello"));
  storage.release(handle);

  // 123 reads a file with its variables, revealed at once.
  write("texts/c.txt", std::string("from\nfile"));
  STRING name("texts\\c.txt");
  const int nameHandle = storage.acquire<STRING>(&name);
  t->Action(ACT_SHOW_FILE_TEXT, nameHandle, 0, 0);
  storage.release(nameHandle);
  EXPECT_EQ(shown(*t), "from\nfile");
  // The newline counts as a character: 4 + 1 + 4 = 9.
  EXPECT_EQ(t->typingPosition, 9);
  EXPECT_EQ(t->lineCount, 2);
  t->Action(ACT_SHOW_FILE_TEXT, 987654, 0, 0);
  EXPECT_EQ(shown(*t), "") << "a handle without a string gives an empty text";

  // 120 with a handle that holds no string empties the text.
  setText(*t, "again");
  // The text is "again" before this command, so the empty result shows that a bad handle clears it
  // instead of leaving it as it was.
  t->Action(ACT_SET_TEXT, -1, 0, 0);
  EXPECT_EQ(shown(*t), "");

  EXPECT_EQ(t->Action(ACT_NOT_IMPLEMENTED, 0, 0, 0), 0);
  EXPECT_TRUE(log.hasPrefix("Not implemented!", core::LOG_ERROR));
  log.clear();
  // Loading a state through a handle that leads nowhere has to return 0 and leave a record, with
  // the sprite still usable.
  EXPECT_EQ(t->Action(ACT_LOAD_STATE, 987654, 19, 0), 0);
  EXPECT_TRUE(log.hasPrefix("Incorrect pointer index!!!", core::LOG_ERROR));
}

// When a text has newlines, a last line without one is left out of the longest count: the eight
// letters of "abcdefgh" are passed over for the four of "abcd". A text without any newline counts
// whole. A carriage return adds one, so "ab" with it measures 3.
TEST_F(TextSprites, LinesAreCountedForLetterFonts) {
  const struct {
    const char *name;
    int font;
    const char *text;
    int lines, longest;
  } cases[] = {
      {"one line", AtlasFont, "hello", 1, 5},
      {"longest line ending in a newline", AtlasFont, "ab\nabcd\nabcdefgh", 3, 4},
      {"carriage returns count as characters", AtlasFont, "ab\r\nc", 2, 3},
      {"TrueType counts nothing", TrueTypeFont, "a\nb\nc", 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    STEXT *t = text(c.font, c.text);
    EXPECT_EQ(t->lineCount, c.lines);
    EXPECT_EQ(t->longestLine, c.longest);
  }
}

// The number is a percentage, decimal or hexadecimal: 0x96 is 150 and gives 1.5. The word may
// stand among others in the tag. Zero, negative or absent values fall back to 1.0, so lines never
// collapse or run upwards.
TEST_F(TextSprites, LineIntervalFromTheTag) {
  const struct {
    const char *name;
    const char *tag;
    float spacing;
  } cases[] = {
      {"150", "line_interval_150", 1.5f}, {"hexadecimal", "name_a line_interval_0x96 state_b", 1.5f},
      {"zero", "line_interval_0", 1.0f},  {"negative", "line_interval_-20", 1.0f},
      {"none", "name_a", 1.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto *t = dynamic_cast<STEXT *>(item(AtlasFont, 10, 10, 0, c.tag));
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->lineInterval(), c.spacing);
  }
}

struct TypingCase {
  const char *name;
  const char *text;
  // The typing position before the step; the position, animation and wait below are what one step
  // leaves behind.
  int from;
  int position;
  int animation;
  std::uint32_t wait;
};

class TextTyping : public TextFixture, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TextTyping, OneStep) {
  const TypingCase &c = GetParam();
  STEXT *t = text(AtlasFont, c.text);
  t->Action(ACT_SET_TYPING_POSITION, c.from, 0, 0);
  // Set by hand, so that the check at the end can tell whether the step cleared it.
  t->flags2 |= SPRITE::F2_SOUND_PLAYED;
  t->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(t->typingPosition, c.position);
  EXPECT_EQ(t->GetAnimation(), c.animation);
  EXPECT_EQ(t->timer, c.wait);
  // Only steps that reveal letters without a pause are checked for the sound; line pauses are left
  // out.
  if (c.wait == 0 && c.animation == 1) {
    EXPECT_EQ(t->flags2 & SPRITE::F2_SOUND_PLAYED, 0u) << "the typing sound plays again";
  }
}

// White space is revealed together with the letter after it: in "a b" one step goes from 1 to 3. A
// line break stops the step, switches to animation 2 and sets the pause, with a carriage return
// and line feed taken as one. If only one letter follows the break, it is revealed in the same
// step.
INSTANTIATE_TEST_SUITE_P(
    Steps, TextTyping,
    ::testing::Values(TypingCase{"Letter", "abc", 0, 1, 1, 0},
                      TypingCase{"WhiteSpaceGoesWithTheNextLetter", "a b", 1, 3, 1, 0},
                      TypingCase{"BareLineFeedPauses", "a\nbc", 1, 2, 2, STEXT::LinePauseMs},
                      TypingCase{"CarriageReturnLineFeedPauses", "a\r\nbc", 1, 3, 2, STEXT::LinePauseMs},
                      TypingCase{"LineFeedAtTheStartPauses", "\nbc", 0, 1, 2, STEXT::LinePauseMs},
                      TypingCase{"NewlineBeforeTheLastLetterRevealsIt", "a\nb", 1, 3, 2, STEXT::LinePauseMs},
                      TypingCase{"TrailingWhiteSpaceEnds", "a  ", 1, 3, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TextSprites, TypingWaitsAndEndsInAnimationZero) {
  STEXT *t = text(AtlasFont, "ab");
  t->Action(ACT_SET_TYPING_POSITION, 0, 0, 0);
  // Any time left on the timer holds the typing back; the position moves again once it is zero.
  t->timer = 20;
  t->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(t->typingPosition, 0) << "nothing while the sprite waits";
  t->timer = 0;
  t->Action(ACT_IDLE, 0, 0, 0);
  t->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(t->typingPosition, 2);
  // Reaching the end does not stop the animation by itself. It takes one more idle step, which
  // finds nothing left to reveal.
  EXPECT_EQ(t->GetAnimation(), 1);
  t->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(t->GetAnimation(), 0) << "at the end the typing animation stops";
  // An empty text must pass through the idle step without moving the position past its length of
  // zero.
  setText(*t, "");
  t->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(t->typingPosition, 0);
}

// Drawing moves the sprite's own position and frame from letter to letter, which is why both are
// checked to be restored.
TEST_F(TextSprites, LettersUpToTheTypingPosition) {
  STEXT *t = text(AtlasFont, "hello");
  t->Action(ACT_SET_TYPING_POSITION, 3, 0, 0);
  t->Draw();
  EXPECT_EQ(recorder(AtlasFont).drawn(), "hel");
  EXPECT_EQ(t->position.x, 100.0f) << "the pen position is put back";
  EXPECT_EQ(t->frame, 0);
}

// The pen starts at the sprite's place, 100, and a letter is drawn half a cell further, at 105 and
// 110. Centring two lines of two letters moves the start back by 10 and 20; right and bottom
// alignment of "ab" moves it back by 20 and 20. A tab advances 80 px, so "b" lands at 100 + 10 +
// 80 + 5 = 195. The narrow "i" advances 5 px, which puts "a" at 110.
TEST_F(TextSprites, LetterPlacement) {
  // Cells of 10 x 20: letters are drawn about their centre.
  const struct {
    const char *name;
    const char *text;
    std::uint32_t flags;
    std::vector<float> xs, ys;
  } cases[] = {
      {"left top", "ab\nc", 0, {105, 115, 105}, {110, 110, 130}},
      {"centred", "ab\ncd", STEXT::CENTER_X | STEXT::CENTER_Y, {95, 105, 95, 105}, {90, 90, 110, 110}},
      {"right bottom", "ab", STEXT::ALIGN_RIGHT | STEXT::ALIGN_BOTTOM, {85, 95}, {90, 90}},
      {"tab is eight cells", "a\tb", 0, {105, 195}, {110, 110}},
      {"narrow letter advance", "iab", 0, {105, 110, 120}, {110, 110, 110}},
      {"carriage return goes to the line start", "ab\rc", 0, {105, 115, 105}, {110, 110, 110}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one font, so letters of the case before have to go.
    recorder(AtlasFont).letters.clear();
    STEXT *t = text(AtlasFont, c.text, c.flags);
    t->Draw();
    std::vector<float> xs, ys;
    for (const auto &l : recorder(AtlasFont).letters) {
      xs.push_back(l.x);
      ys.push_back(l.y);
    }
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(ys, c.ys);
  }
}

TEST_F(TextSprites, FontTagsSwitchTheFont) {
  LetterRecordingVid &other = font(20, "fonts\\other.png", 1);
  // Three times the usual width, so the distance between "b" and "c" tells which font set the
  // advance.
  other.frameBox[0] = 30;
  STEXT *t = text(AtlasFont, "a<Font=20>bc<Font=0x0a>d<Font=999>e");
  t->Draw();
  // 0x0a is 10, the atlas font, which therefore gets "d" back. The "e" after the unknown number
  // reaches neither recorder, and the tags themselves are not drawn.
  EXPECT_EQ(recorder(AtlasFont).drawn(), "ad");
  EXPECT_EQ(other.drawn(), "bc");
  ASSERT_EQ(other.letters.size(), 2u);
  EXPECT_EQ(other.letters[1].x - other.letters[0].x, 30.0f) << "the new font's cell";
  EXPECT_FALSE(log.has("", core::LOG_ERROR)) << "an unknown number draws with the default image";
}

// Fonts of other kinds need at least 127 directions before a letter is drawn; an atlas draws with
// a single one.
TEST_F(TextSprites, OnlyLetterAtlasesDrawWithFewDirections) {
  const struct {
    const char *name;
    int font;
    int directions;
    bool drawn;
  } cases[] = {
      {"atlas with one direction", AtlasFont, 1, true},
      {"other with 126", OtherFont, 126, false},
      {"other with 127", OtherFont, 127, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LetterRecordingVid &f = recorder(c.font);
    // Changed on the registered image itself, so the value holds for the sprite created below.
    f.noDir = std::int16_t(c.directions);
    f.letters.clear();
    STEXT *t = text(c.font, "ab");
    t->Draw();
    EXPECT_EQ(!f.letters.empty(), c.drawn);
  }
}

TEST_F(TextSprites, DrawingClipsToTheRectangle) {
  STEXT *t = text(AtlasFont, "ab");
  // A marker value, so the check after drawing can tell a restored clip from one that was left
  // behind or reset.
  std::fill(std::begin(renderer.clipRect), std::end(renderer.clipRect), 7.0f);
  t->SetRect(10, 20, 110, 220);
  t->Draw();
  // The drawing option is on while both letters are drawn and off again afterwards, so that the
  // same image is not clipped for other sprites.
  EXPECT_EQ(recorder(AtlasFont).clipped, (std::vector<bool>{true, true}));
  EXPECT_EQ(recorder(AtlasFont).options2 & imageBit(ImageOption2::ClippedDrawing), 0u);
  EXPECT_EQ(renderer.clipRect[0], 7.0f) << "the clip is restored";
}

// The variable changes between the two draws and the text is never set again, so the new value can
// only come from reading it while drawing. The recorder is not cleared, hence "3" followed by "7"
// reads "37".
TEST_F(TextSprites, LiveVariablesAreReadAtEveryDraw) {
  scriptasm::Assembler as;
  as.action(120, as.intVariable("lives", 3));
  loadScript(as);
  STEXT *t = text(AtlasFont, "lives", STEXT::SOURCE_LIVE_VARIABLE);
  t->Draw();
  EXPECT_EQ(recorder(AtlasFont).drawn(), "3");
  map.script->SetVariableActionInt(120, 7);
  t->Draw();
  EXPECT_EQ(recorder(AtlasFont).drawn(), "37");
}

struct StoredCase {
  const char *name;
  int version;
};

class TextItems : public TextFixture, public ::testing::WithParamInterface<StoredCase> {};

// Writes a one-sprite menu file in the layout of the given version and loads it through the menu.
// The flags, the source text and the line interval of the base record must arrive the same in all
// three versions.
TEST_P(TextItems, MenuFilesCarryFlagsAndSource) {
  const int version = GetParam().version;
  worldwriter::MenuFile file;
  file.version = version;
  worldwriter::MenuSprite s = sprite(AtlasFont, 50, 60, 0, nullptr, version);
  worldwriter::TextItem text;
  text.flags = STEXT::CENTER_X | STEXT::SOURCE_MENU_STRING;
  text.source = "title";
  text.state.parameterLine = "line_interval_150";
  s.data = worldwriter::textItemData(text, version);
  file.sprites = {s};
  write("texts.men", worldwriter::menuFile(file));
  Profile strings;
  strings.setString("menu", "title", "Korvane");
  // Needed before the frame is loaded, because the menu string is looked up during loading. The
  // pointer can be cleared right after it, and the text shown further down still holds the
  // resolved title.
  core::setLocalizedStrings(&strings);
  ASSERT_EQ(menu().LoadFrame("texts.men", rect(0, 0, 640, 480), rect(0, 0, 640, 480)), 0) << log.text();
  core::setLocalizedStrings(nullptr);
  STEXT *loaded = nullptr;
  // The file holds one sprite, so the last text sprite found is the one that was loaded.
  for (int i = 0; i < menu().size(); ++i)
    if (auto *t = dynamic_cast<STEXT *>(menu()[i]))
      loaded = t;
  ASSERT_NE(loaded, nullptr) << log.text();
  EXPECT_EQ(loaded->flagWord, STEXT::CENTER_X | STEXT::SOURCE_MENU_STRING);
  EXPECT_EQ(loaded->sourceText, STRING("title"));
  EXPECT_EQ(shown(*loaded), "Korvane");
  EXPECT_FLOAT_EQ(loaded->lineInterval(), 1.5f) << "the base record came first";
  // A reader that misjudged the size or order of the stored fields could still get some values
  // right, so the log must also be free of complaints about handles and saved states.
  EXPECT_FALSE(log.has("Incorrect pointer index", core::LOG_ERROR)) << log.text();
  EXPECT_FALSE(log.has("Invalid saved state", core::LOG_ERROR)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Versions, TextItems,
                         ::testing::Values(StoredCase{"FlagWordOfItsOwn", 16}, StoredCase{"FlagWordInTheRecord", 19},
                                           StoredCase{"Version20", 20}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace world_test
