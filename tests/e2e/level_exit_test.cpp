// Leaving a level other than by winning: the window closed mid-level, or a damaged map or script file (a clear
// error record, then back to the map before or a clean exit). Never a crash, and the settings written before are kept.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "democontent/demo_content.h"
#include "support/game_driver.h"
#include "reswriter/res_writer.h"
#include "scriptasm/script_asm.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string title = "Korvane level exits";

scriptasm::Bytes readBytes(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return scriptasm::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The start map's script: once the main container's images are in, stores two settings, then once
// (the second setting remembers it) asks for the level.
const char *const startScript = R"(var Started int 0
function main
  load Started
  if setup
  return
setup:
  builtin FinishResourcesLoad
  if loading
  push 1
  store Started
  end 1
  push 3
  push "e2e.before"
  push 7
  builtin SettingsCommand
  end 2
  push 2
  push "e2e.tried"
  push 0
  builtin SettingsCommand
  if first
  return
first:
  push 3
  push "e2e.tried"
  push 1
  builtin SettingsCommand
  end 3
  push "maps\\level.map"
  builtin LoadMap
  end 4
loading:
  return
function showWait
  return
)";

enum class Outcome { BackToStartMap, GameEnds };

struct Damage {
  const char *name;
  // Makes the level's map and script from its good files.
  scriptasm::Bytes (*map)(const scriptasm::Bytes &good);
  scriptasm::Bytes (*script)(const scriptasm::Bytes &good);
  const char *record; // the error record the damage must give
  Outcome outcome;
};

scriptasm::Bytes same(const scriptasm::Bytes &good) { return good; }
scriptasm::Bytes junk(const scriptasm::Bytes &) { return {'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'}; }
scriptasm::Bytes firstHalf(const scriptasm::Bytes &good) { return scriptasm::cut(good, good.size() / 2); }
// The container's length field claims far more than the file holds.
scriptasm::Bytes hugeLength(const scriptasm::Bytes &good) { return scriptasm::patch32(good, 4, 0x7FFFFFF0u); }

const Damage damages[] = {
    {"MapIsNoContainer", junk, same, "Invalid map file: maps\\level.map", Outcome::BackToStartMap},
    {"MapCutShort", firstHalf, same, "Can't load map maps\\level.map; back to maps\\logo.map", Outcome::BackToStartMap},
    {"MapLengthDamaged", hugeLength, same, "Can't load map maps\\level.map; back to maps\\logo.map",
     Outcome::BackToStartMap},
    {"ScriptIsJunk", same, junk, "Failed to load script: ", Outcome::GameEnds},
    {"ScriptCutShort", same, firstHalf, "Failed to load script: ", Outcome::GameEnds},
};

void PrintTo(const Damage &damage, std::ostream *out) { *out << damage.name; }

class DamagedLevel : public ::testing::TestWithParam<Damage> {};

// A demo folder whose start map runs the start script and asks for the level made by `map` and `script`.
void writeFolder(const GameFolder &folder, scriptasm::Bytes (*map)(const scriptasm::Bytes &),
                 scriptasm::Bytes (*script)(const scriptasm::Bytes &)) {
  democontent::Options options;
  options.title = title;
  options.config = {{"common/SettingsKey", settingsKeyText()}};
  ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  const fs::path maps = folder.demo() / "maps";
  std::string error;
  const scriptasm::Bytes start = scriptasm::assembleText(startScript, error);
  ASSERT_FALSE(start.empty()) << error;
  ASSERT_TRUE(scriptasm::saveFile((maps / "logo.lgd").string(), start));
  ASSERT_TRUE(scriptasm::saveFile((maps / "level.map").string(), map(readBytes(maps / "level.map"))));
  ASSERT_TRUE(scriptasm::saveFile((maps / "level.lgd").string(), script(readBytes(maps / "level.lgd"))));
}

// The game ended by itself (exit code 0 after a close, 1 when it could not go on), without sanitizer
// reports, and the settings written before are there.
void expectCleanEndKeepingSettings(Game &game, const GameFolder &folder, int exitCode = 0) {
  EXPECT_EQ(game.wait(60s), exitCode) << game.log() << game.stderrText();
  EXPECT_NE(game.log().find("Application::deinitialize()"), std::string::npos) << game.log();
  expectNoFaultsAtExit(game);
  const auto stored = storedInts(folder.configHome(), {"e2e.before", "e2e.tried", "window.last.resolution"});
  EXPECT_EQ(stored.at("e2e.before"), 7);
  EXPECT_EQ(stored.at("e2e.tried"), 1);
  EXPECT_EQ(stored.at("window.last.resolution"), 9) << "the start dialog's choice";
}

TEST(LevelExit, WindowClosedMidLevel) {
  if (gameDisplay().empty())
    GTEST_SKIP() << "no Xvfb";
  GameFolder folder;
  writeFolder(folder, same, same);
  if (HasFatalFailure())
    return;
  Game game(folder, "1000=9;IDOK");
  ASSERT_TRUE(game.started());
  // The level's script has started its first wave and stored it.
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 90s)) << game.log() << game.stderrText();
  Window window(title, 30s);
  ASSERT_TRUE(window.found());
  EXPECT_TRUE(window.requestClose());
  expectCleanEndKeepingSettings(game, folder);
  EXPECT_NE(game.log().find("WM_QUIT"), std::string::npos);
  EXPECT_EQ(storedInts(folder.configHome(), {"demo.wave"}).at("demo.wave"), 1);
}

TEST_P(DamagedLevel, GivesItsRecordAndEndsCleanlyKeepingTheSettings) {
  if (gameDisplay().empty())
    GTEST_SKIP() << "no Xvfb";
  const Damage &damage = GetParam();
  GameFolder folder;
  writeFolder(folder, damage.map, damage.script);
  if (HasFatalFailure())
    return;
  Game game(folder, "1000=9;IDOK");
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForLog(damage.record, 90s)) << game.log() << game.stderrText();
  if (damage.outcome == Outcome::BackToStartMap) {
    // The start map comes back and plays on until the player closes the window.
    const auto backAndLoaded = [](const std::string &log) {
      const std::size_t back = log.find("; back to maps\\logo.map");
      const std::size_t again = log.find("MAP::load maps\\logo.map", back == std::string::npos ? log.size() : back);
      return again != std::string::npos && log.find("Finished map loading", again) != std::string::npos;
    };
    ASSERT_TRUE(game.waitForLog(backAndLoaded, 30s)) << game.log();
    Window window(title, 30s);
    ASSERT_TRUE(window.found());
    EXPECT_TRUE(game.running()) << "the start map plays on";
    EXPECT_TRUE(window.requestClose());
  }
  EXPECT_NE(game.log().find(damage.record), std::string::npos);
  // The record is on standard error as well.
  EXPECT_NE(game.stderrText().find(damage.record), std::string::npos) << game.stderrText();
  expectCleanEndKeepingSettings(game, folder, damage.outcome == Outcome::GameEnds ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedLevel, ::testing::ValuesIn(damages),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
