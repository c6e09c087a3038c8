// The mouse-pointer sprite: enabling, the mouse position, drawing, the warp, re-skinning and the searches.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "world/sprite/collector_fixture.h"
#include "world/menu/ui_pointer.h"
#include "world/map/warp_mouse.h"

namespace {

using world_test::CollectorTest;
using world_test::MouseHandler;
using world_test::VidSpec;

// Drives the mouse-pointer sprite through its action commands and static accessors, and reads the
// outcome from counting images, the captured log and the map's sprite lists. The fixture fills
// slots 0 to 2 of the map's image table, so a change of image picks by table index, and the
// counter in slot 1 turns draws into a number. Tests that need a mouse bind a handler to the map's
// game input before they act. The last two tests go through the map's lists instead, which decide
// whether a sprite is offered for drawing at all.
class DrawCounter : public VID {
public:
  void Draw(SPRITE *) override { ++draws; }
  int draws = 0;
};

class PointerTest : public CollectorTest {
protected:
  PointerTest() {
    image = new DrawCounter();
    image->nVid = 1;
    image->noCadr = 4;
    image->animCadrCount[0] = image->animCadrCount[2] = 2;
    // The old entry of slot 1 is deleted before the counter takes its place, since the overwritten
    // pointer would otherwise be lost.
    delete map.vids[1];
    map.vids[1] = image;
    map.vids[0] = new VID();
    // Slots 0 to 2 count as filled, which puts the numbers 99 and -1 of the vid-change test
    // outside the table.
    map.vidCount = 3;
    other = vid(2, VidSpec{});
    other->noCadr = 6;
    other->animCadrCount[0] = other->animCadrCount[2] = 2;
    pointer.reset(UIPointer::make(map.vids[0], VECTOR{320.0f, 3240.0f, 3000.0f}));
    // The destructor lowers this count and logs an error when it finds 0, so the fixture takes one
    // reference to keep the log quiet.
    ++pointer->noRef;
  }
  // A bound handler is a local of the test body and is gone by now, so the input must let go of
  // it.
  ~PointerTest() override { map.gameInput().bindControls(nullptr); }

  DrawCounter *image = nullptr;
  VID *other = nullptr;
  std::unique_ptr<UIPointer> pointer;
};

TEST_F(PointerTest, EnableAndDisableAnswerWhetherTheyChangedAnything) {
  EXPECT_FALSE(pointer->isEnabled());
  EXPECT_TRUE(pointer->enable());
  EXPECT_FALSE(pointer->enable());
  EXPECT_TRUE(pointer->isEnabled());
  EXPECT_TRUE(pointer->disable());
  EXPECT_FALSE(pointer->disable());
  EXPECT_EQ(log.count("UIPointer: enable"), 1);
  EXPECT_EQ(log.count("UIPointer: disable"), 1);
  EXPECT_EQ(UIPointer::current(), pointer.get());
  // Disabling hides the pointer and does not start its removal.
  EXPECT_FALSE(pointer->IsDying());
}

TEST_F(PointerTest, MousePositionNeedsAMouseControl) {
  EXPECT_EQ(UIPointer::getMouseX(), 0);
  EXPECT_EQ(UIPointer::getMouseY(), 0);
  MouseHandler handler;
  map.gameInput().bindControls(&handler);
  // The fractions are cut off, not rounded: 12.9 gives 12, where rounding would give 13.
  handler.mouse->x = 12.9f;
  handler.mouse->y = 7.2f;
  EXPECT_EQ(UIPointer::getMouseX(), 12);
  EXPECT_EQ(UIPointer::getMouseY(), 7);
}

TEST_F(PointerTest, DisabledPointerIsNotDrawnButMovesAndWarpsWith63) {
  pointer->Action(ACT_CHANGE_VID, 1, -1, 0);
  MouseHandler handler;
  map.gameInput().bindControls(&handler);
  pointer->Draw();
  EXPECT_EQ(image->draws, 0);
  // One command both moves the sprite and warps the mouse, to whole coordinates taken from the
  // first two parameters; being disabled stops neither.
  pointer->Action(ACT_SET_POSITION, 40, 50, 3000);
  EXPECT_FLOAT_EQ(pointer->position.x, 40.0f);
  EXPECT_FLOAT_EQ(pointer->position.y, 50.0f);
  ASSERT_EQ(handler.mouse->warps.size(), 1u);
  EXPECT_EQ(handler.mouse->warps[0], std::make_pair(40, 50));
  pointer->enable();
  pointer->Draw();
  EXPECT_EQ(image->draws, 1);
}

TEST_F(PointerTest, ChangeOfVidKeepsOrSetsTheAnimation) {
  pointer->Action(ACT_CHANGE_VID, 1, -1, 0);
  EXPECT_EQ(pointer->vid, image);
  // Image 1 has noCadr 4, so the last frame index is 3.
  EXPECT_EQ(pointer->lastFrame, 3);
  pointer->Action(ACT_SET_ANIMATION, 2, 0, 0);
  EXPECT_EQ(pointer->animation, 2);
  EXPECT_TRUE(log.has("UIPointer: change animation"));
  pointer->Action(ACT_CHANGE_VID, 2, -1, 0);
  EXPECT_EQ(pointer->vid, other);
  EXPECT_EQ(pointer->animation, 2) << "p2 -1 keeps the animation";
  pointer->Action(ACT_CHANGE_VID, 1, 0, 0);
  EXPECT_EQ(pointer->vid, image);
  EXPECT_EQ(pointer->animation, 0);
  // Numbers outside the table change nothing.
  pointer->Action(ACT_CHANGE_VID, 99, 1, 0);
  pointer->Action(ACT_CHANGE_VID, -1, 1, 0);
  EXPECT_EQ(pointer->vid, image);
  EXPECT_TRUE(log.has("UIPointer: change vid"));
  // The count per army follows the sprite from image to image: the pointer ended on image 1, so
  // the other image is back at 0.
  EXPECT_EQ(image->armyCount[0], 1);
  EXPECT_EQ(other->armyCount[0], 0);
}

TEST_F(PointerTest, SearchesAndTheRegistryLeaveThePointerOut) {
  // The first box surrounds the pointer's y of 3240, the second surrounds 3240 - 3000 = 240, its y
  // less its height; it is found at neither.
  EXPECT_EQ(collector().FindFirstInArea(300, 3200, 340, 3280), nullptr);
  EXPECT_EQ(collector().FindFirstInArea(300, 200, 340, 280), nullptr);
}

TEST(PointerLifetime, DestructionLowersTheReferenceOrReportsIt) {
  test::LogCapture log(core::LOG_DEBUG);
  {
    std::unique_ptr<UIPointer> pointer(UIPointer::make(nullptr, VECTOR{}));
    ++pointer->noRef;
    EXPECT_EQ(UIPointer::current(), pointer.get());
  }
  EXPECT_EQ(UIPointer::current(), nullptr);
  EXPECT_FALSE(log.has("Invalid referece count"));
  { std::unique_ptr<UIPointer> pointer(UIPointer::make(nullptr, VECTOR{})); }
  // Without the extra reference the count is still 0 at destruction, which is reported.
  EXPECT_TRUE(log.has("UIPointer: Invalid referece count 0", core::LOG_ERROR));
}

TEST_F(PointerTest, TheMenuLayerDrawsThePointerOnlyWhileItIsEnabled) {
  pointer->Action(ACT_CHANGE_VID, 1, -1, 0);
  map.pointerHolder = pointer->getWeakHolder();
  EXPECT_TRUE(map.pointerSprites().empty()) << "a disabled pointer is not drawn";
  pointer->enable();
  const std::vector<RenderSprite *> drawn = map.pointerSprites();
  ASSERT_EQ(drawn.size(), 1u);
  drawn[0]->draw();
  EXPECT_EQ(image->draws, 1);
  EXPECT_TRUE(map.menuLayerSprites().empty()) << "the pointer's image is not in the menu layer";
  map.pointerHolder.reset();
  EXPECT_TRUE(map.pointerSprites().empty()) << "no pointer held, none drawn";
}

TEST_F(PointerTest, MenuLayerSpritesComeLowestFirstWithoutHiddenOnes) {
  VidSpec menuSpec;
  menuSpec.layer = SPRITE_COLLECTOR::NonGridLayer;
  VID *menuImage = vid(5, menuSpec);
  using world_test::ProbeSprite;
  // Made before the lower sprite, so that creation order alone would give the wrong sequence.
  ProbeSprite *high = sprite(menuImage, 10.0f, 10.0f, 30.0f);
  ProbeSprite *low = sprite(menuImage, 20.0f, 20.0f, 5.0f);
  ProbeSprite *hidden = sprite(menuImage, 30.0f, 30.0f, 10.0f);
  hidden->flags |= SPRITE::F_NOT_CLICKABLE;
  sprite(other, 40.0f, 40.0f, 0.0f);
  const std::vector<RenderSprite *> views = map.menuLayerSprites();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_FLOAT_EQ(views[0]->height(), 5.0f);
  EXPECT_FLOAT_EQ(views[1]->height(), 30.0f);
  for (RenderSprite *view : views)
    view->draw();
  EXPECT_EQ(low->draws, 1);
  EXPECT_EQ(high->draws, 1);
  EXPECT_EQ(hidden->draws, 0);
}

} // namespace
