// The menu's frame step: hover and click codes from the pointer, bound actions and select, what is never a
// candidate, the wait screen, the point-over-menu cache and sprites removed during their own tact.
#include <initializer_list>
#include <string>
#include <vector>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "world/gui/slider.h"
#include "input/action_states.h"
#include "support/config_home.h"
#include "support/log_capture.h"
#include "support/settings_support.h"
#include "world/menu/menu_fixture.h"

namespace world_test {
namespace {

using Type = input::ActionStates::Type;

// A slider that counts the frames in which it was given input.
class CountingSlider : public gui::Slider {
public:
  using Slider::Slider;
  void tact() override { ++steps; }
  // Counts only, so a test can tell a tact that hands out input from one that ends early.
  void handleInput(input::GameInput &, SPRITE *, SPRITE *) override { ++inputs; }
  int steps = 0;
  int inputs = 0;
};

// Two buttons on one line, 200 apart, and a counting slider stand in the menu, and frame() runs
// one whole menu step on them. The settings registry is a member because the step does nothing
// without one, as MenuTactWithoutStore shows.
class MenuTact : public MenuFixture {
protected:
  MenuTact() {
    a = item(Button, 100, 100);
    b = item(Button, 300, 100);
    auto counting = std::make_shared<CountingSlider>("slider_count");
    // The menu's slider table shares ownership, so this plain pointer is good while the entry
    // stays there.
    slider = counting.get();
    menu().sliders["slider_count"] = counting;
  }
  // One frame with the pointer at the map point and these actions active; true when something was clicked.
  bool frame(VECTOR2 pointer, std::initializer_list<int> actions = {}) {
    // The pointer and the actions must be in place before Tact, which reads both.
    input::GameInput &in = map.gameInput();
    in.setPointerPosition(pointer.x, pointer.y);
    for (int type : actions)
      in.actionStates().setState(type, true);
    const bool clicked = menu().Tact(in);
    // Ends the actions after the step, so each lasts one frame. A type that a test passes in but
    // that is not listed here would stay active in the next frame.
    for (int type : {9, 10, 11, 12, 8, 15, 17, 18, 19, 20, 64, 65})
      in.actionStates().setState(type, false);
    return clicked;
  }

  test::ConfigHome home;
  // The comma expression runs the key setup for its effect and stores true. Members are built in
  // the order they are declared, so the config home and this setup come before the registry.
  bool keyed = (test_support::useTestKeyMaterial(), true);
  test_support::GameThreadScope gameThread;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  SPRITE *a = nullptr;
  SPRITE *b = nullptr;
  CountingSlider *slider = nullptr;
  const VECTOR2 onA{100.0f, 100.0f};
  const VECTOR2 onB{300.0f, 100.0f};
  const VECTOR2 nowhere{500.0f, 400.0f};
};

TEST_F(MenuTact, PressOnOneReleaseOnAnotherIsNoClick) {
  frame(onA, {Type::PointerDown});
  EXPECT_EQ(menu().hoveredSprite, a);
  // The press began on a, so a release on b completes no click. The hover still follows the
  // pointer, and the pending press is dropped.
  EXPECT_FALSE(frame(onB, {Type::PointerUp}));
  EXPECT_EQ(menu().getClickType(), 0);
  EXPECT_EQ(menu().hoveredSprite, b);
  EXPECT_EQ(b->GetAnimation(), 2) << "hovered";
  EXPECT_EQ(a->GetAnimation(), 0) << "back to rest";
  EXPECT_FALSE(menu().primaryPress);
}

TEST_F(MenuTact, PressAndReleaseOnOneIsAPrimaryClick) {
  frame(onA, {Type::PointerDown});
  // Active when the release arrives, so the check further down shows that the click used it up.
  map.gameInput().actionStates().setState(Type::Fire, true);
  EXPECT_TRUE(frame(onA, {Type::PointerUp}));
  EXPECT_EQ(menu().getClickType(), MENU::ClickPrimary);
  EXPECT_TRUE(menu().isSpriteClicked());
  EXPECT_EQ(menu().getClickedSprite(), a);
  EXPECT_EQ(a->GetAnimation(), 4) << "pressed for the frame of the release";
  EXPECT_FALSE(map.gameInput().actionStates().isActive(Type::Fire)) << "the click does not reach the game";
  // A click lasts one step: with no new input the next one sets the code back to 0 and ends the
  // pressed animation.
  EXPECT_FALSE(frame(onA));
  EXPECT_EQ(menu().getClickType(), 0);
  EXPECT_NE(a->GetAnimation(), 4);
}

TEST_F(MenuTact, ASecondaryClickIsCodeTwo) {
  frame(onA, {Type::PointerAltDown});
  map.gameInput().actionStates().setState(Type::AltFire, true);
  frame(onA, {Type::PointerAltUp});
  EXPECT_EQ(menu().getClickType(), MENU::ClickSecondary);
  EXPECT_EQ(menu().getClickedSprite(), a);
  // A secondary click hands out its sprite but does not count as a click on it, so callers must
  // look at the code.
  EXPECT_FALSE(menu().isSpriteClicked());
  EXPECT_FALSE(map.gameInput().actionStates().isActive(Type::AltFire));
}

TEST_F(MenuTact, SelectClicksTheHoveredSprite) {
  // Puts the hover on a first, since select acts on the hovered sprite.
  frame(onA);
  frame(onA, {Type::Select});
  EXPECT_EQ(menu().getClickType(), MENU::ClickSelect);
  EXPECT_EQ(menu().getClickedSprite(), a);
}

TEST_F(MenuTact, ABoundActionClicksItsSpriteWhereverThePointerIs) {
  menu().bindSpriteActions(b, "back");
  // Two idle frames let the pointer come to rest, so the count taken next changes only through the
  // action.
  frame(nowhere);
  frame(nowhere);
  const int inputs = slider->inputs;
  EXPECT_TRUE(frame(nowhere, {Type::Back}));
  EXPECT_EQ(menu().getClickType(), MENU::ClickBoundAction);
  EXPECT_EQ(menu().getClickedSprite(), b);
  // The action moves the hover to its sprite although the pointer is far from it.
  EXPECT_EQ(menu().hoveredSprite, b);
  EXPECT_EQ(b->GetAnimation(), 4);
  EXPECT_EQ(slider->inputs, inputs + 1);
  EXPECT_FALSE(frame(nowhere));
  EXPECT_EQ(slider->inputs, inputs + 1) << "the next idle tact ends right after the click reset";
  EXPECT_EQ(b->GetAnimation(), 0);
}

// A case puts one sprite above button a; underHovered tells whether a is still reached through it.
struct CoverCase {
  const char *name;
  int cover;
  bool notClickable;
  bool underHovered;
};

class MenuCovers : public MenuTact, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(MenuCovers, FramesAndOverlaysAreNeverCandidates) {
  // Same point as a but with z 5, so it is met first.
  SPRITE *cover = item(GetParam().cover, 100, 100, 5);
  if (GetParam().notClickable)
    cover->MarkNotClickable();
  frame(onA);
  EXPECT_EQ(menu().hoveredSprite, GetParam().underHovered ? a : nullptr);
  // The point question follows the same rule as the hover, so a blocking cover makes both fail.
  EXPECT_EQ(menu().isPointOverMenu(onA), GetParam().underHovered);
}

// A cover marked not clickable is passed over and the button below it is found. A clickable frame
// or an overlay takes the point without being hovered itself, so nothing is.
INSTANTIATE_TEST_SUITE_P(Sprites, MenuCovers,
                         ::testing::Values(CoverCase{"FileFrameIsSkipped", MenuFixture::Frame, true, true},
                                           CoverCase{"ClickableFrameLeavesNone", MenuFixture::Frame, false, false},
                                           CoverCase{"OverlayLeavesNone", MenuFixture::Overlay, false, false},
                                           CoverCase{"UnclickableCoverIsSkipped", MenuFixture::Button, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuTact, EqualHeightsGoToTheFirstListed) {
  // With a half width of 30 it spans 80 to 140, so the pointer at 100 is on both buttons. Both
  // have z 0, and list order decides.
  SPRITE *twin = item(Button, 110, 100);
  frame(onA);
  EXPECT_EQ(menu().hoveredSprite, a);
  (void)twin;
}

TEST_F(MenuTact, TheWaitScreenStopsHoverAndClicksButEndsTheLastClick) {
  frame(onA, {Type::PointerDown});
  frame(onA, {Type::PointerUp});
  ASSERT_EQ(a->GetAnimation(), 4);
  // Switched on while a is still in its pressed animation, so the first waiting step has a click
  // to end.
  registry.setInt("scrambled.ShowWait", 1);
  const int steps = slider->steps;
  EXPECT_FALSE(frame(onB, {Type::PointerDown}));
  EXPECT_FALSE(frame(onB, {Type::PointerUp}));
  EXPECT_EQ(menu().getClickType(), 0);
  // The pointer is on b, but the hover is frozen where it was.
  EXPECT_EQ(menu().hoveredSprite, a);
  EXPECT_EQ(a->GetAnimation(), 0);
  EXPECT_EQ(slider->steps, steps) << "sliders rest too";
}

class MenuTactWithoutStore : public MenuFixture {};

TEST_F(MenuTactWithoutStore, NothingHappens) {
  SPRITE *button = item(Button, 100, 100);
  // A finished click is left in place on purpose: without a registry the step returns before even
  // the click reset, so the code survives.
  menu().clickedSprite = button;
  menu().clickCode = MENU::ClickPrimary;
  map.gameInput().setPointerPosition(100.0f, 100.0f);
  EXPECT_FALSE(menu().Tact(map.gameInput()));
  EXPECT_EQ(menu().clickCode, MENU::ClickPrimary);
  EXPECT_EQ(menu().hoveredSprite, nullptr);
}

TEST_F(MenuTact, PointOverMenuIsAskedOncePerPointAndFrame) {
  EXPECT_TRUE(menu().isPointOverMenu(onA));
  // A second point does not push out the first: the answer for onA is still kept two lines down.
  EXPECT_FALSE(menu().isPointOverMenu(nowhere));
  a->position.x = 1000.0f;
  EXPECT_TRUE(menu().isPointOverMenu(onA)) << "the cached answer";
  frame(nowhere);
  EXPECT_FALSE(menu().isPointOverMenu(onA)) << "a finished tact empties the cache";
}

TEST_F(MenuTact, TheGameInputAsksTheMenuWhetherAPointIsItsOwn) {
  // The game input does not fire while the pointer stands on a menu item.
  input::GameWorld *world = map.gameInput().gameWorld();
  ASSERT_NE(world, nullptr);
  EXPECT_TRUE(world->isPointOverMenu(onA.x, onA.y));
  EXPECT_FALSE(world->isPointOverMenu(nowhere.x, nowhere.y));
  // Placed after nowhere was asked, and that answer is cached. The check below therefore asks one
  // pixel lower, to get a new answer.
  item(MenuFixture::Frame, 500, 400, 5);
  EXPECT_FALSE(world->isPointOverMenu(nowhere.x, nowhere.y + 1.0f)) << "a frame is no button";
}

// What the pointer or the focus is on is reported as it changes, once a change, whatever moved it.
TEST_F(MenuTact, EachChangeOfTheHoverIsReportedOnce) {
  // Captures at debug level and hides the fixture's own log inside this test.
  test::LogCapture log(core::LOG_DEBUG);
  // Keeps the lines that begin with the hover prefix, in order.
  const auto hovers = [&] {
    std::vector<std::string> out;
    for (const std::string &line : log.lines())
      if (line.rfind("Menu hover: ", 0) == 0)
        out.push_back(line);
    return out;
  };
  frame(onA);
  frame(onA);
  frame(onB);
  frame(nowhere);
  frame(nowhere);
  frame(onB);
  // The pointer stays on b, so the last report comes from the sprite changing and not from a move.
  // The lines carry the image name, which is why a and b read the same.
  b->MarkNotClickable();
  frame(onB);
  EXPECT_EQ(hovers(), (std::vector<std::string>{"Menu hover: button.vid", "Menu hover: button.vid", "Menu hover: none",
                                                "Menu hover: button.vid", "Menu hover: none"}));
}

TEST_F(MenuTact, AHoveredSpriteThatStopsBeingClickableLosesTheHover) {
  frame(onA);
  ASSERT_EQ(menu().hoveredSprite, a);
  a->MarkNotClickable();
  EXPECT_FALSE(frame(onA));
  EXPECT_EQ(menu().hoveredSprite, nullptr);
  // With nothing hovered the marker point goes back to -1.
  EXPECT_EQ(renderer.markerPoint.x, -1.0f);
}

// A menu item that removes itself from the menu while its own tact runs.
class SelfRemoving : public MenuItem {
public:
  using MenuItem::MenuItem;
  // Called during the sprite's tact, which makes it a place to remove the sprite halfway through.
  int GetAnimation() override {
    if (removeNow) {
      // Cleared before the removal, so that a nested call can not remove the sprite a second time.
      removeNow = false;
      MAP::instancePtr()->getMenu()->removeSprite(this, true);
    }
    return MenuItem::GetAnimation();
  }
  bool removeNow = false;
};

TEST_F(MenuTact, ASpriteRemovedInItsOwnTactGoesAtTheTactsEnd) {
  auto *doomed = new core::WeakController<SelfRemoving, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>(
      map.vids[Button], VECTOR{200.0f, 200.0f, 0.0f}, ANGLE(), nullptr);
  menu().addSprite(doomed);
  menu().hoveredSprite = doomed;
  auto holder = doomed->getWeakHolder();
  doomed->removeNow = true;
  // Runs the sprite's own tact directly, not the menu's step.
  doomed->Tact();
  EXPECT_LT(menu().indexOf(doomed), 0) << "unlisted at once";
  EXPECT_EQ(menu().hoveredSprite, nullptr);
  EXPECT_TRUE(menu().frameSprites.empty());
  EXPECT_EQ(holder->sprite, doomed) << "still alive while its tact runs";
  // The removal only queued the sprite. Destroying it at once would have freed the object whose
  // method was still running, so it goes when the queue is flushed.
  MAP::collector->FlushDeleteQueue();
  EXPECT_EQ(holder->sprite, nullptr);
  EXPECT_FALSE(log.has("Reference count"));
}

} // namespace
} // namespace world_test
