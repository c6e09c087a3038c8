// The game driver of the tests that run the executable: processes, X input through xdotool, screenshots, the settings
// store.
#include "support/game_driver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "settings/registry.h"
#include "support/display.h"
#include "support/settings_support.h"
#include "winapi/winreg.h"
#include "korvane_build_paths.h"

// Starts the game as a child process and plays it from outside, as a user would. Game spawns the
// executable in its demo folder, Window finds its window on the shared test display and sends it
// input through xdotool, and Picture turns screenshots into RGB bytes. The scripted steps pace
// themselves by polling the game's log until a record turns up, the game ends or a deadline
// passes. The stored settings are read differently: this process opens the settings store itself.
extern char **environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A file that does not exist yet reads as empty text, so the log can be polled before the game has
// created it.
std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The current environment with `changes` applied.
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &changes) {
  // A replaced variable is left out rather than given a second entry, since a lookup would
  // normally stop at the first one.
  std::vector<std::string> entries;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!changes.count(entry.substr(0, entry.find('='))))
      entries.push_back(entry);
  }
  for (const auto &[key, value] : changes)
    entries.push_back(key + "=" + value);
  return entries;
}

// The pointers lead into the strings' own buffers, so `texts` must stay alive and unchanged while
// they are used. The closing null is what posix_spawn takes as the end of the list.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (std::string &t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Status of an ended child: its exit code, or 128 + the signal that ended it.
int statusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Supplies the program name that Registry::initialize asks for in readStore.
class Delegate : public core::EngineDelegate {
public:
  STRING programName() const override { return STRING("Korvane"); }
};

} // namespace

const std::string &gameDisplay() {
  // Started on the first call and shared by the later ones; the text is empty when no server came
  // up.
  static const std::string display = test_support::startXvfb(true);
  return display;
}

// Runs one tool to its end and collects its standard output. Standard error is not captured, and
// status keeps its initial value when the program could not be spawned.
Output runOnDisplay(const std::vector<std::string> &argv) {
  Output out;
  int fds[2];
  // Both pipe ends close on exec; the copy that dup2 puts on descriptor 1 does not inherit that
  // flag, so the child keeps just its standard output.
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
    return out;
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environmentWith({{"DISPLAY", gameDisplay()}});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = 0;
  // The two pointer lists are temporaries that live until this full expression ends, which covers
  // the spawn.
  const int spawned =
      posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end open, the read loop below would never see the end of the
  // output.
  close(fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t got = 0;
    // Drained before waitpid, because a child with more output than the pipe holds would block and
    // never exit. A raw 1920 by 1080 picture is 6,220,800 bytes.
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
      out.text.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    waitpid(pid, &status, 0);
    // Unlike statusCode, a tool ended by a signal gives a plain -1.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(fds[0]);
  return out;
}

const char *settingsKeyText() { return test_support::testKeyMaterialText(); }

GameFolder::GameFolder() {
  // Under the temporary folder ($TMPDIR when set), so that runs side by side can keep theirs apart.
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "korvane-e2e-XXXXXX").string();
  if (error)
    pattern = "/tmp/korvane-e2e-XXXXXX";
  // mkdtemp writes the chosen name into the pattern; on failure root_ stays empty and the
  // destructor removes nothing.
  if (mkdtemp(pattern.data()))
    root_ = pattern;
}

GameFolder::~GameFolder() {
  // KORVANE_E2E_KEEP leaves the folders (logs, screenshots) for a look after a failure.
  if (root_.empty() || std::getenv("KORVANE_E2E_KEEP"))
    return;
  std::error_code ignored;
  // With an error code passed in, a failed removal is reported there instead of thrown out of the
  // destructor.
  fs::remove_all(root_, ignored);
}

Game::Game(const GameFolder &folder, const std::string &dialogAnswer, const std::map<std::string, std::string> &extra)
    : demo_(folder.demo()) {
  std::map<std::string, std::string> changes = {
      {"KORVANE_DIALOG_ANSWER", dialogAnswer},
      {"XDG_CONFIG_HOME", folder.configHome().string()},
      {"XDG_DATA_HOME", (folder.root() / "data").string()},
      // Which suppressions were used is no report: standard error holds only what the game says.
      {"LSAN_OPTIONS",
       std::string("suppressions=") + KORVANE_SOURCE_DIR + "/tests/support/lsan.supp:print_suppressions=0"},
      {"SDL_AUDIODRIVER", "dummy"},
      {"DISPLAY", gameDisplay()}};
  // Applied last, so a test can replace a default such as SDL_AUDIODRIVER.
  for (const auto &[key, value] : extra)
    changes[key] = value;
  std::vector<std::string> env = environmentWith(changes);
  std::string program = std::string(KORVANE_BINARY_DIR) + "/sources/korvane";
  std::vector<std::string> args = {program};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, demo_.c_str());
  const std::string errors = (demo_ / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Not the test's own output: a game left running by a test that crashed would keep CTest waiting for
  // that output to end until the test's time is up.
  const std::string output = (demo_ / "stdout.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // pid_ is taken over only when the spawn succeeded; the other methods treat a pid_ of zero or
  // less as no process.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data()) == 0)
    pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

Game::~Game() {
  if (pid_ > 0) {
    // pid_ is positive only while the child has not been reaped, so the signal cannot hit a
    // process that took over its number.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Game::log() const { return readFile(demo_ / "logs" / "game.log"); }

std::string Game::stderrText() const { return readFile(demo_ / "stderr.txt"); }

// Polls without blocking, and is also the one place that collects the exit code. The call that
// finds the child ended reaps it, stores the code and sets pid_ to -1, so later calls return false
// at once.
bool Game::running() {
  if (pid_ <= 0)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return true;
  exitCode_ = statusCode(status);
  pid_ = -1;
  return false;
}

// Asking running first keeps a signal from going to a child already reaped.
bool Game::signal(int signal) { return running() && kill(pid_, signal) == 0; }

bool Game::waitForLog(const std::string &text, std::chrono::milliseconds limit) {
  return waitForLog([&](const std::string &log) { return log.find(text) != std::string::npos; }, limit);
}

bool Game::waitForLog(const std::function<bool(const std::string &)> &test, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (test(log()))
      return true;
    // The game may have written its last lines between the read above and its exit, so the log is
    // tested once more.
    if (!running())
      return test(log());
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Counts from the start of the log, not from this call: to wait for a new record, pass the current
// count plus one.
bool Game::waitForLogCount(const std::string &text, int times, std::chrono::milliseconds limit) {
  return waitForLog([&](const std::string &log) { return occurrences(log, text) >= times; }, limit);
}

bool Game::waitForFrames(int frames, std::chrono::milliseconds limit) {
  // The graphics log the frame rate each time the count of drawn frames reaches a hundred more; the
  // first record after the call may close a hundred begun before it.
  static const std::string record = "Perfomance: Current FPS";
  // The division rounds up to whole hundreds, and one more record covers the part already begun.
  // With 3 records logged, 1 frame waits for the 5th and 250 frames for the 7th.
  return waitForLogCount(record, occurrences(log(), record) + 1 + (frames + 99) / 100, limit);
}

// Returns the exit code, 128 plus the signal number when a signal ended the game (137 for
// SIGKILL), or -1 when the limit passed first.
int Game::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return -1;
    std::this_thread::sleep_for(20ms);
  }
  return exitCode_;
}

// Searches at least once, then every 100 ms until the limit. The title goes into an anchored
// regular expression, so characters special there need escaping. id_ is set only once a window
// with a positive size is found.
Window::Window(const std::string &title, std::chrono::milliseconds limit) : title_(title) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const Output found = runOnDisplay({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::istringstream ids(found.text);
    std::string id;
    if (found.status == 0 && (ids >> id)) {
      const Output shape = runOnDisplay({"xdotool", "getwindowgeometry", "--shell", id});
      std::istringstream lines(shape.text);
      std::string line;
      while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
          continue;
        const std::string name = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X")
          x_ = value;
        else if (name == "Y")
          y_ = value;
        else if (name == "WIDTH")
          width_ = value;
        else if (name == "HEIGHT")
          height_ = value;
      }
      if (width_ > 0 && height_ > 0) {
        id_ = id;
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(100ms);
  }
}

// Polls the geometry for up to 5 seconds and updates x_ and y_ only when the window reports the
// exact place, since pointerTo adds them to its coordinates.
bool Window::moveTo(int x, int y) {
  // Without --sync: it would wait for ever on a window that is already there.
  if (runOnDisplay({"xdotool", "windowmove", id_, std::to_string(x), std::to_string(y)}).status != 0)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    const Output shape = runOnDisplay({"xdotool", "getwindowgeometry", "--shell", id_});
    // The newline is part of the match, so that X=10 is not found in X=100.
    if (shape.text.find("X=" + std::to_string(x) + "\n") != std::string::npos &&
        shape.text.find("Y=" + std::to_string(y) + "\n") != std::string::npos) {
      x_ = x;
      y_ = y;
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool Window::focus() const { return runOnDisplay({"xdotool", "windowfocus", "--sync", id_}).status == 0; }

void Window::pointerTo(int x, int y) const {
  // Coordinates are relative to the window: with the window at 100, 50, the point 4, 4 is 104, 54
  // on the screen.
  const std::string toX = std::to_string(x_ + x), toY = std::to_string(y_ + y);
  // A synchronous move to where the pointer already is waits some seventeen seconds for a motion that
  // never comes (xdotool 3, with the game's window under the pointer).
  const std::string at = runOnDisplay({"xdotool", "getmouselocation", "--shell"}).text;
  if (at.find("X=" + toX + "\n") != std::string::npos && at.find("Y=" + toY + "\n") != std::string::npos)
    return;
  runOnDisplay({"xdotool", "mousemove", "--sync", toX, toY});
}

// Acts wherever the pointer is, so move it with pointerTo first.
void Window::pointerButton(int button, bool down) const {
  runOnDisplay({"xdotool", down ? "mousedown" : "mouseup", std::to_string(button)});
}

void Window::click(int x, int y) const {
  pointerTo(x, y);
  pointerButton(1, true);
  std::this_thread::sleep_for(100ms);
  pointerButton(1, false);
}

void Window::key(const std::string &name, bool down) const {
  // No window is named, so the key goes to the one with the input focus; call focus beforehand.
  runOnDisplay({"xdotool", down ? "keydown" : "keyup", name});
}

void Window::tap(const std::string &name) const {
  key(name, true);
  std::this_thread::sleep_for(100ms);
  key(name, false);
}

bool Window::requestClose() const {
  return runOnDisplay({std::string(KORVANE_BINARY_DIR) + "/tools/xclose/korvane-xclose", "--wait", "10", title_})
             .status == 0;
}

bool Window::screenshot(const fs::path &file) const {
  // Captures the whole display, so positions in the picture are screen positions, not window ones.
  return runOnDisplay({"import", "-window", "root", file.string()}).status == 0;
}

// Takes a new shot into the same file on each try, at least one. A shot that cannot be taken or
// decoded counts as a miss rather than a failure.
bool Window::waitForShot(const fs::path &file, const std::function<bool(const Picture &)> &accept,
                         std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (screenshot(file)) {
      const Picture shot(file);
      if (shot.valid() && accept(shot))
        return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(100ms);
  }
}

JoystickFile::JoystickFile(fs::path file) : path_(std::move(file)) {
  // Creates the file empty, or empties an old one, before any event is appended.
  std::ofstream created(path_, std::ios::binary | std::ios::trunc);
}

void JoystickFile::axis(int n, int value) const { append("axis " + std::to_string(n) + " " + std::to_string(value)); }

void JoystickFile::button(int n, bool down) const { append("button " + std::to_string(n) + (down ? " 1" : " 0")); }

void JoystickFile::append(const std::string &line) const {
  // Opened and closed for each line, so an event is in the file when the call returns. Pressing
  // button 2 appends "button 2 1".
  std::ofstream out(path_, std::ios::binary | std::ios::app);
  out << line << '\n';
}

Picture::Picture(const fs::path &file) {
  const Output size = runOnDisplay({"identify", "-format", "%w %h", file.string()});
  int w = 0, h = 0;
  if (size.status != 0 || std::sscanf(size.text.c_str(), "%d %d", &w, &h) != 2 || w <= 0 || h <= 0)
    return;
  const Output pixels = runOnDisplay({"convert", file.string(), "-depth", "8", "rgb:-"});
  // Three bytes per pixel and nothing else: a 2 by 2 picture must give 12. The members are filled
  // only after this check, so a failed load leaves no half-read picture.
  if (pixels.status != 0 || pixels.text.size() != std::size_t(w) * std::size_t(h) * 3)
    return;
  rgb_.assign(pixels.text.begin(), pixels.text.end());
  width_ = w;
  height_ = h;
}

// Returns red, green and blue as 0xRRGGBB. There is no range check, so x and y must lie inside the
// picture. In one 800 wide, x 3 and y 2 start at byte (2 * 800 + 3) * 3 = 4809.
std::uint32_t Picture::at(int x, int y) const {
  const std::size_t i = (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3;
  return (std::uint32_t(rgb_[i]) << 16) | (std::uint32_t(rgb_[i + 1]) << 8) | rgb_[i + 2];
}

bool pressUntil(Game &game, const Window &window, const char *key, const std::string &line, int times) {
  window.key(key, true);
  const bool seen = game.waitForLogCount(line, times, 20s);
  // Released after a timeout too, or the key would stay down for the steps that follow.
  window.key(key, false);
  return seen;
}

// Takes a direction of -1, 0 or 1 per axis. All four arrows are set on each call, so a new
// direction releases the old keys, and 0, 0 stops the walk and leaves the pointer alone. In an 800
// by 600 window, 1, -1 holds Right and Up and points at 560, 140.
void walkAndAim(const Window &window, int x, int y) {
  static const char *const arrows[4] = {"Left", "Up", "Right", "Down"};
  if (x != 0 || y != 0)
    window.pointerTo(window.width() / 2 + 160 * x, window.height() / 2 + 160 * y);
  window.key(arrows[0], x < 0);
  window.key(arrows[1], y < 0);
  window.key(arrows[2], x > 0);
  window.key(arrows[3], y > 0);
}

// Reads the newest drop record as a direction with the signs walkAndAim takes: "down-right" gives
// 1, 1. The vertical part must begin the word, the horizontal one may stand anywhere in it. 0, 0
// also stands for no record.
std::pair<int, int> carbineWay(const std::string &log) {
  static const std::string record = "Demo: carbine dropped ";
  const std::size_t at = log.rfind(record);
  if (at == std::string::npos)
    return {0, 0};
  const std::size_t from = at + record.size();
  const std::string way = log.substr(from, log.find_first_of(" \n", from) - from);
  const int x = way.find("left") != std::string::npos ? -1 : way.find("right") != std::string::npos ? 1 : 0;
  const int y = way.rfind("up", 0) == 0 ? -1 : way.rfind("down", 0) == 0 ? 1 : 0;
  return {x, y};
}

// The text after the newest hover record up to its line end, or empty when nothing was hovered.
std::string lastHover(const std::string &log) {
  static const std::string record = "Menu hover: ";
  const std::size_t at = log.rfind(record);
  if (at == std::string::npos)
    return "";
  const std::size_t from = at + record.size();
  return log.substr(from, log.find('\n', from) - from);
}

// The log from the nth showing of the menu on, or empty when there were fewer. nth counts from 1;
// with 0 the substr at the end would throw.
std::string sinceMenuShown(const std::string &log, int nth) {
  static const std::string record = "Demo: main menu";
  std::size_t at = std::string::npos;
  for (int seen = 0; seen < nth; ++seen) {
    at = log.find(record, seen == 0 ? 0 : at + 1);
    if (at == std::string::npos)
      return "";
  }
  return log.substr(at);
}

// Moves the pointer into the top right corner and lets frames pass before judging. Only hovers
// logged since this showing count, so one left from an earlier menu cannot spoil the result.
bool restPointerOnMenu(Game &game, const Window &window, int nth) {
  if (!game.waitForLogCount("Demo: main menu", nth, 90s))
    return false;
  window.pointerTo(window.width() - 4, 4);
  if (!game.waitForFrames(1, 120s))
    return false;
  return lastHover(sinceMenuShown(game.log(), nth)) != "start";
}

bool startFromMenu(Game &game, const Window &window, int nth) {
  if (!game.waitForLogCount("Demo: main menu", nth, 90s))
    return false;
  // Off the button first, so that the move onto it is one the menu sees even where the pointer rested on it.
  window.pointerTo(window.width() - 4, 4);
  if (!game.waitForLog([&](const std::string &log) { return lastHover(sinceMenuShown(log, nth)) != "start"; }, 30s))
    return false;
  // Counted before the move, so the wait below needs a fresh hover and an old record cannot
  // satisfy it.
  const int hovered = occurrences(game.log(), "Menu hover: start");
  window.pointerTo(window.width() / 2, window.height() / 2 + 36);
  if (!game.waitForLogCount("Menu hover: start", hovered + 1, 30s))
    return false;
  window.click(window.width() / 2, window.height() / 2 + 36);
  // Starts are counted over the whole log, so the nth showing matches the nth start only if the
  // earlier showings were started as well.
  return game.waitForLogCount("Demo: menu start", nth, 30s);
}

namespace {

// Opens the game's settings store under `configHome` with the test key material for `read`, and
// leaves the process's own environment as it was.
void readStore(const fs::path &configHome, const std::function<void(core::Registry &)> &read) {
  test_support::useTestKeyMaterial();
  const char *previous = std::getenv("XDG_CONFIG_HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string kept = previous ? previous : "";
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  winapi::registryClose();
  {
    // The inner block destroys the Registry before the second registryClose, while the variable
    // still names configHome.
    core::Registry store;
    Delegate delegate;
    store.initialize(delegate);
    read(store);
  }
  winapi::registryClose();
  if (previous)
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace

// Each key asked for gets an entry, so a value equal to the fallback does not tell whether the key
// was stored.
std::map<std::string, int> storedInts(const fs::path &configHome, const std::vector<std::string> &keys, int fallback) {
  std::map<std::string, int> values;
  readStore(configHome, [&](core::Registry &store) {
    for (const std::string &key : keys)
      values[key] = store.getInt(STRING(key.c_str()), fallback);
  });
  return values;
}

std::map<std::string, std::string> storedStrings(const fs::path &configHome, const std::vector<std::string> &keys) {
  std::map<std::string, std::string> values;
  readStore(configHome, [&](core::Registry &store) {
    for (const std::string &key : keys)
      values[key] = store.getString(STRING(key.c_str()), STRING()).c_str();
  });
  return values;
}

// Call it once the game has ended, since leak reports are written at exit. "Sanitizer" is part of
// the names in address and leak reports, and "runtime error" is the wording of the undefined
// behaviour checks.
void expectNoFaultsAtExit(const Game &game) {
  const std::string errors = game.stderrText();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  const std::string log = game.log();
  EXPECT_EQ(log.find("Reference count"), std::string::npos) << log;
}

int occurrences(const std::string &text, const std::string &part) {
  int n = 0;
  // Moves on by one character after a match, so overlapping matches count: "aaa" holds "aa" twice.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

} // namespace e2e
