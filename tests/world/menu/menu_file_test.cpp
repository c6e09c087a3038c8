// Menu files: resolution variants, layout files, reading heads and sprite sections, frame contents, deleting by
// file, and names confined to the data folder.
#include <algorithm>

#include "world/menu/menu_fixture.h"

namespace world_test {
namespace {

using worldwriter::MenuFile;
using worldwriter::MenuSprite;

class MenuFiles : public MenuFixture {
protected:
  // The whole screen as both rectangles: the menu's centre goes to the screen's centre.
  int loadWhole(const std::string &name) { return menu().LoadFrame(name.c_str(), screen, screen); }
  SPRITE *only() { return menu().size() == 1 ? menu()[0] : nullptr; }
  FLOAT_RECT screen = rect(0.0f, 0.0f, 640.0f, 480.0f);
};

struct VariantCase {
  const char *name;
  float width, height;
  const char *variant;
};

class MenuVariants : public MenuFiles, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(MenuVariants, TheNearestDesignProportionNamesTheVariant) {
  renderer.screenWidth = GetParam().width;
  renderer.screenHeight = GetParam().height;
  EXPECT_EQ(menu().chooseMenuFile("title"), STRING("title.men")) << "no variant file exists";
  EXPECT_TRUE(log.has(std::string("menu: Try to load menu - '") + GetParam().variant));
}

INSTANTIATE_TEST_SUITE_P(Screens, MenuVariants,
                         ::testing::Values(VariantCase{"Wide1920x1080", 1920, 1080, "title_852x480"},
                                           VariantCase{"Square1280x1024", 1280, 1024, "title_1024x768"},
                                           VariantCase{"ThreeToTwo", 960, 640, "title_720x480"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct TryCase {
  const char *name;
  std::vector<std::string> present;
  const char *chosen;
  int width, height;
};

class MenuTryOrder : public MenuFiles, public ::testing::WithParamInterface<TryCase> {};

TEST_P(MenuTryOrder, PlatformVariantThenVariantThenPlatformFileThenPlainName) {
  renderer.screenWidth = 1920.0f;
  renderer.screenHeight = 1080.0f;
  configuration.setString("menu", "DefaultX", "800");
  configuration.setString("menu", "DefaultY", "600");
  for (const std::string &file : GetParam().present)
    write(file, std::string("x"));
  EXPECT_EQ(menu().chooseMenuFile("title"), STRING(GetParam().chosen));
  EXPECT_EQ(menu().designWidth, GetParam().width);
  EXPECT_EQ(menu().designHeight, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MenuTryOrder,
    ::testing::Values(
        TryCase{"AllPresent",
                {"title_852x480.win.men", "title_852x480.men", "title.win.men"},
                "title_852x480.win.men",
                852,
                480},
        TryCase{"VariantWithoutPlatform", {"title_852x480.men", "title.win.men"}, "title_852x480.men", 852, 480},
        TryCase{"PlatformFileKeepsTheVariantSize", {"title.win.men"}, "title.win.men", 852, 480},
        TryCase{"NoneFallsBackToTheConfiguredSize", {"title.men"}, "title.men", 800, 600}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuFiles, ANameWithTheExtensionKeepsTheDesignSize) {
  menu().designWidth = 1024;
  EXPECT_EQ(menu().chooseMenuFile("pause.men"), STRING("pause.men"));
  EXPECT_EQ(menu().designWidth, 1024);
}

class PlainMenus : public MenuFixture {
protected:
  PlainMenus() : MenuFixture(20) {}
};

TEST_F(PlainMenus, FromEngineVersion20NeitherVariantsNorLayoutFilesCount) {
  renderer.screenWidth = 1920.0f;
  renderer.screenHeight = 1080.0f;
  write("title_852x480.men", std::string("x"));
  write("title.ini", worldwriter::menuLayout({{"vertical_divide", "1"}}));
  EXPECT_EQ(menu().chooseMenuFile("title"), STRING("title.men"));
  menu().fillMorphingList("title.men");
  EXPECT_TRUE(menu().morphing.empty());
  EXPECT_FALSE(log.has("Can't load menu ini"));
}

struct MorphCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<MorphEntry> expected;
};

class MenuMorphing : public MenuFiles, public ::testing::WithParamInterface<MorphCase> {};

TEST_P(MenuMorphing, SwitchesBecomeEntriesInFileOrder) {
  write("m.ini", worldwriter::menuLayout(GetParam().keys));
  menu().fillMorphingList("m.men");
  ASSERT_EQ(menu().morphing.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
    EXPECT_EQ(menu().morphing[i].function, GetParam().expected[i].function) << i;
    EXPECT_EQ(menu().morphing[i].power, GetParam().expected[i].power) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MenuMorphing,
    ::testing::Values(
        MorphCase{"WithoutPowerTheDefaultIsOne", {{"vertical_divide", "1"}}, {{&morphVerticalDivide, 1.0f}}},
        MorphCase{"PowerKeyAloneAddsNothing", {{"proportional_shiftPower", "2.5"}}, {}},
        MorphCase{"FalseSwitchAddsNothing", {{"horizontal_divide", "0"}}, {}},
        MorphCase{"SecondSwitchOfOneKind",
                  {{"vertical_divide_2", "1"}, {"vertical_divide_2Power", "0.5"}, {"vertical_absolut_shift", "1"}},
                  {{&morphVerticalDivide, 0.5f}, {&morphVerticalAbsolutShift, 1.0f}}},
        MorphCase{"UnknownKeysAreSkipped", {{"diagonal_shift", "1"}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuFiles, AMissingLayoutFileIsLoggedAndLeavesTheListEmpty) {
  menu().morphing.push_back({&morphVerticalDivide, 1.0f});
  menu().fillMorphingList("none.men");
  EXPECT_TRUE(menu().morphing.empty());
  EXPECT_TRUE(log.has("Can't load menu ini: none.ini", core::LOG_ERROR));
}

struct HeadCase {
  const char *name;
  int version;
};

class MenuHeads : public MenuFiles, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(MenuHeads, TheMenuCentreGoesToTheDesignCentre) {
  MenuFile file{.version = GetParam().version, .width = 200, .height = 100, .left = 10, .top = 20};
  file.sprites = {sprite(Button, 50, 60, 0, nullptr, GetParam().version)};
  write("m.men", worldwriter::menuFile(file));
  ASSERT_EQ(loadWhole("m.men"), 0);
  ASSERT_NE(only(), nullptr);
  // Offset (320 - 110, 240 - 70).
  EXPECT_EQ(only()->position.x, 260.0f);
  EXPECT_EQ(only()->position.y, 230.0f);
  EXPECT_EQ(menu().frameOf(only()), 0u);
  EXPECT_EQ(menu().frameSprites.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, MenuHeads,
                         ::testing::Values(HeadCase{"IntegersAtVersion14", 14}, HeadCase{"FloatsAtVersion15", 15},
                                           HeadCase{"ScaledRecordsAtVersion16", 16}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuFiles, RawRecordsAreOnlyPlaced) {
  MenuFile file{.width = 640, .height = 480};
  file.rawRecords = true;
  file.sprites = {sprite(Button, 100, 50), sprite(Frame, 300, 200)};
  write("m.men", worldwriter::menuFile(file));
  ASSERT_EQ(loadWhole("m.men"), 0);
  ASSERT_EQ(menu().size(), 2);
  EXPECT_TRUE(menu().frameSprites.empty()) << "no frame registration";
  EXPECT_TRUE(menu().frameFiles.empty()) << "a frame sprite's contents are not loaded";
  EXPECT_EQ(menu()[1]->flags & SPRITE::F_NOT_CLICKABLE, 0u) << "no frame treatment";
  EXPECT_EQ(menu()[0]->position.x, 100.0f);
  EXPECT_FALSE(log.has("Incorrect pointer index")) << "no sprite data is read";
}

struct BrokenCase {
  const char *name;
  std::vector<std::string> omit;
  const char *error;
};

class BrokenMenus : public MenuFiles, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenMenus, FailBeforeAnySpriteIsMade) {
  MenuFile file;
  file.sprites = {sprite(Button, 10, 10)};
  file.omit = GetParam().omit;
  if (!std::string(GetParam().name).starts_with("Missing"))
    write("m.men", worldwriter::menuFile(file));
  EXPECT_EQ(loadWhole("m.men"), 1);
  EXPECT_EQ(menu().size(), 0);
  EXPECT_EQ(MAP::collector->activeList.size(), 0);
  EXPECT_TRUE(log.has(std::string(GetParam().error) + "m.men", core::LOG_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenMenus,
                         ::testing::Values(BrokenCase{"MissingFile", {}, "Can't open menu for read: "},
                                           BrokenCase{"NoHead", {"HEAD"}, "No head section in menu: "},
                                           BrokenCase{
                                               "NoSprites", {"SPR "}, "[MENU] Can't load SPR or SPRI section in "}),
                         [](const auto &info) { return std::string(info.param.name); });

// An empty file, one of zeros, and one whose form stands but whose sections are zeros are reported
// with the file's name, and make nothing.
TEST_F(MenuFiles, EmptyAndZeroedFilesAreReported) {
  MenuFile file;
  file.sprites = {sprite(Button, 10, 10)};
  const reswriter::Bytes good = worldwriter::menuFile(file);
  reswriter::Bytes sectionsZeroed = good;
  std::fill(sectionsZeroed.begin() + 12, sectionsZeroed.end(), 0);
  const struct {
    const char *name;
    reswriter::Bytes bytes;
  } cases[] = {{"empty", {}}, {"zeros", reswriter::Bytes(good.size(), 0)}, {"sections zeroed", sectionsZeroed}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    write("m.men", c.bytes);
    EXPECT_EQ(loadWhole("m.men"), 1);
    EXPECT_EQ(menu().size(), 0);
    EXPECT_EQ(log.count("m.men", core::LOG_ERROR), 1) << "one record, naming the file";
    // Loaded as a menu by name, as the built-in does, the same.
    log.clear();
    EXPECT_EQ(menu().Load("m.men"), 1);
    EXPECT_EQ(log.count("m.men", core::LOG_ERROR), 1);
  }
}

// Menu-layer sprites outlive the deletion of the grid's sprites. A map left with its menu up is
// reported; the game ending with a menu on screen is not. Either way the menu is emptied.
TEST_F(MenuFiles, MenuLeftUpIsReportedOnlyWhenALevelLeaves) {
  map.vids[Picture]->layer = SPRITE_COLLECTOR::NonGridLayer;
  for (bool shutdown : {true, false}) {
    SCOPED_TRACE(shutdown ? "game ends" : "map changes");
    log.clear();
    framed(Picture, 100, 100);
    ASSERT_EQ(menu().size(), 1);
    map.release(shutdown);
    EXPECT_EQ(menu().size(), 0);
    EXPECT_EQ(log.has("Menu sprite exist after delete", core::LOG_ERROR), !shutdown);
  }
}

TEST_F(MenuFiles, EachSpriteReadsOnlyItsOwnItem) {
  MenuFile file{.width = 640, .height = 480};
  file.sprites = {sprite(Button, 100, 100), sprite(Button, 200, 100, 0, "second")};
  write("m.men", worldwriter::menuFile(file));
  ASSERT_EQ(loadWhole("m.men"), 0);
  ASSERT_EQ(menu().size(), 2);
  EXPECT_TRUE(menu()[0]->getTagText().isEmpty()) << "the first sprite's empty item ends its data";
  EXPECT_EQ(menu()[1]->getTagText(), STRING("second"));
}

TEST_F(MenuFiles, AnItemLongerThanItsChunkEndsTheList) {
  MenuFile file{.width = 640, .height = 480};
  file.sprites = {sprite(Button, 100, 100, 0, "first"), sprite(Button, 200, 100)};
  file.sprites[1].declaredSize = 100000;
  write("m.men", worldwriter::menuFile(file));
  EXPECT_EQ(loadWhole("m.men"), 0);
  EXPECT_EQ(menu().size(), 1);
}

TEST_F(MenuFiles, FrameSpritesLoadTheirContentsIntoTheirOwnFrame) {
  MenuFile outer{.width = 640, .height = 480};
  outer.sprites = {sprite(Frame, 320, 240, 6), sprite(Button, 20, 20)};
  write("m.men", worldwriter::menuFile(outer));
  // The frame's contents, named after its image, laid out for its 200 x 160 cell.
  MenuFile contents{.width = 200, .height = 160};
  contents.sprites = {sprite(Button, 100, 80, 0, "inner")};
  write("frame.men", worldwriter::menuFile(contents));

  ASSERT_EQ(loadWhole("m.men"), 0);
  SPRITE *frame = menu().findSpriteByName("", Frame);
  SPRITE *inner = menu().findSpriteByName("inner", Button);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(frame->flags & SPRITE::F_NOT_CLICKABLE, 0u);
  EXPECT_EQ(frame->position.z, 0.0f) << "the height folds into y";
  EXPECT_EQ(frame->position.y, 234.0f);
  const std::uint32_t id = menu().frameIdOf(frame);
  EXPECT_EQ(menu().frameOf(inner), id);
  EXPECT_EQ(menu().frameOf(frame), 0u);
  EXPECT_EQ(menu().frameFiles[id], STRING("frame.men"));
  EXPECT_EQ(inner->position.x, frame->position.x) << "the contents' centre is the frame's anchor";
  EXPECT_EQ(inner->position.y, frame->position.y);
}

TEST_F(MenuFiles, FrameIdsAreACounterNeverThePointer) {
  SPRITE *a = item(Frame, 10, 10);
  SPRITE *b = item(Frame, 20, 20);
  const std::uint32_t first = menu().frameIdOf(a);
  const std::uint32_t second = menu().frameIdOf(b);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(menu().frameIdOf(a), first) << "stable while the sprite lives";
  EXPECT_EQ(menu().frameSpriteOf(second), b);
  menu().removeSprite(a, true);
  SPRITE *c = item(Frame, 30, 30);
  EXPECT_EQ(menu().frameIdOf(c), second + 1) << "a new frame sprite never inherits an old id";
}

TEST_F(MenuFiles, AFrameThatHoldsItsOwnFileIsRefused) {
  MenuFile file{.width = 640, .height = 480};
  file.sprites = {sprite(Frame, 320, 240), sprite(Frame, 100, 240)};
  write("frame.men", worldwriter::menuFile(file));
  EXPECT_EQ(loadWhole("frame.men"), 0);
  EXPECT_EQ(menu().size(), 2) << "the frames are placed, their contents refused";
  EXPECT_TRUE(log.has("Menu frame file holds itself: frame.men", core::LOG_ERROR));
}

struct DeleteCase {
  const char *name;
  int version;
  float shift;
  bool removed;
};

class MenuDeletes : public MenuFiles, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(MenuDeletes, SpritesWithinTheToleranceGo) {
  const DeleteCase &c = GetParam();
  MenuFile file{.version = c.version, .width = 640, .height = 480};
  // At x = 1 the float sums keep the shifts exact.
  file.sprites = {sprite(Button, 1, 50, 0, nullptr, c.version)};
  write("m.men", worldwriter::menuFile(file));
  SPRITE *standing = item(Button, 1.0f + c.shift, 50.0f);
  SPRITE *other = item(Picture, 1.0f, 50.0f);
  auto holder = standing->getWeakHolder();
  menu().bindSpriteActions(standing, "back");
  EXPECT_EQ(menu().DeleteFromFile("m.men", VECTOR2{}, 0), 0);
  EXPECT_EQ(holder->sprite == nullptr, c.removed);
  EXPECT_EQ(menu().indexOf(other) >= 0, true) << "another image stays";
  if (c.removed) {
    EXPECT_EQ(menu().boundActions(standing), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Tolerance, MenuDeletes,
                         ::testing::Values(DeleteCase{"Off3_5", 16, 3.5f, true}, DeleteCase{"Off3_6", 16, 3.6f, false},
                                           DeleteCase{"IntegerRecordsOfVersion9", 9, 0.0f, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuFiles, DeleteFromFileReportsItsFailures) {
  EXPECT_EQ(menu().DeleteFromFile("none.men", VECTOR2{}, 0), 1);
  EXPECT_TRUE(log.has("Can't open menu resource: none.men", core::LOG_ERROR));
  MenuFile noSprites;
  noSprites.omit = {"SPR "};
  write("e.men", worldwriter::menuFile(noSprites));
  EXPECT_EQ(menu().DeleteFromFile("e.men", VECTOR2{}, 0), 1);
  EXPECT_TRUE(log.has("[MENU] Can't find SPR in e.men", core::LOG_ERROR));
}

TEST_F(MenuFiles, ScriptNamesStayInsideTheDataFolder) {
  for (const char *name : {"../secret", "/etc/menu", "c:\\menu", "menus/../../x"}) {
    EXPECT_EQ(menu().Load(name), 1) << name;
    EXPECT_EQ(menu().DeleteFromFile(STRING(name) + ".men", VECTOR2{}, 0), 1) << name;
  }
  EXPECT_TRUE(log.has("Menu file outside the data folder: ../secret", core::LOG_ERROR));
  EXPECT_FALSE(log.has("Can't open menu"));
}

TEST_F(MenuFiles, LoadCentresTheDesignSizeAndForgetsTheOpeningInput) {
  MenuFile file{.width = 720, .height = 480};
  file.sprites = {sprite(Button, 360, 240)};
  write("main.men", worldwriter::menuFile(file));
  map.gameInput().actionStates().setState(input::ActionStates::Select, true);
  map.gameInput().clickPending = true;
  EXPECT_EQ(menu().Load("main.men"), 0);
  ASSERT_NE(only(), nullptr);
  // 640 x 480 screen, design 720 x 480 centred: (-40, 0, 680, 480).
  EXPECT_EQ(only()->position.x, 320.0f);
  EXPECT_EQ(only()->position.y, 240.0f);
  EXPECT_FALSE(map.gameInput().actionStates().isActive(input::ActionStates::Select));
  EXPECT_FALSE(map.gameInput().clickPending);
  EXPECT_TRUE(log.has("bestProportionX = 720   bestProportionY = 480  name - main.men", core::LOG_INFO));
}

TEST_F(MenuFiles, ReloadFrameAddsTheExtensionAndSkipsTheSameFile) {
  map.logLoadingMenuFrames = true;
  MenuFile contents{.width = 200, .height = 160};
  contents.sprites = {sprite(Button, 100, 80)};
  write("page.men", worldwriter::menuFile(contents));
  SPRITE *frame = item(Frame, 320, 240);
  menu().reloadFrame(frame, "page");
  menu().reloadFrame(frame, "page.men");
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string &l) { return l.find("LoadFrame: page.men") != std::string::npos; }),
            1);
  EXPECT_EQ(menu().size(), 2);
  menu().reloadFrame(frame, "");
  EXPECT_EQ(menu().size(), 1) << "an empty name clears the frame";
}

} // namespace
} // namespace world_test
