// Slider input and per-frame steps: thumb and list presses, drag-and-drop, inertia after release, clipping,
// covered sliders, script functions, element functions and element rebuilding.
#include <gtest/gtest.h>

#include <cmath>

#include "world/gui/slider_fixture.h"

namespace world_test {
namespace {

using Type = input::ActionStates::Type;

// Feeds a slider one frame at a time and checks its drag state, velocity, clipping and calls to
// the script. One input() call is one frame with a pointer place, the actions held, and optionally
// a focused and a clicked sprite; a frame without PointerDown is the release. A press on the list
// goes from Idle to Pressed and on to Scrolling or DragAndDrop, while tact() moves the list on
// after the release and loads or refreshes it as the script asks. The clock starts at a fixed 1000
// so that hold times can be set exactly.
class SliderInput : public SliderFixture {
protected:
  SliderInput() { MAP::gameClock = 1000; }
  // A point on the list away from the thumb, and the thumb's own place.
  const VECTOR2 onList{110.0f, 150.0f};
  // Right of the list area, which ends at x 130, so a press here can only meet the thumb.
  const VECTOR2 onThumb{200.0f, 100.0f};
};

// The thumb has no Pressed stage: the first frame already scrolls, without waiting for a movement.
TEST_F(SliderInput, APressOnTheThumbScrollsAtOnce) {
  loaded(10);
  input(onThumb, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Scrolling);
  input(onThumb);
  EXPECT_EQ(slider->dragState, gui::Slider::Idle) << "released";
}

struct MoveCase {
  const char *name;
  float move;
  int state;
};

class SliderListPress : public SliderInput, public ::testing::WithParamInterface<MoveCase> {};

// The limit is inclusive: 0.25 px starts scrolling and 0.2 px does not. Moving the pointer up
// gives a positive velocity, so 10 px become 10 / 500 = 0.02. With drag-and-drop switched on the
// limit is ten pixels instead, as a later test shows.
TEST_P(SliderListPress, AListPressScrollsOnceThePointerMovesAQuarterPixel) {
  loaded(10);
  input(onList, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Pressed);
  input(VECTOR2{onList.x, onList.y - GetParam().move}, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, GetParam().state);
  if (GetParam().state == gui::Slider::Scrolling)
    EXPECT_FLOAT_EQ(slider->velocity, GetParam().move / 500.0f) << "the content follows the pointer";
  else
    EXPECT_FLOAT_EQ(slider->velocity, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Moves, SliderListPress,
                         ::testing::Values(MoveCase{"Still", 0.0f, gui::Slider::Pressed},
                                           MoveCase{"Fifth", 0.2f, gui::Slider::Pressed},
                                           MoveCase{"Quarter", 0.25f, gui::Slider::Scrolling},
                                           MoveCase{"Ten", 10.0f, gui::Slider::Scrolling}),
                         [](const auto &info) { return std::string(info.param.name); });

// The delay has to be exceeded, so 200 ms still counts as Pressed and 201 ms starts the drag.
TEST_F(SliderInput, HoldingStillOver200MillisecondsStartsDragAndDrop) {
  script->answer("slider_list_IS_DRAG_AND_DROP", 1);
  script->answer("slider_list_START_DRAG_AND_DROP", 0);
  loaded(10);
  input(onList, {Type::PointerDown});
  MAP::gameClock += 200;
  input(onList, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Pressed) << "200 ms is not more than the delay";
  MAP::gameClock += 1;
  // Nine pixels are below the ten that would turn the press into scrolling, so the hold time
  // decides.
  input(VECTOR2{onList.x + 9.0f, onList.y}, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::DragAndDrop);
  EXPECT_EQ(script->count("slider_list_START_DRAG_AND_DROP"), 1);
  // The dragging slider is held in one place for all sliders, so it has to be cleared at the
  // release even when the pointer is far from the list.
  EXPECT_EQ(gui::Slider::dragAndDropSlider(), slider.get());

  input(VECTOR2{600.0f, 400.0f}, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::DragAndDrop) << "survives leaving the area while held";
  input(VECTOR2{600.0f, 400.0f});
  EXPECT_EQ(slider->dragState, gui::Slider::Idle);
  EXPECT_EQ(gui::Slider::dragAndDropSlider(), nullptr) << "released outside: the others may drag again";
}

TEST_F(SliderInput, MovingTenPixelsFirstScrollsInsteadOfDragAndDrop) {
  script->answer("slider_list_IS_DRAG_AND_DROP", 1);
  loaded(10);
  input(onList, {Type::PointerDown});
  input(VECTOR2{onList.x, onList.y - 9.9f}, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Pressed) << "below ten pixels";
  // This is 10 px from the last frame and 19.9 px from the press, so the limit is reached by
  // either measure.
  input(VECTOR2{onList.x, onList.y - 19.9f}, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Scrolling);
  // Once scrolling has begun, holding still for longer than the delay must not turn it into a
  // drag.
  MAP::gameClock += 500;
  input(VECTOR2{onList.x, onList.y - 19.9f}, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Scrolling);
  EXPECT_EQ(gui::Slider::dragAndDropSlider(), nullptr);
}

TEST_F(SliderInput, OnlyTheThumbDragsWhenTheScriptSaysSo) {
  script->answer("slider_list_IS_SCROLL", 0);
  loaded(10);
  input(onList, {Type::PointerDown});
  input(VECTOR2{onList.x, onList.y - 20.0f}, {Type::PointerDown});
  EXPECT_FLOAT_EQ(slider->velocity, 0.0f) << "the list does not follow";
  // The release ends the press on the list, so that the next frame begins a new one on the thumb.
  input(onList);
  input(onThumb, {Type::PointerDown});
  // The thumb covers 5 of its 110 px track, so the list covers the same share of its limit: 6.75 *
  // 5 / 110, about 0.307 elements.
  input(VECTOR2{onThumb.x, onThumb.y + 5.0f}, {Type::PointerDown});
  // 5 px of a 130 px area over a 110 px track: (6.75 / 3) * (130 * 5 / 130 / 110) pages of three elements.
  EXPECT_NEAR(slider->getPosition(), 6.75f * 5.0f / 110.0f, 1e-4f);
  EXPECT_NEAR(thumb->position.y, 105.0f, 1e-3f) << "the thumb follows the pointer";
}

// Five pixels of movement leave a velocity of 5 / 500 = 0.01. The first 100 ms move the list by
// 0.036 elements and cut the velocity to 0.0095.
TEST_F(SliderInput, ReleaseVelocityDecaysAndStopsBelowTheLimit) {
  loaded(10);
  input(onList, {Type::PointerDown});
  input(VECTOR2{onList.x, onList.y - 5.0f}, {Type::PointerDown});
  input(VECTOR2{onList.x, onList.y - 5.0f});
  const float released = slider->velocity;
  ASSERT_FLOAT_EQ(released, 0.01f);
  advance(100);
  slider->tact();
  EXPECT_NEAR(slider->getPosition(), 0.01f * 12.0f * 0.1f * 3.0f, 1e-5f) << "velocity × 12 × dt pages";
  EXPECT_FLOAT_EQ(slider->velocity, released * 0.95f);
  int frames = 1;
  // Even without the stop limit the distances would add up to only 0.036 / 0.05 = 0.72 elements,
  // far from the end at 6.75, so the decay alone stops the list. The frame bound keeps the test
  // from running forever if it never does.
  while (slider->velocity != 0.0f && frames < 1000) {
    const float before = slider->velocity;
    advance(100);
    slider->tact();
    ++frames;
    if (slider->velocity != 0.0f)
      EXPECT_FLOAT_EQ(slider->velocity, before * 0.95f);
    else
      EXPECT_LT(before * 0.95f, gui::Slider::StopVelocity);
  }
  EXPECT_EQ(slider->velocity, 0.0f);
  EXPECT_GT(frames, 2);
}

// A loss of 5 percent per 100 ms, carried on in a straight line, would reach zero at 2000 ms and
// turn negative at 3000 ms. The velocity has to end at exactly zero for both, and for a whole
// minute.
TEST_F(SliderInput, ALongFrameStopsTheListInsteadOfTurningIt) {
  loaded(10);
  slider->getLayout()->scrollBy(1.0f);
  for (std::uint32_t dt : {2000u, 3000u, 60000u}) {
    slider->velocity = 0.5f;
    advance(dt);
    slider->tact();
    EXPECT_EQ(slider->velocity, 0.0f) << dt << " ms";
  }
}

TEST_F(SliderInput, ACoveredSliderIgnoresThePointer) {
  loaded(10);
  // The cover stands over the middle of the area, y 155 between 90 and 220, and at height 5 above
  // the elements. Both conditions are needed: the moves below remove one at a time, and each makes
  // the slider accessible again.
  SPRITE *cover = item(MenuFixture::Big, 150.0f, 155.0f, 5.0f);
  EXPECT_FALSE(slider->isAccessible());
  input(onThumb, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Idle);
  cover->SetCoor(VECTOR{150.0f, 155.0f, 0.0f}, false);
  EXPECT_TRUE(slider->isAccessible()) << "not above the elements";
  cover->SetCoor(VECTOR{500.0f, 400.0f, 5.0f}, false);
  EXPECT_TRUE(slider->isAccessible()) << "away from the centre";
  input(onThumb, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Scrolling);
}

// A plain press ends when the pointer leaves the area, even with the button still down. A
// drag-and-drop in progress survives the same movement.
TEST_F(SliderInput, LeavingTheAreaDropsAPress) {
  loaded(10);
  input(onList, {Type::PointerDown});
  input(VECTOR2{600.0f, 400.0f}, {Type::PointerDown});
  EXPECT_EQ(slider->dragState, gui::Slider::Idle);
}

TEST_F(SliderInput, AClickedElementIsToldToTheScript) {
  script->answer("slider_list_CLICKED", 0);
  loaded(10);
  // With the list at its start, y 180 is two steps below the first anchor, so the script is given
  // index 2.
  SPRITE *inside = item(Button, 100.0f, 180.0f);
  input(onList, {}, nullptr, inside);
  ASSERT_EQ(script->count("slider_list_CLICKED"), 1);
  EXPECT_EQ(script->calls.back().argument, 2);
  EXPECT_EQ(slider->lastClicked, inside);
  input(onList, {}, nullptr, item(Button, 400.0f, 400.0f));
  EXPECT_EQ(script->count("slider_list_CLICKED"), 1) << "outside the area";
}

// At position 3 the sprite at y 180 belongs to element 3 + 2 = 5. Standing second from the top
// means position 5 - 1 = 4. The pointer stays outside the list, so only the focus can move it.
TEST_F(SliderInput, KeyboardFocusOnAnElementScrollsItSecondFromTop) {
  loaded(10);
  slider->getLayout()->scrollBy(1.0f);
  ASSERT_FLOAT_EQ(slider->getPosition(), 3.0f);
  SPRITE *focused = item(Button, 100.0f, 180.0f); // element 5
  input(VECTOR2{600.0f, 400.0f}, {Type::NavigateDown}, focused);
  EXPECT_FLOAT_EQ(slider->getPosition(), 4.0f);
}

// No function is answered here. Without a size the list stays empty, and an optional function that
// is absent leaves no record.
TEST_F(SliderInput, MissingFunctionsAreNamedInTheLog) {
  build(column());
  slider->load();
  EXPECT_TRUE(log.has("Missing funcName = slider_list_SIZE", core::LOG_ERROR));
  EXPECT_TRUE(log.has("Missing funcName = slider_list_START_POSITION", core::LOG_ERROR));
  EXPECT_FALSE(log.has("Missing funcName = slider_list_IS_DRAG_AND_DROP")) << "asked silently";
  EXPECT_EQ(slider->getElementsBuilt(), 0);
}

struct ClipCase {
  const char *name;
  bool noClipping;
  bool clipped;
};

class SliderClipping : public SliderInput, public ::testing::WithParamInterface<ClipCase> {};

// The clip rectangle is the visible area: 60 px wide about x 100, and from 90 to 220 in height.
// With clipping off the rectangle keeps its zeros.
TEST_P(SliderClipping, ElementContentsAreClippedToTheListUnlessTheThumbSaysNo) {
  worldwriter::SliderLayout l = column();
  l.noClipping = GetParam().noClipping;
  loaded(10, l);
  EXPECT_FALSE(menu().clipActive);
  SPRITE *content = nullptr;
  // The callback keeps the last sprite it is given, which is enough because the element file holds
  // one.
  menu().forEachSpriteOfFrame(menu().frameIdOf(slider->getElement(0)), [&](SPRITE *s) { content = s; });
  ASSERT_NE(content, nullptr);
  if (GetParam().clipped) {
    EXPECT_EQ(content->GetRectLeft(), 70);
    EXPECT_EQ(content->GetRectRight(), 130);
    EXPECT_EQ(content->GetRectTop(), 90);
    EXPECT_EQ(content->GetRectBottom(), 220);
  } else {
    EXPECT_EQ(content->GetRectLeft(), 0);
    EXPECT_EQ(content->GetRectBottom(), 0);
  }
  SPRITE *last = nullptr;
  menu().forEachSpriteOfFrame(menu().frameIdOf(slider->getElement(9)), [&](SPRITE *s) { last = s; });
  ASSERT_NE(last, nullptr);
  // Element 9 is at y 100 + 9 * 40 = 460. Without a clip rectangle it does not count as outside.
  EXPECT_EQ(last->IsOutsideRect(), GetParam().clipped) << "element 9 lies below the list";
}

INSTANTIATE_TEST_SUITE_P(Thumbs, SliderClipping,
                         ::testing::Values(ClipCase{"Clipping", false, true}, ClipCase{"NoClipping", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The function name is the slider's name, an underscore and the sprite's tag.
TEST_F(SliderInput, ElementFunctionsGetTheSpriteAndTheIndex) {
  std::vector<int> indexes;
  script->answer("slider_list_label", [&](const script::StackObject &sprite, const script::StackObject &index) {
    EXPECT_NE(sprite.toSprite(), nullptr);
    indexes.push_back(index.toInt());
    return 0;
  });
  loaded(3);
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  // The cache grows with the tagged sprites of one element and not with the number of elements, so
  // three elements still give one entry.
  EXPECT_EQ(slider->functionCache.size(), 1u) << "one tagged sprite per element";
  // From here on a tact calls the element functions again for all three elements, without another
  // load.
  script->answer("slider_list_IS_REFRESH_CONTENT", 1);
  indexes.clear();
  slider->tact();
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
}

// The script's number names the file: 7 loads "7.men" with its two sprites. A number without a
// file leaves that element empty, and the others still load.
TEST_F(SliderInput, ElementsChooseTheirFilesInsideTheDataFolderOnly) {
  write("7.men", worldwriter::menuFile(worldwriter::sliderElementFile(
                     {{.image = Button, .tag = "a"}, {.image = Button, .x = 10.0f, .tag = "b"}})));
  script->answer("slider_list_IS_CHOSE_ELEMENTS_FRAME", 1);
  script->answer("slider_list_GET_ELEMENTS_FRAME", [](const script::StackObject &index, const script::StackObject &) {
    return index.toInt() == 1 ? 7 : 3;
  });
  loaded(2);
  EXPECT_EQ(elementSprites(0).size(), 0u) << "3.men does not exist";
  EXPECT_EQ(elementSprites(1).size(), 2u);

  build(column());
  slider->elementFile = "../secret.men";
  // With the choice by number turned off, loading goes back to the slider's own element file,
  // whose path leads out of the folder and is refused.
  script->answer("slider_list_IS_CHOSE_ELEMENTS_FRAME", 0);
  slider->load();
  EXPECT_TRUE(log.has("Slider element file outside the data folder: ../secret.men", core::LOG_ERROR));
}

TEST_F(SliderInput, RefreshingAnElementRebuildsItInPlace) {
  loaded(10);
  slider->getLayout()->scrollBy(1.0f / 3.0f);
  SPRITE *old = slider->getElement(4);
  // Copied before the refresh, which replaces the sprite. At position 1 element 4 stands at 100 +
  // 3 * 40 = 220.
  const VECTOR at = old->position;
  slider->refreshElement(4);
  SPRITE *fresh = slider->getElement(4);
  ASSERT_NE(fresh, nullptr);
  EXPECT_FLOAT_EQ(fresh->position.y, at.y);
  const std::vector<SPRITE *> contents = elementSprites(4);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_FLOAT_EQ(contents[0]->position.y, at.y) << "the new contents stand where the old ones stood";
  EXPECT_EQ(slider->getElementsBuilt(), 10);
}

// The script owns the loaded flag. The first tact finds it 0, loads and reports back, and the
// report sets it to 1, so the second tact leaves the list alone.
TEST_F(SliderInput, TheTactLoadsWhileTheScriptSaysNotLoaded) {
  int loadedFlag = 0;
  script->answer("slider_list_IS_LOADED", [&](const auto &, const auto &) { return loadedFlag; });
  script->answer("slider_list_SET_LOADED", [&](const auto &, const auto &) { return loadedFlag = 1; });
  script->answer("slider_list_SIZE", 4);
  build(column());
  slider->tact();
  EXPECT_EQ(slider->getElementsBuilt(), 4);
  EXPECT_EQ(script->count("slider_list_SET_LOADED"), 1);
  slider->tact();
  EXPECT_EQ(script->count("slider_list_SET_LOADED"), 1) << "loaded now";
}

// The menu is cleared in the middle of the slider's own input step. The test's shared pointer
// keeps the object alive, so its emptied state can be read afterwards.
TEST_F(SliderInput, AScriptClearingTheMenuFromItsClickLeavesTheSliderHarmless) {
  script->answer("slider_list_IS_SCROLL", 0);
  script->answer("slider_list_CLICKED", [this](const auto &, const auto &) {
    menu().Clear();
    return 0;
  });
  loaded(10);
  input(onThumb, {Type::PointerDown});
  ASSERT_EQ(slider->dragState, gui::Slider::Scrolling);
  SPRITE *inside = item(Button, 100.0f, 180.0f);
  // The thumb is moved and an element clicked in the same frame, so the step has both to deal with
  // while the menu goes away.
  input(VECTOR2{onThumb.x, onThumb.y + 4.0f}, {Type::PointerDown}, nullptr, inside);
  EXPECT_EQ(script->count("slider_list_CLICKED"), 1);
  EXPECT_EQ(slider->thumb, nullptr) << "the menu let it go";
  EXPECT_EQ(slider->getElementsBuilt(), 0);
  EXPECT_EQ(menu().sliders.size(), 0u);
  // Later calls on the cleared slider must do nothing, and loading must not bring the elements
  // back.
  slider->tact();
  slider->load();
  EXPECT_EQ(slider->getElementsBuilt(), 0);
}

TEST_F(SliderInput, ALoadAskedForFromInsideALoadIsRefused) {
  int asked = 0;
  script->answer("slider_list_SIZE", [&](const auto &, const auto &) {
    // Only the first question asks for another load. Without this guard a slider that accepted it
    // would call itself without end. The outer load goes on and builds its three elements.
    if (asked++ == 0)
      slider->load();
    return 3;
  });
  build(column());
  slider->load();
  EXPECT_TRUE(log.has("Slider slider_list asked to load while it loads", core::LOG_ERROR));
  EXPECT_EQ(slider->getElementsBuilt(), 3);
}

TEST_F(SliderInput, ClearingTheMenuReleasesTheElements) {
  loaded(5);
  std::weak_ptr<gui::Slider> weak = slider;
  // Drops the test's own reference, so the menu is left as the holder that Clear() has to release.
  slider.reset();
  menu().Clear();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(menu().frameSprites.size(), 0u);
}

using SliderMenu = SliderFixture;

// The whole way from files to script calls: the template's image name picks the element file, the
// menu fills in the markers and the thumb, and load() builds the elements from the file.
TEST_F(SliderMenu, AMenuFileHandsTheSliderItsSpritesAndElementFile) {
  worldwriter::SliderLayout l = column();
  l.templateImage = Frame; // "frame.vid": its elements load "frame.men"
  l.stepY = 90.0f;
  l.bottomY = 280.0f;
  l.trackEndY = 280.0f;
  write("list.men", worldwriter::menuFile(worldwriter::sliderMenu(l)));
  write("frame.men",
        worldwriter::menuFile(worldwriter::sliderElementFile(
            {{.image = Button, .tag = "name"}, {.image = Picture, .y = 20.0f, .tag = "icon"}}, 100.0f, 80.0f)));
  ASSERT_EQ(menu().LoadFrame("list.men", rect(0.0f, 0.0f, 720.0f, 480.0f), rect(0.0f, 0.0f, 720.0f, 480.0f)), 0);
  ASSERT_EQ(menu().sliders.count("slider_list"), 1u);
  slider = menu().sliders["slider_list"];
  EXPECT_TRUE(slider->elementFileReceived);
  EXPECT_EQ(slider->elementFile, STRING("frame.men"));
  ASSERT_NE(slider->thumb, nullptr);
  ASSERT_NE(slider->topElement, nullptr);
  ASSERT_NE(slider->bottomElement, nullptr);
  ASSERT_NE(slider->bottomControl, nullptr);
  EXPECT_FALSE(slider->topElement->IsClickable()) << "element markers take no clicks";
  EXPECT_TRUE(slider->thumb->IsClickable());
  EXPECT_FLOAT_EQ(slider->elementStep.y, 90.0f);
  // The visible height is the marker distance plus one cell: 280 - 100 + 160 = 340. At a step of
  // 90 that fits 3.78 elements, so three count as visible and the limit is about 1.22.
  EXPECT_FLOAT_EQ(slider->elementSize.y, 160.0f) << "the template's cell";

  std::vector<std::pair<std::string, int>> filled;
  // The word is captured by value because the functions are called after this loop has ended.
  for (const char *word : {"name", "icon"})
    script->answer(std::string("slider_list_") + word,
                   [&filled, word](const script::StackObject &, const script::StackObject &index) {
                     filled.emplace_back(word, index.toInt());
                     return 0;
                   });
  script->answer("slider_list_SIZE", 5);
  slider->load();
  EXPECT_EQ(slider->getElementsBuilt(), 5);
  EXPECT_FLOAT_EQ(slider->getVisibleCount(), 3.0f) << "340 high";
  EXPECT_NEAR(slider->getMaxScroll(), 5.0f - 340.0f / 90.0f, 1e-5f);
  EXPECT_EQ(filled.size(), 10u) << "two tagged sprites in each of five elements";
  EXPECT_EQ(filled.front(), (std::pair<std::string, int>{"name", 0}));
  // Elements are filled in order, and the sprites of one element in file order, so the last call
  // is the icon of element 4.
  EXPECT_EQ(filled.back(), (std::pair<std::string, int>{"icon", 4}));
  EXPECT_EQ(slider->functionCache.size(), 2u);

  // A sprite of element 1 answers its index through the menu.
  SPRITE *inElement = nullptr;
  menu().forEachSpriteOfFrame(menu().frameIdOf(slider->getElement(1)), [&](SPRITE *s) {
    if (!inElement)
      inElement = s;
  });
  ASSERT_NE(inElement, nullptr);
  EXPECT_EQ(menu().getSliderElementIndex(inElement), 1);
  EXPECT_EQ(menu().getSliderOfSprite(inElement), slider);

  // Reloading the list's frame takes the slider and its elements away.
  std::weak_ptr<gui::Slider> weak = slider;
  slider.reset();
  menu().Clear();
  EXPECT_TRUE(weak.expired());
}

// Corners given by the layout replace the visible area as clip rectangle. Across the list they
// grow by an element width of 60 on both sides, from 80 to 120 into 20 to 180.
TEST_F(SliderInput, ClippingCornersAreWidenedByOneElementAcrossTheList) {
  worldwriter::SliderLayout l = column();
  l.clippingCorners = true;
  l.clipLeft = 80.0f;
  l.clipTop = 95.0f;
  l.clipRight = 120.0f;
  l.clipBottom = 215.0f;
  loaded(4, l);
  SPRITE *content = nullptr;
  menu().forEachSpriteOfFrame(menu().frameIdOf(slider->getElement(0)), [&](SPRITE *s) { content = s; });
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->GetRectLeft(), 80 - 60) << "one element width to the left";
  EXPECT_EQ(content->GetRectRight(), 120 + 60);
  EXPECT_EQ(content->GetRectTop(), 95) << "the scrolling axis keeps the corners";
  EXPECT_EQ(content->GetRectBottom(), 215);
}

} // namespace
} // namespace world_test
