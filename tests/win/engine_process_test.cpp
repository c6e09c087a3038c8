// The korvane executable on a generated demo folder: window, frames, close, exit codes and log lines.
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>

#include "democontent/demo_content.h"
#include "support/display.h"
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

// The lines a text holds, empty ones left out.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

// Whether the start dialog shows on `display` within `limit`.
bool dialogShown(const std::string &display, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!capture("DISPLAY=" + display + " xdotool search --onlyvisible --name '^Game setup$' 2>/dev/null").empty())
      return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// Whether an X server answers on `display` within `limit`.
bool serverAnswers(const std::string &display, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()) == 0)
      return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// The environment of a game whose start dialog waits for a person. SDL unloads the X11 libraries of
// the dialog's window when video ends, so the leak check could neither name nor suppress what they kept.
std::map<std::string, std::string> interactiveDialog(std::map<std::string, std::string> extra = {}) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  extra["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
  return extra;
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

  // The settings store's files beside the database: none once the store has been closed.
  std::vector<std::string> storeJournals() const {
    std::vector<std::string> left;
    for (const char *suffix : {"-wal", "-shm"})
      if (fs::exists(folder_.configHome() / "Korvane" / (std::string("registry.sqlite3") + suffix)))
        left.push_back(suffix);
    return left;
  }

  // A game that cannot start: exit code 1, the reason as the first line on standard error (followed
  // only by `then`) and in the log.
  void expectRefusedStart(Game &game, const std::string &reason, const std::vector<std::string> &then = {},
                          bool windowOpened = false) {
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.wait(90s), 1) << game.log() << game.stderrText();
    const std::vector<std::string> lines = linesOf(game.stderrText());
    ASSERT_EQ(lines.size(), 1 + then.size()) << game.stderrText();
    EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
    for (std::size_t i = 0; i < then.size(); ++i)
      EXPECT_EQ(lines[i + 1].rfind(then[i], 0), 0u) << lines[i + 1];
    if (!windowOpened) {
      EXPECT_EQ(game.log().find("GL_VERSION string: "), std::string::npos);
    }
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

// No display, or a name of one that no server answers: one line on standard error, exit code 1,
// and no window waiting unseen.
TEST_F(EngineProcess, NoDisplayEndsAtOnceWithOneLine) {
  writeDemo();
  const struct {
    const char *display;
    const char *reason;
  } cases[] = {{"", "No display: DISPLAY is not set"}, {":987", "No display: can't open the X display \":987\""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.display);
    // An answer the dialog would wait for, were it shown.
    Game game(folder_, "", {{"DISPLAY", c.display}});
    expectRefusedStart(game, c.reason);
    EXPECT_NE(game.log().find(c.reason), std::string::npos) << game.log();
  }
}

// A file the game needs that is missing or cannot be read: named in the log and on standard error,
// exit code 1.
TEST_F(EngineProcess, MissingFilesEndTheGameWithOneLine) {
  const struct {
    const char *name;
    std::function<void(const fs::path &)> damage;
    const char *reason;
    const char *logName;
    std::vector<std::string> then;
  } cases[] = {
      {"main container",
       [](const fs::path &demo) { fs::remove(demo / "game.res"); },
       "Can't open resource file: game.res",
       "game.log",
       {}},
      // A folder in the configuration's place cannot be read, not even by the superuser.
      {"configuration",
       [](const fs::path &demo) {
         fs::remove(demo / "game.cfg");
         fs::create_directory(demo / "game.cfg");
       },
       "Configuration file not loaded! (game.cfg)",
       "Korvane.log",
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(demo_, ignored);
    writeDemo();
    c.damage(demo_);
    Game game(folder_, "1000=9;IDOK");
    // The main container is read in the first frames, after the window opened.
    expectRefusedStart(game, c.reason, c.then, std::string(c.name) == "main container");
    std::ifstream log(demo_ / "logs" / c.logName);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find(c.reason), std::string::npos) << text.str();
    // The main container is tried once, not once a frame until the window closes.
    std::string all = text.str();
    std::size_t tries = 0;
    for (std::size_t at = all.find(c.reason); at != std::string::npos; at = all.find(c.reason, at + 1))
      ++tries;
    EXPECT_EQ(tries, 1u) << all;
  }
}

// The line README shows the game printing when started in an empty folder (the line after "$ korvane").
std::string readmeEmptyFolderLine() {
  std::ifstream readme(std::string(KORVANE_SOURCE_DIR) + "/README.md");
  std::string line;
  while (std::getline(readme, line))
    if (line == "    $ korvane" && std::getline(readme, line))
      return line.substr(std::min<std::size_t>(4, line.size()));
  return {};
}

// A function's signature as gcc spells it, which builds the game README describes: clang writes
// "T &" where gcc writes "T&".
std::string gccSpelling(std::string line) {
  for (std::size_t at = line.find(" &"); at != std::string::npos; at = line.find(" &", at))
    line.erase(at, 1);
  return line;
}

// Started in a folder without the game's files: the one line on standard error says why, as README
// shows it. A file named "logs" adds the line that says where the log went instead.
TEST_F(EngineProcess, EmptyFolderSaysWhyInOneLine) {
  const struct {
    const char *name;
    bool logsFile;
    const char *logFile;
  } cases[] = {{"empty", false, "logs/Korvane.log"}, {"a file named logs", true, "Korvane.log"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(demo_, ignored);
    fs::create_directories(demo_);
    if (c.logsFile)
      std::ofstream(demo_ / "logs") << "not a folder";
    Game game(folder_, "IDOK");
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.wait(90s), 1) << game.stderrText();
    std::vector<std::string> expected;
    if (c.logsFile)
      expected.push_back("Log: no log folder " + (demo_ / "logs").string() +
                         " (a file of that name is in the way); the log goes to " + (demo_ / c.logFile).string());
    expected.push_back("Configuration file not loaded! (game.cfg) in ");
    const std::vector<std::string> lines = linesOf(game.stderrText());
    ASSERT_EQ(lines.size(), expected.size()) << game.stderrText();
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    if (!c.logsFile) {
      EXPECT_EQ(gccSpelling(lines.back()), readmeEmptyFolderLine()) << "README.md shows another line";
    }
    std::ifstream log(demo_ / c.logFile);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("[E] "), std::string::npos) << c.logFile;
    EXPECT_NE(text.str().find("Can't initialize component."), std::string::npos) << text.str();
  }
}

// The first map missing: the game ends, failed, with the map's name in its record.
TEST_F(EngineProcess, MissingStartMapEndsTheGameFailed) {
  writeDemo();
  fs::remove(demo_ / "maps" / "logo.map");
  Game game(folder_, "1000=9;IDOK");
  ASSERT_TRUE(game.started());
  EXPECT_EQ(game.wait(90s), 1) << game.log() << game.stderrText();
  EXPECT_NE(game.stderrText().find("Invalid map file: maps\\logo.map"), std::string::npos) << game.stderrText();
  EXPECT_NE(game.log().find("Can't load map maps\\logo.map; the game ends"), std::string::npos) << game.log();
}

// An ordinary end closes the settings store and logs no error.
TEST_F(EngineProcess, CloseLeavesNoStoreJournalAndNoError) {
  writeDemo();
  int code = -1;
  const std::string log = runAndClose("1000=9;IDOK", code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(storeJournals().empty()) << storeJournals().front();
  for (const std::string &line : linesOf(log))
    EXPECT_NE(line.rfind("[E] ", 0), 0u) << line;
}

// SIGTERM and SIGINT end the game as a window close does, in the level and in the start dialog.
TEST_F(EngineProcess, TerminationRequestsEndTheGameAsACloseDoes) {
  writeDemo();
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    {
      Game game(folder_, "1000=9;IDOK");
      ASSERT_TRUE(game.started());
      ASSERT_TRUE(game.waitForLog("MAP::load", 90s)) << game.log() << game.stderrText();
      ASSERT_TRUE(game.signal(sig));
      EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
      for (const char *line : {"WM_QUIT", "Application::deinitialize()", "Announce Stop"})
        EXPECT_NE(game.log().find(line), std::string::npos) << line << "\n" << game.log();
      EXPECT_TRUE(storeJournals().empty());
    }
    {
      // A dialog a person answers: the request cancels it.
      Game game(folder_, "", interactiveDialog());
      ASSERT_TRUE(game.started());
      ASSERT_TRUE(dialogShown(gameDisplay(), 90s)) << game.log();
      ASSERT_TRUE(game.signal(sig));
      EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
      EXPECT_EQ(game.log().find("GL_VERSION string: "), std::string::npos);
    }
  }
}

// The X server ends under the game (in the level, or while the start dialog waits): the game ends
// with a record and exit code 1, without a crash, and the settings stay.
TEST_F(EngineProcess, DisplayServerEndingEndsTheGame) {
  // Written with the test key material, so that the test can read the store afterwards.
  writeDemo({{"common/SettingsKey", e2e::settingsKeyText()}});
  const struct {
    const char *name;
    const char *answer; // empty: the dialog waits for a person
    int signal;
  } cases[] = {{"level", "1000=4;IDOK", SIGKILL}, {"start dialog", "", SIGKILL}};
  // Every case has a server of its own, all started before the first ends: a display number freed
  // by a killed server is not handed to the next one, whose clients then could not connect.
  std::vector<std::unique_ptr<test_support::PrivateXvfb>> servers;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    servers.push_back(std::make_unique<test_support::PrivateXvfb>());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    test_support::PrivateXvfb &server = *servers[i];
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server.display().empty());
    ASSERT_TRUE(serverAnswers(server.display(), 30s)) << server.display();
    const std::map<std::string, std::string> display = {{"DISPLAY", server.display()}};
    Game game(folder_, c.answer, c.answer[0] ? display : interactiveDialog(display));
    ASSERT_TRUE(game.started());
    if (c.answer[0])
      ASSERT_TRUE(game.waitForLog("Finished map loading", 90s)) << game.log() << game.stderrText();
    else
      ASSERT_TRUE(dialogShown(server.display(), 90s)) << game.log() << game.stderrText();
    server.stop(c.signal);
    EXPECT_EQ(game.wait(60s), 1) << game.log() << game.stderrText();
    EXPECT_NE(game.log().find("The connection to the display was lost: the game ends."), std::string::npos)
        << game.log();
    EXPECT_NE(game.stderrText().find("The connection to the display was lost: the game ends."), std::string::npos)
        << game.stderrText();
    e2e::expectNoFaultsAtExit(game);
    EXPECT_TRUE(storeJournals().empty());
  }
  // The choice made in the level's dialog was kept.
  EXPECT_EQ(e2e::storedInts(folder_.configHome(), {"window.last.resolution"})["window.last.resolution"], 4);
}

} // namespace
