// A main container with an image that cannot be made: the game names it and ends, failed, instead of
// showing a menu that can never start the level.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "democontent/demo_content.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

TEST(DamagedResources, AnImageThatCannotBeMadeEndsTheGameFailed) {
  if (gameDisplay().empty())
    GTEST_SKIP() << "no Xvfb";
  GameFolder folder;
  democontent::Options options;
  options.title = "Korvane damaged resources";
  ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  const fs::path container = folder.demo() / "game.res";
  std::string bytes;
  {
    std::ifstream in(container, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // 64 bytes zeroed from the start of the start button's item (its number, name and parameters).
  const std::size_t name = bytes.find(std::string("\x15\0\0\0start\n", 10));
  ASSERT_NE(name, std::string::npos);
  std::fill_n(bytes.begin() + std::ptrdiff_t(name), 64, '\0');
  {
    std::ofstream out(container, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  Game game(folder, "1000=9;IDOK");
  ASSERT_TRUE(game.started());
  EXPECT_EQ(game.wait(90s), 1) << game.log() << game.stderrText();
  const std::string record = "Resource file game.res is damaged: no image for item ";
  EXPECT_NE(game.log().find(record), std::string::npos) << game.log();
  EXPECT_NE(game.stderrText().find(record), std::string::npos) << game.stderrText();
  EXPECT_EQ(game.log().find("Demo: main menu"), std::string::npos) << "no menu without its images";
  expectNoFaultsAtExit(game);
}

} // namespace
} // namespace e2e
