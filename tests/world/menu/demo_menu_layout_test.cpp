// The demo's menus at every window size the start dialog offers: each sprite the main menu and the level's
// heads-up menu place lies wholly on the screen, and the heads-up lines keep to its top edge.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/configuration.h"
#include "democontent/demo_content.h"
#include "opengles/opengles.h"
#include "script/pointer_storage.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/sprite/sprite.h"

namespace {

struct WindowSize {
  int width, height;
};

// The start dialog's ten sizes.
constexpr WindowSize DialogSizes[] = {{1890, 810},  {1680, 945}, {1680, 720}, {1536, 648}, {1440, 900},
                                      {1280, 1024}, {1280, 854}, {1136, 640}, {1024, 768}, {720, 480}};

// The demo's text image of the heads-up lines.
constexpr int TextFont = 23;

class DemoMenuLayout : public ::testing::TestWithParam<WindowSize> {
protected:
  void SetUp() override {
    democontent::Options options;
    options.title = "Korvane demo";
    ASSERT_EQ(democontent::write(folder.path().string(), options), "");
    ASSERT_TRUE(configuration.load((folder.path() / "game.cfg").string().c_str()));
    const WindowSize size = GetParam();
    renderer.screenWidth = float(size.width);
    renderer.screenHeight = float(size.height);
    renderer.viewport[2] = float(size.width);
    renderer.viewport[3] = float(size.height);
    map = std::make_unique<MAP>(&renderer);
    ASSERT_TRUE(map->loadResources()) << log.text();
    for (int i = 0; i < 1000 && !map->finishResourcesLoad(); ++i) {
    }
    map->getMenu()->setScreenRect(0, 0, size.width, size.height);
  }
  void TearDown() override {
    if (map)
      map->getMenu()->Clear();
  }

  // The sprites of the menu that lie, drawn at their image's size, beyond an edge of the screen.
  std::string spritesOffScreen() {
    const WindowSize size = GetParam();
    MENU &menu = *map->getMenu();
    std::ostringstream out;
    for (int i = 0; i < menu.size(); ++i) {
      SPRITE *s = menu[i];
      if (!s || !s->vid)
        continue;
      const VECTOR own = s->GetScale();
      const VECTOR image = s->vid->getScale();
      const float hw = s->vid->halfSize[0] * image.x * own.x, hh = s->vid->halfSize[1] * image.y * own.y;
      const float x = s->position.x - map->cameraX, y = s->position.y - s->position.z - map->cameraY;
      if (x - hw < 0.0f || y - hh < 0.0f || x + hw > float(size.width) || y + hh > float(size.height))
        out << "image " << s->vid->nVid << " at (" << x << ", " << y << ") half size (" << hw << ", " << hh << "); ";
    }
    return out.str();
  }

  test::LogCapture log{core::LOG_INFO};
  test::TempDir folder{true};
  core::Configuration configuration;
  core::PointerStorage storage;
  OpenGLES renderer;
  std::unique_ptr<MAP> map;
};

TEST_P(DemoMenuLayout, MainMenuLiesWhollyOnTheScreen) {
  ASSERT_EQ(map->getMenu()->Load("menu\\main"), 0) << log.text();
  ASSERT_GT(map->getMenu()->size(), 5);
  EXPECT_EQ(spritesOffScreen(), "");
}

TEST_P(DemoMenuLayout, HeadsUpLinesStandAtTheTopOfTheScreen) {
  ASSERT_EQ(map->getMenu()->Load("menu\\hud"), 0) << log.text();
  MENU &menu = *map->getMenu();
  ASSERT_EQ(menu.size(), 3);
  EXPECT_EQ(spritesOffScreen(), "");
  for (int i = 0; i < menu.size(); ++i) {
    SPRITE *line = menu[i];
    ASSERT_EQ(line->vid->nVid, TextFont);
    const float y = line->position.y - line->position.z - map->cameraY;
    // The three lines keep their design distance from the top edge, whatever the height.
    EXPECT_TRUE(y == 40.0f || y == 80.0f || y == 120.0f) << "a heads-up line at y " << y;
    EXPECT_EQ(line->position.x - map->cameraX, float(GetParam().width) / 2) << "centred";
  }
}

INSTANTIATE_TEST_SUITE_P(StartDialogSizes, DemoMenuLayout, ::testing::ValuesIn(DialogSizes),
                         [](const ::testing::TestParamInfo<WindowSize> &info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
