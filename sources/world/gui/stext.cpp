// Text sprites: the font kind, where the text comes from, its variables, line counts, the typing effect and the
// commands scripts and menu files send.
#include "world/gui/stext.h"

#include <algorithm>
#include <cstring>

#include "core/data_path.h"
#include "core/localized_strings.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/stream.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "script/script.h"
#include "vid/vid.h"

namespace {

// Turns a text sprite's source text into the displayed text and handles the commands that change
// either. setText stores the source, resolveSource finds the words by the source bits, and
// showText substitutes variables, reveals the whole text, counts its lines and drops the cached
// image when the words changed. The idle command advances the typing effect, which moves
// typingPosition through displayedText and picks an animation. The flag word must therefore be in
// place before a text is set.
constexpr char VariableOpen[] = "<variable>";
constexpr char VariableClose[] = "</variable>";

// Without a map or script the value is empty, so a variable tag then vanishes from the text
// instead of staying visible.
STRING variableValue(const STRING &name) {
  MAP *const map = MAP::instancePtr();
  SCRIPT *const script = map ? map->script.get() : nullptr;
  return script ? script->GetVariableStr(name) : STRING();
}

// The "menu" string of the key, the key itself when the table has none.
STRING menuString(const STRING &key) {
  const auto *strings = core::localizedStrings();
  return strings ? strings->getString("menu", key, key) : key;
}

// The whole contents of a data file; empty when it cannot be read or the name leaves the data folder.
STRING fileText(const STRING &name) {
  STRING text;
  if (name.isEmpty())
    return text;
  if (!isSafeDataPath(name)) {
    KLOG_ERROR << "STEXT: Can't read text file outside the data folder: " << name;
    return text;
  }
  if (!text.loadFile(utils::localizedPath(name, true)))
    text.clear();
  return text;
}

// A fixed ASCII set: the locale has no say, and bytes from 128 up count as visible characters.
bool isWhiteSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

STEXT::STEXT(VID *font, const VECTOR &screenPoint, ANGLE dir, SPRITE *up) : MenuItem(font, screenPoint, dir, up) {
  if (!vid)
    return;
  // Images keep their file apart from their item name; the file's extension tells the font kind.
  const STRING &file = vid->fileName.isEmpty() ? vid->name : vid->fileName;
  if (utils::endsWithNoCase(file, ".png"))
    fontKind = FONT_LETTER_ATLAS;
  else if (utils::endsWithNoCase(file, ".otf") || utils::endsWithNoCase(file, ".ttf"))
    fontKind = FONT_TRUETYPE;
}

STEXT::~STEXT() { deleteImage(); }

// Clearing the refusal together with the image lets the next draw try a render that gave nothing
// before.
void STEXT::deleteImage() {
  delete image;
  image = nullptr;
  renderRefused_ = false;
}

void STEXT::Refresh() { deleteImage(); }

int STEXT::Action(int cmd, int p1, int p2, int p3) {
  if (cmd < ACT_CHANGE_VID || cmd > ACT_IDLE)
    return MenuItem::Action(cmd, p1, p2, p3);
  BusyScope busy(*this);
  // Command parameters are plain integers, so strings and streams arrive as indices into this
  // storage. Without it the text commands act as if given an empty text, and loading a state
  // fails.
  core::PointerStorage *const storage = core::PointerStorage::instancePtr();
  switch (cmd) {
  // The image was made with the old font, so it goes before the base class handles the change.
  case ACT_CHANGE_VID: deleteImage(); return MenuItem::Action(cmd, p1, p2, p3);
  case ACT_NOT_IMPLEMENTED: KLOG_ERROR << "Not implemented!"; return 0;
  case ACT_LOAD_STATE: {
    BaseStream *const stream = storage ? storage->get<BaseStream>(p1) : nullptr;
    if (!stream) {
      KLOG_ERROR << "Incorrect pointer index!!!";
      return 0;
    }
    MenuItem::Action(ACT_LOAD_STATE, p1, p2, p3);
    // The stream is read in order: the base class's part, then for p2 below 19 four flag bytes,
    // lowest first, then the text line. Bytes 21 00 00 00 (hex) give 0x21, a file source centred
    // in x. A short read keeps the old flags.
    if (p2 < 19) {
      std::uint8_t word[4] = {};
      if (stream->read(word, 4) == 4)
        flagWord = std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 | std::uint32_t(word[2]) << 16 |
                   std::uint32_t(word[3]) << 24;
    } else {
      flagWord = std::uint32_t(paramValue);
    }
    STRING line;
    line.readLine(stream);
    const STRING source = line;
    setText(source);
    return 0;
  }
  case ACT_GET_PARAM_VALUE: return int(flagWord);
  // Only the word changes here; the displayed text is not resolved again by this command.
  case ACT_SET_PARAM_VALUE: flagWord = std::uint32_t(p1); return 0;
  case ACT_SET_TEXT: {
    const STRING *text = storage ? storage->get<STRING>(p1) : nullptr;
    const STRING source = text ? *text : STRING();
    setText(source);
    return 0;
  }
  case ACT_GET_TYPING_POSITION: return p1 != 0 ? int(displayedText.length()) : typingPosition;
  // Not clamped here: typingStep raises a negative position to 0 and drawing limits it to the text
  // length. Since showText reveals everything, setting 0 after the text is what starts the typing
  // effect.
  case ACT_SET_TYPING_POSITION: typingPosition = p1; return 0;
  // Shows the file without touching sourceText, so a later resolve returns to the old source.
  case ACT_SHOW_FILE_TEXT: {
    const STRING *name = storage ? storage->get<STRING>(p1) : nullptr;
    showText(name ? fileText(*name) : STRING());
    return 0;
  }
  case ACT_GET_DISPLAYED_TEXT: return storage ? storage->acquire<STRING>(&displayedText) : -1;
  case ACT_IDLE: typingStep(); return 0;
  default: return MenuItem::Action(cmd, p1, p2, p3);
  }
}

STRING STEXT::resolveSource() const {
  const std::uint32_t source = flagWord & SOURCE_MASK;
  switch (source) {
  case SOURCE_LITERAL: return sourceText;
  case SOURCE_MENU_STRING: return menuString(sourceText);
  case SOURCE_FILE: return fileText(sourceText);
  default: break;
  }
  if (sourceText.isEmpty())
    return STRING();
  // The remaining sources take sourceText as a variable name. If the value is "abc", 0x40 shows
  // the file abc, 0x50 the menu string with the key abc, and the others "abc" itself.
  const STRING value = variableValue(sourceText);
  if (source == SOURCE_VARIABLE_FILE)
    return fileText(value);
  if (source == SOURCE_VARIABLE_STRING)
    return menuString(value);
  return value;
}

void STEXT::setText(const STRING &source) {
  sourceText = source;
  showText(resolveSource());
}

void STEXT::showText(const STRING &text) {
  const STRING kept = displayedText;
  displayedText = text;
  substituteVariables();
  // Set before countLines, which for fonts other than TrueType sets it again to where its scan
  // stopped.
  typingPosition = int(displayedText.length());
  countLines();
  // Compared after substitution, so that a value naming variables does not render every frame.
  if (displayedText != kept)
    deleteImage();
}

// Each round replaces the first tag and searches again from the start, so tags inside a value are
// replaced too. With hp = 40, "HP <variable>hp</variable>!" splits into "HP ", "hp" and "!" and
// becomes "HP 40!". Without a closing tag the whole rest is the name.
void STEXT::substituteVariables() {
  for (int round = 0;; ++round) {
    const char *const text = displayedText.c_str();
    const char *const open = std::strstr(text, VariableOpen);
    if (!open)
      return;
    if (round == MaxSubstitutionRounds) {
      // A value that names itself would never end.
      KLOG_ERROR << "STEXT: variables still named after " << MaxSubstitutionRounds
                 << " substitutions in text: " << sourceText;
      return;
    }
    const char *const rest = open + sizeof VariableOpen - 1;
    const char *const close = std::strstr(rest, VariableClose);
    const STRING name = close ? STRING(rest, unsigned(close - rest)) : STRING(rest);
    const STRING after(close ? close + sizeof VariableClose - 1 : "");
    const STRING before(text, unsigned(open - text));
    // Built in full before the assignment, because text, open and close point into displayedText.
    STRING result = before + variableValue(name) + after;
    displayedText = std::move(result);
  }
}

// Lengths are in bytes and include font tags and carriage returns: the first line of "abc\r\n"
// counts 4. drawLetters looks for a line of exactly this length, so both must count alike.
void STEXT::countLines() {
  if (fontKind == FONT_TRUETYPE)
    return;
  const char *const text = displayedText.c_str();
  const unsigned length = displayedText.length();
  int lines = 1;
  int longest = 0;
  bool newline = false;
  unsigned lineStart = 0;
  unsigned i = 0;
  for (; i < length && text[i] != 0; ++i) {
    if (text[i] != '\n')
      continue;
    ++lines;
    newline = true;
    longest = std::max(longest, int(i - lineStart));
    lineStart = i + 1;
  }
  lineCount = lines;
  longestLine = newline ? longest : int(length);
  typingPosition = int(i);
}

void STEXT::typingStep() {
  const int length = int(displayedText.length());
  if (length == 0 || timer != 0)
    return;
  // Once all is revealed the sprite returns to animation 0, and only if it is not there yet, so
  // the animation is not restarted on every idle command.
  if (typingPosition >= length) {
    if (GetAnimation() != 0)
      ChangeAnimation(0, false, true);
    return;
  }
  if (typingPosition < 0)
    typingPosition = 0;
  const char *const text = displayedText.c_str();
  bool crossedNewline = false;
  // White space is taken together with the visible character after it: in "a  b", position 1 moves
  // straight to 4.
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(text[typingPosition++]);
    // Every line end pauses, a bare line feed as much as a carriage return and line feed.
    if (c == '\n')
      crossedNewline = true;
    if (!isWhiteSpace(c) || typingPosition >= length)
      break;
  }
  if (!crossedNewline) {
    ChangeAnimation(1, false, true);
    flags2 &= ~F2_SOUND_PLAYED;
    return;
  }
  // The first letter of the new line waits for the pause to end.
  if (typingPosition < length)
    --typingPosition;
  // In "a\nbc" the step from position 1 reads the line feed and b, then steps back to 2, so b
  // appears only after the pause. At the end of the text nothing is put back.
  timer = LinePauseMs;
  ChangeAnimation(2, false, true);
}

// A value of 125 gives 1.25; zero and negative values count as missing.
float STEXT::lineInterval() const {
  const int value = getTagValue("line_interval_").toInt();
  return value > 0 ? float(value) / 100.0f : 1.0f;
}
