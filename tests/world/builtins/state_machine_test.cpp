// State machines driven by built-in 247 from assembled level scripts.
#include <gtest/gtest.h>

#include "state_machine/state_machine.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

using script::StackObject;

// create/setfn/setstate/tick wrap the four sub-commands; the state functions leave a trace:
// s0 appends 1 and moves "m" to state 1, s1 appends 2; c0 and c1 move "loop" back and forth.
const char *machineScript = R"(
var trace int 0
var runs int 0
function create name start end
  push 0
  load name
  load start
  load end
  builtin StateMachineCommand
  return
function setfn name state fn
  push 1
  load name
  load state
  load fn
  builtin StateMachineCommand
  return
function setstate name state
  push 2
  load name
  load state
  push 0
  builtin StateMachineCommand
  return
function tick name
  push 3
  load name
  push 0
  push 0
  builtin StateMachineCommand
  return
function s0
  load trace
  push 10
  mul
  push 1
  add
  store trace
  end 1
  push 2
  push "m"
  push 1
  push 0
  builtin StateMachineCommand
  end 2
  push 0
  return
function s1
  load trace
  push 10
  mul
  push 2
  add
  store trace
  end 3
  push 0
  return
function c0
  preinc runs
  end 4
  push 2
  push "loop"
  push 1
  push 0
  builtin StateMachineCommand
  end 5
  push 0
  return
function c1
  preinc runs
  end 6
  push 2
  push "loop"
  push 0
  push 0
  builtin StateMachineCommand
  end 7
  push 0
  return
)";

// Drives state machines through a loaded script, so a helper call goes from the test to a script
// function to the built-in and back. The script wrappers push a sub-command, a name and two more
// operands, and return the built-in's answer. State functions issue the same built-in while a tick
// is running, which is how a machine changes state from inside its own step. Tests judge by the
// answer, the script's globals, the log and the machine held by the script's state engine.
class StateMachines : public BuiltinTest {
protected:
  void SetUp() override { ASSERT_TRUE(loadText(machineScript)); }
  int create(const char *name, int start, int end) {
    return call("create", text(name), StackObject(start), StackObject(end));
  }
  int setFunction(const char *name, int state, const char *function) {
    return call("setfn", text(name), StackObject(state), text(function));
  }
  int setState(const char *name, int state) { return call("setstate", text(name), StackObject(state)); }
  int tick(const char *name) { return call("tick", text(name)); }
  int variable(const char *name) { return script().GetVariableStr(name).toInt(); }
};

TEST_F(StateMachines, CreatingANameTwiceGivesOneThenZero) {
  EXPECT_EQ(create("m", 0, 9), 1);
  EXPECT_EQ(create("m", 3, 4), 0);
  const state_machine::StateMachine *machine = script().getStateEngine().get("m");
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(machine->currentState, 0) << "the old machine stays";
  EXPECT_EQ(machine->endState, 9);
}

// The trace records order as decimal digits: s0 makes 0 * 10 + 1 = 1, then s1 makes 1 * 10 + 2 =
// 12. The reverse order would give 21, and a tick that stopped at the state change would give 1.
TEST_F(StateMachines, OneTickFollowsTheChangesItsFunctionsMake) {
  create("m", 0, 9);
  EXPECT_EQ(setFunction("m", 0, "s0"), 1);
  EXPECT_EQ(setFunction("m", 1, "s1"), 1);
  EXPECT_EQ(tick("m"), 1) << "state 1 is not the end state 9";
  EXPECT_EQ(variable("trace"), 12) << "s0 then s1, once each";
  EXPECT_EQ(script().getStateEngine().get("m")->currentState, 1);
}

TEST_F(StateMachines, TickAtTheEndStateGivesZero) {
  create("still", 4, 4);
  EXPECT_EQ(tick("still"), 0);
  create("far", 4, 5);
  EXPECT_EQ(tick("far"), 1) << "a state without a function runs nothing";
  EXPECT_EQ(setFunction("far", 4, ""), 1);
  EXPECT_EQ(tick("far"), 1) << "an empty function name is an entry that runs nothing";
}

// State 0 is the one state with an entry, so 5 cannot be entered. The answer is still 1; only the
// log and the unchanged state show the refusal.
TEST_F(StateMachines, UnknownStateIsReportedAndKept) {
  create("m", 0, 9);
  setFunction("m", 0, "s1");
  EXPECT_EQ(setState("m", 5), 1);
  EXPECT_TRUE(log.has("[SM] Can't found state: 5", core::LOG_ERROR)) << log.text();
  EXPECT_EQ(script().getStateEngine().get("m")->currentState, 0);
}

// Two errors are expected, one from each call. The tick's 0 is the same answer a machine at its
// end state gives, so the log is what tells them apart.
TEST_F(StateMachines, UnknownMachineIsReported) {
  EXPECT_EQ(tick("nobody"), 0);
  EXPECT_EQ(setFunction("nobody", 0, "s0"), 1) << "the sub-command pushes 1 whatever happened";
  EXPECT_EQ(log.count("[SM] Can't find machine 'nobody'", core::LOG_ERROR), 2) << log.text();
}

struct PushCase {
  const char *name;
  int command;
  int pushed;
};

class SubCommandPushes : public StateMachines, public ::testing::WithParamInterface<PushCase> {};

TEST_P(SubCommandPushes, PushOneValueOrNothing) {
  const PushCase &c = GetParam();
  create("m", 0, 9);
  // Gives state 1 an entry, so that the SetState row asks for a state the machine knows.
  setFunction("m", 1, "");
  SCRIPT &s = script();
  // Emptying the stack makes the final size count this command's pushes alone, and shows that its
  // four operands were taken.
  s.operandStack().setCount(0);
  s.pushInt(c.command);
  s.pushString("m");
  s.pushInt(1);
  s.pushInt(0);
  map.ExecFunc(247);
  EXPECT_EQ(stackSize(), c.pushed);
}

// Create still pushes a value here, although "m" exists already. 4 and -1 lie just outside the
// known commands and must use up the operands without an answer.
INSTANTIATE_TEST_SUITE_P(Commands, SubCommandPushes,
                         ::testing::Values(PushCase{"Create", 0, 1}, PushCase{"SetStateFunction", 1, 1},
                                           PushCase{"SetState", 2, 1}, PushCase{"Tact", 3, 1}, PushCase{"Four", 4, 0},
                                           PushCase{"Negative", -1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// c0 and c1 keep sending the machine to each other, so only the bound ends the tick. The first
// function runs before any change is followed: a bound of 3 would give 4 runs.
TEST_F(StateMachines, CycleStopsAfterItsBound) {
  create("loop", 0, 9);
  setFunction("loop", 0, "c0");
  setFunction("loop", 1, "c1");
  EXPECT_EQ(tick("loop"), 1);
  EXPECT_EQ(variable("runs"), state_machine::StateMachine::maxStateChanges + 1)
      << "the first function and one per followed change";
  EXPECT_EQ(log.count("[SM] Too many state changes in machine 'loop'", core::LOG_ERROR), 1) << log.text();
}

// The 0 from the second create shows that the machine outlived the script that made it; the last
// check repeats this across an explicit Unload.
TEST_F(StateMachines, MachinesSurviveLoadingAnotherScript) {
  create("m", 0, 9);
  ASSERT_TRUE(loadText(machineScript, "other.lgd"));
  EXPECT_EQ(create("m", 0, 9), 0);
  script().Unload();
  ASSERT_TRUE(loadText(machineScript, "third.lgd"));
  EXPECT_NE(script().getStateEngine().get("m"), nullptr);
}

} // namespace
} // namespace world_test
