// Level script of the map: which file is loaded, and which script functions become image event handlers.
#include <gtest/gtest.h>

#include <string>

#include "core/application_events.h"
#include "world/map/map.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid.h"

namespace {

// Counts the exit requests instead of shutting anything down.
struct ExitCounter : core::ApplicationEventsAnnouncer {
  ExitCounter() { setRunning(); }
  void exit() override { ++exits; }
  int exits = 0;
};

class MapScript : public ::testing::Test {
protected:
  MapScript() {
    map.vids[12] = new VID();
    map.vids[12]->nVid = 12;
    // The count is one past the highest number in use, so image 13 is already out of range in the
    // table below.
    map.vidCount = 13;
  }
  const std::int32_t *events() const { return map.vids[12]->scriptEvents; }
  // The slots bound so far, as "event=function" pairs.
  std::string bound() const {
    std::string text;
    // A negative entry means that the event has no function. Each pair ends with a space, which is
    // why the expected texts do too.
    for (int e = 0; e < VID::EventCount; ++e)
      if (events()[e] >= 0)
        text += std::to_string(e) + "=" + std::to_string(events()[e]) + " ";
    return text;
  }

  // The tests write scripts below this folder and name maps relative to it. Members are destroyed
  // in reverse order, so the map goes before the announcer and the folder it uses.
  test::TempDir dir{true};
  ExitCounter application;
  MAP map{nullptr};
};

struct BindCase {
  const char *name;
  const char *function;
  int arguments;
  std::uint8_t kind;
  const char *bound;   // "event=index " of image 12 afterwards
  const char *message; // an error record expected, or empty for none
};

class MapScriptBinding : public MapScript, public ::testing::WithParamInterface<BindCase> {};

TEST_P(MapScriptBinding, BindsOnlyWellFormedNames) {
  const BindCase &c = GetParam();
  script::ScriptObject object;
  object.kind = c.kind;
  object.count = c.arguments;
  test::LogCapture capture(core::LOG_DEBUG);
  // 4 is the symbol index of the function, and it is the number expected after the equals sign in
  // the table.
  map.processScriptFunctions(4, STRING(c.function), object);
  EXPECT_EQ(bound(), c.bound);
  if (*c.message) {
    EXPECT_TRUE(capture.has(c.message, core::LOG_ERROR)) << capture.text();
  } else {
    EXPECT_EQ(capture.count("", core::LOG_ERROR), 0) << capture.text();
  }
}

// A name binds when it is F, at least three digits, an underscore and then an event word or
// number. A symbol of another kind, a different first letter or only two digits is passed over
// silently; a name that starts right but goes wrong later is logged as an error. Words match by
// their beginning, so DAMAGED still binds event 18. The argument count depends on the event: 18
// refuses two, 7 accepts two, 8 does not. An unknown word ends up as 32, which is past the event
// table.
INSTANTIATE_TEST_SUITE_P(
    Table, MapScriptBinding,
    ::testing::Values(
        BindCase{"Damage", "F012_DAMAGE", 3, 3, "18=4 ", ""},
        BindCase{"DamageWithTwo", "F012_DAMAGE", 2, 3, "", "Invalid arguments count (2) in function 'F012_DAMAGE'"},
        BindCase{"LeadingZerosAnimation7WithTwo", "F0012_7", 2, 3, "7=4 ", ""},
        BindCase{"Animation8WithTwo", "F012_8", 2, 3, "", "Invalid arguments count (2) in function 'F012_8'"},
        BindCase{"TwoDigitsOnly", "F12_DAMAGE", 3, 3, "", ""}, BindCase{"NotF", "G012_DAMAGE", 3, 3, "", ""},
        BindCase{"NotAFunction", "F012_DAMAGE", 3, 1, "", ""},
        BindCase{"NoUnderscore", "F012DAMAGE", 3, 3, "", "Missing '_' in animation event function"},
        BindCase{"LongerWord", "F012_DAMAGED", 3, 3, "18=4 ", ""},
        BindCase{"DestroyedByNumber", "F012_17", 1, 3, "17=4 ", ""},
        BindCase{"Destroy", "F012_DESTROY", 1, 3, "17=4 ", ""},
        BindCase{"Collision", "F012_COLLISION", 2, 3, "19=4 ", ""}, BindCase{"Tact", "F012_TACT", 1, 3, "22=4 ", ""},
        BindCase{"Animation14WithTwo", "F012_14", 2, 3, "14=4 ", ""},
        BindCase{"DigitThenOther", "F012_1!", 1, 3, "", "Missing n_animation in event function"},
        BindCase{"UnknownWord", "F012_JUMP", 0, 3, "", "Invalid animation (32) in function 'F012_JUMP'"},
        BindCase{"EventPastTheTable", "F012_99", 1, 3, "", "Invalid animation (99) in function 'F012_99'"},
        BindCase{"NoSuchImage", "F013_DAMAGE", 3, 3, "", "Invalid VID number (13) in function 'F013_DAMAGE'"},
        BindCase{"HugeNumber", "F99999999999999999999_TACT", 1, 3, "", "Invalid VID number"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapScript, LaterSymbolReplacesTheBinding) {
  script::ScriptObject object;
  object.kind = 3;
  object.count = 1;
  map.processScriptFunctions(1, "F012_TACT", object);
  // TACT and 22 are two spellings of the same event, so the second symbol overwrites index 1 with
  // 2 instead of being refused.
  map.processScriptFunctions(2, "F012_22", object);
  EXPECT_EQ(events()[22], 2);
}

// A script with one event function and one other function.
void writeScript(const std::filesystem::path &path) {
  scriptasm::Assembler as;
  as.function("helper");
  as.ret();
  // Three parameters are what the damage event demands; with another count the loader would log an
  // error and bind nothing.
  as.function("F012_DAMAGE", {"self", "other", "amount"});
  as.ret();
  std::filesystem::create_directories(path.parent_path());
  // ASSERT needs a function that returns void, and a failure leaves only this helper, not the test
  // that called it.
  ASSERT_TRUE(scriptasm::saveFile(path.string(), as.bytes()));
}

TEST_F(MapScript, MapWithoutOwnScriptTakesTheFolderDefault) {
  // Only the folder's default exists, so the loader has to fall back to it after m1.lgd.
  writeScript(dir.path() / "maps" / "desert" / "default.lgd");
  map.mapName = "maps\\desert\\m1.map";
  test::LogCapture capture(core::LOG_DEBUG);
  map.loadScript();
  EXPECT_EQ(application.exits, 0);
  EXPECT_TRUE(capture.has("Try to load script: maps\\desert\\default.lgd")) << capture.text();
  EXPECT_TRUE(capture.has("Script loaded."));
  // The slot holds the function's index in the loaded script's symbol table, which proves that
  // loading also ran the binding step.
  EXPECT_EQ(events()[18], map.script->symbols().find("F012_DAMAGE"));
}

TEST_F(MapScript, OwnScriptComesFirst) {
  // Both files exist, so the log line shows the order of the search and not merely which file was
  // there.
  writeScript(dir.path() / "maps" / "desert" / "default.lgd");
  writeScript(dir.path() / "maps" / "desert" / "m1.lgd");
  map.mapName = "maps\\desert\\m1.map";
  test::LogCapture capture(core::LOG_DEBUG);
  map.loadScript();
  EXPECT_TRUE(capture.has("Try to load script: maps\\desert\\m1.lgd")) << capture.text();
}

TEST_F(MapScript, NoScriptEndsTheApplication) {
  map.mapName = "maps\\desert\\m1.map";
  test::LogCapture capture(core::LOG_DEBUG);
  map.loadScript();
  EXPECT_TRUE(capture.has("Can't find script for map: maps\\desert\\m1.map/default.lgd", core::LOG_WARNING))
      << capture.text();
  // The exit is only requested and counted here; loadScript itself returns normally.
  EXPECT_EQ(application.exits, 1);
}

TEST_F(MapScript, BrokenScriptEndsTheApplication) {
  std::filesystem::create_directories(dir.path() / "maps");
  // Three bytes cannot form a script. The file is found, so this takes the error path and not the
  // warning for a missing one.
  ASSERT_TRUE(scriptasm::saveFile((dir.path() / "maps" / "m2.lgd").string(), {1, 2, 3}));
  map.mapName = "maps\\m2.map";
  test::LogCapture capture(core::LOG_DEBUG);
  map.loadScript();
  EXPECT_TRUE(capture.has("Failed to load script: maps\\m2.lgd", core::LOG_ERROR)) << capture.text();
  EXPECT_EQ(application.exits, 1);
}

TEST_F(MapScript, NameReachingOutsideTheDataFolderCountsAsMissing) {
  writeScript(dir.path() / "inside" / "default.lgd");
  // The parent step leads back to the folder where a default script was just written. Loading
  // still ends as if there were none, because such a name is not followed.
  map.mapName = "other\\..\\inside\\m.map";
  map.loadScript();
  EXPECT_EQ(application.exits, 1);
}

} // namespace
