// The fused instruction runs against the instructions one by one: the demo's scripts, the
// benchmark's statement shapes and the cases where a run must hand back to the instructions give
// the same results, stacks, built-in calls and log records both ways. (Every script the other
// script tests load is checked the same way when each test ends: see ScriptTest.)
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "democontent/demo_scripts.h"
#include "script/script_format.h"
#include "script/script_shapes.h"
#include "script_fixture.h"

using script_test::Differential;
namespace fmt = script::format;

namespace {

const std::vector<std::vector<int>> arguments = {{0, 0, 0}, {1, 2, 3}, {-7, 40, 1}};

// Variables of every kind the guards look at: integers, a reference, a text, an array.
void declareOperands(scriptasm::Assembler &as) {
  as.intVariable("out");
  as.intVariable("i");
  as.intVariable("ref");
  as.textVariable("t", "12");
  as.arrayVariable("list", 4, 3);
}

TEST(Differential, DemoScriptsRunAlikeBothWays) {
  std::string error;
  for (const auto &make : {democontent::menuScript, democontent::levelScript}) {
    const scriptasm::Bytes bytes = make(error);
    ASSERT_TRUE(error.empty()) << error;
    Differential twice;
    ASSERT_TRUE(twice.load(bytes));
    EXPECT_EQ(twice.callEveryFunction(arguments), "");
  }
}

TEST(Differential, StatementShapesRunAlikeBothWays) {
  for (const script_shapes::Shape &shape : script_shapes::shapes) {
    Differential twice;
    ASSERT_TRUE(twice.load(shape.script())) << shape.name;
    EXPECT_EQ(twice.call("main"), "") << shape.name;
  }
}

// The shapes' longer statements do become runs (else both ways would be the single instructions).
TEST(Differential, LongerStatementsBecomeRuns) {
  using script::FusedRun;
  const std::pair<const char *, FusedRun::Kind> expected[] = {{"condition", FusedRun::BRANCH_EXPRESSION},
                                                              {"array", FusedRun::ASSIGN_EXPRESSION},
                                                              {"call3", FusedRun::RETURN_EXPRESSION},
                                                              {"fibonacci", FusedRun::RETURN_VOID},
                                                              {"fibonacci", FusedRun::PUSH},
                                                              {"builtin", FusedRun::BUILTIN},
                                                              {"builtin", FusedRun::PUSH},
                                                              {"builtin", FusedRun::OPERATE_STORE},
                                                              {"level", FusedRun::ASSIGN_EXPRESSION},
                                                              {"recursion", FusedRun::OPERATE_RETURN},
                                                              {"early", FusedRun::OPERATE_RETURN},
                                                              {"for", FusedRun::STEP}};
  for (const auto &[name, kind] : expected) {
    for (const script_shapes::Shape &shape : script_shapes::shapes) {
      if (std::string(shape.name) != name)
        continue;
      Differential twice;
      ASSERT_TRUE(twice.load(shape.script()));
      const script::FusedRuns &runs = twice.translated().instructionRuns();
      int found = 0;
      for (std::size_t i = 0; i < runs.size(); ++i)
        found += runs.runs()[i].kind == kind;
      EXPECT_GT(found, 0) << name << " kind " << int(kind);
    }
  }
}

// The right value of `and` and `or` gets a skip only where computing it cannot fail: its slots
// read before on every path, no element.
TEST(Differential, AndOrSkipOnlyWhatCannotFail) {
  using Step = script::FusedRun::Step;
  const auto skips = [](const std::function<void(scriptasm::Assembler &)> &condition) {
    scriptasm::Assembler as;
    as.intVariable("out");
    as.arrayVariable("list", 4, 3);
    as.function("main", {"p", "q"});
    condition(as);
    as.jumpOp(fmt::IF, "done");
    as.pushInt(1).slotOp(fmt::STORE, "out").statementEnd();
    as.label("done");
    as.slotOp(fmt::LOAD, "out").ret();
    Differential twice;
    EXPECT_TRUE(twice.load(as.bytes()));
    const script::FusedRuns &runs = twice.translated().instructionRuns();
    int found = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const script::FusedRun &run = runs.runs()[i];
      for (int s = 0; s < run.steps; ++s)
        found += run.program[s].kind == Step::AND_SKIP || run.program[s].kind == Step::OR_SKIP ||
                 run.program[s].kind == Step::BINARY_CONSTANT_AND_SKIP ||
                 run.program[s].kind == Step::BINARY_CONSTANT_OR_SKIP;
    }
    for (int p : {0, 1, 5})
      for (int q : {0, 2, 9})
        EXPECT_EQ(twice.call("main", p, q), "");
    return found;
  };
  // p > 1 && p < 4 || q == 2 && q > p: only the first &&, since q is first read inside the
  // right value of ||. Then q > p && 5 / q (a division by 0 gives its fixed value), p || q (a
  // right value of one load is one step with the operator), p < 3 && list[p * 1000].
  EXPECT_EQ(skips([](scriptasm::Assembler &as) {
              as.slotOp(fmt::LOAD, "p").pushInt(1).op(15).slotOp(fmt::LOAD, "p").pushInt(4).op(16).op(21);
              as.slotOp(fmt::LOAD, "q").pushInt(2).op(13).slotOp(fmt::LOAD, "q").slotOp(fmt::LOAD, "p").op(15);
              as.op(21).op(14);
            }),
            1);
  EXPECT_EQ(skips([](scriptasm::Assembler &as) {
              as.slotOp(fmt::LOAD, "q").slotOp(fmt::LOAD, "p").op(15).pushInt(5).slotOp(fmt::LOAD, "q").op(6).op(21);
            }),
            1);
  EXPECT_EQ(skips([](scriptasm::Assembler &as) { as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(14); }), 0);
  EXPECT_EQ(skips([](scriptasm::Assembler &as) {
              as.slotOp(fmt::LOAD, "p").pushInt(3).op(16).slotOp(fmt::LOAD, "p").pushInt(1000).op(19);
              as.op(fmt::INDEX).slotOp(fmt::LOAD, "list").op(21);
            }),
            0);
}

// Arguments stored into a function's parameters right before the call: plain integers, then a
// text, a reference and an array among them, and a parameter that holds a reference.
TEST(Differential, CallArgumentsRunAlikeBothWays) {
  scriptasm::Assembler as;
  as.intVariable("out");
  as.intVariable("ref");
  as.textVariable("t", "12");
  as.arrayVariable("list", 4, 3);
  as.function("g", {"x", "y"});
  as.slotOp(fmt::LOAD, "x").slotOp(fmt::LOAD, "y").op(8).ret();
  as.function("main", {"p", "q", "r"});
  as.pushInt(-1).op(fmt::TO_REFERENCE).slotOp(fmt::STORE, "ref").statementEnd();
  const auto callWith = [&](const char *first, const char *second) {
    as.slotOp(fmt::LOAD, first).slotOp(fmt::STORE, "x").op(fmt::POP);
    as.slotOp(fmt::LOAD, second).slotOp(fmt::STORE, "y").op(fmt::POP);
    as.call("g").slotOp(fmt::STORE, "out").statementEnd();
  };
  callWith("p", "q");
  as.pushInt(7).slotOp(fmt::STORE, "x").op(fmt::POP).slotOp(fmt::LOAD, "r").slotOp(fmt::STORE, "y").op(fmt::POP);
  as.call("g").slotOp(fmt::STORE, "out").statementEnd();
  callWith("q", "t");
  callWith("list", "p");
  callWith("p", "ref");
  callWith("ref", "q");
  callWith("q", "p");
  as.slotOp(fmt::LOAD, "out").ret();
  ASSERT_TRUE(as.error().empty()) << as.error();
  Differential twice;
  ASSERT_TRUE(twice.load(as.bytes()));
  const script::FusedRuns &runs = twice.translated().instructionRuns();
  int withArguments = 0;
  for (std::size_t i = 0; i < runs.size(); ++i)
    withArguments += runs.runs()[i].kind == script::FusedRun::CALL && runs.runs()[i].steps == 2;
  EXPECT_GE(withArguments, 6);
  for (int p : {0, 5, -2147483647 - 1})
    EXPECT_EQ(twice.call("main", p, 3, p ^ 3), "");
}

// Values pushed to wait across a call, in the call's run with its arguments, and a call's result
// with a value and an operator stored; each also where a value is a text, a reference or an
// array, where a store cannot be done, and where the slots above the stack hold references (the
// function "litter" leaves them there).
TEST(Differential, WaitingValuesAndResultsWithAValueRunAlikeBothWays) {
  scriptasm::Assembler as;
  declareOperands(as);
  as.function("g", {"x", "y"});
  as.slotOp(fmt::LOAD, "x").slotOp(fmt::LOAD, "y").op(8).ret();
  as.function("five");
  as.pushInt(5).ret();
  as.function("text");
  as.pushText("12").ret();
  as.function("litter");
  for (int i = 0; i < 4; ++i)
    as.slotOp(fmt::LOAD, "ref");
  for (int i = 0; i < 4; ++i)
    as.op(fmt::POP);
  as.pushInt(0).ret();
  // The result with a value returned: a slot, a text slot, a text result, more values on the frame.
  as.function("times", {"s"});
  as.call("five").slotOp(fmt::LOAD, "s").op(10).ret();
  as.function("text_times");
  as.call("five").slotOp(fmt::LOAD, "t").op(8).ret();
  as.function("text_result");
  as.call("text").pushInt(2).op(8).ret();
  as.function("more_values");
  as.pushInt(1).call("five").pushInt(2).op(9).ret();
  as.function("main", {"p", "q", "r"});
  as.pushInt(-1).op(fmt::TO_REFERENCE).slotOp(fmt::STORE, "ref").statementEnd();
  // waiting: the values pushed before the call; first, second: g's arguments.
  const auto callWith = [&](std::initializer_list<const char *> waiting, const char *first, const char *second) {
    for (const char *name : waiting)
      as.slotOp(fmt::LOAD, name);
    as.slotOp(fmt::LOAD, first).slotOp(fmt::STORE, "x").op(fmt::POP);
    as.slotOp(fmt::LOAD, second).slotOp(fmt::STORE, "y").op(fmt::POP);
    as.call("g");
    for (std::size_t i = 0; i < waiting.size(); ++i)
      as.op(8);
    as.slotOp(fmt::STORE, "out").statementEnd();
  };
  callWith({"p"}, "q", "r");
  callWith({"p", "r"}, "q", "q");
  callWith({"p"}, "q", "t");
  callWith({"t"}, "p", "q");
  callWith({"ref"}, "p", "q");
  callWith({"list", "p"}, "q", "r");
  // Two values and a call without arguments; a constant among them.
  as.slotOp(fmt::LOAD, "q").pushInt(4).call("five").op(19).op(9).slotOp(fmt::STORE, "out").statementEnd();
  // The result with a constant and with a slot, stored, the statement ended or popped.
  as.slotOp(fmt::LOAD, "p").slotOp(fmt::STORE, "x").op(fmt::POP).slotOp(fmt::LOAD, "q").slotOp(fmt::STORE, "y");
  as.op(fmt::POP).call("g").pushInt(2).op(9).slotOp(fmt::STORE, "out").statementEnd();
  as.call("five").slotOp(fmt::LOAD, "r").op(6).slotOp(fmt::STORE, "i").op(fmt::POP);
  as.call("five").slotOp(fmt::LOAD, "t").op(8).slotOp(fmt::STORE, "out").statementEnd();
  as.call("text").pushInt(3).op(8).slotOp(fmt::STORE, "out").statementEnd();
  as.call("five").pushInt(3).op(8).slotOp(fmt::STORE, "t").statementEnd();
  as.pushInt(9).call("five").pushInt(1).op(8).slotOp(fmt::STORE, "out").statementEnd();
  // References above the stack: the pushes and the operator's value fall back to the instructions.
  as.call("litter").op(fmt::POP);
  callWith({"p"}, "q", "r");
  as.call("litter").op(fmt::POP);
  as.call("five").pushInt(7).op(10).slotOp(fmt::STORE, "out").statementEnd();
  as.slotOp(fmt::LOAD, "out").slotOp(fmt::LOAD, "i").op(8).ret();
  ASSERT_TRUE(as.error().empty()) << as.error();
  Differential twice;
  ASSERT_TRUE(twice.load(as.bytes()));
  const script::FusedRuns &runs = twice.translated().instructionRuns();
  int waiting = 0;
  int withValue = 0;
  int returned = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    waiting += runs.runs()[i].kind == script::FusedRun::CALL && runs.runs()[i].pushes > 0;
    withValue += runs.runs()[i].kind == script::FusedRun::OPERATE_VALUE_STORE;
    returned += runs.runs()[i].kind == script::FusedRun::OPERATE_VALUE_RETURN;
  }
  EXPECT_GE(waiting, 7);
  EXPECT_GE(withValue, 6);
  EXPECT_GE(returned, 4);
  EXPECT_EQ(twice.callEveryFunction({{0, 3, 3}, {5, 3, 6}, {-2147483647 - 1, 3, 0}}), "");
}

// A call's result combined with another value and returned, as plain integers, as a text and a
// reference, with more values left on the frame, and out of the outermost function.
TEST(Differential, CallResultsReturnedAlikeBothWays) {
  scriptasm::Assembler as;
  as.intVariable("out");
  as.intVariable("ref");
  as.function("same", {"x"});
  as.slotOp(fmt::LOAD, "x").ret();
  as.function("text");
  as.pushText("12").ret();
  as.function("reference");
  as.pushInt(-1).op(fmt::TO_REFERENCE).ret();
  // kind: 0 an integer, 1 a text, 2 a reference; extra: values left under the call's.
  const auto combine = [&](const char *name, const char *callee, std::uint8_t op, int extra) {
    as.function(name, {std::string(name) + "_p", std::string(name) + "_q"});
    for (int i = 0; i < extra; ++i)
      as.pushInt(9);
    as.slotOp(fmt::LOAD, std::string(name) + "_p").slotOp(fmt::STORE, "x").op(fmt::POP);
    as.call(callee).slotOp(fmt::LOAD, std::string(name) + "_q").op(op).ret();
  };
  combine("plain_add", "same", 8, 0);
  combine("plain_divide", "same", 6, 0);
  combine("plain_shift", "same", 23, 0);
  combine("text_add", "text", 8, 0);
  combine("reference_equal", "reference", 13, 0);
  combine("left_over", "same", 9, 1);
  // The same tails one call deeper: the result goes back to a caller that uses it.
  as.function("outer", {"o"});
  as.slotOp(fmt::LOAD, "o").slotOp(fmt::STORE, "plain_add_p").op(fmt::POP);
  as.pushInt(3).slotOp(fmt::STORE, "plain_add_q").op(fmt::POP);
  as.call("plain_add").pushInt(2).op(19).ret();
  ASSERT_TRUE(as.error().empty()) << as.error();
  Differential twice;
  ASSERT_TRUE(twice.load(as.bytes()));
  const script::FusedRuns &runs = twice.translated().instructionRuns();
  int operateReturns = 0;
  for (std::size_t i = 0; i < runs.size(); ++i)
    operateReturns += runs.runs()[i].kind == script::FusedRun::OPERATE_RETURN;
  EXPECT_GE(operateReturns, 7);
  EXPECT_EQ(twice.callEveryFunction({{0, 0, 0}, {5, 3, 0}, {-2147483647 - 1, -1, 0}, {7, 0, 0}}), "");
}

struct Case {
  const char *name;
  // Declares variables and writes "main" (given p, q, r as parameters).
  std::function<void(scriptasm::Assembler &)> body;
};

void element(scriptasm::Assembler &as, const char *index, const char *array) {
  as.slotOp(fmt::LOAD, index).op(fmt::INDEX).slotOp(fmt::LOAD, array);
}

// Each is run with several arguments: operands of every kind the guards look at.
const Case cases[] = {
    {"every operator in one expression",
     [](scriptasm::Assembler &as) {
       for (int op = fmt::FIRST_BINARY; op <= fmt::LAST_BINARY; ++op) {
         as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").slotOp(fmt::LOAD, "r").op(op);
         as.op(fmt::NEGATE).op(static_cast<std::uint8_t>(op == 6 ? 8 : op)).op(fmt::BIT_NOT);
         as.slotOp(fmt::STORE, "out").statementEnd();
       }
       as.slotOp(fmt::LOAD, "p").op(fmt::LOGICAL_NOT).slotOp(fmt::LOAD, "q").op(21).slotOp(fmt::LOAD, "r");
       as.op(14).slotOp(fmt::STORE, "out").statementEnd();
     }},
    {"elements in and out of the array",
     [](scriptasm::Assembler &as) {
       element(as, "p", "list");
       element(as, "q", "list");
       as.op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "out").pushInt(1).op(8).slotOp(fmt::LOAD, "r").op(fmt::INDEX).slotOp(fmt::STORE, "list");
       as.statementEnd();
     }},
    {"an element of a text and of a plain variable",
     [](scriptasm::Assembler &as) {
       element(as, "p", "t");
       as.pushInt(1).op(8).slotOp(fmt::STORE, "out").statementEnd();
       element(as, "p", "out");
       as.pushInt(1).op(8).slotOp(fmt::LOAD, "q").op(fmt::INDEX).slotOp(fmt::STORE, "t").statementEnd();
       as.slotOp(fmt::LOAD, "p").pushInt(2).op(8).slotOp(fmt::LOAD, "q").op(fmt::INDEX).slotOp(fmt::STORE, "out");
       as.statementEnd();
     }},
    {"the array's first slot unindexed",
     [](scriptasm::Assembler &as) {
       as.slotOp(fmt::LOAD, "list").pushInt(1).op(8).pushInt(2).op(19).slotOp(fmt::STORE, "out").statementEnd();
     }},
    {"a text operand and a text target",
     [](scriptasm::Assembler &as) {
       as.slotOp(fmt::LOAD, "t").pushInt(1).op(8).pushInt(2).op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "p").pushInt(1).op(8).pushInt(2).op(8).slotOp(fmt::STORE, "t").statementEnd();
     }},
    {"a reference operand",
     [](scriptasm::Assembler &as) {
       as.pushInt(-1).op(fmt::TO_REFERENCE).slotOp(fmt::STORE, "ref").statementEnd();
       as.slotOp(fmt::LOAD, "ref").pushInt(1).op(8).pushInt(2).op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "ref").pushInt(0).op(13).slotOp(fmt::LOAD, "p").op(21).jumpOp(fmt::IF, "skip");
       as.pushInt(5).slotOp(fmt::STORE, "out").statementEnd();
       as.label("skip");
     }},
    {"values left on the frame",
     [](scriptasm::Assembler &as) {
       as.pushInt(9);
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(8).slotOp(fmt::LOAD, "r").op(19);
       as.slotOp(fmt::STORE, "out").statementEnd();
       as.pushInt(9);
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(8).slotOp(fmt::LOAD, "r").op(19);
       as.slotOp(fmt::STORE, "out").op(fmt::POP).op(fmt::POP);
       as.pushInt(9);
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(8).slotOp(fmt::LOAD, "r").op(19).jumpOp(fmt::IF, "skip");
       as.label("skip");
     }},
    {"branches and a loop over the array",
     [](scriptasm::Assembler &as) {
       as.pushInt(0).slotOp(fmt::STORE, "i").statementEnd();
       as.label("top");
       as.slotOp(fmt::LOAD, "i").pushInt(4).op(16).slotOp(fmt::LOAD, "p").pushInt(100).op(16).op(21);
       as.jumpOp(fmt::IF, "done");
       element(as, "i", "list");
       as.slotOp(fmt::LOAD, "q").op(8).slotOp(fmt::LOAD, "i").op(fmt::INDEX).slotOp(fmt::STORE, "list").statementEnd();
       as.slotOp(fmt::LOAD, "i").pushInt(1).op(8).slotOp(fmt::STORE, "i").statementEnd();
       as.jumpOp(fmt::JUMP, "top");
       as.label("done");
       element(as, "r", "list");
       as.slotOp(fmt::LOAD, "p").op(8).ret();
     }},
    {"returns of an element, a constant and an expression",
     [](scriptasm::Assembler &as) {
       as.slotOp(fmt::LOAD, "p").jumpOp(fmt::IF, "second");
       element(as, "q", "list");
       as.ret();
       as.label("second");
       as.slotOp(fmt::LOAD, "p").pushInt(1).op(13).jumpOp(fmt::IF, "third");
       as.pushInt(3).slotOp(fmt::LOAD, "q").op(19).slotOp(fmt::LOAD, "r").op(9).ret();
       as.label("third");
       element(as, "q", "list");
       as.slotOp(fmt::LOAD, "r").op(8).pushInt(2).op(22).ret();
     }},
    {"values of every kind pushed together",
     [](scriptasm::Assembler &as) {
       as.pushInt(-1).op(fmt::TO_REFERENCE).slotOp(fmt::STORE, "ref").statementEnd();
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "t").slotOp(fmt::LOAD, "list").slotOp(fmt::LOAD, "ref").pushInt(4);
       as.slotOp(fmt::STORE, "out").op(fmt::POP).op(fmt::POP).op(fmt::POP).op(fmt::POP);
       as.slotOp(fmt::STORE, "i").statementEnd();
       as.slotOp(fmt::LOAD, "q").slotOp(fmt::LOAD, 5000).pushInt(1).op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "r")
           .slotOp(fmt::LOAD, "p")
           .slotOp(fmt::LOAD, "q")
           .op(8)
           .slotOp(fmt::STORE, "out")
           .op(fmt::POP);
       as.slotOp(fmt::STORE, "i").statementEnd();
     }},
    {"the expression's own slots past the stack",
     [](scriptasm::Assembler &as) {
       as.slotOp(fmt::LOAD, 5000)
           .slotOp(fmt::LOAD, "p")
           .op(8)
           .pushInt(1)
           .op(8)
           .slotOp(fmt::STORE, "out")
           .statementEnd();
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(8).pushInt(1).op(8).slotOp(fmt::STORE, 5000).statementEnd();
     }},
    {"every operator on a slot and a constant",
     [](scriptasm::Assembler &as) {
       for (int op = fmt::FIRST_BINARY; op <= fmt::LAST_BINARY; ++op) {
         const auto o = static_cast<std::uint8_t>(op);
         as.slotOp(fmt::LOAD, "p").pushInt(0).op(o).slotOp(fmt::LOAD, "q").pushInt(-1).op(o).op(8);
         as.slotOp(fmt::LOAD, "r").pushInt(3).op(o).op(8).slotOp(fmt::STORE, "out").statementEnd();
         as.slotOp(fmt::LOAD, "t").pushInt(2).op(o).slotOp(fmt::STORE, "out").statementEnd();
       }
     }},
    {"increments and decrements as statements",
     [](scriptasm::Assembler &as) {
       const std::uint8_t steps[] = {fmt::POST_INCREMENT, fmt::POST_DECREMENT, fmt::PRE_INCREMENT,
                                     fmt::PRE_DECREMENT};
       for (const std::uint8_t op : steps) {
         as.slotOp(op, "p").statementEnd();
         as.slotOp(op, "t").statementEnd();
         as.slotOp(op, "list").statementEnd();
         as.pushInt(9).slotOp(op, "q").op(fmt::POP).op(fmt::POP);
         as.pushInt(9).slotOp(op, "r").statementEnd();
         as.slotOp(fmt::LOAD, "p").op(fmt::INDEX).slotOp(op, "list").statementEnd();
       }
       as.pushInt(-1).op(fmt::TO_REFERENCE).slotOp(fmt::STORE, "ref").statementEnd();
       as.slotOp(fmt::PRE_INCREMENT, "ref").statementEnd();
       // A counted loop whose step jumps back.
       as.pushInt(0).slotOp(fmt::STORE, "i").statementEnd();
       as.label("top");
       as.slotOp(fmt::LOAD, "i").pushInt(3).op(16).jumpOp(fmt::IF, "done");
       as.slotOp(fmt::LOAD, "out").slotOp(fmt::LOAD, "p").op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::PRE_INCREMENT, "i").statementEnd();
       as.jumpOp(fmt::JUMP, "top");
       as.label("done");
       as.slotOp(fmt::LOAD, "out").slotOp(fmt::LOAD, "p").op(8).slotOp(fmt::LOAD, "q").op(8);
       as.slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::POST_DECREMENT, 5000).statementEnd();
     }},
    {"and and or whose right values may be skipped",
     [](scriptasm::Assembler &as) {
       // Right values of slots read before on every path: skipped where the left decides.
       as.slotOp(fmt::LOAD, "p").pushInt(3).op(7).pushInt(0).op(13);
       as.slotOp(fmt::LOAD, "p").pushInt(2).op(15).op(21);
       as.slotOp(fmt::LOAD, "p").pushInt(7).op(13).op(14).jumpOp(fmt::IF, "one");
       as.slotOp(fmt::LOAD, "out").pushInt(1).op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.label("one");
       // Chains, a not over them, and a division by a value that may be 0 on the right.
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(8).slotOp(fmt::LOAD, "p").op(21);
       as.slotOp(fmt::LOAD, "q").op(21).slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(6).op(14);
       as.op(fmt::LOGICAL_NOT).slotOp(fmt::LOAD, "q").slotOp(fmt::LOAD, "p").op(7).op(14);
       as.slotOp(fmt::STORE, "out").statementEnd();
       // A right value with elements in and out of the array, of a slot read only inside another
       // right value, of a text and of a reference: computed, so each guard reports.
       as.slotOp(fmt::LOAD, "p").pushInt(1).op(16);
       as.slotOp(fmt::LOAD, "q").pushInt(1000).op(19).op(fmt::INDEX).slotOp(fmt::LOAD, "list");
       as.op(21).slotOp(fmt::LOAD, "out").op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "r").op(21).slotOp(fmt::LOAD, "r").op(14);
       as.slotOp(fmt::LOAD, "out").op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "t").op(14).slotOp(fmt::STORE, "out").statementEnd();
       as.pushInt(-1).op(fmt::TO_REFERENCE).slotOp(fmt::STORE, "ref").statementEnd();
       as.slotOp(fmt::LOAD, "q").slotOp(fmt::LOAD, "ref").op(21).slotOp(fmt::STORE, "i").statementEnd();
       // The same in a return.
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(15).slotOp(fmt::LOAD, "p").pushInt(4).op(16).op(21);
       as.slotOp(fmt::LOAD, "q").op(14).ret();
     }},
    {"an operator on an element at a slot's index",
     [](scriptasm::Assembler &as) {
       // p - list[q], then out * t[p] and i + out[p] (a text's and a plain variable's element);
       // in a branch and a return too.
       as.slotOp(fmt::LOAD, "p");
       element(as, "q", "list");
       as.op(9).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "out");
       element(as, "p", "t");
       as.op(10).slotOp(fmt::STORE, "out").statementEnd();
       as.slotOp(fmt::LOAD, "i");
       element(as, "p", "out");
       as.op(8).slotOp(fmt::STORE, "i").statementEnd();
       as.slotOp(fmt::LOAD, "r");
       element(as, "q", "list");
       as.op(15).jumpOp(fmt::IF, "no");
       as.slotOp(fmt::LOAD, "out").pushInt(1).op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.label("no");
       as.slotOp(fmt::LOAD, "q").pushInt(1).op(8);
       element(as, "p", "list");
       as.op(6).ret();
     }},
    {"compares with a constant right before the skips of and and or",
     [](scriptasm::Assembler &as) {
       // (p + q) % 3 == 0 && q > 1 || p + q == 2 && q > 3: the compare before each `and`'s skip
       // is one step with it, and the skip of `or` jumps across the second such step to the end.
       const auto condition = [&as] {
         as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(8).pushInt(3).op(7).pushInt(0).op(13);
         as.slotOp(fmt::LOAD, "q").pushInt(1).op(15).op(21);
         as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(8).pushInt(2).op(13);
         as.slotOp(fmt::LOAD, "q").pushInt(3).op(15).op(21).op(14);
       };
       condition();
       as.slotOp(fmt::STORE, "out").statementEnd();
       condition();
       as.jumpOp(fmt::IF, "no");
       as.slotOp(fmt::LOAD, "out").pushInt(10).op(8).slotOp(fmt::STORE, "out").statementEnd();
       as.label("no");
       // p - q > 0 || q + p < 5, added to out: the merged skip lands on the add.
       as.slotOp(fmt::LOAD, "p").slotOp(fmt::LOAD, "q").op(9).pushInt(0).op(15);
       as.slotOp(fmt::LOAD, "q").slotOp(fmt::LOAD, "p").op(8).pushInt(5).op(16).op(14);
       as.slotOp(fmt::LOAD, "out").op(8).slotOp(fmt::STORE, "out").statementEnd();
       condition();
       as.ret();
     }},
};

class ExpressionRuns : public ::testing::TestWithParam<Case> {};

TEST_P(ExpressionRuns, GiveWhatTheInstructionsGive) {
  scriptasm::Assembler as;
  declareOperands(as);
  as.function("main", {"p", "q", "r"});
  GetParam().body(as);
  as.slotOp(fmt::LOAD, "out").ret();
  const scriptasm::Bytes bytes = as.bytes();
  ASSERT_TRUE(as.error().empty()) << as.error();
  Differential twice;
  ASSERT_TRUE(twice.load(bytes));
  const int values[] = {0, 1, 3, 4, -1, 7, 2147483647};
  for (int p : values)
    for (int q : {0, 2, 5, -3})
      EXPECT_EQ(twice.call("main", p, q, p ^ q), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpressionRuns, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string name;
                           for (const char *c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

} // namespace
