// Placement by tag words: edge alignment, scale factors and proportions, proportional moves and bound actions.
#include "world/gui/slider.h"
#include "input/action_states.h"
#include "world/menu/menu_fixture.h"

namespace world_test {
namespace {

// Runs layoutSprite on sprites whose tags hold layout words and checks the position, scale, state
// bits, action bindings and slider membership that result. A sprite is placed in a design
// rectangle and laid out into a safe one, and the expected numbers follow from the difference
// between the two. Where only the words matter, the same rectangle is passed twice. Binding,
// unbinding and removal are also called directly, to check which sprite answers a shared action
// and what a removed sprite leaves behind.
class MenuLayout : public MenuFixture {
protected:
  // The button's right edge (half width 30 before scaling).
  static float rightEdge(SPRITE *s) { return s->position.x + 30.0f * s->GetScale().x; }
  // Scale is included: at scale 2 the edge lies 60 left of the position.
  static float leftEdge(SPRITE *s) { return s->position.x - 30.0f * s->GetScale().x; }
};

TEST_F(MenuLayout, AllignRightKeepsTheRightEdgeDistance) {
  const FLOAT_RECT design = rect(100, 0, 400, 300);
  const FLOAT_RECT safe = rect(0, 0, 600, 300);
  // The right edge is at 360 + 30 = 390, 10 inside the design's 400. In the safe area that becomes
  // 600 - 10 = 590, so the position moves to 560.
  SPRITE *plain = item(Button, 360, 150, 0, "allign_right");
  menu().layoutSprite(plain, design, safe);
  EXPECT_FLOAT_EQ(rightEdge(plain), 590.0f) << "10 pixels inside, as it was 10 inside the design";
  EXPECT_FLOAT_EQ(plain->GetScale().x, 1.0f);

  // The width ratio is 600 / 300 = 2, so the half width grows to 60. The edge must still end at
  // 590, which puts the position at 530: the alignment has to use the scaled width.
  SPRITE *stretched = item(Button, 360, 150, 0, "allign_right auto_scale_x");
  menu().layoutSprite(stretched, design, safe);
  EXPECT_FLOAT_EQ(stretched->GetScale().x, 2.0f);
  EXPECT_FLOAT_EQ(rightEdge(stretched), 590.0f);
  EXPECT_FLOAT_EQ(stretched->position.y, 150.0f);
}

TEST_F(MenuLayout, LeftWinsOverRight) {
  // The left edge is at 110, 10 from the design's left, and ends 10 from the safe left. Had the
  // right edge been kept instead, the left one would be at 310. The order of the words in the tag
  // does not decide.
  SPRITE *s = item(Button, 140, 150, 0, "allign_right allign_left");
  menu().layoutSprite(s, rect(100, 0, 400, 300), rect(0, 0, 600, 300));
  EXPECT_FLOAT_EQ(leftEdge(s), 10.0f);
}

TEST_F(MenuLayout, AllignBottomMeasuresFromTheSafeBottom) {
  SPRITE *s = item(Button, 200, 280, 0, "allign_bottom");
  menu().layoutSprite(s, rect(0, 0, 400, 300), rect(0, 0, 400, 500));
  // 10 above the design bottom with half height 10: its bottom edge stays 10 above the safe bottom.
  EXPECT_FLOAT_EQ(s->position.y + 10.0f, 490.0f);
}

struct ScaleCase {
  // Becomes the suffix of the test's name, so it must be unique in its suite and made of letters
  // and digits.
  const char *name;
  const char *tag;
  FLOAT_RECT design, safe;
  float x, y;
};

class MenuLayoutScales : public MenuLayout, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(MenuLayoutScales, FactorsFollowTheWords) {
  SPRITE *s = item(Button, 100, 100, 0, GetParam().tag);
  menu().layoutSprite(s, GetParam().design, GetParam().safe);
  // Compared with a tolerance, because factors such as 1.7777778 are rounded decimals.
  EXPECT_NEAR(s->GetScale().x, GetParam().x, 1e-4);
  EXPECT_NEAR(s->GetScale().y, GetParam().y, 1e-4);
}

// From Design to Safe the width doubles and the height grows by 1.5. The two ratios differ so that
// a case shows which one was used.
constexpr FLOAT_RECT Design{0, 0, 300, 200};
constexpr FLOAT_RECT Safe{0, 0, 600, 300};
// Its height is 0.5625 of its width, the same number as in the scale_from words.
constexpr FLOAT_RECT Wide{0, 0, 1600, 900};

// The limit case divides the x ratio by the limit, 2 / 1.2. For scale_from, an 1800 by 900 area
// gives 1800 / 900 * 0.5625 = 1.125; a 3200 by 900 area would give 2, but the factor stops at 1 /
// 0.5625 = 1.7777778. That same value is the result of scale_to_1, on both axes, unless an
// auto_scale word is present.
INSTANTIATE_TEST_SUITE_P(
    Words, MenuLayoutScales,
    ::testing::Values(
        ScaleCase{"KeepProportionTakesTheSmaller", "auto_scale_x auto_scale_y keep_proportion", Design, Safe, 1.5f,
                  1.5f},
        ScaleCase{"MaxScaleTakesTheLarger", "auto_scale_x auto_scale_y keep_proportion max_scale", Design, Safe, 2.0f,
                  2.0f},
        ScaleCase{"MaxXScaleWithItsLimit",
                  "auto_scale_x auto_scale_y keep_proportion max_x_scale max_x_scale_limit_1.2", Design, Safe,
                  2.0f / 1.2f, 2.0f / 1.2f},
        ScaleCase{"MaxYScale", "auto_scale_x auto_scale_y keep_proportion max_y_scale", Design, Safe, 1.5f, 1.5f},
        ScaleCase{"WithoutKeepProportionEachAxis", "auto_scale_x auto_scale_y", Design, Safe, 2.0f, 1.5f},
        ScaleCase{"ScaleFromOnATwoToOneArea", "scale_from_0.5625", Wide, FLOAT_RECT{0, 0, 1800, 900}, 1.125f, 1.0f},
        ScaleCase{"ScaleFromIsCapped", "scale_from_0.5625", Wide, FLOAT_RECT{0, 0, 3200, 900}, 1.7777778f, 1.0f},
        ScaleCase{"AutoScaleSilencesScaleTo1", "auto_scale_x scale_to_1_from_0.5625", Design, Safe, 2.0f, 1.0f},
        ScaleCase{"ScaleTo1", "scale_to_1_from_0.5625", Design, Safe, 1.7777778f, 1.7777778f},
        ScaleCase{"NoWords", "", Design, Safe, 1.0f, 1.0f}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuLayout, ProportionalAllignMovesTheAnchorByTheAreaRatio) {
  // In y the sprite is 50 below the design centre of 100, so it ends 100 below the safe centre of
  // 200.
  SPRITE *s = item(Button, 250, 150, 0, "proportional_allign");
  menu().layoutSprite(s, rect(0, 0, 300, 200), rect(0, 0, 600, 400));
  // 100 right of the design centre becomes 200 right of the safe centre.
  EXPECT_FLOAT_EQ(s->position.x, 500.0f);
  EXPECT_FLOAT_EQ(s->position.y, 300.0f);
}

TEST_F(MenuLayout, LinkAndPersistenceWordsSetTheStateBits) {
  // A new button starts marked and not enabled, so both expectations below are changes made by the
  // words.
  SPRITE *s = item(Button, 10, 10, 0, "link_with_map screen_scale_persistent_coordinates");
  menu().layoutSprite(s, Design, Design);
  EXPECT_FALSE(s->IsMarked());
  EXPECT_TRUE(s->IsEnabled());
}

struct BindCase {
  const char *name;
  const char *tag;
  std::vector<int> types;
};

class MenuBindings : public MenuLayout, public ::testing::WithParamInterface<BindCase> {};

TEST_P(MenuBindings, StateWordsBindActionTypes) {
  SPRITE *s = item(Button, 10, 10, 0, GetParam().tag);
  menu().layoutSprite(s, Design, Design);
  const std::vector<int> *types = menu().boundActions(s);
  // A tag with no known action word still yields a list, an empty one, so null would be a failure
  // here and not another form of "nothing bound".
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(*types, GetParam().types);
}

// A repeated word binds its action once. Unknown words and the empty parts between doubled
// underscores add nothing, and the space ends the state word, so "ok" is not read as an action.
// The expected lists are compared in order, and they need not be sorted by number.
INSTANTIATE_TEST_SUITE_P(Values, MenuBindings,
                         ::testing::Values(BindCase{"BackAndSelect", "state_back_select", {8, 15}},
                                           BindCase{"SelectTwice", "state_select_select", {15}},
                                           BindCase{"TableOrderWins", "state_rtrigger_pause_dpadleft", {14, 57, 7}},
                                           BindCase{"UnknownWords", "state_jump_run", {}},
                                           BindCase{"EmptyPartsDropped", "state__weapon10__ ok", {46}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuLayout, TheFirstListedSpriteWinsASharedAction) {
  SPRITE *first = item(Button, 10, 10);
  SPRITE *second = item(Button, 50, 10);
  // Bound in the reverse of the menu's order, so that the two possible winners differ.
  menu().bindSpriteActions(second, "back");
  menu().bindSpriteActions(first, "pause_back");
  input::ActionStates states;
  EXPECT_EQ(menu().findSpriteForActiveAction(states), nullptr);
  states.setState(input::ActionStates::Back, true);
  EXPECT_EQ(menu().findSpriteForActiveAction(states), first) << "the menu's list order, not the table's";
  menu().unbindSpriteActions(first);
  EXPECT_EQ(menu().findSpriteForActiveAction(states), second);
}

TEST_F(MenuLayout, SliderWordsHandTheSpriteToItsSlider) {
  // The slider's key is made from the "slider_" word and the name word's "list".
  SPRITE *s = item(Button, 10, 10, 0, "slider_ name_list");
  menu().layoutSprite(s, Design, Design);
  // Checked before the look-up below, because operator[] would add a null slider for a missing key
  // and the test would then read through it.
  ASSERT_EQ(menu().sliders.count("slider_list"), 1u);
  EXPECT_EQ(menu().sliders["slider_list"]->sprites, std::vector<SPRITE *>{s});
  menu().removeSprite(s, true);
  EXPECT_TRUE(menu().sliders["slider_list"]->sprites.empty()) << "a removed sprite leaves its slider";
}

} // namespace
} // namespace world_test
