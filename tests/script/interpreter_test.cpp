// Tests of the interpreter: calls and returns, arrays, once-if, await, time limit, built-ins and the
// checks that end a damaged call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "script/pointer_storage.h"
#include "script/script_format.h"
#include "script_fixture.h"

using script::StackObject;
using script_test::ScriptTest;
namespace fmt = script::format;

namespace {

// Assembles short scripts, loads them and runs them in one of two ways: a direct call of a
// function by name, or Tact, which runs main and can suspend and resume it. Variables and
// parameters occupy the first stack slots in order of declaration, so the tests read results by
// slot number, and the stack pointer must return to the number of those slots after a call.
// Built-ins go to a dispatcher that records their numbers and runs an action set by the test. A
// table of damaged code fragments checks that a bad call ends with 0 and leaves the slots alone.
class Interpreter : public ScriptTest {};

TEST_F(Interpreter, ReturnFillsTheHolderAndRestoresTheStack) {
  scriptasm::Assembler as;
  as.intVariable("x");
  as.function("seven");
  as.pushInt(7).ret();
  ASSERT_TRUE(load(as));
  StackObject holder;
  EXPECT_EQ(call("seven", 0, 0, 0, &holder), 7);
  EXPECT_EQ(holder.value, 7);
  // The one remaining slot is x; the returned 7 has left the stack.
  EXPECT_EQ(stackPointer(), 1);
}

TEST_F(Interpreter, ArgumentsFillParametersAndFunctionsCallEachOther) {
  scriptasm::Assembler as;
  as.function("twice", {"v"});
  // The parameter v is an ordinary slot that the caller fills, so the function loads it like a
  // variable.
  as.slotOp(fmt::LOAD, "v").pushInt(2).op(19).ret();
  as.function("sum", {"a", "b", "c"});
  // twice(a + b) - c
  as.slotOp(fmt::LOAD, "a").slotOp(fmt::LOAD, "b").op(8).slotOp(fmt::STORE, "v").op(fmt::POP);
  // The call leaves its result on the stack as the left operand: with 3, 4 and 5 this is (3 + 4) *
  // 2 - 5 = 9.
  as.call("twice").slotOp(fmt::LOAD, "c").op(9).ret();
  ASSERT_TRUE(load(as));
  EXPECT_EQ(call("sum", 3, 4, 5), 9);
  // The four slots are the parameters v, a, b and c, which stay reserved between calls.
  EXPECT_EQ(stackPointer(), 4);
}

TEST_F(Interpreter, EmptyArgumentIsSkipped) {
  scriptasm::Assembler as;
  as.function("get", {"p"});
  as.slotOp(fmt::LOAD, "p").ret();
  ASSERT_TRUE(load(as));
  // Slot 0 is the parameter p. The skipped argument must not overwrite it, so the function returns
  // this 11.
  slot(0).value = 11;
  StackObject none;
  // Type 0 is what marks an argument as empty.
  none.type = 0;
  const int index = script.getFunctionIndex("get", true);
  EXPECT_EQ(script.callFunction(index, none, none, none, nullptr), 11);
  EXPECT_TRUE(log.has("SCRIPT: skip empty argument for 'get() (arg index = 0)"));
}

TEST_F(Interpreter, ReturnedReferenceGivesOneAndReachesTheHolder) {
  copies = false;
  core::PointerStorage storage;
  int object = 0;
  // A new storage hands out 0 first, so the return value 1 expected below cannot be mistaken for
  // the handle.
  const int handle = storage.acquire(&object, 1);
  scriptasm::Assembler as;
  as.function("object");
  as.pushInt(handle).op(fmt::TO_REFERENCE).ret();
  ASSERT_TRUE(load(as));
  StackObject holder;
  // A function that returns a reference gives 1 as its integer result; the handle itself arrives
  // only through the holder.
  EXPECT_EQ(call("object", 0, 0, 0, &holder), 1);
  EXPECT_TRUE(holder.isReference());
  EXPECT_EQ(holder.value, handle);
}

TEST_F(Interpreter, StatementWithTwoValuesIsReported) {
  scriptasm::Assembler as;
  as.function("main");
  // Two values are left where a statement may leave one. The report carries the 12 given to
  // statementEnd, and the script goes on to return 5.
  as.pushInt(1).pushInt(2).statementEnd(12).pushInt(5).ret();
  ASSERT_TRUE(load(as));
  EXPECT_EQ(call("main"), 5);
  EXPECT_TRUE(log.has("\"';' \" runtime error 12")) << log.text();
}

TEST_F(Interpreter, ArrayIndexOutOfRangeActsOnTheFirstSlot) {
  scriptasm::Assembler as;
  as.arrayVariable("list", 3);
  as.function("main");
  // Index 2 is the last valid one of three and writes slot 2.
  as.pushInt(2).op(fmt::INDEX).pushInt(22).slotOp(fmt::STORE, "list").statementEnd();
  // Index 3 is one past the end: it is reported with its number and the store falls back to slot
  // 0, which becomes 42 but keeps its array flag and length.
  as.pushInt(3).op(fmt::INDEX).pushInt(42).slotOp(fmt::STORE, "list").statementEnd();
  as.slotOp(fmt::LOAD, "list").ret();
  ASSERT_TRUE(load(as));
  // An array loaded without an index gives its slot number.
  EXPECT_EQ(call("main"), 0);
  EXPECT_EQ(slot(2).value, 22);
  EXPECT_EQ(slot(0).value, 42);
  EXPECT_EQ(slot(0).noVar, 3);
  EXPECT_TRUE(slot(0).type & StackObject::ARRAY);
  EXPECT_TRUE(log.has("\"Invalid array index\" stack error 3")) << log.text();
}

TEST_F(Interpreter, IndexedTextStoresOneCharacter) {
  scriptasm::Assembler as;
  as.textVariable("word", "cat");
  as.function("main");
  // An indexed store into text replaces a single character: "cat" becomes "bat".
  as.pushInt(0).op(fmt::INDEX).pushInt('b').slotOp(fmt::STORE, "word").statementEnd();
  // Position 9 lies beyond the three characters, so the text stays as it is.
  as.pushInt(9).op(fmt::INDEX).pushInt('x').slotOp(fmt::STORE, "word").statementEnd();
  // Applies operator 8 to slot 0 and the pushed text, which appends and gives "bat!".
  as.pushText("!").compound(0, 8).statementEnd().ret();
  ASSERT_TRUE(load(as));
  call("main");
  EXPECT_EQ(std::string(slot(0).string.c_str()), "bat!");
}

TEST_F(Interpreter, OnceIfRunsItsBodyOnce) {
  scriptasm::Assembler as;
  as.intVariable("runs");
  as.intVariable("condition", 1);
  as.function("main");
  // The patch place is the start of the condition, so once the body has run, later calls jump past
  // both the condition and the body.
  as.label("patch");
  as.slotOp(fmt::LOAD, "condition").onceIf("skip", "patch");
  as.slotOp(fmt::PRE_INCREMENT, "runs").statementEnd();
  as.label("skip");
  as.ret();
  ASSERT_TRUE(load(as));
  // Three calls, but runs must stop at 1.
  for (int i = 0; i < 3; ++i)
    call("main");
  EXPECT_EQ(slot(0).value, 1);
  EXPECT_EQ(stackPointer(), 2);
}

TEST_F(Interpreter, FalseAwaitSuspendsAndMainResumesAtItsOperand) {
  scriptasm::Assembler as;
  as.intVariable("starts");
  as.intVariable("flag");
  as.intVariable("after");
  as.function("main");
  as.slotOp(fmt::PRE_INCREMENT, "starts").statementEnd();
  as.label("check");
  // The await names the label before its own condition, so resuming loads flag again instead of
  // testing an old value.
  as.slotOp(fmt::LOAD, "flag").await("check");
  as.slotOp(fmt::PRE_INCREMENT, "after").statementEnd().ret();
  ASSERT_TRUE(load(as));
  // The first Tact raises starts to 1, finds flag at 0 and stores its context.
  script.Tact();
  EXPECT_TRUE(script.hasStoredContext());
  // The second Tact resumes at the condition and suspends again; starts stays 1 because main did
  // not begin anew.
  script.Tact();
  EXPECT_EQ(slot(0).value, 1);
  EXPECT_EQ(slot(2).value, 0);
  // Changing the slot from outside is enough to let the third Tact pass the await and finish main.
  slot(1).value = 1;
  script.Tact();
  EXPECT_EQ(slot(0).value, 1);
  EXPECT_EQ(slot(2).value, 1);
  EXPECT_FALSE(script.hasStoredContext());
  EXPECT_EQ(stackPointer(), 3);
  // With no stored context main starts from the top. The flag is still 1, so both counters go to 2
  // in a single Tact.
  script.Tact();
  EXPECT_EQ(slot(0).value, 2);
  EXPECT_EQ(slot(2).value, 2);
}

TEST_F(Interpreter, AwaitOutsideTheTactIsRefused) {
  scriptasm::Assembler as;
  as.function("main");
  as.label("check");
  // In a direct call there is no Tact to resume it later, so the false await is reported and
  // execution continues with the push of 3.
  as.pushInt(0).await("check").pushInt(3).ret();
  ASSERT_TRUE(load(as));
  EXPECT_EQ(call("main"), 3);
  EXPECT_TRUE(log.has("SCRIPT: await not supported outside main loop!"));
}

TEST_F(Interpreter, TimeLimitStopsMainAndTheNextTactGoesOn) {
  scriptasm::Assembler as;
  as.intVariable("starts");
  as.intVariable("i");
  as.function("main");
  as.slotOp(fmt::PRE_INCREMENT, "starts").statementEnd();
  as.label("top");
  as.slotOp(fmt::PRE_INCREMENT, "i").statementEnd();
  // The loop has no exit, so the time limit alone can end the Tact.
  as.jumpOp(fmt::JUMP, "top");
  ASSERT_TRUE(load(as));
  script.setTimeLimit(5);
  script.Tact();
  // Kept to show that the second Tact counts on from here, while starts stays at 1 because main
  // was resumed and not restarted.
  const int first = slot(1).value;
  EXPECT_GT(first, 0);
  EXPECT_TRUE(script.hasStoredContext());
  script.Tact();
  EXPECT_GT(slot(1).value, first);
  EXPECT_EQ(slot(0).value, 1);
  EXPECT_TRUE(log.has("SCRIPT: execution time limit reached store context and exit."));
}

TEST_F(Interpreter, DeletionCheckOfNullReferenceReturnsItsPosition) {
  scriptasm::Assembler as;
  as.function("main");
  // Turns -1, the handle of no object, into the reference that the check examines.
  as.pushInt(-1).op(fmt::TO_REFERENCE);
  // Noted before the built-in is written, because the expected result is the position one past its
  // start. The push of 5 behind it must not be reached.
  const std::uint32_t builtinAt = as.position();
  as.builtin(fmt::DELETION_CHECK_BUILTIN).pushInt(5).ret();
  ASSERT_TRUE(load(as));
  // Starts with a value the script never produces; a call ended by the deletion check must leave
  // the holder untouched.
  StackObject holder(77);
  EXPECT_EQ(call("main", 0, 0, 0, &holder), static_cast<int>(builtinAt + 1));
  EXPECT_EQ(holder.value, 77);
}

TEST_F(Interpreter, BuiltinsReachTheDispatcherWithTheirValues) {
  scriptasm::Assembler as;
  as.function("main");
  // Built-in 100 replaces the two values with their sum. Built-in 0 does nothing in the action,
  // but its number must still reach the dispatcher, after 100.
  as.pushInt(20).pushInt(22).builtin(100).builtin(0).ret();
  ASSERT_TRUE(load(as));
  dispatcher.action = [](SCRIPT &s, int id) {
    if (id == 100) {
      // Values come off in reverse order: 22 first, then 20.
      const int b = s.popInt();
      s.pushInt(s.popInt() + b);
    }
  };
  EXPECT_EQ(call("main"), 42);
  EXPECT_EQ(dispatcher.calls(), (std::vector<int>{100, 0}));
}

// A reference holds a slot's address; growing the stack far past its first slots must not move it.
TEST_F(Interpreter, ReferenceSurvivesStackGrowth) {
  core::PointerStorage storage;
  scriptasm::Assembler as;
  as.intVariable("x");
  as.function("main");
  as.slotOp(fmt::LOAD_REFERENCE, "x").builtin(100).op(fmt::POP);
  as.slotOp(fmt::LOAD, "x").ret();
  ASSERT_TRUE(load(as));
  dispatcher.action = [&storage](SCRIPT &s, int id) {
    if (id != 100)
      return;
    // The reference loaded just before the built-in is the top value, and its value is the handle.
    const int handle = s.operandStack()[s.operandStack().size() - 1].value;
    // Remembered so that the stack can be cut back to it; otherwise the pop after the built-in
    // would remove one of the pushed numbers and not the reference.
    const int depth = s.operandStack().size();
    for (int i = 0; i < 200000; ++i)
      s.pushInt(i);
    // The lookup comes after the growth. Writing 42 through the stored pointer and then reading x
    // in the script shows that the address still belongs to the slot.
    const core::PointerStorage::Entry *entry = storage.find(handle);
    ASSERT_NE(entry, nullptr);
    *static_cast<int *>(entry->pointer) = 42;
    s.operandStack().setCount(depth);
  };
  EXPECT_EQ(call("main"), 42);
  EXPECT_EQ(dispatcher.calls(), (std::vector<int>{100}));
}

// Loading a reference to the same slot again and again takes no lasting use: once the last value
// holding the handle is gone, the pointer storage forgets it.
TEST_F(Interpreter, RepeatedReferenceLoadsGiveTheirUsesBack) {
  core::PointerStorage storage;
  scriptasm::Assembler as;
  as.intVariable("x");
  as.intVariable("r1");
  as.intVariable("r2");
  as.function("main");
  as.slotOp(fmt::LOAD_REFERENCE, "x").slotOp(fmt::STORE, "r1").statementEnd();
  // While the built-in runs, r1 and the value on top of the stack hold the handle, hence the count
  // of 2.
  as.slotOp(fmt::LOAD_REFERENCE, "x").builtin(100).slotOp(fmt::STORE, "r2").statementEnd();
  // r2 already holds this handle, so the store swaps one use for another of the same object and
  // must not leave the count higher.
  as.slotOp(fmt::LOAD_REFERENCE, "x").slotOp(fmt::STORE, "r2").statementEnd();
  // Overwriting a reference with an integer gives its use back. After r2 is overwritten as well,
  // no value holds the handle.
  as.pushInt(0).slotOp(fmt::STORE, "r1").statementEnd();
  as.pushInt(0).slotOp(fmt::STORE, "r2").statementEnd();
  as.pushInt(0).ret();
  ASSERT_TRUE(load(as));
  int handle = -1;
  dispatcher.action = [&](SCRIPT &s, int) {
    handle = s.operandStack()[s.operandStack().size() - 1].value;
    EXPECT_NE(storage.find(handle), nullptr);
    EXPECT_EQ(script::referenceTable()[handle], 2) << "the variable and the loaded value";
  };
  EXPECT_EQ(call("main"), 0);
  ASSERT_NE(handle, -1);
  EXPECT_EQ(storage.find(handle), nullptr);
}

// Every binary operator on two integers gives inside a script what the value operator gives.
TEST_F(Interpreter, IntegerOperatorsMatchTheValueOperators) {
  scriptasm::Assembler as;
  for (int op = fmt::FIRST_BINARY; op <= fmt::LAST_BINARY; ++op) {
    const std::string n = std::to_string(op);
    as.function("op" + n, {"l" + n, "r" + n});
    as.slotOp(fmt::LOAD, "l" + n).slotOp(fmt::LOAD, "r" + n).op(op).ret();
  }
  ASSERT_TRUE(load(as));
  // Includes a right operand of 0, sums and quotients that do not fit 32 bits, a count above 31
  // and a negative right operand.
  const std::pair<int, int> operands[] = {{7, 0},         {-7, 2}, {INT32_MIN, -1}, {INT32_MAX, 1},
                                          {INT32_MIN, 1}, {5, 5},  {-8, 33},        {0, -3}};
  for (int op = fmt::FIRST_BINARY; op <= fmt::LAST_BINARY; ++op) {
    const std::string name = "op" + std::to_string(op);
    for (const auto &[l, r] : operands)
      EXPECT_EQ(call(name.c_str(), l, r), script::integerOperator(op, l, r)) << op << ": " << l << ", " << r;
  }
}

// Pushes past the reservation are refused and reported; the stack keeps what it had.
TEST_F(Interpreter, PushesPastTheOperandStackAreRefused) {
  script::OperandStack &stack = script.operandStack();
  // Raises the count straight to the capacity, so that the next push is the first one without
  // room.
  ASSERT_TRUE(stack.setCount(stack.capacity()));
  script.pushInt(1);
  EXPECT_EQ(stack.size(), stack.capacity());
  EXPECT_FALSE(stack.append(StackObject(2)));
  // One record comes from pushInt and one from append.
  EXPECT_EQ(log.count("SCRIPT: operand stack full"), 2);
  stack.clear();
  EXPECT_EQ(stack.size(), 0);
}

// Each damaged call is reported and ends with 0 and the stack where the call found it.
struct Hazard {
  const char *name;
  // A plain function pointer, so the fragments in the table must be lambdas without captures.
  void (*code)(scriptasm::Assembler &);
  const char *record;
};

class InterpreterHazards : public ScriptTest, public ::testing::WithParamInterface<Hazard> {};

// The fragment is placed in main after a pushed 9, so ending the call must also discard a value
// already in the frame. The slot of x must keep its 1, even when the fragment tries to store.
TEST_P(InterpreterHazards, EndTheCallWithZero) {
  scriptasm::Assembler as;
  as.intVariable("x", 1);
  as.function("main");
  as.pushInt(9);
  GetParam().code(as);
  ASSERT_TRUE(load(as));
  // Pops four values for any built-in. The frame holds fewer, so the built-in itself reaches below
  // the frame base.
  dispatcher.action = [](SCRIPT &s, int) {
    for (int i = 0; i < 4; ++i)
      s.popValue();
  };
  EXPECT_EQ(call("main"), 0);
  EXPECT_TRUE(log.has(GetParam().record)) << log.text();
  EXPECT_EQ(stackPointer(), 1);
  EXPECT_EQ(slot(0).value, 1);
}

// The fragments are the last code in the script, which is why a shortened operand or text really
// runs past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterpreterHazards,
    ::testing::Values(Hazard{"SlotOutsideTheStack", [](scriptasm::Assembler &as) { as.slotOp(fmt::LOAD, 99); },
                             "\"Invalid stack pointer number\" stack error 99"},
                      Hazard{"NegativeSlot", [](scriptasm::Assembler &as) { as.slotOp(fmt::STORE, -4); },
                             "\"Invalid stack pointer number\" stack error -4"},
                      Hazard{"SymbolOutsideTheList", [](scriptasm::Assembler &as) { as.op(fmt::CALL).i32(1000); },
                             "\"Invalid symbol index\" runtime error 1000"},
                      Hazard{"OperandPastTheEnd", [](scriptasm::Assembler &as) { as.op(fmt::PUSH_INT).u8(1); },
                             "\"Invalid code position\""},
                      Hazard{"TextPastTheEnd", [](scriptasm::Assembler &as) { as.op(fmt::PUSH_TEXT).u8('a'); },
                             "\"Invalid code position\""},
                      Hazard{"JumpOutsideTheCode", [](scriptasm::Assembler &as) { as.op(fmt::JUMP).i32(-1000); },
                             "\"Invalid code position\" runtime error"},
                      Hazard{"OnceIfPatchWithoutRoom",
                             [](scriptasm::Assembler &as) {
                               as.op(fmt::ONCE_IF).i32(0);
                               // The second operand gives its own position as the patch place. A
                               // jump takes an opcode byte and a 32-bit operand, five bytes, but
                               // from here only four are left.
                               as.i32(static_cast<std::int32_t>(as.position()));
                             },
                             "\"Invalid code position\""},
                      Hazard{"PopBelowTheFrameBase", [](scriptasm::Assembler &as) { as.op(8).op(8); },
                             "\"pop, but not push\""},
                      Hazard{"BuiltinPopsBelowTheFrameBase",
                             [](scriptasm::Assembler &as) { as.builtin(90).pushInt(1); }, "\"pop, but not push\""},
                      Hazard{"EndlessRecursion",
                             [](scriptasm::Assembler &as) {
                               // main has no return, so it runs on into this function, which calls
                               // itself without ever returning.
                               as.function("deeper");
                               as.pushInt(1).call("deeper");
                             },
                             "\"Stack overflow\""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Interpreter, BadFunctionIndexesAndEventsAreReported) {
  scriptasm::Assembler as;
  // Symbols are numbered in order: x is 0 and handler is 1. The index of x is valid in the list
  // but does not name a function.
  const int variable = as.intVariable("x");
  as.function("handler");
  as.pushInt(4).ret();
  // Event 1 points at the variable and event 2 past the symbol list; both must be refused when
  // called. Event 5 is the working one and returns 4.
  as.event(1, 0);
  as.event(2, 500);
  as.event(5, 1);
  ASSERT_TRUE(load(as));
  EXPECT_EQ(script.callFunction(-1, StackObject::empty(), StackObject::empty(), StackObject::empty(), nullptr), 0);
  EXPECT_TRUE(log.has("SCRIPT Incorrect function index: -1"));
  EXPECT_EQ(script.callFunction(variable, StackObject::empty(), StackObject::empty(), StackObject::empty(), nullptr),
            0);
  EXPECT_TRUE(log.has("SCRIPT: Call unexisted function x()"));
  const StackObject &e = StackObject::empty();
  EXPECT_EQ(script.callScriptEventFunction(5, e, e, e), 4);
  // Event number 300 is out of range and gets a record of its own, so it does not count towards
  // the two below.
  EXPECT_EQ(script.callScriptEventFunction(300, e, e, e), 0);
  EXPECT_TRUE(log.has("SCRIPT invalidate n_event = 300 in CallScriptEventFunction"));
  EXPECT_EQ(script.callScriptEventFunction(1, e, e, e), 0);
  EXPECT_EQ(script.callScriptEventFunction(2, e, e, e), 0);
  EXPECT_EQ(log.count("SCRIPT Can't find function ScriptEvent"), 2);
}

TEST_F(Interpreter, ReferenceOperationsAreReportedAndCounted) {
  copies = false;
  core::PointerStorage storage;
  int object = 0;
  const int handle = storage.acquire(&object, 1);
  scriptasm::Assembler as;
  as.intVariable("held");
  as.function("main");
  as.pushInt(handle).op(fmt::TO_REFERENCE).slotOp(fmt::STORE, "held").statementEnd();
  // Arithmetic on a reference is reported with the operator's number, here 8, and the script
  // carries on.
  as.slotOp(fmt::LOAD, "held").pushInt(1).op(8).statementEnd();
  as.slotOp(fmt::LOAD, "held").op(fmt::NEGATE).statementEnd();
  // The logical not of a held reference gives 0, which is the result of main.
  as.slotOp(fmt::LOAD, "held").op(fmt::LOGICAL_NOT).ret();
  ASSERT_TRUE(load(as));
  EXPECT_EQ(call("main"), 0);
  EXPECT_TRUE(log.has("\"arithmetic operation with sprite\" runtime error 8"));
  EXPECT_TRUE(log.has("\"'neg' operation with sprite\""));
  // Only the variable still holds the handle.
  EXPECT_EQ(script::referenceTable()[handle], 1);
  // Unloading drops the variable's hold. It was the last one, so the storage forgets the handle
  // without a release by the test.
  script.Unload();
  EXPECT_EQ(storage.find(handle), nullptr);
}

} // namespace
