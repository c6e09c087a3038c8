// The korvane executable on a generated demo folder, driven the way a player drives it: through the X server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A private Xvfb (1920 × 1080 × 24, white root) for every game of this program; empty when none starts.
const std::string &gameDisplay();

struct Output {
  int status = -1; // exit code, or -1 when the program could not run or was killed
  std::string text;
};
// Runs a program with its arguments (no shell) on the game display; its standard output is returned.
Output runOnDisplay(const std::vector<std::string> &argv);

// The settings key material the demo folders are written with, so that the test can read their store.
const char *settingsKeyText();

// A folder of its own for one run: the demo under demo/, the settings under config/.
class GameFolder {
public:
  GameFolder();
  ~GameFolder();
  GameFolder(const GameFolder &) = delete;
  GameFolder &operator=(const GameFolder &) = delete;

  const fs::path &root() const { return root_; }
  fs::path demo() const { return root_ / "demo"; }
  fs::path configHome() const { return root_ / "config"; }

private:
  fs::path root_;
};

class Game {
public:
  // Starts the executable in `folder.demo()` with the dialog answered by `dialogAnswer`; `extra`
  // adds or replaces environment variables.
  Game(const GameFolder &folder, const std::string &dialogAnswer, const std::map<std::string, std::string> &extra = {});
  ~Game();
  Game(const Game &) = delete;
  Game &operator=(const Game &) = delete;

  bool started() const { return pid_ > 0; }
  std::string log() const;
  std::string stderrText() const;
  // Waits until the log holds `text`; false when the time ran out or the game ended without it.
  bool waitForLog(const std::string &text, std::chrono::milliseconds limit);
  // Waits until the log passes the test; false when the time ran out or the game ended first.
  bool waitForLog(const std::function<bool(const std::string &)> &test, std::chrono::milliseconds limit);
  // Waits until the log holds `text` at least `times` times.
  bool waitForLogCount(const std::string &text, int times, std::chrono::milliseconds limit);
  // Waits until the game has drawn at least `frames` (rounded up to its hundreds) more frames than it had
  // when called, as its log counts them (a record every hundred frames drawn).
  bool waitForFrames(int frames, std::chrono::milliseconds limit);
  // The exit code (128 + signal when killed by one), or -1 when the game did not end in time.
  int wait(std::chrono::milliseconds limit);
  bool running();
  // Sends `signal` to the game (SIGTERM, SIGINT: as a terminal or a session manager asks it to end).
  bool signal(int signal);

private:
  fs::path demo_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

class Picture;

// The game's window on the game display, found by its title.
class Window {
public:
  // Waits up to `limit` for a viewable window titled `title`.
  Window(const std::string &title, std::chrono::milliseconds limit);
  bool found() const { return !id_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }

  // Moves the window (the display has no window manager) so that several windows lie side by side.
  bool moveTo(int x, int y);
  // Gives the window the keyboard focus, as a click on a window manager's frame would.
  bool focus() const;
  int x() const { return x_; }
  int y() const { return y_; }

  // Pointer and keys as a person's would come: XTest events through the server.
  void pointerTo(int x, int y) const;
  void pointerButton(int button, bool down) const;
  void click(int x, int y) const;
  // Key names as X knows them: "w", "Up", "Return", "space".
  void key(const std::string &name, bool down) const;
  void tap(const std::string &name) const;
  // The window manager's close request (WM_DELETE_WINDOW), as a close button sends it.
  bool requestClose() const;
  // A screenshot of the whole screen; false when none could be taken.
  bool screenshot(const fs::path &file) const;
  // Takes screenshots into `file` until one passes `accept` (the game has drawn what the test waits
  // for) or `limit` has passed; `file` keeps the last one.
  bool waitForShot(const fs::path &file, const std::function<bool(const Picture &)> &accept,
                   std::chrono::milliseconds limit) const;

private:
  std::string id_;
  std::string title_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

// The command file of the platform layer's virtual joystick (KORVANE_VIRTUAL_JOYSTICK, docs/virtual_joystick.md).
class JoystickFile {
public:
  explicit JoystickFile(fs::path file);
  const fs::path &path() const { return path_; }
  // Axis value −32768 … 32767; button and hat as the file takes them.
  void axis(int n, int value) const;
  void button(int n, bool down) const;

private:
  void append(const std::string &line) const;
  fs::path path_;
};

// The pixels of a PNG file (8-bit RGB), read through ImageMagick.
class Picture {
public:
  explicit Picture(const fs::path &file);
  bool valid() const { return width_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t at(int x, int y) const; // 0xRRGGBB
  // How many pixels of the rectangle (clipped to the picture) the test accepts.
  template <class Accept>
  int count(int x, int y, int w, int h, Accept accept) const {
    int n = 0;
    for (int row = std::max(0, y); row < std::min(height_, y + h); ++row)
      for (int column = std::max(0, x); column < std::min(width_, x + w); ++column)
        n += accept(at(column, row)) ? 1 : 0;
    return n;
  }

private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

// Holds `key` until the game's log holds `line` `times` times (at most 20 s), then lets it go; true when it did.
bool pressUntil(Game &game, const Window &window, const char *key, const std::string &line, int times);

// The demo hero's arrow keys walk the way (x and y of -1, 0 or 1; both 0 lets go) and the pointer aims it.
void walkAndAim(const Window &window, int x, int y);

// The arrow keys (x and y of -1, 0 or 1) of the way the demo's carbine fell, as the log names it ("right",
// "up", "down-left" ...), the last one to fall; (0, 0) before it fell.
std::pair<int, int> carbineWay(const std::string &log);

// What the menu last reported under the pointer or the focus ("none" for nothing, empty before any report).
std::string lastHover(const std::string &log);

// The log from the `nth` "Demo: main menu" on (empty before it): what that showing of the menu reported.
std::string sinceMenuShown(const std::string &log, int nth);

// The demo's main menu, shown for the `nth` time: the pointer goes to the window's top-right corner, on no menu
// item, and the game draws a hundred frames and more after it (it takes its input every frame), so that a hover
// the menu found as it opened under the pointer has gone and frames without it are on the screen. False when the
// menu did not show, or still reports the start button under the pointer.
bool restPointerOnMenu(Game &game, const Window &window, int nth = 1);

// The demo's main menu, shown for the `nth` time: the pointer goes onto its start button, under the middle of
// the menu, and clicks it once the menu reports the button under the pointer. True once the level is asked for.
bool startFromMenu(Game &game, const Window &window, int nth = 1);

// Integer settings the game stored in its settings store under `configHome`; `fallback` for absent keys.
// Read after the game has ended.
std::map<std::string, int> storedInts(const fs::path &configHome, const std::vector<std::string> &keys,
                                      int fallback = -1);
// Text settings the same way; absent keys read empty.
std::map<std::string, std::string> storedStrings(const fs::path &configHome, const std::vector<std::string> &keys);

// How often `part` occurs in `text` (a log), counting overlapping ones.
int occurrences(const std::string &text, const std::string &part);

// After the game has ended: no sanitizer report, and no sprite left with a reference count gone wrong.
void expectNoFaultsAtExit(const Game &game);

} // namespace e2e
