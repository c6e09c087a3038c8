// Tests of the instruction runs the interpreter executes as one step: they give what their
// instructions give one by one, and hand back to those whenever an operand is not a plain integer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "script/pointer_storage.h"
#include "script/script_format.h"
#include "script_fixture.h"

using script::StackObject;
using script_test::ScriptTest;
namespace fmt = script::format;

namespace {

// Assembles small scripts, loads them through the fixture, calls their functions and compares the
// result, the stack pointer and the variable slots with expected values. The operator test builds
// three functions for each operator number and takes its expectations from
// script::integerOperator. The guard cases come from a table: a case builds a script with a
// function main, one shared test body loads and calls it, and an optional check then looks at the
// slots left behind. The last test watches a reference handle from inside the call, through the
// dispatcher's action.
class InstructionRuns : public ScriptTest {};

// Assignments (two slots, slot and constant) and branches for every operator, against the value operator.
TEST_F(InstructionRuns, EveryOperatorGivesTheValueOperatorsResult) {
  constexpr std::int32_t constant = 3;
  scriptasm::Assembler as;
  as.intVariable("out");
  // All functions go into one script, so function, parameter and label names carry the operator
  // number to stay distinct. They share the variable out, which each assign and constant call
  // overwrites before reading it back.
  for (int op = fmt::FIRST_BINARY; op <= fmt::LAST_BINARY; ++op) {
    const std::string n = std::to_string(op);
    as.function("assign" + n, {"l" + n, "r" + n});
    // The result goes through a store and a statement end and is then loaded again, so the call
    // returns what really reached the slot, not a value left on the stack.
    as.slotOp(fmt::LOAD, "l" + n).slotOp(fmt::LOAD, "r" + n).op(op).slotOp(fmt::STORE, "out").statementEnd();
    as.slotOp(fmt::LOAD, "out").ret();
    as.function("constant" + n, {"c" + n});
    as.slotOp(fmt::LOAD, "c" + n).pushInt(constant).op(op).slotOp(fmt::STORE, "out").statementEnd();
    as.slotOp(fmt::LOAD, "out").ret();
    as.function("branch" + n, {"x" + n, "y" + n});
    // The jump is taken when the operator gives 0; any other result falls through to the push of
    // 1.
    as.slotOp(fmt::LOAD, "x" + n).slotOp(fmt::LOAD, "y" + n).op(op).jumpOp(fmt::IF, "false" + n);
    as.pushInt(1).ret();
    as.label("false" + n);
    as.pushInt(0).ret();
  }
  ASSERT_TRUE(load(as));
  // Taken after loading, when the variable and parameter slots are already on the stack. The
  // comparison at the end shows that none of the calls left a value behind or took one too many.
  const int sp = stackPointer();
  // Pairs at the edges of 32-bit arithmetic: a right operand of 0, INT_MIN with -1, whose quotient
  // does not fit, INT_MAX with 1, whose sum does not fit, and 33, which is more than the operand
  // has bits.
  const std::pair<std::int32_t, std::int32_t> operands[] = {{7, 2}, {-7, 2}, {5, 0},       {INT_MIN, -1}, {3, 3},
                                                            {0, 5}, {1, 33}, {INT_MAX, 1}, {-8, 1},       {0, 0}};
  for (int op = fmt::FIRST_BINARY; op <= fmt::LAST_BINARY; ++op) {
    const std::string n = std::to_string(op);
    for (const auto &[l, r] : operands) {
      // The expectation is computed, not written out, so the test proves agreement with the value
      // operator. For operator 19 on -7 and 2 it is -14: assign must give -14 and branch must give
      // 1, as -14 is not 0.
      const std::int32_t expected = script::integerOperator(op, l, r);
      EXPECT_EQ(call(("assign" + n).c_str(), l, r), expected) << "op " << op << " on " << l << ", " << r;
      EXPECT_EQ(call(("branch" + n).c_str(), l, r), expected != 0 ? 1 : 0) << "op " << op << " on " << l << ", " << r;
      // This form takes only the left operand from the pair. With operator 8 and 7 it must give 7
      // + 3 = 10.
      EXPECT_EQ(call(("constant" + n).c_str(), l), script::integerOperator(op, l, constant))
          << "op " << op << " on " << l;
    }
  }
  EXPECT_EQ(stackPointer(), sp);
}

// One script with what its call must give. The test reads through logged without a null check, so
// a case that expects no log line passes an empty string, while check may be nullptr.
struct RunCase {
  const char *name;
  // Must define a function main, because the test calls it by that name.
  std::function<void(scriptasm::Assembler &)> build;
  int result;
  // A log line the call must write, or empty.
  const char *logged;
  // Checks on the script after the call.
  std::function<void(SCRIPT &)> check;
};

// GoogleTest creates a new fixture object for each case, so slots and code changed by one case do
// not reach the next.
class RunGuards : public ScriptTest, public ::testing::WithParamInterface<RunCase> {};

// The call comes first and check last, so a check may call the script again without disturbing the
// result, stack or log comparisons made before it.
TEST_P(RunGuards, GiveWhatTheInstructionsGive) {
  const RunCase &c = GetParam();
  scriptasm::Assembler as;
  c.build(as);
  ASSERT_TRUE(load(as));
  const int sp = stackPointer();
  EXPECT_EQ(call("main"), c.result);
  EXPECT_EQ(stackPointer(), sp);
  if (*c.logged != 0) {
    EXPECT_TRUE(log.has(c.logged)) << log.text();
  }
  // A std::function made from nullptr is empty and tests as false, which is how cases without a
  // check skip this.
  if (c.check)
    c.check(script);
}

// a = a + 1, patched by the once-if after it into a jump past ++runs; `runBefore`: a statement
// whose run goes on into the patched one comes first (b = 5).
void patchedStatement(scriptasm::Assembler &as, bool runBefore) {
  // The order of declaration fixes the slots: a is slot 0 and runs is slot 1, and
  // checkPatchedStatement reads them by these numbers.
  as.intVariable("a");
  as.intVariable("runs");
  // Starts at 1 so that the once-if is true on the very first call and patches at once.
  as.intVariable("condition", 1);
  as.intVariable("b");
  as.function("main");
  if (runBefore)
    as.pushInt(5).slotOp(fmt::STORE, "b").statementEnd();
  // The label stands before the statement, not before the condition, so the jump written here
  // overwrites the start of a = a + 1 and also passes over the condition and ++runs.
  as.label("patch");
  as.slotOp(fmt::LOAD, "a").pushInt(1).op(8).slotOp(fmt::STORE, "a").statementEnd();
  as.slotOp(fmt::LOAD, "condition").onceIf("skip", "patch");
  as.slotOp(fmt::PRE_INCREMENT, "runs").statementEnd();
  as.label("skip");
  as.pushInt(0).ret();
}

// Later calls leave a and runs at 1.
void checkPatchedStatement(SCRIPT &s) {
  const script::StackObject e;
  // Together with the test's own call main runs four times. Without the patch a would end at 4.
  for (int i = 0; i < 3; ++i)
    s.callFunction(s.mainIndex(), e, e, e);
  EXPECT_EQ(s.operandStack()[0].value, 1);
  EXPECT_EQ(s.operandStack()[1].value, 1);
}

// Each name becomes the suffix of a test name, so it must be unique and consist of characters
// GoogleTest accepts there.
const RunCase runCases[] = {
    {"TextOperandIsReadAsNumber",
     [](scriptasm::Assembler &as) {
       as.textVariable("t", "5");
       as.intVariable("x");
       as.function("main");
       // The left operand is the text "5", so the addition must read it as a number: 5 + 1 = 6.
       as.slotOp(fmt::LOAD, "t").pushInt(1).op(8).slotOp(fmt::STORE, "x").statementEnd();
       as.slotOp(fmt::LOAD, "x").ret();
     },
     6, "", nullptr},
    {"StoreIntoTextWritesItsDigits",
     [](scriptasm::Assembler &as) {
       as.textVariable("t", "");
       as.function("main");
       // The sum 7 goes into a text slot. The slot must keep its text type and hold the digit "7",
       // which the conversion below turns back into the integer result.
       as.pushInt(3).pushInt(4).op(8).slotOp(fmt::STORE, "t").statementEnd();
       as.slotOp(fmt::LOAD, "t").op(fmt::TO_INTEGER).ret();
     },
     7, "",
     [](SCRIPT &s) {
       EXPECT_STREQ(s.operandStack()[0].string.c_str(), "7");
       EXPECT_EQ(s.operandStack()[0].type, StackObject::TEXT);
     }},
    {"BusyFrameIsReportedAtTheStatementEnd",
     [](scriptasm::Assembler &as) {
       as.intVariable("x");
       as.function("main");
       // This 9 is never consumed, so the statement below ends with two values in the frame. The
       // report carries the 4 given to statementEnd, and x has still become 1.
       as.pushInt(9);
       as.slotOp(fmt::LOAD, "x").pushInt(1).op(8).slotOp(fmt::STORE, "x").statementEnd(4);
       as.slotOp(fmt::LOAD, "x").ret();
     },
     1, "\"';' \" runtime error 4", nullptr},
    {"ArrayKeepsItsFlagAndLength",
     [](scriptasm::Assembler &as) {
       as.arrayVariable("list", 3);
       as.function("main");
       // Without an index the store acts on the array's first slot: 2 * 3 = 6 lands there, while
       // the array flag and the length 3 must survive.
       as.pushInt(2).pushInt(3).op(19).slotOp(fmt::STORE, "list").statementEnd();
       // An array loaded without an index gives its slot number, here 0, and not the stored 6.
       as.slotOp(fmt::LOAD, "list").ret();
     },
     0, "",
     [](SCRIPT &s) {
       EXPECT_EQ(s.operandStack()[0].value, 6);
       EXPECT_EQ(s.operandStack()[0].noVar, 3);
       EXPECT_EQ(s.operandStack()[0].type, StackObject::INTEGER | StackObject::ARRAY);
     }},
    {"IndexedStoreReachesItsElement",
     [](scriptasm::Assembler &as) {
       as.arrayVariable("list", 3);
       as.function("main");
       // The index is set before the value is pushed and still applies to the store, so 7 goes to
       // element 1 and slot 0 stays 0.
       as.pushInt(1).op(fmt::INDEX).pushInt(7).slotOp(fmt::STORE, "list").statementEnd();
       as.pushInt(1).op(fmt::INDEX).slotOp(fmt::LOAD, "list").ret();
     },
     7, "", [](SCRIPT &s) { EXPECT_EQ(s.operandStack()[0].value, 0); }},
    {"TextLiteralAppendedToNumberAddsZero",
     [](scriptasm::Assembler &as) {
       as.intVariable("n", 5);
       as.function("main");
       // The text "ab" counts as 0 beside a number, so n stays 5 + 0 = 5.
       as.slotOp(fmt::LOAD, "n").pushText("ab").op(8).slotOp(fmt::STORE, "n").statementEnd();
       as.slotOp(fmt::LOAD, "n").ret();
     },
     5, "", nullptr},
    {"TextLiteralAppendedToText",
     [](scriptasm::Assembler &as) {
       as.textVariable("t", "x");
       as.intVariable("k");
       as.function("main");
       as.label("top");
       // The condition holds for k = 0, 1 and 2 and fails at 3, so the text grows three times,
       // from "x" to "xababab".
       as.slotOp(fmt::LOAD, "k").pushInt(3).op(16).jumpOp(fmt::IF, "done");
       as.slotOp(fmt::LOAD, "t").pushText("ab").op(8).slotOp(fmt::STORE, "t").statementEnd();
       as.slotOp(fmt::LOAD, "k").pushInt(1).op(8).slotOp(fmt::STORE, "k").statementEnd();
       as.jumpOp(fmt::JUMP, "top");
       as.label("done");
       as.pushInt(1).ret();
     },
     1, "", [](SCRIPT &s) { EXPECT_STREQ(s.operandStack()[0].string.c_str(), "xababab"); }},
    {"CallsInALoopReturnTheirValues",
     [](scriptasm::Assembler &as) {
       as.intVariable("k");
       as.intVariable("result");
       as.function("inc", {"a"});
       as.slotOp(fmt::LOAD, "a").pushInt(2).op(8).ret();
       as.function("main");
       as.label("top");
       as.slotOp(fmt::LOAD, "k").pushInt(10).op(16).jumpOp(fmt::IF, "done");
       // An argument is passed by storing it into the parameter's slot before the call. The store
       // leaves its value on the stack, so the pop has to remove it.
       as.slotOp(fmt::LOAD, "result").slotOp(fmt::STORE, "a").op(fmt::POP);
       // Each round adds 2 to the previous result; ten rounds from 0 give 20.
       as.call("inc").slotOp(fmt::STORE, "result").statementEnd();
       as.slotOp(fmt::LOAD, "k").pushInt(1).op(8).slotOp(fmt::STORE, "k").statementEnd();
       as.jumpOp(fmt::JUMP, "top");
       as.label("done");
       as.slotOp(fmt::LOAD, "result").ret();
     },
     20, "", nullptr},
    // The once-if rewrites the statement before it into a jump: later calls skip both.
    {"PatchedStatementIsNotRunAgain", [](scriptasm::Assembler &as) { patchedStatement(as, false); }, 0, "",
     checkPatchedStatement},
    // The same where a run goes on into the patched statement: it finds that statement's run gone.
    {"PatchedStatementAfterARunIsNotRunAgain", [](scriptasm::Assembler &as) { patchedStatement(as, true); }, 0, "",
     checkPatchedStatement},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunGuards, ::testing::ValuesIn(runCases),
                         [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

// A popped reference stays in its slot; the next statement's push gives it back, as the single
// instructions would.
TEST_F(InstructionRuns, StaleReferenceIsGivenBackByTheNextStatement) {
  // Must exist before the script runs, since the reference loaded in main is registered in the
  // current storage.
  core::PointerStorage storage;
  scriptasm::Assembler as;
  as.intVariable("x");
  as.intVariable("y");
  as.function("main");
  // Two values pushed once make the slots the statement below uses.
  as.pushInt(0).pushInt(0).op(8).op(fmt::POP);
  // Built-in 100 reads the handle while it is on top of the stack; the pop then leaves it behind
  // in a slot no longer in use.
  as.slotOp(fmt::LOAD_REFERENCE, "x").builtin(100).op(fmt::POP);
  as.pushInt(1).pushInt(2).op(8).slotOp(fmt::STORE, "y").statementEnd();
  // Built-in 101 looks up the handle right after the statement, while main is still running, so
  // the end of the call cannot be what released it.
  as.builtin(101);
  as.slotOp(fmt::LOAD, "y").ret();
  ASSERT_TRUE(load(as));
  int handle = -1;
  // Starts as true so that the test fails if built-in 101 is never reached.
  bool heldAfterStatement = true;
  dispatcher.action = [&](SCRIPT &s, int id) {
    if (id == 100)
      handle = s.operandStack()[s.operandStack().size() - 1].value;
    else
      heldAfterStatement = storage.find(handle) != nullptr;
  };
  EXPECT_EQ(call("main"), 3);
  ASSERT_NE(handle, -1);
  EXPECT_FALSE(heldAfterStatement);
}

} // namespace
