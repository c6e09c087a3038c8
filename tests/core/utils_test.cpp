// utils: paths, case-blind data names, time texts, clocks and the random generators.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/fstream.h"
#include "core/locale.h"
#include "core/utils.h"
#include "winapi/crt.h"

namespace {

namespace fs = std::filesystem;

// True when text has the shape of pattern: '9' stands for any digit, other bytes for themselves.
bool shaped(const STRING &text, const std::string &pattern) {
  // Sizes are compared first, so the loop can index both strings with one counter: \"9:05\" fails
  // against \"99:99\" before a byte is looked at.
  const std::string t = text.c_str();
  if (t.size() != pattern.size()) {
    return false;
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The cast matters because isdigit is undefined for negative values, which a plain char may
    // hold.
    if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

// Runs a test inside a fresh temporary folder and returns to the previous one afterwards.
class InTempFolder : public testing::Test {
protected:
  void SetUp() override {
    // Saved before the change of folder, since TearDown has to find its way back.
    previous_ = fs::current_path();
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string.
    std::string pattern = testing::TempDir() + "korvane-utils-XXXXXX";
    root_ = mkdtemp(pattern.data());
    fs::current_path(root_);
  }
  void TearDown() override {
    // Leave the folder before deleting it; otherwise the process would be left in a folder that no
    // longer exists.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  // The temporary stream closes at the end of the statement, so the file is complete when this
  // returns.
  static void touch(const std::string &name, const std::string &text = "x") { std::ofstream(name) << text; }
  // The Windows-style spelling of a host path.
  static std::string windows(std::string path) {
    for (char &c : path) {
      if (c == '/') {
        c = '\\';
      }
    }
    return path;
  }

  fs::path previous_;
  std::string root_;
};

TEST_F(InTempFolder, DataPathsOpenWithoutRegardToCase) {
  fs::create_directories("vid");
  touch("vid/hero.png", "PNGDATA");
  // Folder and file name both differ in case from the disk, and the separator is a backslash, so
  // each part has to be matched.
  FSTREAM file("Vid\\Hero.PNG", "rb");
  ASSERT_TRUE(file.isOpen());
  char bytes[7];
  // A result of 0 goes with all seven bytes being read. The array has no terminator, which is why
  // the string below is given its length.
  EXPECT_EQ(file.readExact(bytes, 7), 0u);
  EXPECT_EQ(std::string(bytes, 7), "PNGDATA");
  STRING whole;
  EXPECT_TRUE(whole.loadFile("VID\\HERO.png"));
  EXPECT_EQ(whole, "PNGDATA");
  EXPECT_TRUE(utils::fileExists("vid\\HERO.PNG"));
  // A folder counts as existing too, while an empty name does not.
  EXPECT_TRUE(utils::fileExists("VID"));
  EXPECT_FALSE(utils::fileExists("vid\\hero.tga"));
  EXPECT_FALSE(utils::fileExists(""));

  // Writing through a data name lands in the existing folder under the given file name.
  {
    // The block closes the stream before the folder is inspected.
    FSTREAM out("VID\\New.dat", "wb");
    ASSERT_TRUE(out.isOpen());
  }
  EXPECT_TRUE(fs::exists("vid/New.dat"));
}

TEST_F(InTempFolder, AbsolutePath) {
  const std::string cwd = windows(fs::current_path().string());
  // Relative names go under the current folder, and an empty one gives that folder with a trailing
  // backslash. A drive letter or leading separator marks a path as absolute, and only its slashes
  // change.
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {
      {"a/b", cwd + "\\a\\b"}, {"a\\b", cwd + "\\a\\b"}, {"", cwd + "\\"},
      {"C:/x/y", "C:\\x\\y"},  {"\\x/y", "\\x\\y"},      {"/x/y", "\\x\\y"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(std::string(utils::absolutePath(STRING(c.given.c_str())).c_str()), c.expected) << c.given;
  }
}

TEST_F(InTempFolder, CreateDirectories) {
  touch("file");
  fs::create_directories("Logs");
  // The rows run in order and build on each other: the last finds a/b from the second row and adds
  // only e. A \"..\" is resolved and a trailing separator ignored, so the fourth row makes a/d. An
  // ordinary file in the way, or as the target, means failure.
  struct Case {
    const char *path;
    bool ok;
    const char *made;
  } cases[] = {
      {"logs", true, "Logs"},         {"a\\b\\c", true, "a/b/c"},    {"a/b2/./c2", true, "a/b2/c2"},
      {"a\\b\\..\\d\\", true, "a/d"}, {"file\\sub", false, nullptr}, {"file", false, nullptr},
      {"A\\B\\e", true, "a/b/e"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(utils::createDirectories(c.path), c.ok) << c.path;
    if (c.made != nullptr) {
      EXPECT_TRUE(fs::is_directory(c.made)) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists("A")) << "an existing folder is reused whatever its case";
  EXPECT_FALSE(fs::exists("file/sub"));
  EXPECT_TRUE(utils::createDirectories(STRING(windows(root_ + "/abs/x").c_str())));
  EXPECT_TRUE(fs::is_directory("abs/x"));
}

// Constructing one is enough for localizedPath to use it; the test hands it to no one.
struct TestLocale : core::Locale {
  STRING path;
  const STRING &folder() const override { return path; }
};

TEST_F(InTempFolder, LocalizedPathPrefersTheLanguageFolder) {
  fs::create_directories("i18n/en");
  touch("i18n/en/strings.ini");
  touch("strings.ini");
  touch("menu.ini");
  EXPECT_EQ(utils::localizedPath("strings.ini", true), "strings.ini") << "no locale yet";
  TestLocale locale;
  // The folder ends in a backslash, and the expected results are this text followed directly by
  // the file name.
  locale.path = "i18n\\en\\";
  EXPECT_EQ(utils::localizedPath("strings.ini", true), "i18n\\en\\strings.ini");
  // The file is found despite its case, but the result keeps the caller's spelling.
  EXPECT_EQ(utils::localizedPath("STRINGS.INI", true), "i18n\\en\\STRINGS.INI");
  EXPECT_EQ(utils::localizedPath("strings.ini", false), "strings.ini");
  // This file exists only outside the language folder, so the plain name comes back, as it does
  // for a file found nowhere.
  EXPECT_EQ(utils::localizedPath("menu.ini", true), "menu.ini");
  EXPECT_EQ(utils::localizedPath("missing.ini", true), "missing.ini");
}

TEST(Utils, EndsWithNoCase) {
  // A suffix longer than the text never matches, as with \"ogg\" and \".ogg\", while an empty
  // suffix always does.
  struct Case {
    const char *text;
    const char *suffix;
    bool result;
  } cases[] = {
      {"Music.OGG", ".ogg", true}, {"ogg", ".ogg", false},    {"x", "", true},        {"", "", true},
      {"a.png", ".PNG", true},     {"a.pngx", ".png", false}, {".ogg", ".OGG", true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(utils::endsWithNoCase(c.text, c.suffix), c.result) << c.text << " " << c.suffix;
  }
}

TEST(Utils, TextConversions) {
  EXPECT_EQ(utils::toString(0), "0");
  EXPECT_EQ(utils::toString(-42), "-42");
  // The magnitude of INT_MIN does not fit an int, so a conversion that negates first would
  // overflow.
  EXPECT_EQ(utils::toString(INT_MIN), "-2147483648");
  EXPECT_EQ(utils::format("%s=%d %.2f", "k", 7, 0.5), "k=7 0.50");
  const std::string big(5000, 'z');
  const STRING cut = utils::format("%s", big.c_str());
  // Output is cut to its first 4095 characters, not refused.
  EXPECT_EQ(cut.length(), 4095u);
  EXPECT_EQ(std::string(cut.c_str()), big.substr(0, 4095));
}

TEST(Utils, TimeTexts) {
  // Pins local time to UTC so that the fixed seconds give fixed texts; tzset makes the C library
  // read the variable again.
  setenv("TZ", "UTC0", 1);
  tzset();
  // 1970-01-01 09:05:03 UTC plus 7 ms.
  EXPECT_EQ(utils::detail::timeText(9 * 3600 + 5 * 60 + 3, 7'900'000, true), "09:05:03.007");
  // Nanoseconds are cut to milliseconds, not rounded: rounding would turn this into 1000 ms, which
  // three digits cannot show.
  EXPECT_EQ(utils::detail::timeText(9 * 3600 + 5 * 60 + 3, 999'999'999, true), "09:05:03.999");
  EXPECT_EQ(utils::detail::timeText(23 * 3600 + 59 * 60 + 59, 0, false), "23:59:59");
  EXPECT_TRUE(shaped(utils::currentTimeString(true), "99:99:99.999"));
  EXPECT_TRUE(shaped(utils::currentTimeString(false), "99:99:99"));
  // An empty format selects the default year-month-day form.
  EXPECT_TRUE(shaped(utils::currentDateString(STRING()), "9999-99-99"));
  EXPECT_TRUE(shaped(utils::currentDateString("%Y%m%d_%H%M%S"), "99999999_999999"));
  // The result would be 300 characters; it comes back empty rather than cut short.
  const std::string tooLong(300, 'Y');
  EXPECT_TRUE(utils::currentDateString(tooLong.c_str()).isEmpty());
  const std::int64_t t = utils::ticks();
  EXPECT_NEAR(static_cast<double>(t), static_cast<double>(std::time(nullptr)), 2.0);
  unsetenv("TZ");
  tzset();
}

TEST(Utils, TimeFromStartupStartsAtZeroAndRuns) {
  // A fresh process, so that this is the clock's first reading.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if its first reading is 0 and, after sleeping 3000 microseconds,
  // the next is at least 2 ms. The upper limit catches a clock that counts from some other origin.
  EXPECT_EXIT(
      {
        const bool first = utils::timeFromStartup() == 0;
        usleep(3000);
        const std::uint32_t later = utils::timeFromStartup();
        std::exit(first && later >= 2 && later < 60000 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Utils, ProcessRandom) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t v = utils::random();
    EXPECT_GE(v, 1u);
    EXPECT_LE(v, 2147483646u);
    seen.insert(v);
    EXPECT_EQ(utils::random(0), 0u);
    // The bound is inclusive, so 9 itself may come up.
    EXPECT_LE(utils::random(9), 9u);
    // The bound plus one wraps to 0 in 32 bits, which cannot serve as a divisor; the answer has to
    // be 0.
    EXPECT_EQ(utils::random(0xFFFFFFFFu), 0u);
  }
  // Among some two thousand million values 200 draws hardly ever repeat, so 190 leaves ample
  // slack.
  EXPECT_GT(seen.size(), 190u);
}

TEST(Utils, RandomIntFollowsTheWindowsRand) {
  winapi::srand(1);
  // The first Windows rand values after srand(1): 41, 18467, 6334.
  EXPECT_EQ(utils::randomInt(100), 41);
  // A bound past 32767 is scaled: 18467 * 100000 / 32767 gives 56358. The bound of 100 above is
  // not, since scaling 41 would have given 0.
  EXPECT_EQ(utils::randomInt(100000), static_cast<int>(float(18467) * float(100000) / 32767.0));
  EXPECT_EQ(utils::randomInt(0), 0);
  EXPECT_EQ(utils::randomInt(-1), 0);
  std::set<int> distinct;
  for (int i = 0; i < 100000; ++i) {
    const int v = utils::randomInt(100000);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 100000);
    distinct.insert(v);
    // As a float, INT_MAX rounds up to 2^31, just outside int, so the largest draws must be kept
    // from turning negative.
    const int w = utils::randomInt(INT_MAX);
    ASSERT_GE(w, 0);
  }
  // The generator has 32768 different outputs, so scaling cannot yield more. 100000 draws should
  // hit about 31200 of them.
  EXPECT_LE(distinct.size(), 32768u);
  EXPECT_GT(distinct.size(), 30000u);
  winapi::srand(1);
  // The first draw, 41, is scaled by 32767 / 32767 and so stays 41.
  EXPECT_FLOAT_EQ(utils::randomFloat(32767.0f), 41.0f);
  for (int i = 0; i < 1000; ++i) {
    const float f = utils::randomFloat(2.5f);
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 2.5f);
  }
}

TEST(Utils, FastRandomIsDeterministic) {
  utils::FastRandom generator(0xCAFEF00DD15EA5E7ull);
  // Pins the sequence for this seed, so a change to the generator's arithmetic shows up here.
  const std::uint32_t expected[] = {68, 12, 91, 71, 64, 6, 10, 88};
  for (std::uint32_t value : expected) {
    EXPECT_EQ(generator.next(99), value);
  }
  utils::FastRandom a(0xCAFEF00DD15EA5E7ull);
  utils::FastRandom b(0xCAFEF00DD15EA5E7ull);
  for (int i = 0; i < 1000; ++i) {
    // Bounds run from 0 in steps of 7919, so the two generators must stay in step while the bound
    // changes at every call.
    const std::uint32_t bound = static_cast<std::uint32_t>(i * 7919);
    const std::uint32_t v = a.next(bound);
    ASSERT_EQ(v, b.next(bound));
    ASSERT_LE(v, bound);
  }
  EXPECT_EQ(a.next(0xFFFFFFFFu), 0u);
  EXPECT_EQ(a.next(0), 0u);
}

} // namespace
