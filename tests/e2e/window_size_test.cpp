// The demo at the smallest and the largest window the start dialog offers: the whole main menu shows, and the
// level's heads-up line stands whole at the top of the window. Pictures are looked at only once the game has
// reported frames drawn with what they show.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "democontent/demo_content.h"
#include "support/error_records.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string sizeTitle = "Korvane demo size";

struct SizeCase {
  const char *name;
  const char *dialogAnswer; // the dialog's list entry, then OK
  int width, height;
};
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.width << " x " << c.height; }

const SizeCase sizeCases[] = {
    {"Smallest", "1000=9;IDOK", 720, 480},
    // The most pixels of the ten.
    {"Largest", "1000=1;IDOK", 1680, 945},
};

bool pureWhite(std::uint32_t c) { return c == 0xFFFFFFu; }
// The frame drawn round each of the slider's entries.
bool entryFrame(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return b >= 200 && r >= 120 && r <= 180 && g >= 140 && g <= 200;
}

// Waits until the log has reported, twice, a hundred frames drawn after `line`: the frames before the
// second report all showed what `line` set up, and the screen shows one of them.
bool framesDrawnAfter(Game &game, const std::string &line) {
  return game.waitForLog(
      [&](const std::string &log) {
        const std::size_t at = log.find(line);
        return at != std::string::npos && occurrences(log.substr(at), "Perfomance: Current FPS") >= 2;
      },
      120s);
}

class WindowSize : public ::testing::TestWithParam<SizeCase> {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    democontent::Options options;
    options.title = sizeTitle;
    ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  }

  Picture shot(const Window &window, const char *name) {
    const fs::path file = folder.root() / name;
    EXPECT_TRUE(window.screenshot(file));
    return Picture(file);
  }

  GameFolder folder;
};

TEST_P(WindowSize, MenuAndHeadsUpLineShowWhole) {
  const SizeCase &c = GetParam();
  Game game(folder, c.dialogAnswer);
  ASSERT_TRUE(game.started());
  Window window(sizeTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_EQ(window.width(), c.width);
  ASSERT_EQ(window.height(), c.height);
  const int x0 = window.x(), y0 = window.y(), w = c.width, h = c.height;
  window.pointerTo(w - 4, h - 4);

  // The main menu: the title, the slider's entries with their whole frames, the start button and the help line.
  ASSERT_TRUE(framesDrawnAfter(game, "Demo: main menu")) << game.log();
  const Picture menu = shot(window, "menu.png");
  ASSERT_TRUE(menu.valid());
  EXPECT_GT(menu.count(x0 + w / 2 - 250, y0 + h / 2 - 226, 500, 60, pureWhite), 200) << "title";
  EXPECT_GT(menu.count(x0, y0, w, h, entryFrame), 1000) << "the slider's entries";
  EXPECT_EQ(menu.count(x0, y0, 4, h, entryFrame), 0) << "an entry cut at the left edge";
  EXPECT_EQ(menu.count(x0 + w - 4, y0, 4, h, entryFrame), 0) << "an entry cut at the right edge";
  EXPECT_EQ(menu.count(x0, y0, w, 4, entryFrame), 0) << "an entry cut at the top edge";
  EXPECT_GT(menu.count(x0 + w / 2 - 120, y0 + h / 2 + 6, 240, 60, pureWhite), 100) << "start button";
  EXPECT_GT(menu.count(x0 + w / 2 - 300, y0 + h / 2 + 116, 600, 40, pureWhite), 200) << "help line";

  for (int attempt = 0; attempt < 30 && !game.waitForLog("Demo: menu start", 2s); ++attempt)
    window.click(w / 2, h / 2 + 36);
  ASSERT_TRUE(game.waitForLog("Demo: menu start", 1s)) << game.log();
  window.pointerTo(w - 4, h - 4);

  // The heads-up line ("Wave 1 of 3 ... coins: 0"), centred 40 pixels below the window's top edge: letters
  // at both of its ends.
  ASSERT_TRUE(framesDrawnAfter(game, "Demo: wave 1")) << game.log();
  const Picture level = shot(window, "level.png");
  ASSERT_TRUE(level.valid());
  EXPECT_GT(level.count(x0, y0 + 20, w, 40, pureWhite), 300) << "heads-up line";
  EXPECT_GT(level.count(x0 + w / 2 - 300, y0 + 20, 150, 40, pureWhite), 50) << "the line's left end";
  EXPECT_GT(level.count(x0 + w / 2 + 150, y0 + 20, 150, 40, pureWhite), 50) << "the line's right end";

  EXPECT_TRUE(window.requestClose());
  EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
  expectNoFaultsAtExit(game);
  expectNoErrorRecords(game);
}

INSTANTIATE_TEST_SUITE_P(StartDialog, WindowSize, ::testing::ValuesIn(sizeCases),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
