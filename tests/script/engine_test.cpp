// Tests of the engine's side of scripts: the per-tact run with its start-up hook, lookups by name,
// variables by name and action number, and runners.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/configuration.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "script/script_format.h"
#include "script_fixture.h"
#include "support/settings_support.h"

using script::StackObject;
using script_test::ScriptTest;
namespace fmt = script::format;

namespace {

class ScriptEngine : public ScriptTest {};

// A settings store in memory and a configuration, as the running game has them.
class ScriptTactWithSettings : public ScriptTest {
protected:
  // gtest calls this after the members below are built and before the test body, so the key
  // material is set before a test touches the store.
  void SetUp() override { test_support::useTestKeyMaterial(); }

  // Members are built in this order and destroyed in reverse, so the configuration goes first and
  // the working folder last.
  test::TempDir workingFolder{true};
  test_support::GameThreadScope game;
  core::Registry store{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::Configuration configuration;

  // main and on_engine_startup each count their runs in a variable.
  void loadCountingScript() {
    scriptasm::Assembler as;
    // Declaration order fixes the slot numbers the tests read: mains is slot 0 and startups is
    // slot 1.
    as.intVariable("mains");
    as.intVariable("startups");
    as.function("main");
    as.slotOp(fmt::PRE_INCREMENT, "mains").ret();
    as.function("on_engine_startup");
    as.slotOp(fmt::PRE_INCREMENT, "startups").ret();
    // A failed ASSERT here leaves only this helper; the calling test would still go on to its own
    // checks.
    ASSERT_TRUE(load(as));
  }
};

TEST_F(ScriptTactWithSettings, StartupHookRunsAloneOnceAndWritesTheVersion) {
  loadCountingScript();
  // With the flag at 0 the first Tact runs only the hook and sets the flag to 1. The next two run
  // main, so mains goes 0, 1, 2 while startups stays at 1.
  store.setInt("temp.game.startup", 0);
  store.setString("temp.application.version", "1.4.2");
  script.Tact();
  EXPECT_EQ(slot(0).value, 0);
  EXPECT_EQ(slot(1).value, 1);
  EXPECT_EQ(store.getInt("temp.game.startup", 0), 1);
  EXPECT_EQ(std::string(configuration.getString("menu", "Version", "").c_str()), "1.4.2");
  script.Tact();
  script.Tact();
  EXPECT_EQ(slot(0).value, 2);
  EXPECT_EQ(slot(1).value, 1);
}

TEST_F(ScriptTactWithSettings, StartupDoneBeforeRunsMain) {
  loadCountingScript();
  store.setInt("temp.game.startup", 1);
  script.Tact();
  EXPECT_EQ(slot(0).value, 1);
  EXPECT_EQ(slot(1).value, 0);
}

TEST_F(ScriptEngine, DeferredMainRunsAfterMain) {
  scriptasm::Assembler as;
  as.intVariable("order");
  as.function("deferred_main");
  // Computes order * 10 + 2, so the result shows the sequence: main's 1 and then this gives 12,
  // while the reverse sequence would end at 1.
  as.slotOp(fmt::LOAD, "order").pushInt(10).op(19).pushInt(2).op(8).slotOp(fmt::STORE, "order").ret();
  as.function("main");
  as.pushInt(1).slotOp(fmt::STORE, "order").ret();
  ASSERT_TRUE(load(as));
  script.Tact();
  EXPECT_EQ(slot(0).value, 12);
}

TEST_F(ScriptEngine, MissingMainIsReportedOncePerLoad) {
  scriptasm::Assembler as;
  as.function("other");
  as.ret();
  ASSERT_TRUE(load(as));
  for (int i = 0; i < 3; ++i)
    script.Tact();
  // Of three failing tacts the first logs an error and the other two only debug records. Loading
  // again resets this, which brings the error count to 2 below.
  EXPECT_EQ(log.count("SCRIPT Incorrect function index: -1", core::LOG_ERROR), 1);
  EXPECT_EQ(log.count("SCRIPT Incorrect function index: -1", core::LOG_DEBUG), 2);
  ASSERT_TRUE(load(as));
  script.Tact();
  EXPECT_EQ(log.count("SCRIPT Incorrect function index: -1", core::LOG_ERROR), 2);
}

TEST_F(ScriptEngine, VariablesByName) {
  scriptasm::Assembler as;
  as.textVariable("title", "Dawn");
  as.arrayVariable("x", 3, 4);
  as.function("main");
  as.ret();
  ASSERT_TRUE(load(as));
  // The title takes slot 0 and the array's three elements slots 1 to 3, so slot 3 is x[2]. The
  // other elements keep the initial 4, which the unindexed name then reads from the first one.
  slot(3).value = 77;
  EXPECT_EQ(std::string(script.GetVariableStr("title").c_str()), "Dawn");
  EXPECT_EQ(std::string(script.GetVariableStr("x[2]").c_str()), "77");
  EXPECT_EQ(std::string(script.GetVariableStr("x").c_str()), "4");
  EXPECT_TRUE(script.GetVariableStr("x[3]").isEmpty());
  EXPECT_TRUE(log.has("SCRIPT: Invalid array index in variable \"x[3]\""));
  EXPECT_TRUE(script.GetVariableStr("main").isEmpty());
  EXPECT_TRUE(log.has("SCRIPT: Can't find variable \"main\""));
}

TEST_F(ScriptEngine, ActionVariablesByNumber) {
  scriptasm::Assembler as;
  const int number = as.intVariable("Action5");
  const int text = as.textVariable("Action6", "old");
  as.action(5, number);
  as.action(6, text);
  // Symbol 900 lies far past the few this script declares, so setting action 7 must be reported
  // like setting action 8, which has no entry.
  as.action(7, 900);
  as.function("main");
  as.ret();
  ASSERT_TRUE(load(as));
  script.SetVariableActionInt(5, 31);
  // An integer set on a text variable leaves its type alone: it is stored as the text "-2" and
  // converted back when read as an integer.
  script.SetVariableActionInt(6, -2);
  EXPECT_EQ(slot(0).value, 31);
  EXPECT_EQ(slot(1).type, StackObject::TEXT);
  EXPECT_EQ(std::string(slot(1).string.c_str()), "-2");
  EXPECT_EQ(script.GetVariableActionInt(6), -2);
  script.SetVariableActionInt(300, 1);
  EXPECT_TRUE(log.has("SCRIPT Can't find variable \"Action300\" for SetVariableActionInt"));
  script.SetVariableActionInt(8, 1);
  script.SetVariableActionInt(7, 1);
  EXPECT_TRUE(log.has("SCRIPT Can't find variable \"Action8\" for SetVariableActionInt"));
  EXPECT_TRUE(log.has("SCRIPT Can't find variable \"Action7\" for SetVariableActionInt"));
}

TEST_F(ScriptEngine, LookupsWithHints) {
  scriptasm::Assembler as;
  const int variable = as.intVariable("speed");
  const int function = as.function("on_hit");
  as.ret();
  ASSERT_TRUE(load(as));
  EXPECT_EQ(script.getFunctionIndexAssisted("on_hit", function, true), function);
  // A stale hint (another symbol's index) is found again by name.
  EXPECT_EQ(script.getFunctionIndexAssisted("on_hit", variable, true), function);
  // 99 is past the end of the symbols, so the hint must be range checked before the search by
  // name.
  EXPECT_EQ(script.getFunctionIndexAssisted("on_hit", 99, true), function);
  // A hint that names a variable fails without a search.
  EXPECT_EQ(script.getFunctionIndexAssisted("speed", variable, true), -1);
  EXPECT_TRUE(log.has("SCRIPT Can't find function \"speed\""));
  EXPECT_EQ(script.getFunctionIndex("absent", false), -1);
  EXPECT_FALSE(log.has("absent"));
}

TEST_F(ScriptEngine, RunnersCallByNameWithTheirArguments) {
  scriptasm::Assembler as;
  as.function("add", {"a", "b", "c"});
  as.slotOp(fmt::LOAD, "a").slotOp(fmt::LOAD, "b").op(8).slotOp(fmt::LOAD, "c").op(8).ret();
  ASSERT_TRUE(load(as));
  script::ScriptRunner runner("add");
  // Each argument fills a different decimal digit, so a lost or repeated one would show in the sum
  // 321.
  runner.arguments[0] = StackObject(1);
  runner.arguments[1] = StackObject(20);
  runner.arguments[2] = StackObject(300);
  EXPECT_EQ(runner.run(script), 321);

  script::ScriptRunner quiet("absent");
  quiet.silent = true;
  // Clearing first lets the empty-log check below cover the silent run alone.
  log.clear();
  EXPECT_EQ(quiet.run(script), 0);
  EXPECT_TRUE(log.records().empty()) << log.text();
  script::ScriptRunner loud("absent");
  EXPECT_EQ(loud.run(script), 0);
  EXPECT_TRUE(log.has("SCRIPT Can't find function \"absent\""));
}

TEST_F(ScriptEngine, PopsBelowTheBottomGiveZero) {
  EXPECT_EQ(script.popInt(), 0);
  // The text is "0" and not empty: a pop below the bottom gives an integer zero, here read as
  // text.
  EXPECT_EQ(std::string(script.popString().c_str()), "0");
  script.pushBool(true);
  EXPECT_EQ(script.popInt(), 1);
}

TEST_F(ScriptEngine, AsyncCallOutsideTheTactLeavesItsValues) {
  scriptasm::Assembler as;
  as.function("job");
  as.ret();
  ASSERT_TRUE(load(as));
  // The name and three integers make four values. The refused call must not pop them, so the stack
  // pointer is still 4 afterwards.
  script.pushString("job");
  script.pushInt(1);
  script.pushInt(2);
  script.pushInt(3);
  script.asyncCall();
  EXPECT_TRUE(log.has("SCRIPT: asyncCall() should be called onaly from main loop!"));
  EXPECT_EQ(stackPointer(), 4);
  EXPECT_FALSE(script.hasAsyncRunner());
}

} // namespace
