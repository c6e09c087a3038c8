// The menu manager: nested frames that move, tint and clear together, clearing with doubled entries, look-ups,
// clicks and the interface scales.
#include "world/menu/menu_fixture.h"

namespace world_test {
namespace {

// Checks how the menu keeps track of its sprites. A sprite added while a frame is current becomes
// a member of that frame, so moves, tints and clears pass down through nested frames. Other tests
// destroy sprites through the menu or behind its back and check that lists, hover and frame tables
// forget them. Tag look-ups, click codes and interface scales are checked on state that is set by
// hand, without running a menu step.
class MenuManager : public MenuFixture {
protected:
  // frame 0 > outer > middle > inner > leaf, each frame sprite a member of the frame around it.
  void nest() {
    outer = framed(Frame, 300, 200);
    // The current frame decides where the next framed() sprite goes, so each frame must be made
    // current before its member is created.
    menu().setCurrentFrame(menu().frameIdOf(outer));
    middle = framed(Frame, 310, 210);
    menu().setCurrentFrame(menu().frameIdOf(middle));
    inner = framed(Frame, 320, 220, 3);
    menu().setCurrentFrame(menu().frameIdOf(inner));
    // The highest z of the nest, which the maximum below has to find three levels down.
    leaf = framed(Button, 330, 230, 7);
    // Back to frame 0, so that sprites created later do not become members of inner.
    menu().setCurrentFrame(0);
  }
  SPRITE *outer = nullptr;
  SPRITE *middle = nullptr;
  SPRITE *inner = nullptr;
  SPRITE *leaf = nullptr;
};

TEST_F(MenuManager, ANestedFrameMovesTintsAndClearsWithTheOuterOne) {
  nest();
  menu().moveFrame(outer, VECTOR{10.0f, 5.0f, 0.0f});
  EXPECT_EQ(leaf->position.x, 340.0f);
  EXPECT_EQ(leaf->position.y, 235.0f);
  EXPECT_EQ(inner->position.x, 330.0f);

  const Gamma tint(0, 10, 20, 30);
  menu().addFrameGamma(outer, tint);
  EXPECT_EQ(leaf->GetGamma(), tint);
  EXPECT_EQ(inner->GetGamma(), tint);

  EXPECT_EQ(menu().getFrameMaxZ(menu().frameIdOf(outer)), 7.0f) << "the innermost sprite's z counts";

  // Taken before the clear: the sprites are destroyed by it, and a holder can still be asked
  // afterwards while the raw pointers can not.
  auto middleHolder = middle->getWeakHolder();
  auto leafHolder = leaf->getWeakHolder();
  // Empties the frame, however deep its contents, but keeps the sprite that stands for the frame,
  // since that one belongs to frame 0.
  menu().clearFrame(menu().frameIdOf(outer));
  EXPECT_EQ(middleHolder->sprite, nullptr);
  EXPECT_EQ(leafHolder->sprite, nullptr);
  EXPECT_EQ(menu().size(), 1);
  EXPECT_EQ(menu().frameSprites.size(), 1u) << "only the outer frame sprite in frame 0";
  EXPECT_EQ(menu().spriteFrames.size(), 1u);
}

TEST_F(MenuManager, TheMaxZOfAnEmptyOrSunkenFrameIsZero) {
  SPRITE *frame = item(Frame, 10, 10);
  EXPECT_EQ(menu().getFrameMaxZ(menu().frameIdOf(frame)), 0.0f);
  menu().setCurrentFrame(menu().frameIdOf(frame));
  framed(Button, 10, 10, -4);
  // A member at z -4 does not pull the answer below 0, so callers get 0 or more and can not tell a
  // sunken frame from an empty one.
  EXPECT_EQ(menu().getFrameMaxZ(menu().frameIdOf(frame)), 0.0f);
}

TEST_F(MenuManager, ClearDestroysADoublyListedSpriteOnce) {
  SPRITE *twice = framed(Button, 50, 50);
  // framed() has already listed the sprite, so this gives it a second entry. Clear has to drop
  // both and still destroy the sprite a single time.
  menu().add(twice);
  SPRITE *plain = item(Picture, 80, 80);
  auto twiceHolder = twice->getWeakHolder();
  auto plainHolder = plain->getWeakHolder();
  menu().hoveredSprite = twice;
  menu().Clear();
  EXPECT_EQ(twiceHolder->sprite, nullptr);
  EXPECT_EQ(plainHolder->sprite, nullptr);
  EXPECT_EQ(menu().size(), 0);
  EXPECT_EQ(menu().hoveredSprite, nullptr);
  EXPECT_TRUE(menu().frameSprites.empty());
  EXPECT_FALSE(log.has("Reference count")) << "every reference was accounted for";
}

TEST_F(MenuManager, ASpriteDestroyedElsewhereForgetsItself) {
  SPRITE *button = framed(Button, 50, 50);
  menu().hoveredSprite = button;
  menu().bindSpriteActions(button, "back");
  // Destroys the sprite without a call to the menu, so its own destruction has to take it out of
  // the list, the hover and the frame table.
  MAP::collector->DeleteAll();
  EXPECT_EQ(menu().size(), 0);
  EXPECT_EQ(menu().hoveredSprite, nullptr);
  EXPECT_TRUE(menu().frameSprites.empty());
  EXPECT_FALSE(log.has("Reference count"));
}

TEST_F(MenuManager, FindByPartAndByWholeTag) {
  item(Button, 10, 10, 0, "ok_button");
  SPRITE *cancel = item(Button, 20, 10, 0, "cancel");
  SPRITE *picture = item(Picture, 30, 10, 0, "cancel_picture");
  // -1 accepts any image number. "cancel_picture" contains the word too, but the first match in
  // list order is returned.
  EXPECT_EQ(menu().findSpriteByNamePart("cancel", -1), cancel);
  EXPECT_EQ(menu().findSpriteByNamePart("_picture", -1), picture);
  // The image number filters before the order counts, so the earlier button is passed over.
  EXPECT_EQ(menu().findSpriteByNamePart("cancel", Picture), picture);
  EXPECT_EQ(menu().findSpriteByNamePart("butt", -1), menu()[0]);
  // The whole-tag search does not accept a part, although "butt" occurs in "ok_button".
  EXPECT_EQ(menu().findSpriteByName("butt", -1), nullptr);
  EXPECT_EQ(menu().findSpriteByName("cancel", -1), cancel);
  EXPECT_EQ(menu().findSpriteByNamePart("nothing", -1), nullptr);
}

// The two answers are separate: code 2 hands out the sprite without counting as a click, and code
// 0 hides the sprite even though clickedSprite is still set.
struct ClickCase {
  const char *name;
  int code;
  bool clicked;
  bool returned;
};

class MenuClicks : public MenuManager, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(MenuClicks, CodesDecideWhatCounts) {
  SPRITE *button = item(Button, 10, 10);
  // Sprite and code are set directly, so the answers depend on nothing but these two fields.
  menu().clickedSprite = button;
  menu().clickCode = GetParam().code;
  EXPECT_EQ(menu().isSpriteClicked(), GetParam().clicked);
  EXPECT_EQ(menu().getClickedSprite(), GetParam().returned ? button : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Codes, MenuClicks,
                         ::testing::Values(ClickCase{"None", 0, false, false}, ClickCase{"Primary", 1, true, true},
                                           ClickCase{"Secondary", 2, false, true}, ClickCase{"Select", 4, true, true},
                                           ClickCase{"BoundAction", 8, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct MenuScaleCase {
  const char *name;
  // A string, because the setting is written with setString. "0" means no limit.
  const char *maxX;
  // The smaller axis scale is 1080 / 480 = 2.25. A limit of 1080 allows at most 1080 / 720 = 1.5.
  float proportional;
};

class MenuScales : public MenuManager, public ::testing::WithParamInterface<MenuScaleCase> {};

TEST_P(MenuScales, TheProportionalScaleIsCapped) {
  renderer.screenWidth = 1920.0f;
  renderer.screenHeight = 1080.0f;
  // Set before the first scale is asked for, because the calculated scales are kept.
  configuration.setString("menu", "MaxProportionalInterfaceX", GetParam().maxX);
  EXPECT_FLOAT_EQ(menu().getScaleX(), 1920.0f / 720.0f);
  EXPECT_FLOAT_EQ(menu().getScaleY(), 1080.0f / 480.0f);
  EXPECT_FLOAT_EQ(menu().getProportionalScale(), GetParam().proportional);
  renderer.screenWidth = 640.0f;
  EXPECT_FLOAT_EQ(menu().getScaleX(), 1920.0f / 720.0f) << "kept until the next calculation";
}

INSTANTIATE_TEST_SUITE_P(Settings, MenuScales,
                         ::testing::Values(MenuScaleCase{"Uncapped", "0", 2.25f},
                                           MenuScaleCase{"CappedAt1080", "1080", 1.5f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuManager, HoveredSpriteAnswers) {
  SPRITE *button = item(Button, 10, 10);
  // Half a turn on a circle of 256 steps; with 8 directions that is 128 * 8 / 256 = 4.
  button->direction = ANGLE(128);
  map.vids[Button]->noDir = 8;
  // With nothing hovered the answer is 0, so it can not be told apart from image number 0.
  EXPECT_EQ(menu().getHoveredSpriteVidNumber(), 0);
  menu().hoveredSprite = button;
  EXPECT_EQ(menu().getHoveredSpriteVidNumber(), Button);
  EXPECT_EQ(menu().getHoveredSpriteDirection(), 4);
}

TEST_F(MenuManager, ViewScaleChangesKeepPersistentFramesTheirScreenSize) {
  SPRITE *frame = item(Frame, 100, 100, 0, "screen_scale_persistent_coordinates");
  frame->Action(ACT_SET_ENABLED, 1, 0, 0);
  menu().addSprite(frame);
  menu().setCurrentFrame(menu().frameIdOf(frame));
  SPRITE *member = framed(Button, 140, 100);
  menu().setCurrentFrame(0);
  renderer.scale = {2.0f, 2.0f, 1.0f};
  // The view goes from scale 1 to 2, so the member's offset of 40 from the frame shrinks to 20 and
  // covers the same distance on screen.
  menu().onViewScaleChanged(1.0f);
  EXPECT_FLOAT_EQ(member->position.x, 120.0f) << "the offset from the anchor is halved";
  EXPECT_FLOAT_EQ(frame->position.x, 100.0f);
}

} // namespace
} // namespace world_test
