// The korvane executable on a generated demo folder: window, frames, close, exit codes and log lines.
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "democontent/demo_content.h"
#include "support/game_driver.h"
#include "korvane_build_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Game;
using e2e::gameDisplay;

const std::string binaryDir = KORVANE_BINARY_DIR;
const std::string title = "Korvane test window";

std::string onGameDisplay(const std::string &command) { return "DISPLAY=" + gameDisplay() + " " + command; }

// Output of a shell-free command line run through popen's argument-free form (fixed texts only).
std::string capture(const std::string &command) {
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
      out += buffer;
    pclose(pipe);
  }
  return out;
}

// The thread tag of the first log line holding `text`.
std::string threadOf(const std::string &log, const std::string &text) {
  std::istringstream lines(log);
  std::string line;
  // Lines read "<time> - [<thread>] <text>".
  while (std::getline(lines, line)) {
    if (line.find(text) == std::string::npos)
      continue;
    const std::size_t open = line.find(" - [");
    const std::size_t close = open == std::string::npos ? open : line.find("] ", open + 4);
    if (close != std::string::npos)
      return line.substr(open + 4, close - open - 4);
  }
  return {};
}

class EngineProcess : public ::testing::Test {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(folder_.root().empty());
    root_ = folder_.root();
    demo_ = folder_.demo();
  }

  void writeDemo(std::map<std::string, std::string> config = {}) {
    democontent::Options options;
    options.title = title;
    options.config = std::move(config);
    ASSERT_EQ(democontent::write(demo_.string(), options), "");
  }

  // Runs frames until the drawing size is logged, then closes the window the way a window manager does.
  std::string runAndClose(const std::string &answer, int &exitCode) {
    std::error_code ignored;
    fs::remove(demo_ / "logs" / "game.log", ignored);
    Game game(folder_, answer);
    EXPECT_TRUE(game.started());
    EXPECT_TRUE(game.waitForLog("esContext->height: ", 90s)) << game.log() << game.stderrText();
    EXPECT_EQ(
        std::system(
            onGameDisplay("\"" + binaryDir + "/tools/xclose/korvane-xclose\" --wait 30 \"" + title + "\"").c_str()),
        0);
    exitCode = game.wait(60s);
    return game.log();
  }

  e2e::GameFolder folder_;
  fs::path root_;
  fs::path demo_;
};

TEST_F(EngineProcess, WindowRunsFramesAndEndsOnCloseRequest) {
  writeDemo();
  Game game(folder_, "1000=5;IDOK");
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForLog("esContext->height: ", 90s)) << game.log() << game.stderrText();
  ASSERT_TRUE(game.waitForLog("MAP::load", 30s)) << game.log();

  // The client area is exactly the chosen size.
  const std::string info = capture(onGameDisplay("xwininfo -name \"" + title + "\""));
  EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 1024"), std::string::npos) << info;

  // The window shows the cleared frame (black) on the white root, corner to corner.
  // The first frames may take a while to reach the screen on a loaded machine: wait for the
  // window's middle to turn from the root's white to the cleared frame.
  const fs::path shot = root_ / "shot.png";
  const auto presented = [&] {
    if (std::system(onGameDisplay("import -window root \"" + shot.string() + "\"").c_str()) != 0)
      return false;
    return capture("convert \"" + shot.string() + "\" -crop 3x3+639+511 txt:-").find("#000000") != std::string::npos;
  };
  const auto shotDeadline = std::chrono::steady_clock::now() + 30s;
  while (!presented() && std::chrono::steady_clock::now() < shotDeadline)
    std::this_thread::sleep_for(200ms);
  const struct {
    int x, y;
    const char *colour;
  } probes[] = {{0, 0, "#000000"},      {640, 512, "#000000"},  {1279, 1023, "#000000"},
                {1280, 512, "#FFFFFF"}, {640, 1024, "#FFFFFF"}, {1900, 1070, "#FFFFFF"}};
  for (const auto &p : probes) {
    // Inside the window a falling particle may cross a probe: any black pixel of a 3 x 3 patch will do.
    const bool inside = p.x < 1280 && p.y < 1024;
    const int x = inside ? std::max(0, std::min(p.x - 1, 1277)) : p.x;
    const int y = inside ? std::max(0, std::min(p.y - 1, 1021)) : p.y;
    const std::string pixel = capture("convert \"" + shot.string() + "\" -crop " + (inside ? "3x3+" : "1x1+") +
                                      std::to_string(x) + "+" + std::to_string(y) + " txt:-");
    EXPECT_NE(pixel.find(p.colour), std::string::npos) << p.x << "," << p.y << ": " << pixel;
  }
  // The screen particle layer that the loaded map starts shows as light lines on the black frame.
  const std::string brightest =
      capture("convert \"" + shot.string() + "\" -crop 1280x1024+0+0 +repage -format \"%[max]\" info:");
  EXPECT_GT(std::atof(brightest.c_str()), 0.0) << brightest;

  ASSERT_EQ(std::system(
                onGameDisplay("\"" + binaryDir + "/tools/xclose/korvane-xclose\" --wait 10 \"" + title + "\"").c_str()),
            0);
  EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
  const std::string log = game.log();
  for (const char *line : {"GL_VERSION string: ", "esContext->width: 1280", "esContext->height: 1024",
                           "OpenGL ES 3.x usage available!", "WM_QUIT", "Application::deinitialize()", "Announce Stop"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Deinitialisation runs on the game-loop thread, the pump on the main thread.
  EXPECT_EQ(threadOf(log, "Application::deinitialize()"), threadOf(log, "GL_VERSION string: "));
  EXPECT_NE(threadOf(log, "Application::deinitialize()"), threadOf(log, "WM_QUIT"));
}

TEST_F(EngineProcess, DialogRemembersTheLastSize) {
  writeDemo();
  int code = -1;
  std::string log = runAndClose("1000=7;IDOK", code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(log.find("esContext->width: 1136"), std::string::npos) << log;
  log = runAndClose("IDOK", code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(log.find("esContext->width: 1136"), std::string::npos) << log;
  EXPECT_NE(log.find("esContext->height: 640"), std::string::npos) << log;
}

TEST_F(EngineProcess, DesktopFullScreenSkipsTheDialog) {
  writeDemo({{"graph/DesktopFullScreen", "1"}});
  int code = -1;
  // A dialog would be cancelled by this answer and no window would open.
  const std::string log = runAndClose("IDCANCEL", code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(log.find("esContext->width: 1920"), std::string::npos) << log;
  EXPECT_NE(log.find("esContext->height: 1080"), std::string::npos) << log;
}

TEST_F(EngineProcess, CancelInTheDialogEndsWithZero) {
  writeDemo();
  Game game(folder_, "IDCANCEL");
  ASSERT_TRUE(game.started());
  EXPECT_EQ(game.wait(90s), 0) << game.stderrText();
  EXPECT_EQ(game.log().find("GL_VERSION string: "), std::string::npos);
}

TEST_F(EngineProcess, FailedInitializationEndsWithOneAndNoWindow) {
  writeDemo();
  fs::remove(demo_ / "strings.ini");
  Game game(folder_, "IDOK");
  ASSERT_TRUE(game.started());
  EXPECT_EQ(game.wait(90s), 1) << game.stderrText();
  EXPECT_NE(game.log().find("Can't load strings file!!!"), std::string::npos) << game.log();
  EXPECT_EQ(game.log().find("GL_VERSION string: "), std::string::npos);
}

TEST_F(EngineProcess, FailedGraphicsEndsWithOne) {
  writeDemo();
  // Without a native window EGL has no surface to make.
  Game game(folder_, "IDOK", {{"SDL_VIDEODRIVER", "dummy"}});
  ASSERT_TRUE(game.started());
  EXPECT_EQ(game.wait(90s), 1) << game.log() << game.stderrText();
  EXPECT_NE(game.log().find("Can't initialize graphics."), std::string::npos) << game.log();
  EXPECT_EQ(game.log().find("Application::deinitialize()"), std::string::npos);
}

} // namespace
