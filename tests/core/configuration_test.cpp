// INI profiles: the "win." override, case-sensitive names, key order; the configuration component.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/log.h"
#include "core/profile.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "winapi/commandline.h"

namespace fs = std::filesystem;

namespace {

// Writes small INI texts into a temporary folder and checks what Profile and core::Configuration
// read back from them. One sample text feeds the getter table, the key-order test and the
// component test, so changing a line of it can shift several expectations at once. The component
// takes its file name from the process-wide command line, so a test sets that first and the
// fixtures clear it afterwards. Log output is silenced for the INI tests and captured where a
// record is part of the expected result.
struct NoDelegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

class IniTest : public ::testing::Test {
protected:
  void SetUp() override { core::Logger::setDefaultLevel(core::LOG_NONE); }
  // The command line is shared by the whole process and its strings belong to the test body, so it
  // is emptied before the next test can read it.
  void TearDown() override { winapi::setCommandLine(0, nullptr); }
  std::string write(const std::string &name, const std::string &text) { return dir_.write(name, text).string(); }
  test::TempDir dir_;
  // Taken from dir_, which therefore has to stay declared above it: members are initialised in
  // declaration order.
  const fs::path folder = dir_.path();
};

// A plain key and its "win." twin never hold the same value, so picking the wrong one shows up:
// MaxWidth is 1280 plain and 1920 with the prefix. [Common] differs from [common] only in its
// capital.
const char kGame[] = "[common]\n"
                     "Title=Game window\n"
                     "win.Title=Windowed game\n"
                     "[graph]\n"
                     "MaxWidth=1280\n"
                     "win.MaxWidth=1920\n"
                     "MinWidth=800\n"
                     "win.OnlyPlatform=7\n"
                     "Scale=0.5\n"
                     "win.Scale=1.25\n"
                     "Depth=on\n"
                     "Broken=12abc\n"
                     "Huge=5000000000\n"
                     "Hex=0x1F\n"
                     "[Common]\n"
                     "Title=Other section\n";

struct GetterCase {
  // Serves twice: it is the test's suffix, and its leading word picks the getter, with anything
  // but Int, Float or Bool going to getString.
  const char *name;
  const char *section;
  const char *key;
  const char *expected; // text of the expected value
  friend void PrintTo(const GetterCase &c, std::ostream *os) { *os << c.name; }
};

class ProfileGetterTest : public IniTest, public ::testing::WithParamInterface<GetterCase> {};

TEST_P(ProfileGetterTest, Override) {
  Profile profile(write("game.cfg", kGame).c_str());
  ASSERT_TRUE(profile.isLoaded());
  const GetterCase &c = GetParam();
  std::string kind = c.name;
  // rfind with position 0 matches only at the start. The defaults -5, -5.5 and "none" occur
  // nowhere in the sample, so seeing one means that the getter fell back.
  if (kind.rfind("Int", 0) == 0)
    EXPECT_EQ(profile.getInt(c.section, c.key, -5), std::stoi(c.expected));
  else if (kind.rfind("Float", 0) == 0)
    EXPECT_FLOAT_EQ(profile.getFloat(c.section, c.key, -5.5f), std::stof(c.expected));
  else if (kind.rfind("Bool", 0) == 0)
    EXPECT_EQ(profile.getBool(c.section, c.key, false), std::string(c.expected) == "1");
  else
    EXPECT_STREQ(profile.getString(c.section, c.key, "none").c_str(), c.expected);
}

// OnlyPlatform has no plain twin and is still found by its plain name. Hex gives 0x1F = 31, Huge
// stops at the largest 32-bit value, and Broken yields the default -5 instead of the leading 12.
INSTANTIATE_TEST_SUITE_P(Getters, ProfileGetterTest,
                         ::testing::Values(GetterCase{"IntPlatformWins", "graph", "MaxWidth", "1920"},
                                           GetterCase{"IntPlainKey", "graph", "MinWidth", "800"},
                                           GetterCase{"IntOnlyPlatformKey", "graph", "OnlyPlatform", "7"},
                                           GetterCase{"IntMissingKey", "graph", "Nothing", "-5"},
                                           GetterCase{"IntMissingSection", "sound", "MaxWidth", "-5"},
                                           GetterCase{"IntCaseOfKey", "graph", "maxwidth", "-5"},
                                           GetterCase{"IntMalformed", "graph", "Broken", "-5"},
                                           GetterCase{"IntHex", "graph", "Hex", "31"},
                                           GetterCase{"IntSaturates", "graph", "Huge", "2147483647"},
                                           GetterCase{"FloatPlatformWins", "graph", "Scale", "1.25"},
                                           GetterCase{"FloatMissing", "graph", "Nothing", "-5.5"},
                                           GetterCase{"BoolOn", "graph", "Depth", "1"},
                                           GetterCase{"BoolMissing", "graph", "Nothing", "0"},
                                           GetterCase{"StringPlatformWins", "common", "Title", "Windowed game"},
                                           GetterCase{"StringSectionCase", "Common", "Title", "Other section"},
                                           GetterCase{"StringMissing", "COMMON", "Title", "none"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniTest, KeysInFileOrder) {
  Profile profile(write("game.cfg", kGame).c_str());
  std::vector<std::string> keys;
  for (const STRING &key : profile.getKeys("graph"))
    keys.emplace_back(key.c_str());
  // The override works on lookups only: the key list shows the names as written, so both MaxWidth
  // and win.MaxWidth appear.
  EXPECT_EQ(keys, (std::vector<std::string>{"MaxWidth", "win.MaxWidth", "MinWidth", "win.OnlyPlatform", "Scale",
                                            "win.Scale", "Depth", "Broken", "Huge", "Hex"}));
  EXPECT_EQ(profile.getKeys("Common").size(), 1);
  EXPECT_EQ(profile.getKeys("missing").size(), 0);
}

TEST_F(IniTest, MissingFileLogsAndGivesDefaults) {
  // Has to exist before the profile, whose constructor already tries to open the file.
  test::LogCapture capture;
  std::string path = (folder / "absent.cfg").string();
  Profile profile(path.c_str());
  EXPECT_FALSE(profile.isLoaded());
  EXPECT_EQ(profile.getInt("graph", "MaxWidth", 640), 640);
  EXPECT_TRUE(capture.hasPrefix("Can't open ini: " + path, core::LOG_DEBUG));
  EXPECT_TRUE(capture.hasPrefix("Can't load ini file:" + path + " in '", core::LOG_ERROR));
}

TEST_F(IniTest, InMemoryEntries) {
  Profile strings;
  EXPECT_FALSE(strings.isLoaded());
  EXPECT_TRUE(strings.load(write("strings.ini", "[menu]\nStart=Play\n").c_str()));
  strings.setString("menu", "LanguageCode", "ru");
  // Start came from the file and is overwritten, while LanguageCode above was not there and is
  // added.
  strings.setString("menu", "Start", "Go");
  EXPECT_STREQ(strings.getString("menu", "LanguageCode", "").c_str(), "ru");
  EXPECT_STREQ(strings.getString("menu", "Start", "").c_str(), "Go");
  // Loading again replaces the document.
  EXPECT_FALSE(strings.load((folder / "absent.ini").c_str()));
  // Even a failed load drops the old entries, so "Go" is gone and the default comes back.
  EXPECT_STREQ(strings.getString("menu", "Start", "none").c_str(), "none");
}

struct CommandLineCase {
  const char *name;
  std::vector<const char *> arguments;
  const char *expected;
  friend void PrintTo(const CommandLineCase &c, std::ostream *os) { *os << c.name; }
};

class ConfigFileNameTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
  void TearDown() override { winapi::setCommandLine(0, nullptr); }
};

TEST_P(ConfigFileNameTest, LastConfigArgumentWins) {
  const auto &arguments = GetParam().arguments;
  winapi::setCommandLine(static_cast<int>(arguments.size()), arguments.data());
  EXPECT_STREQ(core::Configuration::fileName().c_str(), GetParam().expected);
}

// An empty last name still wins over a.cfg, so the result is "" and not the default. The search
// includes the first argument, and only the first '=' separates, so a later '=' or a space stays
// in the name.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ConfigFileNameTest,
    ::testing::Values(CommandLineCase{"ProgramOnly", {"./korvane"}, "game.cfg"},
                      CommandLineCase{"Empty", {}, "game.cfg"},
                      CommandLineCase{"LastWins", {"./korvane", "--config=a.cfg", "--config=b.cfg"}, "b.cfg"},
                      CommandLineCase{"EmptyName", {"./korvane", "--config=a.cfg", "--config="}, ""},
                      CommandLineCase{"FollowedByOthers", {"./korvane", "--config=a.cfg", "-w"}, "a.cfg"},
                      CommandLineCase{"ProgramPathCounts", {"--config=self.cfg"}, "self.cfg"},
                      CommandLineCase{"PrefixIsExact", {"./korvane", "--CONFIG=a.cfg", "-config=b.cfg"}, "game.cfg"},
                      CommandLineCase{
                          "KeepsEverythingAfter", {"./korvane", "--config=dir/my game.cfg=1"}, "dir/my game.cfg=1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniTest, ComponentLoadsNamedFile) {
  std::string path = write("custom.cfg", kGame);
  std::string argument = "--config=" + path;
  // arguments[1] points into argument, so that string must outlive every use of the command line.
  const char *arguments[] = {"./korvane", argument.c_str()};
  winapi::setCommandLine(2, arguments);
  {
    // The block ends the component's life before the last check, since instancePtr() must point at
    // it while it exists and be null afterwards.
    core::Configuration configuration;
    EXPECT_EQ(core::Configuration::instancePtr(), &configuration);
    EXPECT_TRUE(configuration.initialize(NoDelegate()));
    EXPECT_TRUE(configuration.isRequired());
    EXPECT_EQ(core::Configuration::instance().getInt("graph", "MaxWidth", 0), 1920);
  }
  EXPECT_EQ(core::Configuration::instancePtr(), nullptr);
}

TEST_F(IniTest, ComponentFailsWithoutFile) {
  std::string argument = "--config=" + (folder / "missing.cfg").string();
  const char *arguments[] = {"./korvane", argument.c_str()};
  winapi::setCommandLine(2, arguments);
  test::LogCapture capture;
  core::Configuration configuration;
  EXPECT_FALSE(configuration.initialize(NoDelegate()));
  EXPECT_TRUE(configuration.isRequired());
  // The record names the file: the file's own record came before any log was set up.
  EXPECT_TRUE(capture.hasPrefix("Configuration file not loaded! (" + (folder / "missing.cfg").string() + ") in '",
                                core::LOG_ERROR));
  // The getters stay usable after a failed initialize() and return their defaults.
  EXPECT_EQ(configuration.getString("common", "Title", "Game window"), "Game window");
}

} // namespace
