// The demo played to its end as a player plays it: once with keyboard and pointer, once with a joystick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <functional>
#include <vector>

#include "demo_colours.h"
#include "democontent/demo_content.h"
#include "democontent/demo_sounds.h"
#include "support/error_records.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string playTitle = "Korvane demo play";

// Loose colour classes: lighting and blending shift the drawn colours, their kind stays.
using colours::enemyRed;
using colours::heroBlue;
bool groundGreen(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return g >= 60 && g > r + 15 && g > b + 15;
}
// Grass under a lamp's light: greener and brighter than any unlit grass (a few tree centres come close).
bool litGround(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return g >= 180 && g > r + 60 && g > b + 100;
}

// Where the screenshot shows enemies: the window's pixels of the enemies' colour class.
std::vector<bool> enemyPixels(const Picture &shot, int w, int h) {
  std::vector<bool> mask(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < std::min(h, shot.height()); ++y)
    for (int x = 0; x < std::min(w, shot.width()); ++x)
      mask[std::size_t(y) * std::size_t(w) + std::size_t(x)] = enemyRed(shot.at(x, y));
  return mask;
}

int countOf(const std::vector<bool> &mask) { return int(std::count(mask.begin(), mask.end(), true)); }

int differing(const std::vector<bool> &a, const std::vector<bool> &b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    n += a[i] != b[i] ? 1 : 0;
  return n;
}

// The disk audio driver's output: interleaved 16-bit stereo at 44100 Hz, written at the device's real pace,
// so that the file's size at a moment is the position of that moment in the sound.
class Pcm {
public:
  static constexpr int Rate = 44100;
  explicit Pcm(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    samples_.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < samples_.size(); ++i)
      samples_[i] = std::int16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
  }
  // Frames in the file; a byte size taken while it grew, in frames.
  std::size_t frames() const { return samples_.size() / 2; }
  static std::size_t framesOf(std::uintmax_t bytes) { return std::size_t(bytes / 4); }
  float at(std::size_t frame, int channel) const { return samples_[2 * frame + std::size_t(channel)] / 32768.0f; }

  // Power of one frequency over `n` frames from `first` (Goertzel).
  double power(std::size_t first, std::size_t n, int channel, double hertz) const {
    const double k = 2.0 * std::cos(2.0 * std::acos(-1.0) * hertz / Rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = first; i < first + n && i < frames(); ++i) {
      const double s0 = at(i, channel) + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  }

  // The loudest sample of the range.
  float peak(std::size_t first, std::size_t last) const {
    float top = 0.0f;
    for (std::size_t i = first; i < last && i < frames(); ++i)
      top = std::max({top, std::abs(at(i, 0)), std::abs(at(i, 1))});
    return top;
  }

  // Frames in [first, last) where the left channel holds the template (normalised correlation above
  // `threshold`). Candidates are onsets of loudness, then every offset near them is tried: a full search
  // of minutes of sound would be far too slow.
  std::vector<std::size_t> find(const std::vector<float> &shape, std::size_t first, std::size_t last,
                                double threshold) const {
    std::vector<std::size_t> found;
    const std::size_t n = std::min<std::size_t>(shape.size(), 2048), block = 256;
    double shapeEnergy = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      shapeEnergy += double(shape[i]) * shape[i];
    double previous = 0.0;
    last = std::min(last, frames() > n ? frames() - n : 0);
    for (std::size_t b = first; b + block < last; b += block) {
      double energy = 0.0;
      for (std::size_t i = b; i < b + block; ++i)
        energy += double(at(i, 0)) * at(i, 0);
      const bool onset = energy > 4.0 * previous + 0.5;
      previous = energy;
      if (!onset || (!found.empty() && b < found.back() + n))
        continue;
      double best = 0.0;
      std::size_t where = 0;
      for (std::size_t at0 = b >= block ? b - block : 0; at0 < b + block && at0 < last; ++at0) {
        double dot = 0.0, own = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          const double v = at(at0 + i, 0);
          dot += v * shape[i];
          own += v * v;
        }
        const double score = own > 0.0 ? dot / std::sqrt(own * shapeEnergy) : 0.0;
        if (score > best) {
          best = score;
          where = at0;
        }
      }
      if (best > threshold)
        found.push_back(where);
    }
    return found;
  }

private:
  std::vector<std::int16_t> samples_;
};

std::uintmax_t sizeOf(const fs::path &file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

// The images whose animations name effects, with the effect: the three guns, the blast, the spark, the stall.
// When the effects are gone each image reports its own once as it loads, before the main menu shows, and
// never as it plays.
void expectEachLostEffectAtLoad(const std::string &log) {
  using namespace democontent;
  const std::pair<int, int> slots[] = {{ShotEffect, 3},  {ShotEffect, 15}, {ShotEffect, 16},
                                       {BlastEffect, 6}, {HitEffect, 13},  {HumEffect, 14}};
  const std::size_t menu = log.find("Demo: main menu");
  for (const auto &[effect, image] : slots) {
    const std::string record =
        "VID: Invalid SFX == " + std::to_string(effect) + " for vid == " + std::to_string(image) + " ";
    EXPECT_EQ(occurrences(log, record), 1) << record;
    EXPECT_LT(log.rfind(record), menu) << record;
  }
}

// The effect files' records: `named` each once, and no other.
void expectEffectFileRecords(const std::string &log, const std::vector<std::string> &named) {
  for (const std::string &record : named)
    EXPECT_EQ(occurrences(log, "SFX: Can't load file: " + record), 1) << record;
  EXPECT_EQ(occurrences(log, "SFX: Can't load file: "), int(named.size())) << log;
}

const std::vector<std::string> demoKeys = {"demo.menu.start", "demo.hero.moved", "demo.hero.turned",
                                           "demo.hero.fired", "demo.enemy.hurt", "demo.enemy.killed",
                                           "demo.wave",       "demo.closing",    "aim.enabled"};

class Play : public ::testing::Test {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    democontent::Options options;
    options.title = playTitle;
    options.config = {{"common/SettingsKey", settingsKeyText()}};
    ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  }

  // Checks the level as drawn while a wave is on: ground all over, the hero where the camera
  // holds it (the middle), enemies somewhere, the lamps' light on the ground. Enemies may be out of
  // sight for a moment: the screen is looked at until they show.
  void checkLevelShot(const Window &window) {
    const fs::path file = folder.demo() / "screenshot.png";
    const int w = window.width(), h = window.height();
    window.waitForShot(
        file, [&](const Picture &shot) { return shot.count(0, 0, w, h, enemyRed) > 20; }, 30s);
    const Picture shot(file);
    ASSERT_TRUE(shot.valid());
    EXPECT_GT(shot.count(0, 0, w, h, groundGreen), w * h / 4) << "ground";
    EXPECT_GT(shot.count(w / 2 - 40, h / 2 - 40, 80, 80, heroBlue), 20) << "hero in the middle";
    EXPECT_GT(shot.count(0, 0, w, h, enemyRed), 20) << "enemies";
    // The lamps stand near the hero's start, which the walk out and back keeps close.
    EXPECT_GT(shot.count(0, 0, w, h, litGround), 4000) << "lamp light";
    // Outside the window the root stays white.
    EXPECT_EQ(shot.at(std::min(shot.width() - 1, w + 20), 10), 0xFFFFFFu);
  }

  // The contract's settings agree with what the log says happened.
  void checkStoredProgress(const std::string &log) {
    const auto stored = storedInts(folder.configHome(), demoKeys);
    EXPECT_EQ(stored.at("demo.menu.start"), 1);
    EXPECT_EQ(stored.at("demo.hero.moved"), 1);
    EXPECT_EQ(stored.at("demo.hero.turned"), 1);
    EXPECT_EQ(stored.at("demo.hero.fired"), 1);
    EXPECT_EQ(stored.at("demo.enemy.hurt"), 1);
    EXPECT_EQ(stored.at("demo.closing"), 1);
    EXPECT_EQ(stored.at("demo.enemy.killed"), occurrences(log, "Demo: enemy killed"));
    const std::size_t lastWave = log.rfind("Demo: wave ");
    ASSERT_NE(lastWave, std::string::npos);
    EXPECT_EQ(stored.at("demo.wave"), std::atoi(log.c_str() + lastWave + 11));
    EXPECT_GE(stored.at("demo.wave"), 2) << "more than one wave";
  }

  // The closing text: the first heads-up line says "Victory" with the purse, once the game has drawn it, a line
  // much shorter than the wave's line before it ("Wave 3 of 3   enemies left: 0   coins: ..."), so that white
  // letters stand about the window's middle and none beside them. The hero (found by its shirt) is seen in the
  // same picture, its whole picture below the letters.
  void checkClosingText(Game &game, const Window &window) {
    // The rows of the first heads-up line's letters.
    constexpr int LettersTop = 26, LettersHigh = 30;
    const auto white = [](std::uint32_t c) { return (c >> 16) > 220 && ((c >> 8) & 0xFF) > 220 && (c & 0xFF) > 220; };
    const int w = window.width(), h = window.height();
    // The pointer's own white mark stays clear of the hero (a joystick game leaves it on the start button's
    // place, just under the middle): in a corner, in frames drawn after it went there.
    window.pointerTo(w - 4, h - 4);
    ASSERT_TRUE(game.waitForFrames(1, 120s)) << game.log();
    int letters = 0, beside = 0;
    const fs::path file = folder.root() / "closing.png";
    EXPECT_TRUE(window.waitForShot(
        file,
        [&](const Picture &shot) {
          letters = shot.count(w / 2 - 130, LettersTop, 260, LettersHigh, white);
          beside = shot.count(w / 2 - 240, LettersTop, 90, LettersHigh, white) +
                   shot.count(w / 2 + 150, LettersTop, 90, LettersHigh, white);
          return letters > 100 && beside == 0;
        },
        30s))
        << letters << " white pixels of the closing text, " << beside << " beside it";
    const Picture shot(file);
    ASSERT_TRUE(shot.valid());
    int shirt = 0, left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < std::min(h, shot.height()); ++y)
      for (int x = 0; x < std::min(w, shot.width()); ++x)
        if (colours::heroShirt(shot.at(x, y))) {
          ++shirt;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(shirt, 15) << "the hero seen while the closing text shows";
    // The hero's picture (its gun the highest) lies below the letters' rows, so no letter covers it. (White
    // elsewhere is the level's own: the stall's awning, the walkers' eyes.)
    EXPECT_GE(top - hero::PictureAbove, LettersTop + LettersHigh)
        << "the hero's picture reaches into the closing text's rows (the shirt at " << left << ".." << right << ", "
        << top << ".." << bottom << ")";
  }

  // The log lines in the order a game writes them, up to the last one given.
  static void checkLogOrder(const std::string &log, const std::vector<const char *> &lines) {
    std::size_t at = 0;
    for (const char *line : lines) {
      at = log.find(line, at);
      ASSERT_NE(at, std::string::npos) << line;
    }
  }

  // A run with damaged or missing files has the records that say so; any other writes none.
  void expectCleanEnd(Game &game, const Window &window, bool damagedFiles = false) {
    EXPECT_TRUE(window.requestClose());
    EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
    expectNoFaultsAtExit(game);
    if (!damagedFiles)
      expectNoErrorRecords(game);
  }

  // The start button under the middle of the main menu, in a screenshot: its pure white pixels (its frame
  // when lit, the play sign always), and its green body (none before the menu is drawn).
  static int startButtonWhite(const Window &window, const Picture &shot) {
    return shot.count(window.width() / 2 - 120, window.height() / 2 + 6, 240, 60,
                      [](std::uint32_t c) { return c == 0xFFFFFFu; });
  }
  static int startButtonGreen(const Window &window, const Picture &shot) {
    return shot.count(window.width() / 2 - 120, window.height() / 2 + 6, 240, 60, [](std::uint32_t c) {
      const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
      return g > r + 40 && g > b + 40;
    });
  }

  // Starts the level from the main menu with one arrow key and Enter, as README says, once the menu
  // shows for the `nth` time; the arrow lights the start button. The pointer rests in a corner, on
  // no menu item: a menu that opens under the pointer lights what lies under it, so the button is looked
  // at "at rest" only once the game has drawn frames after it took the pointer away. Each picture is
  // looked at once the game has drawn what it should show.
  void startWithKeys(Game &game, const Window &window, const char *arrow, int nth) {
    ASSERT_TRUE(restPointerOnMenu(game, window, nth)) << game.log();
    int resting = -1;
    ASSERT_TRUE(window.waitForShot(
        folder.root() / "menu-resting.png",
        [&](const Picture &shot) {
          resting = startButtonWhite(window, shot);
          return startButtonGreen(window, shot) > 5000;
        },
        60s))
        << "the main menu drawn";
    ASSERT_NE(lastHover(sinceMenuShown(game.log(), nth)), "start") << "the button at rest in its picture\n"
                                                                   << game.log();
    // The key is held until the menu reports the focus on the start button.
    const int focused = occurrences(game.log(), "Menu hover: start");
    ASSERT_TRUE(pressUntil(game, window, arrow, "Menu hover: start", focused + 1)) << arrow << "\n" << game.log();
    int hovered = resting;
    EXPECT_TRUE(window.waitForShot(
        folder.root() / "menu-hovered.png",
        [&](const Picture &shot) {
          hovered = startButtonWhite(window, shot);
          return hovered > resting + 500;
        },
        30s))
        << "the start button lit while hovered, after " << arrow << ": " << hovered << " lit pixels against " << resting
        << " at rest";
    ASSERT_TRUE(pressUntil(game, window, "Return", "Demo: menu start", nth)) << arrow << " and Enter\n" << game.log();
  }

  // Turns through the eight directions with `press` (x and y of -1, 0 or 1; both 0 to let go), each
  // one out and back, until the goal's log line shows or the time is up; takes the level screenshot once
  // the first enemy is hurt (unless `levelShot` is false). Walking back faces what follows the hero: an enemy trailing
  // a hero that only walks round a circle stays behind it, outside the aim, for minutes. Out and back also keeps the
  // hero near its start, where the camera holds it in the middle. The hero stops as soon as the goal shows, so that
  // it stands about where it was at that moment (the carbine falls beside it). The goal is its `times`-th line.
  bool playUntil(Game &game, const Window &window, const std::function<void(int, int)> &press, const char *goal,
                 bool levelShot = true, int times = 1) {
    static const int turn[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    // A level that stalls shows no new kill or wave for 200 s. The game's clock takes at most 100 ms a
    // frame, so on a loaded machine the level takes longer than its game time: the wait is for progress.
    auto deadline = std::chrono::steady_clock::now() + 200s;
    int progress = 0;
    bool shot = !levelShot;
    while (std::chrono::steady_clock::now() < deadline && game.running()) {
      for (const auto &[x, y] : turn) {
        bool reached = false;
        for (const int way : {1, -1}) {
          press(x * way, y * way);
          if ((reached = game.waitForLogCount(goal, times, 200ms)))
            break;
        }
        press(0, 0);
        // Between two walks, while the hurt enemy is still in sight.
        if (!shot && game.log().find("Demo: enemy hurt") != std::string::npos) {
          shot = true;
          checkLevelShot(window);
        }
        if (reached)
          return shot;
      }
      const std::string log = game.log();
      if (const int now = occurrences(log, "Demo: enemy killed") + occurrences(log, "Demo: wave "); now > progress) {
        progress = now;
        deadline = std::chrono::steady_clock::now() + 200s;
      }
    }
    return false;
  }

  // The hero stands where it is and holds no arrow key while the pointer turns through the eight directions
  // (auto-aim takes the enemy in each one's cone), until the goal's `times`-th log line shows or the level
  // stalls for 200 s. A carbine that falls meanwhile lies out of the standing hero's reach however late the
  // case sees its line.
  static bool fireStanding(Game &game, const Window &window, const char *goal, int times = 1) {
    static const int turn[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    walkAndAim(window, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + 200s;
    int progress = 0;
    while (std::chrono::steady_clock::now() < deadline && game.running()) {
      for (const auto &[x, y] : turn) {
        window.pointerTo(window.width() / 2 + 160 * x, window.height() / 2 + 160 * y);
        if (game.waitForLogCount(goal, times, 300ms))
          return true;
      }
      const std::string log = game.log();
      if (const int now = occurrences(log, "Demo: enemy killed") + occurrences(log, "Demo: wave "); now > progress) {
        progress = now;
        deadline = std::chrono::steady_clock::now() + 200s;
      }
    }
    return false;
  }

  // The carbine lies where the log says (right, left, down or up of the hero, a few steps off): the hero
  // walks over to it, aiming that way to clear an enemy that stands between.
  static void walkToTheCarbine(Game &game, const Window &window) {
    ASSERT_TRUE(game.waitForLog("Demo: carbine dropped", 20s)) << game.log();
    // The way of the last one to fall.
    const auto [x, y] = carbineWay(game.log());
    ASSERT_TRUE(x != 0 || y != 0) << game.log();
    walkAndAim(window, x, y);
    const bool taken = game.waitForLog("Demo: carbine picked up", 20s);
    walkAndAim(window, 0, 0);
    ASSERT_TRUE(taken) << game.log();
  }

  GameFolder folder;
};

// With the effect table damaged (every record cut short): the images' effects are gone and silent, and the
// level plays as before.
TEST_F(Play, KeyboardAndPointerWinTheLevel) {
  democontent::Options damaged;
  damaged.title = playTitle;
  damaged.config = {{"common/SettingsKey", settingsKeyText()}};
  damaged.damagedEffectTable = true;
  ASSERT_EQ(democontent::write(folder.demo().string(), damaged), "");
  Game game(folder, "1000=8;IDOK");
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_TRUE(game.waitForLog("Finished map loading", 60s)) << game.log();
  ASSERT_TRUE(startFromMenu(game, window)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();

  // Hold fire (Space) and walk through the eight directions with the arrow keys, aiming the pointer the
  // same way, so that the hero walks, turns and shoots wherever the enemies come from (the camera keeps
  // the hero in the middle).
  window.key("space", true);
  const bool won = playUntil(
      game, window, [&](int x, int y) { walkAndAim(window, x, y); }, "Demo: all waves destroyed");
  window.key("space", false);
  ASSERT_TRUE(won) << game.log();
  checkLogOrder(game.log(), {"Demo: menu start", "Demo: wave 1", "Demo: enemy killed", "Demo: all waves destroyed"});
  checkClosingText(game, window);
  expectCleanEnd(game, window, true);
  checkStoredProgress(game.log());
  expectEachLostEffectAtLoad(game.log());
  // Every record is cut inside its first name, the same in each: one record says so.
  expectEffectFileRecords(game.log(), {"sound (not a .wav or .ogg file)"});
}

// Without the level's sound files: the effects are silent, the level plays as before.
TEST_F(Play, JoystickWinsTheLevel) {
  for (const std::string &file : democontent::levelSoundFiles())
    ASSERT_TRUE(fs::remove(folder.demo() / file)) << file;
  const JoystickFile stick(folder.root() / "joystick");
  Game game(folder, "1000=8;IDOK", {{"KORVANE_VIRTUAL_JOYSTICK", stick.path().string()}});
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_TRUE(game.waitForLog("Finished map loading", 60s)) << game.log();
  // The main menu is used with the pointer (the joystick's part is the level).
  ASSERT_TRUE(startFromMenu(game, window)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();

  // Twin sticks: the left one walks, the right one aims and fires; both turn through the eight
  // directions.
  const bool won = playUntil(
      game, window,
      [&](int x, int y) {
        stick.axis(0, x * 32767);
        stick.axis(1, y * 32767);
        stick.axis(2, x * 32767);
        stick.axis(5, y * 32767);
      },
      "Demo: all waves destroyed");
  ASSERT_TRUE(won) << game.log();
  checkLogOrder(game.log(), {"Demo: menu start", "Demo: wave 1", "Demo: enemy killed", "Demo: all waves destroyed"});
  checkClosingText(game, window);
  expectCleanEnd(game, window, true);
  checkStoredProgress(game.log());
  expectEachLostEffectAtLoad(game.log());
  std::vector<std::string> effectFiles;
  for (std::string file : democontent::levelSoundFiles()) {
    std::replace(file.begin(), file.end(), '/', '\\');
    if (file != democontent::LevelTune.file)
      effectFiles.push_back(file + " (no such file)");
  }
  expectEffectFileRecords(game.log(), effectFiles);
  EXPECT_EQ(occurrences(game.log(), "Stream: can't open file 'sound\\level.ogg'"), 1);
}

// Sound, the shop and the quest, played through twice on one settings store: the first game hears the
// shots and the level tune (and silence while paused), picks up the carbine, buys the blaster and completes
// the quest; the second starts with the quest done.
TEST_F(Play, SoundShopAndQuestAcrossTwoGames) {
  const fs::path audio = folder.root() / "audio.raw";
  const std::map<std::string, std::string> disk = {
      {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio.string()}, {"SDL_DISKAUDIODELAY", "0"}};
  std::uintmax_t atStart = 0, levelOn = 0, beforePause = 0, pauseFrom = 0, pauseTo = 0;
  std::string firstLog;
  {
    Game game(folder, "1000=8;IDOK", disk);
    ASSERT_TRUE(game.started());
    Window window(playTitle, 90s);
    ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
    ASSERT_TRUE(startFromMenu(game, window)) << game.log();
    atStart = sizeOf(audio);
    // The first dialog's first line, in the heads-up menu while it shows (2.5 s).
    ASSERT_TRUE(game.waitForLog("rpg_show_sentence Scout: they come", 60s)) << game.log();
    // The level runs: its tune has replaced the menu's, which plays on while the level loads.
    levelOn = sizeOf(audio);
    // It shows for 2.5 s of game time, the dialog's next lines after it in the same place; the heads-up menu
    // draws it from the next frames on.
    const auto white = [](std::uint32_t c) { return (c >> 16) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200; };
    const int w = window.width(), h = window.height();
    int lineText = 0;
    EXPECT_TRUE(window.waitForShot(
        folder.root() / "quest-line.png",
        [&](const Picture &shot) {
          // White text under the heads-up line: the menu's rows 60 to 100 of its 768.
          lineText = shot.count(w / 2 - 300, h * 60 / 768, 600, h * 40 / 768, white);
          return lineText > 150;
        },
        30s))
        << "text of the line on the screen: " << lineText;
    ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();
    const auto walk = [&](int x, int y) { walkAndAim(window, x, y); };
    window.key("space", true);
    ASSERT_TRUE(playUntil(game, window, walk, "Demo: carbine dropped")) << game.log();
    walkToTheCarbine(game, window);
    // The closing line shows as the carbine is taken up; the player shops once it shows.
    ASSERT_TRUE(playUntil(game, window, walk, "rpg_show_sentence Quest done", false)) << game.log();
    window.key("space", false);
    walk(0, 0);
    // The stall stands near the hero's start, which the walk out and back keeps close. The answer shows in the
    // third heads-up line, under the quest's, for 2.5 s of the game's clock: it is looked at in a frame drawn
    // while the game is paused after the answer (a paused level keeps its lines). Where the line had gone
    // before the pause took (a machine too slow to press Pause within those 2.5 s), the game plays on and the
    // key asks again ("The blaster is yours already").
    ASSERT_TRUE(pressUntil(game, window, "b", "Demo: blaster bought", 1)) << game.log();
    beforePause = sizeOf(audio);
    int answerText = 0, pauses = 0;
    for (;;) {
      ++pauses;
      ASSERT_TRUE(pressUntil(game, window, "Pause", "Demo: paused", pauses)) << game.log();
      ASSERT_TRUE(game.waitForFrames(1, 120s)) << game.log();
      const fs::path shopShot = folder.root() / "shop-line.png";
      ASSERT_TRUE(window.screenshot(shopShot));
      answerText = Picture(shopShot).count(w / 2 - 300, 100, 600, 40, white);
      if (answerText > 150 || pauses == 5)
        break;
      ASSERT_TRUE(pressUntil(game, window, "Pause", "Demo: resumed", pauses)) << game.log();
      const int answers = occurrences(game.log(), "Demo: blaster already bought");
      ASSERT_TRUE(pressUntil(game, window, "b", "Demo: blaster already bought", answers + 1)) << game.log();
    }
    EXPECT_GT(answerText, 150) << "text of the shop's answer on the screen, paused " << pauses << " times";
    // The sound of the frames after the pause: its volumes reach the mixer with the frames that follow.
    ASSERT_TRUE(game.waitForFrames(100, 120s)) << game.log();
    pauseFrom = sizeOf(audio);
    ASSERT_TRUE(game.waitForFrames(100, 120s)) << game.log();
    pauseTo = sizeOf(audio);
    ASSERT_TRUE(pressUntil(game, window, "Pause", "Demo: resumed", pauses)) << game.log();
    window.key("space", true);
    ASSERT_TRUE(playUntil(game, window, walk, "Demo: all waves destroyed", false)) << game.log();
    window.key("space", false);
    expectCleanEnd(game, window);
    firstLog = game.log();
  }
  // The quest's lines in order, each as its step begins: the step's line as the carbine falls, the closing
  // line as it is taken up.
  checkLogOrder(firstLog, {"rpg_show_sentence Scout: they come", "rpg_show_sentence Scout: every kill",
                           "rpg_show_sentence Quest: defeat the first wave",
                           "rpg_show_sentence Quest: pick up the second weapon", "rpg_show_sentence Quest done"});
  checkLogOrder(firstLog, {"Demo: carbine dropped", "Demo: carbine picked up", "rpg_show_sentence Quest done",
                           "Demo: blaster bought", "Demo: paused", "Demo: resumed"});
  EXPECT_NE(firstLog.find("Demo: all waves destroyed"), std::string::npos);
  checkLogOrder(firstLog, {"rpg::Processor::setQuestStatus mainId = 1,  stepId = 1",
                           "rpg::Processor::setQuestStatus mainId = 1,  stepId = 2",
                           "rpg::Processor::setQuestStatus mainId = 1,  stepId = 2"});
  EXPECT_EQ(occurrences(firstLog, "rpg::Processor::setQuestStatus mainId = 1"), 3);
  EXPECT_EQ(firstLog.find("SoundEngine: Invalid SFX"), std::string::npos);
  EXPECT_EQ(firstLog.find("Missing"), std::string::npos) << "every event the records raise has its function";
  {
    const auto stored = storedInts(folder.configHome(), {"quest_1.status", "state.demo.coins", "demo.coins",
                                                         "demo.quest.step", "demo.weapon", "demo.armour"});
    EXPECT_EQ(stored.at("quest_1.status"), 2) << "completed and committed";
    const int kills = occurrences(firstLog, "Demo: enemy killed");
    using namespace democontent;
    EXPECT_EQ(stored.at("state.demo.coins"), kills - 3 + 5) << "a coin a kill, the blaster's price, the reward";
    EXPECT_EQ(stored.at("demo.coins"), stored.at("state.demo.coins"));
    EXPECT_EQ(stored.at("demo.quest.step"), 3);
    EXPECT_EQ(stored.at("demo.weapon"), 3);
    EXPECT_EQ(stored.at("demo.armour"), 1);
  }

  // What was heard: the level tune all through the level, the shot as the writer made it after the level
  // started and never before, silence while paused.
  {
    const Pcm pcm(audio);
    const std::size_t start = Pcm::framesOf(atStart), level = Pcm::framesOf(levelOn),
                      playing = Pcm::framesOf(beforePause), from = Pcm::framesOf(pauseFrom),
                      to = Pcm::framesOf(pauseTo);
    ASSERT_GT(pcm.frames(), to);
    ASSERT_GT(playing, level + Pcm::Rate * 5);
    EXPECT_TRUE(pcm.find(democontent::shotSamples(), 0, start, 0.6).empty()) << "no shot before the level";
    EXPECT_GT(pcm.find(democontent::shotSamples(), start, from, 0.6).size(), 10u) << "the shots of the level";
    EXPECT_LT(pcm.peak(from, to), 0.01f) << "a paused game is silent";
    int windows = 0, heard = 0;
    // The file runs a little ahead of the game: the windows keep half a second away from the pause.
    for (std::size_t at = level + Pcm::Rate / 2; at + 8192 + Pcm::Rate / 2 < playing; at += Pcm::Rate * 2, ++windows) {
      const double left = pcm.power(at, 8192, 0, democontent::LevelTune.left);
      const double right = pcm.power(at, 8192, 1, democontent::LevelTune.right);
      const double offLeft = pcm.power(at, 8192, 0, democontent::MenuTune.left);
      const double offRight = pcm.power(at, 8192, 1, democontent::MenuTune.right);
      heard += left > 20.0 * offLeft && right > 20.0 * offRight ? 1 : 0;
    }
    EXPECT_GT(windows, 2);
    EXPECT_EQ(heard, windows) << "the level tune's two tones in every window of the level";
  }

  // The second game on the same settings: the quest is done, so the level starts without its first
  // dialog and with no quest step.
  fs::remove(folder.demo() / "logs" / "game.log");
  Game game(folder, "1000=8;IDOK");
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_TRUE(startFromMenu(game, window)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: quest already done", 60s)) << game.log();
  // The first dialog would show at once, with the setup: a wave's start later it is surely not coming.
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();
  expectCleanEnd(game, window);
  const std::string log = game.log();
  EXPECT_EQ(log.find("rpg_show_sentence"), std::string::npos) << "no first dialog";
  EXPECT_EQ(log.find("rpg::Processor::setQuestStatus"), std::string::npos);
  EXPECT_EQ(storedInts(folder.configHome(), {"quest_1.status"}).at("quest_1.status"), 2);
}

// Esc at three moments of the quest, each time followed by Down and Enter in the main menu: while the scout's
// first line shows, as the first wave walks in, and while the carbine lies on the ground; then the quest played
// to its end and Esc just after the carbine is taken up. Every start plays the quest's lines from where it
// stands: the level starts from its first wave, so the carbine's line waits until it falls again. The quest is
// completed and rewarded once.
TEST_F(Play, EscAtAnyMomentKeepsTheQuest) {
  Game game(folder, "1000=8;IDOK");
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  const auto leave = [&](int nth) {
    ASSERT_TRUE(pressUntil(game, window, "Escape", "Demo: back to the menu", nth)) << game.log();
  };
  const char *const pickUpLine = "rpg_show_sentence Quest: pick up the second weapon";
  ASSERT_TRUE(startFromMenu(game, window)) << game.log();
  ASSERT_TRUE(game.waitForLog("rpg_show_sentence Scout: they come", 60s)) << game.log();
  ASSERT_NO_FATAL_FAILURE(leave(1));

  ASSERT_NO_FATAL_FAILURE(startWithKeys(game, window, "Down", 2));
  ASSERT_TRUE(game.waitForLogCount("rpg_show_sentence Scout: they come", 2, 60s)) << game.log();
  ASSERT_TRUE(game.waitForLog("rpg_show_sentence Quest: defeat the first wave", 60s)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();
  ASSERT_NO_FATAL_FAILURE(leave(2));

  ASSERT_NO_FATAL_FAILURE(startWithKeys(game, window, "Down", 3));
  ASSERT_TRUE(game.waitForLogCount("rpg_show_sentence Quest: defeat the first wave", 2, 60s)) << game.log();
  ASSERT_TRUE(game.waitForLogCount("Demo: wave 1", 2, 60s)) << game.log();
  // Through the first wave the hero stands: the carbine falls out of its reach, however late the case lets go.
  window.key("space", true);
  ASSERT_TRUE(fireStanding(game, window, "Demo: carbine dropped")) << game.log();
  window.key("space", false);
  ASSERT_TRUE(game.waitForLog(pickUpLine, 20s)) << game.log();
  ASSERT_NO_FATAL_FAILURE(leave(3));
  EXPECT_EQ(occurrences(game.log(), "Demo: carbine picked up"), 0) << "the carbine left lying";

  ASSERT_NO_FATAL_FAILURE(startWithKeys(game, window, "Down", 4));
  ASSERT_TRUE(game.waitForLogCount("Demo: wave 1", 3, 60s)) << game.log();
  EXPECT_EQ(occurrences(game.log(), pickUpLine), 1) << "no carbine lies before the first wave is down";
  window.key("space", true);
  ASSERT_TRUE(fireStanding(game, window, "Demo: carbine dropped", 2)) << game.log();
  window.key("space", false);
  EXPECT_TRUE(game.waitForLogCount(pickUpLine, 2, 20s)) << "the line as the carbine falls again\n" << game.log();
  walkToTheCarbine(game, window);
  ASSERT_NO_FATAL_FAILURE(leave(4));
  expectCleanEnd(game, window);

  const std::string log = game.log();
  EXPECT_EQ(occurrences(log, "rpg_show_sentence Scout: they come"), 4) << "the first dialog at each start";
  EXPECT_EQ(occurrences(log, "rpg_show_sentence Quest: defeat the first wave"), 2) << "until the wave was down";
  checkLogOrder(log, {"Demo: wave 1", "Demo: back to the menu", "Demo: menu start",
                      "rpg_show_sentence Quest: defeat the first wave", "Demo: wave 1", "Demo: carbine dropped",
                      "rpg_show_sentence Quest: pick up the second weapon", "Demo: back to the menu",
                      "Demo: menu start", "Demo: wave 1", "Demo: carbine dropped",
                      "rpg_show_sentence Quest: pick up the second weapon", "Demo: carbine picked up",
                      "Demo: quest done", "rpg_show_sentence Quest done", "Demo: back to the menu"});
  EXPECT_EQ(occurrences(log, "Demo: quest done"), 1) << "rewarded once";
  const auto stored = storedInts(folder.configHome(), {"quest_1.status", "demo.quest.step"});
  EXPECT_EQ(stored.at("quest_1.status"), 2) << "completed and committed";
  EXPECT_EQ(stored.at("demo.quest.step"), 3);
}

// At 1280 x 1024, the tallest size the start dialog offers: the menu started with keys, the level
// filling the window, Pause holding the world still until the next Pause, Esc back to the main menu,
// which starts the level again.
TEST_F(Play, PauseHoldsTheWorldAndEscLeadsBackToTheMenu) {
  Game game(folder, "1000=5;IDOK");
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_EQ(window.width(), 1280);
  ASSERT_EQ(window.height(), 1024);
  startWithKeys(game, window, "Down", 1);
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();
  // Paused as the first enemies set out from their ring, some 300 units from the hero, which stands:
  // they walk for seconds before they reach it. Each picture is one the game drew in the state it shows:
  // the frame rate's records count the frames drawn.
  const int w = window.width(), h = window.height();
  ASSERT_TRUE(pressUntil(game, window, "Pause", "Demo: paused", 1)) << game.log();
  ASSERT_TRUE(game.waitForFrames(1, 120s)) << game.log();
  const fs::path firstFile = folder.root() / "paused-1.png";
  EXPECT_TRUE(window.waitForShot(
      firstFile, [&](const Picture &shot) { return countOf(enemyPixels(shot, w, h)) > 20; }, 30s));
  const Picture first(firstFile);
  // Ground to the window's bottom and right edges: the level is larger than the window.
  EXPECT_GT(first.count(0, h - 90, w, 90, groundGreen), w * 90 * 3 / 4) << "ground along the bottom";
  EXPECT_GT(first.count(w - 90, 0, 90, h, groundGreen), h * 90 * 3 / 4) << "ground along the right";
  const auto pausedFirst = enemyPixels(first, w, h);
  ASSERT_GT(countOf(pausedFirst), 20) << "enemies on screen";
  // A hundred frames and more later, which at the game's slowest (100 ms of game time a frame) would be
  // seconds of walking had the world not stood still.
  ASSERT_TRUE(game.waitForFrames(100, 120s)) << game.log();
  const fs::path laterFile = folder.root() / "paused-2.png";
  ASSERT_TRUE(window.screenshot(laterFile));
  const auto pausedLater = enemyPixels(Picture(laterFile), w, h);
  // The houses' roofs share the enemies' colour class; they stand still anyway. An enemy walking for
  // 1.5 s moves by more than its width, some 200 pixels of its colour.
  EXPECT_LE(differing(pausedFirst, pausedLater), 30) << "enemies stand still in a pause";

  ASSERT_TRUE(pressUntil(game, window, "Pause", "Demo: resumed", 1)) << game.log();
  int moved = 0;
  EXPECT_TRUE(window.waitForShot(
      folder.root() / "resumed.png",
      [&](const Picture &shot) {
        moved = differing(pausedLater, enemyPixels(shot, w, h));
        return moved > 150;
      },
      60s))
      << "enemies walk on after the pause: " << moved << " pixels differ";

  ASSERT_TRUE(pressUntil(game, window, "Escape", "Demo: back to the menu", 1)) << game.log();
  startWithKeys(game, window, "Up", 2);
  ASSERT_TRUE(game.waitForLog([](const std::string &log) { return occurrences(log, "Demo: wave 1") == 2; }, 60s))
      << game.log();
  checkLogOrder(game.log(), {"Demo: main menu", "Demo: menu start", "Demo: wave 1", "Demo: paused", "Demo: resumed",
                             "Demo: back to the menu", "Demo: main menu", "Demo: menu start", "Demo: wave 1"});
  EXPECT_EQ(game.log().find("KeyBinder: bind failed"), std::string::npos) << "a map shown again binds no key twice";
  expectCleanEnd(game, window);
}

} // namespace
} // namespace e2e
