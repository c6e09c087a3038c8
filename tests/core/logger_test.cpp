// The log file: banner, line format, thread names, level gate from the configuration, file placement.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
// GCC 12 warns inside <regex> itself at -O1.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/log_setup.h"
#include "core/profile.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Checks the shape of a time and not its ranges, so 99:99:99.999 would match too. The patterns
// below wrap their first literal in std::string because two character arrays cannot be joined with
// +.
const char kTime[] = R"(\d\d:\d\d:\d\d\.\d{3})";

// A file that is missing or cannot be opened gives an empty vector and no error, so callers check
// the number of lines before they index into them.
std::vector<std::string> readLines(const fs::path &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Runs each test in a fresh working folder, since the log file goes to "logs" there.
class LogFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The application's constructor sets the gate to debug before the set-up runs.
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
  }
  // Runs before the fixture's members are destroyed, so the main logger is shut while the test's
  // folder object still exists. The gate then goes back to none for whichever test follows.
  void TearDown() override {
    core::Logger::shutdown();
    core::Logger::setDefaultLevel(core::LOG_NONE);
  }

  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // Profile opens the file.
  void writeConfig(const std::string &text) { std::ofstream(folder / "game.cfg") << text; }
  // Differs from the framework's SetUp by its first letter: tests call this one themselves, after
  // the gate has been set to debug. The Profile is a local, so it is gone once the set-up returns.
  void setUp(const std::string &configText) {
    writeConfig(configText);
    Profile config((folder / "game.cfg").c_str());
    core::setupLogger(config, "Korvane");
  }

  // Members are initialised in the order of declaration. This one must stay above dir_ to record
  // the folder the process was in before the test's own folder is entered.
  const fs::path previous = fs::current_path();
  test::TempDir dir_{true};
  // Needs dir_ to be constructed already, so it must stay below it.
  const fs::path folder = dir_.path();
};

// Matches a whole banner such as "[!] <time> - [thread_0] Korvane >----< <date> <time> >----
// (warning)". The level name goes into the pattern unescaped, so it must hold no characters that
// are special in a regular expression.
std::string bannerPattern(const std::string &levelName) {
  return std::string(R"(\[!\] )") + kTime + R"( - \[thread_\d+\] Korvane >----< \d{4}-\d\d-\d\d )" + kTime +
         R"( >---- \()" + levelName + R"(\))";
}

TEST_F(LogFileTest, LinesHaveTagTimeThreadAndText) {
  setUp("[common]\nLogName=TestLog\nLogLevel=Warning\n");
  EXPECT_EQ(core::Logger::globalLevel(), core::LOG_WARNING);
  // The next statement takes its own line number minus one as the number expected in this record's
  // suffix. The two must stay on neighbouring lines, with nothing put between them.
  KLOG_ERROR << "Disk " << 7;
  const int errorLine = __LINE__ - 1;
  KLOG_WARNING << "Low memory";
  KLOG_INFO << "skipped info";
  KLOG_DEBUG << "skipped debug";
  KLOG_FATAL << "Broken";
  core::Logger::shutdown();

  auto lines = readLines(folder / "logs" / "TestLog.log");
  // The banner plus the error, warning and fatal records make four; the info and debug records are
  // stopped by the warning gate.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(bannerPattern("warning")))) << lines[0];
  const std::string thread = R"( - \[thread_\d+\] )";
  // The text between the quotes is left open, while the file and line must match exactly. The
  // fatal record is expected to carry a suffix as well. The warning pattern ends right after its
  // text, so a suffix there would fail the full match.
  std::string error = std::string(R"(\[E\] )") + kTime + thread +
                      R"(Disk 7 in '.*' <tests/core/logger_test\.cpp> at )" + std::to_string(errorLine);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(error))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(R"(\[W\] )") + kTime + thread + "Low memory")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(std::string(R"(\[F\] )") + kTime + thread + "Broken in .*")))
      << lines[3];
}

// The gate is the numeric level expected after set-up and levelName is the lower-case word
// expected in the banner. PrintTo makes the framework show a failing row by its name.
struct GateCase {
  const char *name;
  const char *config;
  std::uint8_t gate;
  const char *levelName;
  friend void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }
};

class LogLevelTest : public LogFileTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(LogLevelTest, GateAndBanner) {
  setUp(GetParam().config);
  EXPECT_EQ(core::Logger::globalLevel(), GetParam().gate);
  KLOG_INFO << "info line";
  core::Logger::shutdown();
  auto lines = readLines(folder / "logs" / "Korvane.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(bannerPattern(GetParam().levelName)))) << lines[0];
  // True when the banner is followed by exactly one line and that line is the info record.
  bool infoWritten = lines.size() == 2 && lines[1].find("[I] ") == 0;
  // Larger level numbers let more through: a debug gate is at or above info, so the line is
  // written, while a warning gate is below it and leaves just the banner.
  EXPECT_EQ(infoWritten, GetParam().gate >= core::LOG_INFO);
}

// The rows fix the reading rules: level words match in either case, a missing, empty or unknown
// level leaves debug, a key prefixed with win. beats the plain one, and the section name must
// match in case.
INSTANTIATE_TEST_SUITE_P(
    Levels, LogLevelTest,
    ::testing::Values(GateCase{"Warning", "[common]\nLogLevel=Warning\n", core::LOG_WARNING, "warning"},
                      GateCase{"Unset", "[common]\nTitle=x\n", core::LOG_DEBUG, "debug"},
                      GateCase{"Empty", "[common]\nLogLevel=\n", core::LOG_DEBUG, "debug"},
                      GateCase{"Bogus", "[common]\nLogLevel=bogus\n", core::LOG_DEBUG, "debug"},
                      GateCase{"Error", "[common]\nLogLevel=ERROR\n", core::LOG_ERROR, "error"},
                      GateCase{"Info", "[common]\nLogLevel=info\n", core::LOG_INFO, "info"},
                      GateCase{"Fatal", "[common]\nLogLevel=Fatal\n", core::LOG_FATAL, "fatal"},
                      GateCase{"Debug", "[common]\nLogLevel=debug\n", core::LOG_DEBUG, "debug"},
                      GateCase{"PlatformKey", "[common]\nLogLevel=debug\nwin.LogLevel=error\n", core::LOG_ERROR,
                               "error"},
                      GateCase{"OtherSectionIgnored", "[Common]\nLogLevel=error\n", core::LOG_DEBUG, "debug"}),
    [](const auto &info) { return std::string(info.param.name); });

// When refused is true, the file column holds the default name and the log must also carry an
// error record about the refusal.
struct NameCase {
  const char *name;
  const char *config;
  const char *file;
  bool refused;
  friend void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }
};

class LogNameTest : public LogFileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LogNameTest, FileName) {
  setUp(GetParam().config);
  core::Logger::shutdown();
  auto lines = readLines(folder / "logs" / GetParam().file);
  ASSERT_FALSE(lines.empty()) << GetParam().file;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(bannerPattern("debug")))) << lines[0];
  // A refused name adds one error line after the banner; an accepted or missing name leaves the
  // banner alone.
  ASSERT_EQ(lines.size(), GetParam().refused ? 2u : 1u);
  if (GetParam().refused) {
    EXPECT_EQ(lines[1].find("[E] "), 0u) << lines[1];
    EXPECT_NE(lines[1].find("refused"), std::string::npos) << lines[1];
  }
  // The configuration and the one log file are the only files made.
  std::vector<fs::path> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory())
      files.push_back(fs::relative(entry.path(), folder));
  // Directory iteration has no fixed order. Once sorted, game.cfg comes before the entry under
  // logs, as the expected list has it.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{"game.cfg", fs::path("logs") / GetParam().file}));
  // The listing covers the test's folder only. There it would show "../evil", which leads from
  // logs to evil.log beside it, but the absolute name would land outside and needs this check of
  // its own.
  EXPECT_FALSE(fs::exists("/tmp/evil.log"));
}

INSTANTIATE_TEST_SUITE_P(Names, LogNameTest,
                         ::testing::Values(NameCase{"Default", "[common]\nTitle=x\n", "Korvane.log", false},
                                           NameCase{"Configured", "[common]\nLogName=Hero\n", "Hero.log", false},
                                           NameCase{"PlatformKey", "[common]\nLogName=Hero\nwin.LogName=WinHero\n",
                                                    "WinHero.log", false},
                                           NameCase{"ParentFolder", "[common]\nLogName=../evil\n", "Korvane.log", true},
                                           NameCase{"Slash", "[common]\nLogName=sub/evil\n", "Korvane.log", true},
                                           NameCase{"Backslash", "[common]\nLogName=sub\\evil\n", "Korvane.log", true},
                                           NameCase{"Absolute", "[common]\nLogName=/tmp/evil\n", "Korvane.log", true},
                                           NameCase{"DotDot", "[common]\nLogName=..\n", "Korvane.log", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LogFileTest, ThreadNamesFollowFirstLines) {
  core::Logger logger("threads");
  logger.level = core::LOG_DEBUG;
  logger.log(core::LOG_INFO, "main one");
  // Each thread is joined before the next one starts, so the order of first lines is fixed and the
  // numbers can be compared.
  std::thread([&] { logger.log(core::LOG_INFO, "first"); }).join();
  std::thread([&] { logger.log(core::LOG_INFO, "second"); }).join();
  logger.log(core::LOG_INFO, "main two");
  std::thread([&] {
    logger.log(core::LOG_INFO, "third");
    logger.log(core::LOG_INFO, "third again");
  }).join();

  // The logger is still alive here, so the lines must have reached the file without waiting for
  // its destructor.
  auto lines = readLines(folder / "logs" / "threads.log");
  ASSERT_EQ(lines.size(), 6u);
  std::vector<int> ids;
  const std::regex named(std::string(R"(\[I\] )") + kTime + R"( - \[thread_(\d+)\] .*)");
  for (const auto &line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, named)) << line;
    ids.push_back(std::stoi(match[1]));
  }
  // If the main thread is number 0 and no other thread has logged yet, the six ids are 0, 1, 2, 0,
  // 3, 3. The checks compare ids with each other because earlier tests may already have used up
  // numbers.
  EXPECT_EQ(ids[3], ids[0]);     // the same thread keeps its name
  EXPECT_GT(ids[1], ids[0]);     // new threads are numbered on from every earlier one
  EXPECT_EQ(ids[2], ids[1] + 1); // in the order of their first lines
  EXPECT_EQ(ids[4], ids[2] + 1);
  EXPECT_EQ(ids[5], ids[4]);
}

TEST_F(LogFileTest, ConcurrentLinesNeverInterleave) {
  core::Logger logger("many");
  logger.level = core::LOG_DEBUG;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it. The logger is captured
    // by reference and must outlive the threads, which the joins below ensure.
    threads.emplace_back([&logger, t] {
      // Each thread repeats one letter of its own, so a line mixed from two threads cannot match
      // any of the four runs of 200 in the pattern.
      std::string text(200, static_cast<char>('a' + t));
      for (int i = 0; i < 50; ++i)
        logger.log(core::LOG_DEBUG, text.c_str());
    });
  }
  for (auto &thread : threads)
    thread.join();
  auto lines = readLines(folder / "logs" / "many.log");
  // Four threads times 50 records; a lost or split line changes the count.
  ASSERT_EQ(lines.size(), 200u);
  const std::regex line(std::string(R"(\[D\] )") + kTime + R"( - \[thread_\d+\] (a{200}|b{200}|c{200}|d{200}))");
  for (const auto &text : lines)
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogFileTest, SinkLevelFiltersLines) {
  core::Logger logger("filtered");
  logger.level = core::LOG_ERROR;
  logger.log(core::LOG_FATAL, "fatal");
  logger.log(core::LOG_ERROR, "error");
  logger.log(core::LOG_WARNING, "warning");
  // Sent at a level that passes the filter, so it is the null text that keeps this record out of
  // the file.
  logger.log(core::LOG_ERROR, nullptr);
  auto lines = readLines(folder / "logs" / "filtered.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 4), "[F] ");
  EXPECT_EQ(lines[1].substr(0, 4), "[E] ");
}

// The log then lands in the working folder, and stderr says once where it went and why.
TEST_F(LogFileTest, WorkingFolderWhenLogsIsAFile) {
  // A plain file under this name stops a folder of the same name from being made.
  std::ofstream(folder / "logs") << "not a folder";
  ::testing::internal::CaptureStderr();
  {
    // The inner scope destroys the logger before the capture ends, so anything it prints on
    // destruction is counted too. Two records are logged, yet one line on stderr is allowed.
    core::Logger logger("fallback");
    logger.log(core::LOG_ERROR, "kept");
    logger.log(core::LOG_ERROR, "kept again");
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  auto lines = readLines(folder / "fallback.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("kept"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("the log goes to " + (folder / "fallback.log").string() + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find((folder / "logs").string() + " (a file of that name is in the way)"), std::string::npos) << err;
}

TEST_F(LogFileTest, UnopenableFileLeavesLoggerSilent) {
  // A folder that already has the log file's name makes it impossible to open the file for
  // writing. Logging must then neither throw nor disturb that folder.
  fs::create_directories(folder / "logs" / "taken.log");
  core::Logger logger("taken");
  logger.log(core::LOG_ERROR, "lost");
  EXPECT_TRUE(fs::is_directory(folder / "logs" / "taken.log"));
}

// A log that cannot be written is told once on stderr, with the file it could not write; the game plays on.
TEST_F(LogFileTest, UnwritableLogIsToldOnceOnStderr) {
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> prepare;
    bool needsPermissions;
  };
  // Both rows work in the same folder, so the second finds logs already made, which
  // create_directories accepts. Read and execute rights without write let names be looked up there
  // but no file be created.
  const std::vector<Case> cases = {
      {"taken", [](const fs::path &f) { fs::create_directories(f / "logs" / "taken.log"); }, false},
      {"readonly",
       [](const fs::path &f) {
         fs::create_directories(f / "logs");
         fs::permissions(f / "logs", fs::perms::owner_read | fs::perms::owner_exec);
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(folder);
    // A process that writes into read-only folders (root) cannot see this case.
    if (c.needsPermissions && ::access((folder / "logs").c_str(), W_OK) == 0)
      continue;
    ::testing::internal::CaptureStderr();
    {
      core::Logger logger(c.name);
      logger.log(core::LOG_ERROR, "lost");
      logger.log(core::LOG_ERROR, "lost again");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string file = (folder / "logs" / (std::string(c.name) + ".log")).string();
    EXPECT_NE(err.find(file), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Gives the write permission back; without it the entries inside logs could not be removed
    // afterwards.
    fs::permissions(folder / "logs", fs::perms::owner_all);
  }
}

TEST_F(LogFileTest, ShutdownReturnsGateToDefault) {
  setUp("[common]\nLogLevel=error\n");
  EXPECT_NE(core::Logger::mainLogger(), nullptr);
  EXPECT_EQ(core::Logger::globalLevel(), core::LOG_ERROR);
  core::Logger::shutdown();
  EXPECT_EQ(core::Logger::mainLogger(), nullptr);
  // The recognised level became the default, so the gate keeps it after shut-down.
  EXPECT_EQ(core::Logger::globalLevel(), core::LOG_ERROR);
  KLOG_ERROR << "after shutdown";
  auto lines = readLines(folder / "logs" / "Korvane.log");
  // The banner alone: the record sent after shut-down passes the gate but no longer has a main
  // logger to write it.
  ASSERT_EQ(lines.size(), 1u);
}

// In a process of its own the set-up's thread is the first that ever logged.
TEST_F(LogFileTest, BannerIsWrittenByThreadZero) {
  // This style runs the test binary again for the child instead of just forking, so thread
  // numbering starts afresh there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  writeConfig("[common]\nLogName=Fresh\n");
  const fs::path config = folder / "game.cfg";
  const fs::path log = folder / "logs" / "Fresh.log";
  // The child runs the test from its start and so has a folder of its own. _Exit runs no
  // destructors, which is why the block itself leaves that folder and deletes it before ending.
  // The exit code carries the result back to the parent.
  EXPECT_EXIT(
      {
        Profile profile(config.c_str());
        core::setupLogger(profile, "Korvane");
        core::Logger::shutdown();
        auto lines = readLines(log);
        bool ok = lines.size() == 1 && std::regex_search(lines[0], std::regex(R"(^\[!\] \S+ - \[thread_0\] )"));
        fs::current_path(previous);
        fs::remove_all(folder);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
