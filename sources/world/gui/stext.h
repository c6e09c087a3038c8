// STEXT: the menu sprite that shows text in a letter-atlas or TrueType font, or a picture named in its text.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bytestring.h"
#include "world/menu/menu_sprite.h"

namespace text_engine {
class GlyphString;
}

class STEXT : public MenuItem {
public:
  // The font kinds, told apart by the font image's file extension.
  enum FontKind : std::int32_t { FONT_OTHER = 0, FONT_LETTER_ATLAS = 1, FONT_TRUETYPE = 2 };

  // Bits of `flagWord`.
  static constexpr std::uint32_t CENTER_X = 0x01;
  static constexpr std::uint32_t ALIGN_RIGHT = 0x02;
  static constexpr std::uint32_t ALIGN_BOTTOM = 0x04;
  static constexpr std::uint32_t CENTER_Y = 0x08;
  static constexpr std::uint32_t SOURCE_MASK = 0x70;
  // Where the displayed text comes from (the source bits of `flagWord`).
  static constexpr std::uint32_t SOURCE_LITERAL = 0x00;
  static constexpr std::uint32_t SOURCE_MENU_STRING = 0x10;
  static constexpr std::uint32_t SOURCE_FILE = 0x20;
  static constexpr std::uint32_t SOURCE_VARIABLE = 0x30;
  static constexpr std::uint32_t SOURCE_VARIABLE_FILE = 0x40;
  static constexpr std::uint32_t SOURCE_VARIABLE_STRING = 0x50;
  static constexpr std::uint32_t SOURCE_LIVE_VARIABLE = 0x60;
  static constexpr std::uint32_t SOURCE_VARIABLE_ALIAS = 0x70;

  // A rendered text larger than this on a side is rendered smaller and drawn enlarged.
  static constexpr int MaxImageSide = 2048;
  // Values that name variables again are substituted at most this often.
  static constexpr int MaxSubstitutionRounds = 16;
  // The typing effect's pause at a line end.
  static constexpr std::uint32_t LinePauseMs = 150;

  STEXT(VID *font, const VECTOR &screenPoint, ANGLE dir, SPRITE *up);
  ~STEXT() override;

  int Action(int cmd, int p1, int p2, int p3) override;
  void Draw() override;
  // The next draw renders again.
  void Refresh() override;

  // Source text := source; the displayed text follows from the source bits (ACT_SET_TEXT and ACT_LOAD_STATE).
  void setText(const STRING &source);
  // Replaces every "<variable>name</variable>" by the level script's value of name.
  void substituteVariables();
  // Line count and longest line of a letter-atlas or other font; nothing for TrueType.
  void countLines();
  // Reveals the next visible character with the white space before it (ACT_IDLE).
  void typingStep();
  // The "line_interval_" tag value in hundredths, 1.0 without one.
  float lineInterval() const;
  // Renders the revealed text into `image` when there is none yet (TrueType fonts).
  void renderTrueTextToTexture();
  // Draws `image`, loading the picture named between "<file>" and "</file>" first.
  void drawImage();
  // Draws the revealed letters one frame each (letter atlases and other fonts).
  void drawLetters();

  // Fills width x height RGBA pixels (zeroed by the caller) with the glyphs' coverage: white, alpha =
  // coverage. Glyph pixels outside the image are left out with a debug record.
  static void rasterise(const text_engine::GlyphString &glyphs, std::uint8_t *pixels, int width, int height);

  std::int32_t fontKind = FONT_OTHER;
  // The sprite scale folded into the TrueType pixel size; 0 while not captured.
  float renderScale = 0.0f;
  // How much an oversize TrueType image was shrunk.
  float reductionFactor = 1.0f;
  STRING displayedText;
  STRING sourceText;
  std::uint32_t flagWord = 0;
  std::int32_t lineCount = 1;
  std::int32_t longestLine = 0;
  // How many characters of the displayed text are revealed.
  std::int32_t typingPosition = 0;
  // The typing position the TrueType image was made for.
  std::int32_t renderedLength = 0;
  // Owned: the rendered text or the picture named by "<file>".
  VID *image = nullptr;
  // The picture drawImage loaded last.
  STRING pictureName;

private:
  // A render that gave no image is not tried again until the image would be made anew.
  bool renderRefused_ = false;
  void deleteImage();
  // Shows text: its variables substituted, all of it revealed, lines counted; a changed text renders anew.
  void showText(const STRING &text);
  // Places `image` by the alignment bits and draws it.
  void placeImage();
  // The displayed text for the current source bits and source text.
  STRING resolveSource() const;
  // The rest after a "<Font=" tag starting at index i; switches the font and returns the index after '>'.
  unsigned switchFont(unsigned i, VID *&font) const;
};
