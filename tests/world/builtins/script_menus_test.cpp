// Built-ins of menus, sliders and the mouse pointer: finding, creating, commanding and deleting menu sprites,
// hover and click questions, slider commands and pointer commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "world/gui/slider.h"
#include "script/builtin_names.h"
#include "script/script.h"
#include "world/menu/ui_pointer.h"
#include "world/builtins/builtin_fixture.h"
#include "world/menu/menu_fixture.h"
#include "world/gui/slider_fixture.h"
#include "world/map/warp_mouse.h"

namespace world_test {
namespace {

namespace id = script::builtin;

// A menu item that records its commands; it may take another sprite out of the menu when commanded.
class RecordingItem : public MenuItem {
public:
  RecordingItem(VID *image, const VECTOR &at, ANGLE direction) : MenuItem(image, at, direction, nullptr) {}
  // The command is recorded before anything else happens, so the list stays complete even when the
  // same call also removes a victim. The base class still handles the command afterwards, with its
  // arguments unchanged.
  int Action(int cmd, int p1, int p2, int p3) override {
    commands.push_back({cmd, p1, p2, p3});
    if (victim) {
      MENU *menu = MAP::instancePtr()->getMenu();
      // The removal happens inside the command, while the built-in that sent it is still going
      // through its matching sprites.
      menu->removeSprite(victim, true);
      // The removed sprite is gone by now, so the pointer is cleared and a second command to this
      // item cannot remove it again.
      victim = nullptr;
    }
    return MenuItem::Action(cmd, p1, p2, p3);
  }
  std::vector<ACT> commands;
  SPRITE *victim = nullptr;
};

// Fixture for the menu built-ins that need no slider. A test pushes its arguments and runs a
// built-in through run(), then takes the answer off the script stack with a pop call. Where
// nothing should be pushed it checks stackSize() instead.
class MenuBuiltins : public ScriptCalls<MenuFixture> {
protected:
  MenuBuiltins() {
    // With eight directions one index step is 32 of the 256 byte values, which is the factor
    // facing() uses. Changing one without the other breaks the direction tests.
    map.vids[Button]->noDir = 8;
    for (int a = 0; a < 16; ++a)
      map.vids[Button]->animCadrCount[a] = 1;
  }
  // The pointer tests bind a MouseHandler that lives inside the test body and is already destroyed
  // when this runs. Unbinding here keeps the input from holding that pointer while the base
  // fixture is torn down.
  ~MenuBuiltins() override { map.gameInput().bindControls(nullptr); }

  // A menu item facing the direction index of an eight-direction image.
  RecordingItem *facing(int index, float x = 100.0f, float y = 100.0f) {
    // Index 2 becomes byte 64 and index 6 becomes 192. Indices stay within 0 to 7, as 8 would give
    // 256 and wrap to 0. Tests never add the item to the menu by hand, yet expect the built-ins to
    // find it.
    return new RecordingItem(map.vids[Button], VECTOR{x, y, 0.0f}, ANGLE(static_cast<unsigned char>(index * 32)));
  }
};

TEST_F(MenuBuiltins, MenuFindFiltersByImageAndDirection) {
  RecordingItem *east = facing(2);
  RecordingItem *south = facing(4);
  SPRITE *picture = item(Picture, 10, 10);
  // One call of MenuFind with the sprite it must answer; a null expected sprite means that nothing
  // matches.
  struct Row {
    const char *name;
    int image;
    int direction;
    SPRITE *expected;
  };
  // Direction 999999 stands for any direction. East is created before south, so it is the one
  // expected when both match. Index 6 is a valid direction of the image, but no sprite faces it.
  const Row rows[] = {
      {"AnyDirectionTakesTheFirstListed", Button, 999999, east},
      {"AnExactDirection", Button, 4, south},
      {"NoSpriteFacesThatWay", Button, 6, nullptr},
      {"AnotherImage", Picture, 999999, picture},
      {"AnImageWithoutMenuSprites", Overlay, 999999, nullptr},
      {"AnInvalidImage", 999, 999999, nullptr},
  };
  for (const Row &row : rows) {
    // Each row must leave exactly one answer on the stack, including the rows that find nothing,
    // because the pop follows without any check of the size.
    run(id::MenuFind, {number(row.image), number(row.direction)});
    EXPECT_EQ(popSprite(), row.expected) << row.name;
  }
  EXPECT_TRUE(log.has("Script: Invalid nVid for MenuFind 999", core::LOG_DEBUG));
}

TEST_F(MenuBuiltins, MenuFindNeedsALiveSpriteOfArmiesZeroToThree) {
  RecordingItem *listed = facing(0);
  // Army 5 lies outside 0 to 3, so the search gives up on the image although the sprite itself is
  // still listed in the menu.
  listed->SetArmy(5);
  run(id::MenuFind, {number(Button), number(999999)});
  EXPECT_EQ(popSprite(), nullptr) << "the image counts no live sprite in armies 0-3";
  // Changing the army is enough to make the same sprite findable again; it is neither removed nor
  // added anew.
  listed->SetArmy(3);
  run(id::MenuFind, {number(Button), number(999999)});
  EXPECT_EQ(popSprite(), listed);
}

// A direction count, an index and the direction byte they must give. The index is taken as a share
// of 256: index 1 of 3 is 85.33 and is cut to 85, index 2 of 8 is 64.
struct CreateCase {
  const char *name;
  int directions;
  int index;
  int expectedDirection;
};

class ScriptMenuCreates : public MenuBuiltins, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(ScriptMenuCreates, TheDirectionIndexBecomesAByteOfTheImagesDirections) {
  // This replaces the eight directions set by the fixture and must come before the built-in, which
  // works out the byte from the image's count.
  map.vids[Button]->noDir = std::int16_t(GetParam().directions);
  // The arguments are image, direction index, x, y, z and frame; a frame of 0 means none.
  run(id::MenuCreate, {number(Button), number(GetParam().index), number(40), number(30), number(5), number(0)});
  SPRITE *made = popSprite();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(int(made->direction.value), GetParam().expectedDirection);
  // A created sprite must also be listed in the menu, where a negative index would mean that it is
  // absent.
  EXPECT_GE(menu().indexOf(made), 0);
}

// The row with zero directions covers the case where there is nothing to divide by: index 5 must
// then simply give direction 0.
INSTANTIATE_TEST_SUITE_P(Directions, ScriptMenuCreates,
                         ::testing::Values(CreateCase{"Index2Of8", 8, 2, 64}, CreateCase{"Index1Of3", 3, 1, 85},
                                           CreateCase{"Index0Of1", 1, 0, 0},
                                           CreateCase{"NoDirectionsFacesZero", 0, 5, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuBuiltins, MenuCreatePlacesTheSpriteAndJoinsTheFrame) {
  SPRITE *frame = item(Frame, 320, 240);
  // The frame is passed as an object and not as a number, so the new sprite can take over the
  // frame's id.
  run(id::MenuCreate, {number(Button), number(0), number(40), number(30), number(5), object(frame)});
  SPRITE *made = popSprite();
  ASSERT_NE(made, nullptr);
  const std::uint32_t frameId = menu().frameIdOf(frame);
  EXPECT_EQ(menu().frameOf(made), frameId);
  EXPECT_EQ(menu().currentFrame, frameId) << "the frame stays current";

  run(id::MenuCreate, {number(Button), number(0), number(40), number(30), number(5), number(0)});
  SPRITE *loose = popSprite();
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(menu().frameOf(loose), 0u) << "without a frame the sprite joins none";
  EXPECT_EQ(menu().currentFrame, frameId);
  // Both calls pass the same 40, 30 and 5, so belonging to a frame must not move the sprite.
  EXPECT_EQ(loose->position.x, made->position.x);
  EXPECT_EQ(loose->position.z, 5.0f);
  // Only y minus z is compared, so the two sprites may differ in height as long as y differs by
  // the same amount.
  EXPECT_EQ(loose->position.y - loose->position.z, made->position.y - made->position.z);

  // A valid frame does not help an invalid image: null is still pushed, so the script finds its
  // one result on the stack.
  run(id::MenuCreate, {number(999), number(0), number(40), number(30), number(5), object(frame)});
  EXPECT_EQ(popSprite(), nullptr);
  EXPECT_TRUE(log.has("Script: Invalid nVid for MenuCreate 999", core::LOG_DEBUG));
}

TEST_F(MenuBuiltins, MenuDeleteClearsOrRemovesTheSpritesOfAFile) {
  // A design as large as the screen places the file's sprites where they stand.
  worldwriter::MenuFile file{.width = 640, .height = 480};
  file.sprites = {sprite(Button, 100, 50)};
  write("m.men", worldwriter::menuFile(file));
  // This sprite has both the image and the place of the file's entry. The other one shares only
  // the place, so it must survive the deletion.
  SPRITE *listed = item(Button, 100, 50);
  SPRITE *other = item(Picture, 100, 50);
  // The holder outlives the sprite and reads null once it is deleted, so the test can check the
  // deletion without touching freed memory.
  auto holder = listed->getWeakHolder();
  run(id::MenuDelete, {text("m.men")});
  EXPECT_EQ(stackSize(), 0);
  EXPECT_EQ(holder->sprite, nullptr) << "the file's sprite went";
  EXPECT_GE(menu().indexOf(other), 0);

  item(Button, 10, 10);
  run(id::MenuDelete, {text("")});
  EXPECT_EQ(stackSize(), 0);
  EXPECT_EQ(menu().size(), 0) << "an empty name clears the menu";
}

TEST_F(MenuBuiltins, MenuLoadReadsAMenuFile) {
  worldwriter::MenuFile file;
  file.sprites = {sprite(Button, 360, 240), sprite(Picture, 100, 100)};
  write("main.men", worldwriter::menuFile(file));
  run(id::MenuLoad, {text("main.men")});
  EXPECT_EQ(stackSize(), 0);
  EXPECT_EQ(menu().size(), 2);
  // A path that leaves the data folder is refused with a logged error.
  run(id::MenuLoad, {text("../outside")});
  EXPECT_TRUE(log.has("Menu file outside the data folder: ../outside", core::LOG_ERROR));
}

TEST_F(MenuBuiltins, MenuActionCommandsEveryMatchingSprite) {
  RecordingItem *first = facing(2);
  RecordingItem *second = facing(2, 200.0f);
  RecordingItem *turned = facing(3);
  SPRITE *handled = item(Picture, 10, 10);
  // Taking a handle first gives the test a known number to compare with. It stays valid until the
  // release at the end, so the p1 the items recorded can still be checked after the call.
  const int handle = storage.acquire<SPRITE>(handled);
  // Image and direction choose the sprites; the command and its three parameters follow. Direction
  // 2 matches two items and leaves out the one that faces 3.
  run(id::MenuAction, {number(Button), number(2), number(200), object(handled), number(7), number(8)});
  EXPECT_EQ(stackSize(), 0);
  for (RecordingItem *s : {first, second}) {
    ASSERT_EQ(s->commands.size(), 1u);
    EXPECT_EQ(s->commands[0].cmd, 200);
    EXPECT_EQ(s->commands[0].p1, handle) << "an object passes its handle";
    EXPECT_EQ(s->commands[0].p2, 7);
    EXPECT_EQ(s->commands[0].p3, 8);
  }
  EXPECT_TRUE(turned->commands.empty());

  // The wildcard direction now reaches all three items. Command 5 sets their animation without
  // passing through Action, so the recorded counts stay at one, one and zero.
  run(id::MenuAction, {number(Button), number(999999), number(5), number(0), number(0), number(0)});
  for (RecordingItem *s : {first, second, turned}) {
    EXPECT_EQ(s->animation, 5) << "commands below 17 change the animation";
    EXPECT_EQ(s->commands.size(), s == turned ? 0u : 1u);
  }
  run(id::MenuAction, {number(999), number(999999), number(200), number(0), number(0), number(0)});
  EXPECT_EQ(first->commands.size(), 1u) << "an invalid image commands nothing";
  storage.release(handle);
}

TEST_F(MenuBuiltins, MenuActionSkipsASpriteACommandTookAway) {
  RecordingItem *first = facing(0);
  RecordingItem *second = facing(0, 200.0f);
  auto holder = second->getWeakHolder();
  // The first item is created first and is commanded first, so it takes the second away before its
  // turn comes. Going on with a plain pointer to the second would then use a deleted sprite.
  first->victim = second;
  run(id::MenuAction, {number(Button), number(0), number(200), number(0), number(0), number(0)});
  EXPECT_EQ(first->commands.size(), 1u);
  EXPECT_EQ(holder->sprite, nullptr) << "the second sprite went during the first one's command";
}

// The expected answers for one click code. Codes 1, 4 and 8 count as a click and 2 as a right
// click, and these four together make up any click. Code 16 belongs to none of them.
struct ClickCase {
  const char *name;
  int code;
  bool clicked;      // MenuClickedSprite and IsMenuSpriteClicked
  bool rightClicked; // MenuRightClickedSprite
  bool anyClick;     // GetClickedMenuSprite and ClickedSpriteHasTag
};

class ScriptMenuClicks : public MenuBuiltins, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ScriptMenuClicks, EachQuestionAnswersItsClickCodes) {
  const ClickCase &c = GetParam();
  // The clicked sprite is set in every row, even for code 0, so a null answer can only come from
  // the code and not from a missing sprite.
  SPRITE *target = item(Button, 100, 100, 0, "name_ok tag_confirm");
  menu().clickedSprite = target;
  menu().clickCode = c.code;
  run(id::MenuClickedSprite, {});
  EXPECT_EQ(popSprite(), c.clicked ? target : nullptr);
  run(id::IsMenuSpriteClicked, {});
  EXPECT_EQ(popInt(), c.clicked ? 1 : 0);
  run(id::MenuRightClickedSprite, {});
  EXPECT_EQ(popSprite(), c.rightClicked ? target : nullptr);
  run(id::GetClickedMenuSprite, {});
  EXPECT_EQ(popSprite(), c.anyClick ? target : nullptr);
  // The click type is the raw code, so 16 comes back as 16 although the other questions ignore it.
  run(id::GetMenuClickType, {});
  EXPECT_EQ(popInt(), c.code);
  // Part of a tag is enough: "tag_conf" is found inside "tag_confirm".
  run(id::ClickedSpriteHasTag, {text("tag_conf")});
  EXPECT_EQ(popInt(), c.anyClick ? 1 : 0);
  run(id::ClickedSpriteHasTag, {text("tag_cancel")});
  EXPECT_EQ(popInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, ScriptMenuClicks,
                         ::testing::Values(ClickCase{"None", 0, false, false, false},
                                           ClickCase{"Primary", 1, true, false, true},
                                           ClickCase{"Secondary", 2, false, true, true},
                                           ClickCase{"Select", 4, true, false, true},
                                           ClickCase{"BoundAction", 8, true, false, true},
                                           ClickCase{"OutsideTheMask", 16, false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuBuiltins, HoverQuestions) {
  run(id::MenuHoveredVid, {});
  EXPECT_EQ(popInt(), 0);
  run(id::MenuHoveredDirection, {});
  EXPECT_EQ(popInt(), 0);
  run(id::GetHoveredSprite, {});
  EXPECT_EQ(popSprite(), nullptr);
  run(id::HoveredSpriteHasTag, {text("")});
  EXPECT_EQ(popInt(), 0) << "no hovered sprite";

  // Index 6 is stored as byte 192, and the direction question must turn it back into 6 by the
  // image's eight directions.
  RecordingItem *hovered = facing(6);
  hovered->SetParameters("name_play state_big");
  menu().hoveredSprite = hovered;
  run(id::MenuHoveredVid, {});
  EXPECT_EQ(popInt(), Button);
  run(id::MenuHoveredDirection, {});
  EXPECT_EQ(popInt(), 6);
  run(id::GetHoveredSprite, {});
  EXPECT_EQ(popSprite(), hovered);
  // This text runs from the end of one word into the start of the next, so the parameters are
  // searched as one string and not word by word.
  run(id::HoveredSpriteHasTag, {text("play state")});
  EXPECT_EQ(popInt(), 1);
  run(id::HoveredSpriteHasTag, {text("name_stop")});
  EXPECT_EQ(popInt(), 0);
}

TEST_F(MenuBuiltins, FindByNameAndByPartOfTheName) {
  SPRITE *ok = item(Button, 100, 100, 0, "name_ok button");
  SPRITE *picture = item(Picture, 200, 100, 0, "name_ok");
  struct Row {
    const char *name;
    int builtin;
    const char *text;
    int image;
    SPRITE *expected;
  };
  // Image -1 means any image. The name "name_ok" is part of both sprites' names, so the part
  // search takes the one listed first, while the whole-name search passes over "name_ok button"
  // and finds the picture.
  const Row rows[] = {
      {"PartAnyImage", id::MenuFindByNamePart, "name_ok", -1, ok},
      {"PartOfAnotherImage", id::MenuFindByNamePart, "name_ok", Picture, picture},
      {"PartNowhere", id::MenuFindByNamePart, "name_no", -1, nullptr},
      {"WholeNameOnly", id::MenuFindByName, "name_ok", -1, picture},
      {"WholeNameOfTheImage", id::MenuFindByName, "name_ok button", Button, ok},
      {"WholeNameOfAnotherImage", id::MenuFindByName, "name_ok button", Picture, nullptr},
  };
  for (const Row &row : rows) {
    run(row.builtin, {text(row.text), number(row.image)});
    EXPECT_EQ(popSprite(), row.expected) << row.name;
  }
}

TEST_F(MenuBuiltins, ScalesInThousandthsCutTowardZero) {
  // 640 x 480 against the design size 720 x 480.
  run(id::MenuScale, {number(0)});
  // 640 / 720 is 0.8889, so 888 thousandths remain after the cut; rounding would give 889.
  EXPECT_EQ(popInt(), 888);
  run(id::MenuScale, {number(1)});
  EXPECT_EQ(popInt(), 1000);
  run(id::MenuScale, {number(7)});
  EXPECT_EQ(popInt(), 1000) << "any other axis is the vertical one";
  // The proportional scale equals the horizontal one here, which is the smaller of 888 and 1000.
  run(id::MenuProportionalScale, {});
  EXPECT_EQ(popInt(), 888);
}

TEST_F(MenuBuiltins, ReloadAndMoveAFrame) {
  worldwriter::MenuFile contents{.width = 200, .height = 160};
  contents.sprites = {sprite(Button, 100, 80)};
  write("page.men", worldwriter::menuFile(contents));
  SPRITE *frame = item(Frame, 320, 240);
  // The script gives the page name without its extension, yet page.men is the file that gets
  // loaded.
  run(id::MenuReloadFrame, {object(frame), text("page")});
  EXPECT_EQ(stackSize(), 0);
  std::vector<SPRITE *> members;
  menu().forEachSpriteOfFrame(menu().frameIdOf(frame), [&](SPRITE *s) { members.push_back(s); });
  // Only the loaded button counts as a member; the frame's own picture is not visited by the walk.
  ASSERT_EQ(members.size(), 1u);
  // The position is copied before the move, because the member's own position changes in place.
  const VECTOR before = members[0]->position;
  run(id::MenuMoveFrame, {object(frame), number(10), number(-20), number(0)});
  EXPECT_EQ(stackSize(), 0);
  EXPECT_EQ(members[0]->position.x, before.x + 10.0f);
  EXPECT_EQ(members[0]->position.y, before.y - 20.0f);
  // With 0 in place of the frame both commands must do nothing and push nothing. The last check
  // shows that the member has not moved a second time.
  run(id::MenuMoveFrame, {number(0), number(10), number(-20), number(0)});
  run(id::MenuReloadFrame, {number(0), text("page")});
  EXPECT_EQ(stackSize(), 0) << "nothing without a frame";
  EXPECT_EQ(members[0]->position.x, before.x + 10.0f);
}

TEST_F(MenuBuiltins, SliderCommandOnAMissingSliderPushesZero) {
  // Without a slider each sub-command pushes 0, even 0, 8 and 255, which push nothing once the
  // slider exists. A script must therefore know whether its slider is there before it pops.
  for (int sub : {0, 1, 2, 3, 4, 5, 6, 7, 8, 255, 0x103}) {
    run(id::SliderCommand, {text("slider_none"), number(sub), number(50), number(0), number(0)});
    EXPECT_EQ(popInt(), 0) << sub;
  }
}

TEST_F(MenuBuiltins, SliderQuestionsWithoutASliderOrSprite) {
  run(id::SliderElement, {text("slider_none"), number(0)});
  EXPECT_EQ(popSprite(), nullptr);
  // A missing sprite answers -1 and not 0, since 0 is a valid element index.
  run(id::SliderElementIndex, {number(0)});
  EXPECT_EQ(popInt(), -1);
  SPRITE *loose = item(Button, 10, 10);
  run(id::SliderElementIndex, {object(loose)});
  EXPECT_EQ(popInt(), -1) << "a sprite in no slider";
  run(id::SliderOfSprite, {number(0)});
  EXPECT_EQ(popText(), "");
  run(id::SliderOfSprite, {object(loose)});
  EXPECT_EQ(popText(), "");
  run(id::SliderUpdateElement, {text("slider_none"), number(0)});
  run(id::SliderMaxElementSize, {text("slider_none"), number(0)});
  EXPECT_EQ(stackSize(), 0);
}

class SliderBuiltins : public ScriptCalls<SliderFixture> {
protected:
  // Sub-command, argument; the two unused arguments come last.
  void command(int sub, int argument = 0, const char *name = "slider_list") {
    run(id::SliderCommand, {text(name), number(sub), number(argument), number(0), number(0)});
  }
  // The layout scrolls by pages of the visible count.
  void scrollTo(float position) {
    // scrollBy moves relative to the current position, so the difference is turned into pages.
    // Going from 0 to 2.75 with 3 visible is about 0.92 of a page, and going back gives the same
    // amount negative.
    slider->layout->scrollBy((position - slider->getPosition()) / slider->getVisibleCount());
  }
};

TEST_F(SliderBuiltins, SliderCommandAnswersFromTheSlider) {
  loaded(10);
  // 10 elements 40 apart in a height of 130: 3 visible, at most 6.75 scrolled.
  struct Row {
    const char *name;
    int sub;
    float position;
    int pushed;
  };
  // The visible height holds 130 / 40 = 3.25 elements, so 10 - 3.25 = 6.75 is cut to 6. Only the
  // low byte selects the sub-command: 0x302 acts as 2 and cuts position 4.5 to 4.
  const Row rows[] = {
      {"PositionCutTowardZero", 2, 2.75f, 2},
      {"PositionAtTheStart", 2, 0.0f, 0},
      {"MaxScroll", 6, 0.0f, 6},
      {"VisibleCount", 7, 0.0f, 3},
      {"ReservedZero", 5, 1.0f, 0},
      {"ByteOfTheSubCommand", 0x302, 4.5f, 4},
  };
  for (const Row &row : rows) {
    scrollTo(row.position);
    command(row.sub);
    EXPECT_EQ(popInt(), row.pushed) << row.name;
  }
  // These sub-commands push nothing when the slider exists, so popping after them would take a
  // value that belongs to someone else.
  for (int sub : {0, 8, 255}) {
    command(sub);
    EXPECT_EQ(stackSize(), 0) << sub;
  }
}

TEST_F(SliderBuiltins, ScrollPercentMovesAboutThatShareOfAnElement) {
  loaded(10);
  // Two steps of 40 in a visible height of 130 holding three: 80 / 130 * 3 elements.
  command(1, 200);
  EXPECT_EQ(popInt(), 1);
  // 80 / 130 * 3 is about 1.85 and not exactly 2, hence the tolerance of 0.2. The step back of 40
  // takes off about 0.92 and ends near 0.92.
  EXPECT_NEAR(slider->getPosition(), 2.0f, 0.2f);
  command(1, -100);
  EXPECT_EQ(popInt(), 1);
  EXPECT_NEAR(slider->getPosition(), 1.0f, 0.2f);
}

TEST_F(SliderBuiltins, LoadOnlyWhenTheScriptSaysNotLoaded) {
  script->answer("slider_list_SIZE", 4);
  build(column());
  // Building the slider creates no elements yet. The script's answer to this name decides whether
  // sub-command 3 loads them, and it pushes nothing either way.
  script->answer("slider_list_IS_LOADED", 1);
  command(3);
  EXPECT_EQ(stackSize(), 0);
  EXPECT_EQ(slider->getElementsBuilt(), 0) << "loaded already";
  script->answer("slider_list_IS_LOADED", 0);
  command(3);
  EXPECT_EQ(stackSize(), 0);
  EXPECT_EQ(slider->getElementsBuilt(), 4);
}

TEST_F(SliderBuiltins, ElementsBySliderAndBySprite) {
  loaded(5);
  run(id::SliderElement, {text("slider_list"), number(1)});
  EXPECT_EQ(popSprite(), slider->getElement(1));
  run(id::SliderElement, {text("slider_list"), number(5)});
  EXPECT_EQ(popSprite(), nullptr) << "out of range";
  run(id::SliderElement, {text("slider_List"), number(1)});
  EXPECT_EQ(popSprite(), nullptr) << "names are exact";

  // The slider did not build this button. It belongs to element 1 only because of where it stands,
  // and the same kind of button at 500, 400 belongs to none.
  SPRITE *inSecond = item(Button, 100.0f, 135.0f);
  run(id::SliderElementIndex, {object(inSecond)});
  EXPECT_EQ(popInt(), 1);
  run(id::SliderOfSprite, {object(inSecond)});
  EXPECT_EQ(popText(), "slider_list");
  SPRITE *outside = item(Button, 500.0f, 400.0f);
  run(id::SliderElementIndex, {object(outside)});
  EXPECT_EQ(popInt(), -1);
  run(id::SliderOfSprite, {object(outside)});
  EXPECT_EQ(popText(), "");
}

TEST_F(SliderBuiltins, RefreshUpdateAndHeightOfOneElement) {
  script->answer("slider_list_label", 0);
  loaded(5);
  SPRITE *before = slider->getElement(2);
  // The refresh replaces the sprite, so its place is copied first. The old pointer serves only for
  // comparison afterwards and must not be followed.
  const VECTOR at = before->position;
  command(4, 2);
  EXPECT_EQ(stackSize(), 0);
  ASSERT_NE(slider->getElement(2), nullptr);
  EXPECT_NE(slider->getElement(2), before) << "rebuilt from its file";
  EXPECT_EQ(slider->getElement(2)->position.y, at.y) << "at its place";

  // The count is taken just before the update, so calls made earlier, while loading, do not matter
  // and exactly one more is expected.
  const int calls = script->count("slider_list_label");
  run(id::SliderUpdateElement, {text("slider_list"), number(1)});
  EXPECT_EQ(stackSize(), 0);
  EXPECT_EQ(script->count("slider_list_label"), calls + 1) << "the element function of its one tagged sprite";
  run(id::SliderUpdateElement, {text("slider_none"), number(1)});
  EXPECT_EQ(script->count("slider_list_label"), calls + 1);

  // Resetting the height makes sure that the 30 checked below comes from this call and not from
  // loading.
  slider->maxElementHeight = 0.0f;
  SPRITE *tall = nullptr;
  menu().forEachSpriteOfFrame(menu().frameIdOf(slider->getElement(0)), [&](SPRITE *s) { tall = s; });
  ASSERT_NE(tall, nullptr);
  // Height and y are raised together by 30, and the measured element size must follow the new
  // height.
  tall->SetCoor(VECTOR{tall->position.x, tall->position.y + 30.0f, 30.0f}, false);
  run(id::SliderMaxElementSize, {text("slider_list"), number(0)});
  EXPECT_EQ(stackSize(), 0);
  EXPECT_FLOAT_EQ(slider->maxElementHeight, 30.0f) << "the highest sprite of its frame";
}

// The answers of one sub-command without and with a pointer. The negative values are marks for
// expectPushed(), not numbers a script would receive.
struct PointerCase {
  const char *name;
  int sub;
  int absent;  // -1: nothing pushed
  int present; // -1: nothing pushed; -2: the pointer sprite
};

class ScriptPointerCommands : public MenuBuiltins, public ::testing::WithParamInterface<PointerCase> {
protected:
  // The test owns the pointer, while the map knows it only through a weak holder. Resetting the
  // owner is therefore enough to make the map lose it.
  void makePointer() {
    pointer.reset(UIPointer::make(map.vids[Picture], VECTOR{50.0f, 50.0f, 0.0f}));
    ++pointer->noRef;
    map.pointerHolder = pointer->getWeakHolder();
  }
  void command(int sub, int p4 = 0, int p3 = 0, int p2 = 0) {
    run(id::PointerCommand, {number(sub), number(p4), number(p3), number(p2), text("ignored")});
  }
  void expectPushed(int expected, const char *when) {
    // A sub-command that pushes nothing is checked by the empty stack, as popping there would have
    // no value to take.
    if (expected == -1) {
      EXPECT_EQ(stackSize(), 0) << when;
    } else if (expected == -2) {
      EXPECT_EQ(popSprite(), pointer.get()) << when;
    } else {
      EXPECT_EQ(popInt(), expected) << when;
    }
  }

  std::unique_ptr<UIPointer> pointer;
};

TEST_P(ScriptPointerCommands, AnswerWithAndWithoutAPointer) {
  const PointerCase &c = GetParam();
  command(c.sub);
  expectPushed(c.absent, "no pointer");
  makePointer();
  MouseHandler handler;
  // The fractions show that coordinates are cut and not rounded: 12.75 gives 12 and 30.5 gives 30.
  handler.mouse->x = 12.75f;
  handler.mouse->y = 30.5f;
  map.gameInput().bindControls(&handler);
  // The pointer is enabled beforehand, which is why Enable answers 0 in the table, with nothing
  // left to change, while Disable answers 1.
  pointer->enable();
  command(c.sub);
  expectPushed(c.present, "a pointer");
  // The map's holder stays in place but its sprite is gone, so the answers must return to those
  // given before any pointer existed.
  pointer.reset();
  command(c.sub);
  expectPushed(c.absent, "a pointer gone");
}

INSTANTIATE_TEST_SUITE_P(Subs, ScriptPointerCommands,
                         ::testing::Values(PointerCase{"Disable", 0, 0, 1}, PointerCase{"Enable", 7, 0, 0},
                                           PointerCase{"MouseX", 1, 0, 12}, PointerCase{"MouseY", 2, 0, 30},
                                           PointerCase{"Warp", 3, -1, -1}, PointerCase{"Current", 4, -1, -2},
                                           PointerCase{"Skin", 5, -1, -1}, PointerCase{"Base", 6, -1, -1},
                                           PointerCase{"DeviceInput", 8, 0, 0}, PointerCase{"IsEnabled", 9, 0, 1},
                                           PointerCase{"Other", 10, -1, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptPointerCommands, EnableAndDisableAnswerWhetherTheyChangedAnything) {
  makePointer();
  // A new pointer starts out disabled, so the first enable is a change and answers 1, and
  // repeating it answers 0. Disabling follows the same rule.
  command(7);
  EXPECT_EQ(popInt(), 1);
  command(7);
  EXPECT_EQ(popInt(), 0);
  command(9);
  EXPECT_EQ(popInt(), 1);
  command(0);
  EXPECT_EQ(popInt(), 1);
  command(0);
  EXPECT_EQ(popInt(), 0);
  command(9);
  EXPECT_EQ(popInt(), 0);
}

TEST_F(ScriptPointerCommands, WarpAndSkinReachThePointer) {
  makePointer();
  MouseHandler handler;
  map.gameInput().bindControls(&handler);
  // The mouse goes to 40, 60; the third value, 99, must leave no trace in the recorded warp.
  command(3, 40, 60, 99);
  ASSERT_EQ(handler.mouse->warps.size(), 1u);
  EXPECT_EQ(handler.mouse->warps[0], std::make_pair(40, 60)) << "p4, p3";
  map.vids[Button]->noCadr = 2;
  command(5, Button, 0, -1);
  EXPECT_EQ(pointer->vid, map.vids[Button]) << "the image numbered p4";
}

TEST_F(MenuBuiltins, AScriptBuildsFindsAndClearsItsMenu) {
  // The pushes follow argument order: image, direction index, x, y, z, frame. The pop drops the
  // sprite that MenuCreate returns, so only the answer of MenuFind is left to be returned.
  ASSERT_TRUE(loadText(R"(function build
  push 1
  push 2
  push 100
  push 50
  push 0
  push 0
  builtin MenuCreate
  pop
  push 1
  push 999999
  builtin MenuFind
  toint
  return
function clear
  push ""
  builtin MenuDelete
  push 1
  push 999999
  builtin MenuFind
  toint
  return
)"));
  EXPECT_EQ(call("build"), 1) << "the new sprite is found";
  ASSERT_EQ(menu().size(), 1);
  // Direction index 2 of eight is byte 64, the same result as when the built-in is run directly.
  EXPECT_EQ(int(menu()[0]->direction.value), 64);
  EXPECT_EQ(call("clear"), 0);
  EXPECT_EQ(menu().size(), 0);
}

} // namespace
} // namespace world_test
