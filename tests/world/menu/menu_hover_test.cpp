// Keyboard focus: walking a row with wrap-around, when the list is rebuilt, single candidates, covered sprites
// and bands that cannot move.
#include <algorithm>

#include "input/action_states.h"
#include "world/menu/menu_fixture.h"

namespace world_test {
namespace {

using Type = input::ActionStates::Type;

// Navigation presses go to navigateHover one at a time, and each test checks the sprite it answers
// with and the candidate list behind it. press() stores the answer as the hovered sprite, so a run
// of presses walks on from sprite to sprite. Rebuilds are counted from the captured log, and list
// membership is read straight from the navigator.
class MenuHover : public MenuFixture {
protected:
  // One navigation press; the answer becomes the hovered sprite.
  SPRITE *press(int type) {
    // A fresh state for each press holds one direction only, so no earlier press can still be
    // active.
    input::ActionStates states;
    states.setState(type, true);
    SPRITE *answer = menu().navigateHover(states, nullptr);
    menu().hoveredSprite = answer;
    return answer;
  }
  // Depends on the wording of the navigator's log message: if that text changes, the count drops
  // to 0.
  int builds() const {
    const auto lines = log.lines();
    return int(std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
      return l.find("Created list from hover: ") != std::string::npos;
    }));
  }
  bool listed(SPRITE *s) const {
    const auto &c = map.menu->navigator.candidates;
    return std::find(c.begin(), c.end(), s) != c.end();
  }
  // The focus starts in the middle, so a single press to either side already reaches an end of the
  // row.
  void row() {
    left = item(Button, 100, 200);
    middle = item(Button, 300, 200);
    right = item(Button, 500, 200);
    menu().hoveredSprite = middle;
  }
  SPRITE *left = nullptr;
  SPRITE *middle = nullptr;
  SPRITE *right = nullptr;
};

TEST_F(MenuHover, ARowWrapsAndWalksBackWithoutARebuild) {
  row();
  EXPECT_EQ(press(Type::NavigateRight), right);
  EXPECT_EQ(press(Type::NavigateRight), left) << "wraps to the start";
  EXPECT_EQ(press(Type::NavigateLeft), right) << "walks back over the start";
  EXPECT_EQ(press(Type::NavigateLeft), middle);
  EXPECT_EQ(builds(), 1);
  EXPECT_TRUE(menu().navigationHover);
}

TEST_F(MenuHover, ATurnRebuildsAReversalDoesNot) {
  row();
  press(Type::NavigateRight);
  EXPECT_EQ(builds(), 1);
  // The list was built for a horizontal walk, so a vertical press needs a second one.
  press(Type::NavigateUp);
  EXPECT_EQ(builds(), 2) << "a 90-degree turn";
  press(Type::NavigateDown);
  EXPECT_EQ(builds(), 2) << "the opposite direction walks the same list";
}

TEST_F(MenuHover, OneCandidateAnswersAnyDirection) {
  SPRITE *only = item(Button, 300, 200);
  menu().hoveredSprite = only;
  for (int type : {Type::NavigateRight, Type::NavigateUp, Type::NavigateLeft})
    EXPECT_EQ(press(type), only);
  // A lone candidate is answered without a walk, so no direction is remembered.
  EXPECT_EQ(menu().navigator.lastDirection, MenuHoverNavigator::None);
}

// Measured from the origin, right at (500, 200) is about 539 away, middle about 361 and left about
// 224.
TEST_F(MenuHover, WithNothingHoveredTheFarthestFromTheCornerWins) {
  row();
  menu().hoveredSprite = nullptr;
  EXPECT_EQ(press(Type::NavigateDown), right);
}

TEST_F(MenuHover, ACoveredSpriteIsNeverACandidate) {
  row();
  SPRITE *covered = item(Button, 300, 400);
  // Same place as the button but with z 5 against 0, so it lies on top.
  SPRITE *cover = item(Big, 300, 400, 5);
  press(Type::NavigateDown);
  EXPECT_FALSE(listed(covered));
  EXPECT_TRUE(listed(cover));
  EXPECT_TRUE(log.has("Not reachable - button.vid - covered by: big.vid"));
}

TEST_F(MenuHover, FramesOverlaysAndUnclickableSpritesAreSkipped) {
  row();
  SPRITE *frame = item(Frame, 300, 350);
  SPRITE *overlay = item(Overlay, 400, 350);
  SPRITE *picture = item(Picture, 200, 350);
  press(Type::NavigateDown);
  EXPECT_FALSE(listed(frame));
  EXPECT_FALSE(listed(overlay));
  EXPECT_FALSE(listed(picture));
  // Shows that a list was really built, so the three absences above are not just an empty list.
  EXPECT_TRUE(listed(left));
}

TEST_F(MenuHover, AZeroHeightBandEndsItsPasses) {
  image(6, "flat.vid", 30.0f, 0.0f);
  // The image count has to take in index 6 before an item can use it.
  map.vidCount = 7;
  SPRITE *flat = item(6, 300, 200);
  SPRITE *below = item(Button, 310, 400);
  menu().hoveredSprite = flat;
  EXPECT_EQ(press(Type::NavigateRight), flat);
  EXPECT_FALSE(listed(below)) << "the band never reaches it";
}

TEST_F(MenuHover, ARemovedSpriteLeavesTheList) {
  row();
  press(Type::NavigateRight);
  ASSERT_TRUE(listed(left));
  menu().removeSprite(left, true);
  EXPECT_FALSE(listed(left));
  // The focus is on right and left is gone, so the wrap lands on the next remaining sprite.
  EXPECT_EQ(press(Type::NavigateRight), middle) << "wraps past the gap";
}

} // namespace
} // namespace world_test
