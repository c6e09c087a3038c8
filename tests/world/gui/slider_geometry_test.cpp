// Slider geometry: orientation by the element step, visible count and scroll limit, scrolling with the thumb,
// the start position, the wheel, and element look-ups.
#include <gtest/gtest.h>

#include "world/gui/slider_fixture.h"
#include "world/map/warp_mouse.h"

namespace world_test {
namespace {

// Loads sliders from layout descriptions and checks where the anchors, the thumb and the scroll
// position end up. The cases start from the fixture's column layout, change fields where needed
// and load the elements before reading positions back. Scrolling then comes from the layout, the
// wheel or the script's answers. The position counts elements from the start of the list, while
// scrollBy() counts pages of as many elements as are wholly counted visible: with the 40 px step
// and the 130 px area, one page is three elements.
class SliderGeometry : public SliderFixture {
protected:
  // Needs a loaded slider and an index in range, since getElement() answers null for others.
  float anchorY(int i) { return slider->getElement(i)->position.y; }
};

struct StepCase {
  const char *name;
  float stepX, stepY;
  bool horizontal;
};

class SliderOrientation : public SliderGeometry, public ::testing::WithParamInterface<StepCase> {};

// A list is horizontal when its x step is the larger one; equal steps of 40 and 40 stay vertical.
// Both components must still reach elementStep unchanged.
TEST_P(SliderOrientation, TheLargerStepComponentDecides) {
  worldwriter::SliderLayout l = column();
  l.stepX = GetParam().stepX;
  l.stepY = GetParam().stepY;
  loaded(4, l);
  ASSERT_NE(slider->getLayout(), nullptr);
  EXPECT_EQ(slider->getLayout()->isHorizontal(), GetParam().horizontal);
  EXPECT_FLOAT_EQ(slider->elementStep.x, GetParam().stepX);
  EXPECT_FLOAT_EQ(slider->elementStep.y, GetParam().stepY);
}

INSTANTIATE_TEST_SUITE_P(Steps, SliderOrientation,
                         ::testing::Values(StepCase{"Down", 0.0f, 40.0f, false},
                                           StepCase{"Diagonal", 40.0f, 40.0f, false},
                                           StepCase{"Across", 60.0f, 0.0f, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// 130 / 40 = 3.25 elements fit. The visible count is floored to 3, but the scroll limit keeps the
// fraction: 10 - 3.25 = 6.75.
TEST_F(SliderGeometry, TenElementsInAHeightOf130ShowThreeAndScrollAtMost675) {
  loaded(10);
  EXPECT_FLOAT_EQ(slider->size.y, 130.0f);
  EXPECT_FLOAT_EQ(slider->getVisibleCount(), 3.0f);
  EXPECT_FLOAT_EQ(slider->getMaxScroll(), 6.75f) << "not floored";
  EXPECT_EQ(slider->getElementsBuilt(), 10);
  for (int i = 0; i < 10; ++i)
    EXPECT_FLOAT_EQ(anchorY(i), 100.0f + 40.0f * float(i)) << "element " << i;
  EXPECT_FLOAT_EQ(thumb->position.y, 100.0f) << "the thumb starts at its own place";

  // Ten pages would be 30 elements, so the position is clamped to the limit. Element 0 then stands
  // at 100 - 270 = -170 and element 9 at 100 + 90 = 190.
  slider->getLayout()->scrollBy(10.0f);
  EXPECT_FLOAT_EQ(slider->getPosition(), 6.75f);
  EXPECT_FLOAT_EQ(thumb->position.y, trackEnd->position.y) << "at the end of its track";
  EXPECT_FLOAT_EQ(anchorY(0), 100.0f - 6.75f * 40.0f);
  EXPECT_FLOAT_EQ(anchorY(9), 100.0f + (9.0f - 6.75f) * 40.0f);

  slider->getLayout()->scrollBy(-10.0f);
  EXPECT_FLOAT_EQ(slider->getPosition(), 0.0f);
  EXPECT_FLOAT_EQ(thumb->position.y, 100.0f);
  EXPECT_FLOAT_EQ(anchorY(3), 220.0f);
}

TEST_F(SliderGeometry, ElementContentsMoveWithTheirAnchor) {
  loaded(5);
  const std::vector<SPRITE *> contents = elementSprites(1);
  ASSERT_EQ(contents.size(), 1u) << "the element file's one sprite";
  EXPECT_FLOAT_EQ(contents[0]->position.x, 100.0f);
  EXPECT_FLOAT_EQ(contents[0]->position.y, 140.0f) << "centred on its anchor";
  // A third of a page of three elements is one element, so everything moves up by one step of 40
  // px.
  slider->getLayout()->scrollBy(1.0f / 3.0f);
  EXPECT_FLOAT_EQ(slider->getPosition(), 1.0f);
  EXPECT_FLOAT_EQ(contents[0]->position.y, 100.0f) << "element 1 now stands at the top";
}

// Two elements against room for 3.25 would give a limit of -1.25, which has to be held at zero.
TEST_F(SliderGeometry, FewerElementsThanFitCannotScroll) {
  loaded(2);
  EXPECT_FLOAT_EQ(slider->getMaxScroll(), 0.0f);
  slider->getLayout()->scrollBy(1.0f);
  EXPECT_FLOAT_EQ(slider->getPosition(), 0.0f);
  EXPECT_FLOAT_EQ(thumb->position.y, 100.0f) << "at the start of its track";
}

// 250 / 60 is about 4.17, so four elements count as visible and the limit is 8 - 4.17, about 3.83.
// Element 2 stands at 100 + 2 * 60 = 220.
TEST_F(SliderGeometry, AHorizontalRowScrollsAlongX) {
  worldwriter::SliderLayout l = column();
  l.stepX = 60.0f;
  l.stepY = 0.0f;
  l.bottomX = 290.0f; // visible width 190 + 60 = 250: four of step 60
  l.bottomY = 100.0f;
  l.thumbX = 100.0f;
  l.thumbY = 200.0f;
  l.trackEndX = 290.0f;
  l.trackEndY = 200.0f;
  loaded(8, l);
  EXPECT_FLOAT_EQ(slider->size.x, 250.0f);
  EXPECT_FLOAT_EQ(slider->getVisibleCount(), 4.0f);
  EXPECT_FLOAT_EQ(slider->getMaxScroll(), 8.0f - 250.0f / 60.0f);
  EXPECT_FLOAT_EQ(slider->getElement(2)->position.x, 220.0f);
  slider->getLayout()->scrollBy(10.0f);
  EXPECT_FLOAT_EQ(thumb->position.x, 290.0f);
  EXPECT_FLOAT_EQ(thumb->position.y, 200.0f) << "only x moves";
}

struct StartCase {
  const char *name;
  int answer;
  float position;
  // The element expected at y 100, or -1 when the position is fractional and no anchor stands
  // exactly there.
  int onTop;
};

class SliderStart : public SliderGeometry, public ::testing::WithParamInterface<StartCase> {};

// An answer of 3 becomes position 2, with element 2 on top. Zero and negative answers end at 0,
// and 40 is cut to the limit of 6.75.
TEST_P(SliderStart, StartPositionNamesTheElementOnTopCountingFromOne) {
  script->answer("slider_list_START_POSITION", GetParam().answer);
  loaded(10);
  EXPECT_FLOAT_EQ(slider->getPosition(), GetParam().position);
  if (GetParam().onTop >= 0) {
    EXPECT_FLOAT_EQ(anchorY(GetParam().onTop), 100.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SliderStart,
                         ::testing::Values(StartCase{"Three", 3, 2.0f, 2}, StartCase{"One", 1, 0.0f, 0},
                                           StartCase{"Zero", 0, 0.0f, 0}, StartCase{"Negative", -4, 0.0f, 0},
                                           StartCase{"PastTheEnd", 40, 6.75f, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SliderGeometry, OneWheelNotchScrollsAboutOneElement) {
  MouseHandler handler;
  map.gameInput().bindControls(&handler);
  loaded(10);
  // Within the visible area, which spans x 70 to 130 and y 90 to 220.
  const VECTOR2 inside{120.0f, 150.0f};
  handler.mouse->wheel = -1; // towards the user
  input(inside);
  const float forward = slider->getPosition();
  EXPECT_GT(forward, 0.85f);
  EXPECT_LE(forward, 1.0f);
  handler.mouse->wheel = 1;
  input(inside);
  EXPECT_NEAR(slider->getPosition(), 0.0f, 0.05f) << "away from the user goes back";

  // The list is back near zero here, so an answer of 200 can be measured as twice the distance of
  // the first notch.
  script->answer("slider_list_MOUSE_WHEEL_STEP", 200);
  handler.mouse->wheel = -1;
  input(inside);
  EXPECT_NEAR(slider->getPosition(), 2.0f * forward, 0.05f);

  script->answer("slider_list_IS_MOUSE_WHEEL_SCROLL", 0);
  // The wheel value is still -1, so only the script's answer can keep the next frame from
  // scrolling.
  const float before = slider->getPosition();
  input(inside);
  EXPECT_FLOAT_EQ(slider->getPosition(), before) << "the script turned the wheel off";
  handler.mouse->wheel = 0;
}

TEST_F(SliderGeometry, ScrollPercentWithoutLayoutOrZeroDoesNothing) {
  build(column());
  // The velocity serves as a marker: a call that returns early leaves it at 1, and one that
  // scrolls sets it to 0.
  slider->velocity = 1.0f;
  slider->setScrollPercent(100);
  EXPECT_FLOAT_EQ(slider->velocity, 1.0f) << "no layout yet";
  script->answer("slider_list_SIZE", 10);
  slider->load();
  slider->velocity = 1.0f;
  slider->setScrollPercent(0);
  EXPECT_FLOAT_EQ(slider->velocity, 1.0f);
  slider->setScrollPercent(-100);
  EXPECT_FLOAT_EQ(slider->velocity, 0.0f);
  EXPECT_FLOAT_EQ(slider->getPosition(), 0.0f) << "clamped at the start";
}

// The sprite's position must lie strictly inside the area, so y 90 on the top edge gives -1. At y
// 135 the sprite is 45 px below that edge and belongs to element 1.
TEST_F(SliderGeometry, ElementIndexOfASpriteInsideTheVisibleArea) {
  loaded(10);
  struct Row {
    const char *name;
    float x, y;
    int index;
  } rows[] = {
      {"FirstElement", 100.0f, 100.0f, 0}, {"SecondElement", 100.0f, 135.0f, 1}, {"AboveTheArea", 100.0f, 20.0f, -1},
      {"OnTheTopEdge", 100.0f, 90.0f, -1}, {"BelowTheArea", 100.0f, 230.0f, -1}, {"LeftOfTheArea", 10.0f, 150.0f, -1},
  };
  for (const Row &row : rows) {
    SPRITE *s = item(Button, row.x, row.y);
    EXPECT_EQ(slider->elementIndexAtSprite(s), row.index) << row.name;
    EXPECT_EQ(menu().getSliderElementIndex(s), row.index) << row.name;
  }
  EXPECT_EQ(slider->elementIndexAtSprite(nullptr), -1);
  // One page moves the list by three elements, so the place that held element 0 now holds element
  // 3.
  slider->getLayout()->scrollBy(1.0f);
  EXPECT_EQ(slider->elementIndexAtSprite(item(Button, 100.0f, 100.0f)), 3) << "the position counts";
}

TEST_F(SliderGeometry, OperationsOutsideTheRangeAreIgnored) {
  // Valid indexes are 0 to 2, so 3 is the first one past the end. The calls below must return
  // without changing the number of elements.
  loaded(3);
  EXPECT_EQ(slider->getElement(-1), nullptr);
  EXPECT_EQ(slider->getElement(3), nullptr);
  EXPECT_NE(slider->getElement(2), nullptr);
  slider->refreshElement(3);
  slider->updateElement(-1, true);
  slider->updateMaxElementSize(7);
  EXPECT_EQ(slider->getElementsBuilt(), 3);
}

TEST_F(SliderGeometry, TheViewScaleShrinksTheStepOnTheScreen) {
  // Set before loading, so that the anchors are laid out with it: 40 / 2 = 20 px for one step and
  // 80 px for four.
  renderer.scale = VECTOR{2.0f, 2.0f, 1.0f};
  loaded(10);
  EXPECT_FLOAT_EQ(slider->getElement(1)->position.y - slider->getElement(0)->position.y, 20.0f);
  EXPECT_FLOAT_EQ(slider->getElement(4)->position.y - slider->getElement(0)->position.y, 80.0f);
  renderer.scale = VECTOR{1.0f, 1.0f, 1.0f};
}

} // namespace
} // namespace world_test
