// Built-ins for texts, formatted output, text files, logging, settings and opening addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "core/file_storage.h"
#include "core/locale.h"
#include "core/localized_strings.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "script/builtin_names.h"
#include "support/settings_support.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

namespace id = script::builtin;
namespace fs = std::filesystem;
using Arg = std::variant<int, const char *>;

class TextBuiltins : public BuiltinTest {
protected:
  // Pushes the arguments bottom first (the last one is popped first) and runs the built-in.
  void run(int builtin, std::vector<Arg> arguments = {}) {
    // The type held by the argument decides what is pushed: 7 becomes a number and "7" a text. The
    // formatting tests depend on this difference.
    for (const Arg &a : arguments) {
      if (std::holds_alternative<int>(a))
        script().pushInt(std::get<int>(a));
      else
        script().pushString(std::get<const char *>(a));
    }
    map.ExecFunc(builtin);
  }
  // The count is checked before the pop, so leftover arguments show up here. The characters are
  // copied into the returned string before the popped text goes away.
  std::string text() {
    EXPECT_EQ(stackSize(), 1) << "one result";
    return script().popString().c_str();
  }
  int number() {
    EXPECT_EQ(stackSize(), 1) << "one result";
    return script().popInt();
  }
};

TEST_F(TextBuiltins, LogLevelsOutsideTheRangeWriteAtDebug) {
  struct Case {
    int level;
    int written;
  } cases[] = {{9, core::LOG_DEBUG}, {2, core::LOG_ERROR}, {3, core::LOG_WARNING}, {4, core::LOG_INFO},
               {5, core::LOG_DEBUG}, {1, core::LOG_DEBUG}, {-4, core::LOG_DEBUG}};
  // Levels 2, 3 and 4 write as error, warning and info. Level 5 and the values outside the range,
  // 9, 1 and -4, end up at debug, so a bad level does not lose the message.
  for (const Case &c : cases) {
    // The level is part of the text, so each count of one refers to its own case. The named string
    // also keeps the characters alive while the built-in runs.
    const std::string message = "line " + std::to_string(c.level);
    run(id::Log, {message.c_str(), c.level});
    EXPECT_EQ(log.count("SCRIPT: " + message, c.written), 1) << c.level;
    EXPECT_EQ(stackSize(), 0);
  }
}

TEST_F(TextBuiltins, StringCommandHandsTheScriptToTheStringHandler) {
  // The command number is pushed first and so lies deepest. The handler has to pop the other four
  // operands to get past them, even for a command it does not know.
  run(id::StringCommand, {77, "a", "b", 1, 0});
  EXPECT_TRUE(log.has("Unhandled script command: 77")) << log.text();
  EXPECT_EQ(stackSize(), 0) << "the handler popped its five operands";
}

TEST_F(TextBuiltins, TextFunctions) {
  run(id::StringLength, {""});
  EXPECT_EQ(number(), 0);
  run(id::StringLength, {"abcd"});
  EXPECT_EQ(number(), 4);
  run(id::IntToString, {-7});
  EXPECT_EQ(text(), "-7");
  run(id::ToLower, {"MiXeD 1"});
  EXPECT_EQ(text(), "mixed 1");
  run(id::ToUpper, {"MiXeD 1"});
  EXPECT_EQ(text(), "MIXED 1");
  run(id::EmptyString);
  EXPECT_EQ(text(), "");
  // These are fixed answers for scripts, not facts about the host: the file tests below use setenv
  // and XDG_DATA_HOME, yet "win" and 1 are expected here.
  run(id::GetPlatform);
  EXPECT_EQ(text(), "win");
  run(id::GetPlatformFlag);
  EXPECT_EQ(number(), 1);
  run(id::Crc32, {"123456789"});
  EXPECT_EQ(unsigned(number()), 0x2DFD2D88u) << "register 0, not inverted: not zlib's 0xCBF43926";
  run(id::DescribeValue, {5});
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the description open.
  EXPECT_EQ(text().rfind("{type: ", 0), 0u);
}

TEST_F(TextBuiltins, FormatTakesTheValueThenTheFormat) {
  struct Case {
    Arg value;
    const char *format;
    const char *out;
    // A refused format gives an empty text and one error. That happens when value and conversion
    // disagree, as a text with %d or a number with %s, and for %n, for two conversions and for a
    // width taken from an argument.
    bool refused;
  } cases[] = {
      {42, "%05d", "00042", false}, {"abc", "<%s>", "<abc>", false}, {"12", "%d", "", true}, {7, "%s", "", true},
      {7, "%n", "", true},          {7, "%d%d", "", true},           {7, "%*d", "", true},   {7, "%x", "7", false}};
  for (const Case &c : cases) {
    // The log keeps the messages of earlier cases, so the difference is compared and not the
    // total.
    const int before = log.count("Format refused", core::LOG_ERROR);
    run(id::Format, {c.format, c.value});
    EXPECT_EQ(text(), c.out) << c.format;
    EXPECT_EQ(log.count("Format refused", core::LOG_ERROR) - before, c.refused ? 1 : 0) << c.format;
  }
}

TEST_F(TextBuiltins, LocalizedStringComesFromTheStringTable) {
  const auto ini = folder.write("strings.ini", "[menu]\ntitle=Hello\n");
  // The string table is used through a pointer, so this object has to live until the pointer is
  // reset at the end of the test.
  Profile strings;
  ASSERT_TRUE(strings.load(STRING(ini.string().c_str())));
  run(id::GetLocalizedString, {"menu", "title"});
  EXPECT_EQ(text(), "") << "no table yet";
  core::setLocalizedStrings(&strings);
  run(id::GetLocalizedString, {"menu", "title"});
  EXPECT_EQ(text(), "Hello");
  run(id::GetLocalizedString, {"menu", "missing"});
  EXPECT_EQ(text(), "");
  // Removes the pointer before the local table is destroyed; later lookups would otherwise read a
  // dead object.
  core::setLocalizedStrings(nullptr);
}

TEST_F(TextBuiltins, OnlyWebAddressesAreOpened) {
  const char *refused[] = {"calc.exe", "/bin/sh -c reboot", "file:///etc/passwd", "-h", "http:/x", ""};
  for (const char *line : refused) {
    // Both built-ins check the same line, so the count must grow by two. An address with a single
    // slash and an empty line are refused too.
    const int before = log.count("only http and https addresses", core::LOG_ERROR);
    run(id::Execute, {line});
    run(id::OpenExternal, {line});
    EXPECT_EQ(log.count("only http and https addresses", core::LOG_ERROR) - before, 2) << line;
    EXPECT_EQ(stackSize(), 0);
  }
  // Execute logs the line it was given even though it then refuses to open it.
  EXPECT_TRUE(log.has("Exex 'calc.exe'", core::LOG_DEBUG));
}

// Files: the working folder is the data folder, the player's folder lies in XDG_DATA_HOME.
class FileBuiltins : public TextBuiltins {
protected:
  // Runs after the members are constructed, so the temporary folder exists by now. The earlier
  // value is kept because the environment belongs to the whole process and later tests would see
  // the change.
  void SetUp() override {
    if (const char *previous = std::getenv("XDG_DATA_HOME"))
      previous_ = previous;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value stands for "was not set", so the variable is removed instead of being
    // set to an empty text.
    if (previous_.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", previous_.c_str(), 1);
  }
  fs::path player() const { return home.path() / "Korvane"; }
  // Reads in binary mode so that line ends are compared as the bytes that were written.
  static std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const fs::path &path, const std::string &bytes) {
    // A bare name such as level.txt has no parent folder to create. The temporary stream below is
    // closed at the end of its statement, so the file is complete when this returns.
    if (path.has_parent_path())
      fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  int open(int builtin, const char *name) {
    run(builtin, {name});
    return number();
  }
  std::string readLine(int handle) {
    run(id::FileReadLine, {handle});
    return text();
  }

  test::TempDir data{true};
  test::TempDir home;
  // Declared after the two folders and therefore destroyed before them, so the storage is gone
  // before its files are removed.
  core::FileStorage files;
  std::string previous_;
};

TEST_F(FileBuiltins, WrittenLinesEndInALineFeedInThePlayersFolder) {
  // Scripts may write folders with backslashes: the name becomes notes.txt inside a folder called
  // saves, which is created on the way.
  const int handle = open(id::FileOpenWrite, "saves\\notes.txt");
  ASSERT_GT(handle, 0);
  run(id::FileWriteLine, {handle, "abc"});
  run(id::FileWriteLine, {handle, ""});
  // Closed before the bytes are compared, so that nothing is still waiting in a buffer. The empty
  // second line still gets its line feed, which gives "abc" and two of them.
  run(id::FileClose, {handle});
  EXPECT_EQ(contents(player() / "saves" / "notes.txt"), std::string("abc\n\n"));
  EXPECT_FALSE(fs::exists(data.path() / "saves")) << "the data folder is never written";

  const int again = open(id::FileOpenRead, "saves/notes.txt");
  ASSERT_GT(again, 0) << "read back from the player's folder";
  EXPECT_EQ(readLine(again), "abc");
  run(id::FileEof, {again});
  EXPECT_EQ(number(), 0);
  // An empty text can be an empty line or the end of the file. Here the first one is the stored
  // empty line and the second lies past the end, so a script has to ask FileEof to tell them
  // apart.
  EXPECT_EQ(readLine(again), "");
  EXPECT_EQ(readLine(again), "");
  run(id::FileEof, {again});
  EXPECT_EQ(number(), 1);
}

TEST_F(FileBuiltins, ReadingTakesLinesAndTheLanguageFolderWins) {
  // The last line has no line feed and must still be returned whole.
  put("level.txt", "base first\r\nsecond");
  put("i18n/de/level.txt", "deutsch\n");
  const int handle = open(id::FileOpenRead, "level.txt");
  ASSERT_GT(handle, 0);
  EXPECT_EQ(readLine(handle), "base first") << "carriage returns are dropped";
  EXPECT_EQ(readLine(handle), "second");
  run(id::FileClose, {handle});

  // Constructing the locale is enough to make it count: nothing passes it on, yet the next open
  // takes the file from its folder. The base file was read before, while no such locale existed.
  struct TestLocale : core::Locale {
    STRING path{"i18n\\de\\"};
    const STRING &folder() const override { return path; }
  } locale;
  const int localized = open(id::FileOpenRead, "level.txt");
  EXPECT_EQ(readLine(localized), "deutsch");
}

TEST_F(FileBuiltins, ReadLineOfHandleZeroGivesTheLastOpenedName) {
  EXPECT_EQ(open(id::FileOpenRead, "missing.txt"), 0);
  EXPECT_TRUE(log.has("Can't load file missing.txt", core::LOG_ERROR));
  // After a failed open the handle is 0, and reading from 0 gives the name that was tried, so a
  // script can report which file was missing.
  EXPECT_EQ(readLine(0), "missing.txt");
  run(id::FileEof, {77});
  // Answering "at the end" makes a script's read loop stop instead of running on with a bad
  // handle.
  EXPECT_EQ(number(), 1) << "an unknown handle is at its end";
  EXPECT_EQ(readLine(77), "") << "an unknown handle reads nothing";
  run(id::FileWriteLine, {77, "lost"});
  run(id::FileClose, {77});
  EXPECT_EQ(stackSize(), 0);
}

TEST_F(FileBuiltins, HandlesAreReused) {
  put("a.txt", "a");
  const int first = open(id::FileOpenRead, "a.txt");
  const int second = open(id::FileOpenRead, "a.txt");
  const int third = open(id::FileOpenRead, "a.txt");
  // The handles are 1, 2 and 3. Closing 2 leaves a gap that the next open fills; closing 3, the
  // highest, lowers the next number from 4 to 3; closing 2 and then 1 brings it back to 1.
  EXPECT_EQ((std::vector<int>{first, second, third}), (std::vector<int>{1, 2, 3}));
  run(id::FileClose, {second});
  EXPECT_EQ(open(id::FileOpenRead, "a.txt"), 2) << "a freed handle first";
  run(id::FileClose, {third});
  EXPECT_EQ(files.nextHandle(), 3) << "the last handle lowers the counter";
  run(id::FileClose, {2});
  run(id::FileClose, {1});
  EXPECT_EQ(files.nextHandle(), 1);
  EXPECT_EQ(open(id::FileOpenRead, "a.txt"), 1);
}

TEST_F(FileBuiltins, NamesReachingOutsideAreRefused) {
  put("outside.txt", "x");
  // Covers rooted names with either slash, drive letters with and without a slash, names that
  // climb out at once or after entering a folder, and the empty name.
  const char *names[] = {"/etc/hostname",   "\\etc\\hostname",         "C:\\x.txt", "c:x.txt",
                         "..\\outside.txt", "saves/../../outside.txt", ""};
  for (const char *name : names) {
    const int before = log.count("only relative names", core::LOG_ERROR);
    EXPECT_EQ(open(id::FileOpenRead, name), 0) << name;
    EXPECT_EQ(open(id::FileOpenWrite, name), 0) << name;
    EXPECT_EQ(log.count("only relative names", core::LOG_ERROR) - before, 2) << name;
  }
  // The refusal comes before folders are made, so a bad name leaves no trace in the player's
  // folder.
  EXPECT_FALSE(fs::exists(player())) << "nothing was created";
}

// The settings store seen by scripts.
class SettingsTextBuiltins : public TextBuiltins {
protected:
  // SetUp runs after the members are constructed, so the registry already exists when the key
  // material is set. The settings are first used in the test body, after both.
  void SetUp() override { test_support::useTestKeyMaterial(); }
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  test_support::GameThreadScope gameThread;
};

TEST_F(SettingsTextBuiltins, SettingsByKeyWithDefaults) {
  run(id::GetSetting, {"a.name", "fallback"});
  EXPECT_EQ(text(), "fallback");
  run(id::SetSetting, {"a.name", "value"});
  run(id::GetSetting, {"a.name", "fallback"});
  EXPECT_EQ(text(), "value");
  run(id::SetSettingInt, {"a.count", 12});
  // The default of -1 differs from the stored 12, so the answer shows whether the value was found.
  run(id::GetSettingInt, {"a.count", -1});
  EXPECT_EQ(number(), 12);
  run(id::RemoveSetting, {"a.count"});
  run(id::GetSettingInt, {"a.count", -1});
  EXPECT_EQ(number(), -1);
  // Read from the registry itself: scripts and C++ code share one store, and removing a.count left
  // a.name alone.
  EXPECT_EQ(registry.getString("a.name", ""), "value");
}

} // namespace
} // namespace world_test
