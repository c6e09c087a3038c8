// Text sprites on a menu map: fonts that record their letters, a level script with variables, and the
// text commands as scripts send them.
#pragma once

#include <string>
#include <vector>

#include "world/gui/stext.h"
#include "scriptasm/script_asm.h"
#include "script/script.h"
#include "world/builtins/builtin_fixture.h"
#include "world/menu/menu_fixture.h"
#include "world/map/vid_table.h"

namespace world_test {

// A font that records every letter it draws: the letter, the pen point and the sprite's scale.
class LetterRecordingVid : public VID {
public:
  struct Letter {
    int code;
    float x, y;
  };
  void Draw(SPRITE *sprite) override {
    letters.push_back({sprite->frame, sprite->position.x, sprite->position.y});
    clipped.push_back((options2 & imageBit(ImageOption2::ClippedDrawing)) != 0);
  }
  // Letters narrower than their cell show that the advance is asked per letter.
  float frameValue(int frame, float a, float b) override { return frame == 'i' ? 0.5f * a : a + 0.0f * b; }
  std::string drawn() const {
    std::string out;
    for (const Letter &l : letters)
      out += char(l.code);
    return out;
  }
  std::vector<Letter> letters;
  std::vector<bool> clipped;
};

class TextFixture : public MenuFixture {
protected:
  static constexpr int AtlasFont = 10;
  static constexpr int OtherFont = 11;
  static constexpr int TrueTypeFont = 12;

  TextFixture() {
    font(AtlasFont, "fonts\\letters.png", 1);
    font(OtherFont, "fonts\\letters.vid", 127);
    font(TrueTypeFont, "fonts\\sans.ttf", 127);
    // Records from setting the map up are not the texts' own.
    log.clear();
  }

  // A class-19 image that records its letters; cells of 10 x 20.
  LetterRecordingVid &font(int number, const char *file, int directions) {
    auto *v = new LetterRecordingVid();
    v->nVid = number;
    v->name = "font";
    v->fileName = file;
    v->spriteClass = image_class::Text;
    v->layerMask = 32;
    v->noDir = std::int16_t(directions);
    v->frameBox[0] = 10;
    v->frameBox[1] = 20;
    return *enterVid(map, v);
  }
  LetterRecordingVid &recorder(int number) { return *static_cast<LetterRecordingVid *>(map.vids[number]); }

  STEXT *text(int fontNumber, const char *value = nullptr, std::uint32_t flags = 0, float x = 100.0f,
              float y = 100.0f) {
    auto *t = dynamic_cast<STEXT *>(item(fontNumber, x, y));
    EXPECT_NE(t, nullptr);
    if (t) {
      t->Action(ACT_SET_PARAM_VALUE, int(flags), 0, 0);
      if (value)
        setText(*t, value);
    }
    return t;
  }
  // Command 120 with a handle of the text, as scripts and the message lines send it.
  void setText(STEXT &t, const std::string &value) {
    STRING s(value.data(), unsigned(value.size()));
    const int handle = storage.acquire<STRING>(&s);
    t.Action(ACT_SET_TEXT, handle, 0, 0);
    storage.release(handle);
  }
  void loadScript(scriptasm::Assembler &as) {
    as.function("main");
    as.ret();
    const scriptasm::Bytes bytes = as.bytes();
    ASSERT_TRUE(as.error().empty()) << as.error();
    ASSERT_TRUE(loadScriptBytes(*map.script, folder, bytes));
  }
  static std::string shown(const STEXT &t) { return t.displayedText.c_str(); }
};

} // namespace world_test
