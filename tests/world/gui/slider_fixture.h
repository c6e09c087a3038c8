// A menu with one slider built from tagged sprites, a script double answering the slider's functions, and element
// files written by the slider writer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "world/gui/slider.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "support/function_index.h"
#include "world/menu/menu_fixture.h"
#include "worldwriter/slider_writer.h"

namespace world_test {

// Answers the functions it was given; every call is recorded with its first two arguments.
class SliderScript : public SCRIPT {
public:
  struct Call {
    std::string function;
    int argument;
    SPRITE *sprite;
  };
  using Answer = std::function<int(const script::StackObject &, const script::StackObject &)>;

  bool hasCode() const override { return true; }
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(names, name); }
  int callFunction(int index, const script::StackObject &first, const script::StackObject &second,
                   const script::StackObject &, script::StackObject *) override {
    const std::string &name = names[std::size_t(index)];
    calls.push_back({name, first.isReference() ? second.toInt() : first.toInt(), first.toSprite()});
    return answers[name](first, second);
  }
  void Tact() override {}

  // A function answering a constant.
  void answer(const std::string &name, int value) {
    answer(name, [value](const script::StackObject &, const script::StackObject &) { return value; });
  }
  void answer(const std::string &name, Answer function) {
    if (test::functionIndex(names, STRING(name.c_str())) < 0)
      names.push_back(name);
    answers[name] = std::move(function);
  }
  int count(const std::string &name) const {
    int n = 0;
    for (const Call &call : calls)
      n += call.function == name;
    return n;
  }

  std::vector<std::string> names;
  std::map<std::string, Answer> answers;
  std::vector<Call> calls;
};

class SliderFixture : public MenuFixture {
protected:
  SliderFixture() {
    auto owned = std::make_unique<SliderScript>();
    script = owned.get();
    map.script = std::move(owned);
    write("row.men", worldwriter::menuFile(worldwriter::sliderElementFile({{.image = Button, .tag = "label"}})));
  }
  ~SliderFixture() override { map.gameInput().bindControls(nullptr); }

  // The slider's sprites as the menu hands them over, in frame 0, with the element file "row.men".
  gui::Slider &build(const worldwriter::SliderLayout &l) {
    slider = menu().getOrCreateSlider(STRING("slider_") + l.name.c_str());
    const std::string &n = l.name;
    auto place = [&](int image, float x, float y, const std::string &tag) {
      SPRITE *s = framed(image, x, y, 0.0f, tag.c_str());
      slider->addSprite(s);
      return s;
    };
    top = place(Button, l.topX, l.topY, worldwriter::sliderTag("top_element", n));
    element = place(Button, l.topX + l.stepX, l.topY + l.stepY, worldwriter::sliderTag("element", n));
    bottom = place(Button, l.bottomX, l.bottomY, worldwriter::sliderTag("bottom_element", n));
    thumb = place(Button, l.thumbX, l.thumbY,
                  worldwriter::sliderTag("top_control", n, l.noClipping ? "slider_no_clipping" : ""));
    trackEnd = place(Button, l.trackEndX, l.trackEndY, worldwriter::sliderTag("bottom_control", n));
    if (l.clippingCorners) {
      place(Button, l.clipLeft, l.clipTop, worldwriter::sliderTag("top_clipping", n));
      place(Button, l.clipRight, l.clipBottom, worldwriter::sliderTag("bottom_clipping", n));
    }
    slider->elementFileReceived = true;
    slider->elementFile = "row.men";
    slider->elementRect = rect(0.0f, 0.0f, 60.0f, 20.0f);
    slider->elementScaledRect = rect(0.0f, 0.0f, 60.0f, 20.0f);
    slider->elementFrame = 0;
    return *slider;
  }
  // The layout of the examples: a column of elements 20 high, step 40, visible height 130, thumb track 110 long.
  static worldwriter::SliderLayout column() {
    worldwriter::SliderLayout l;
    l.topX = 100.0f;
    l.topY = 100.0f;
    l.stepX = 0.0f;
    l.stepY = 40.0f;
    l.bottomX = 100.0f;
    l.bottomY = 210.0f;
    l.thumbX = 200.0f;
    l.thumbY = 100.0f;
    l.trackEndX = 200.0f;
    l.trackEndY = 210.0f;
    return l;
  }
  gui::Slider &loaded(int elements, const worldwriter::SliderLayout &l = column()) {
    script->answer("slider_list_SIZE", elements);
    build(l);
    slider->load();
    return *slider;
  }
  // One frame of the slider's input with the pointer at a point and these actions active.
  void input(VECTOR2 pointer, std::initializer_list<int> actions = {}, SPRITE *hovered = nullptr,
             SPRITE *clicked = nullptr) {
    input::GameInput &in = map.gameInput();
    in.setPointerPosition(pointer.x, pointer.y);
    for (int type : actions)
      in.actionStates().setState(type, true);
    slider->handleInput(in, hovered, clicked);
    for (int type : actions)
      in.actionStates().setState(type, false);
  }
  // The sprites of element i's frame, in the menu's order.
  std::vector<SPRITE *> elementSprites(int i) {
    std::vector<SPRITE *> sprites;
    menu().forEachSpriteOfFrame(menu().frameIdOf(slider->getElement(i)), [&](SPRITE *s) { sprites.push_back(s); });
    return sprites;
  }
  // The game clock of a tact dt milliseconds after the previous one.
  void advance(std::uint32_t dt) {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += dt;
  }

  SliderScript *script = nullptr;
  std::shared_ptr<gui::Slider> slider;
  SPRITE *top = nullptr;
  SPRITE *element = nullptr;
  SPRITE *bottom = nullptr;
  SPRITE *thumb = nullptr;
  SPRITE *trackEnd = nullptr;
};

} // namespace world_test
