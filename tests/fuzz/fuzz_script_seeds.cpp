// Writes the seed files of the level-script fuzz target into the folder given as argument.
#include <functional>
#include <string>

#include "script/script_format.h"
#include "scriptasm/script_asm.h"
#include "fuzz/fuzz_seed_main.h"

namespace fmt = script::format;
using scriptasm::Assembler;
using scriptasm::Bytes;

namespace {

// Frames the script seeds with the same setup: variables i, t, list and Action1, a function helper
// with parameter p, and main. Whatever body emits becomes main's code, so body may use these names
// without declaring them, but only because they are set up before it is called.
Bytes build(const std::function<void(Assembler &)> &body) {
  Assembler as;
  as.intVariable("i", 3);
  as.textVariable("t", "abc");
  as.arrayVariable("list", 4, 1);
  const int action = as.intVariable("Action1");
  as.action(1, action);
  as.function("helper", {"p"});
  as.slotOp(fmt::LOAD, "p").pushInt(2).op(19).ret();
  as.function("main");
  body(as);
  // The ret after body is added even when body ends in its own ret or jump, so main's code closes
  // with a ret.
  as.ret();
  as.event(0, as.symbolOf("helper"));
  return as.bytes();
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  auto seed = [&](const char *name, const Bytes &bytes) {
    // An empty result counts as a failure and is not saved. The &= does not short-circuit, so
    // later seeds are still written after one fails, while ok stays false.
    ok &= !bytes.empty() && scriptasm::saveFile(folder + "/" + name, bytes);
  };

  seed("arithmetic", build([](Assembler &as) {
         // One statement for each opcode in the range, with op - 10 as right operand: opcode 9
         // gets -1, 10 gets 0 and 12 gets 2, so the operand's sign and size vary along with the
         // operator.
         for (int op = fmt::FIRST_BINARY; op <= fmt::LAST_BINARY; ++op)
           as.slotOp(fmt::LOAD, "i").pushInt(op - 10).op(static_cast<std::uint8_t>(op)).statementEnd(op);
         as.slotOp(fmt::LOAD, "i").op(fmt::NEGATE).op(fmt::BIT_NOT).op(fmt::LOGICAL_NOT).statementEnd();
       }));
  seed("texts", build([](Assembler &as) {
         as.slotOp(fmt::LOAD, "t").pushText("bc").op(9).slotOp(fmt::STORE, "t").statementEnd();
         // For this store the index comes first: 1 and INDEX are emitted before the value 'z'.
         as.pushInt(1).op(fmt::INDEX).pushInt('z').slotOp(fmt::STORE, "t").statementEnd();
         as.pushText("x").compound(as.slotOf("t"), 8).op(fmt::TO_INTEGER).op(fmt::TO_TEXT).statementEnd();
       }));
  seed("loop_and_arrays", build([](Assembler &as) {
         as.label("top");
         as.slotOp(fmt::LOAD, "i").op(fmt::INDEX).slotOp(fmt::PRE_INCREMENT, "list").statementEnd();
         // The jump keeps the tested value on the stack, so the path that leaves the loop needs
         // the POP to drop it.
         as.slotOp(fmt::POST_DECREMENT, "i").jumpOp(fmt::JUMP_IF_TRUE_KEEP, "top").op(fmt::POP);
         as.slotOp(fmt::LOAD, "list").statementEnd();
       }));
  seed("calls", build([](Assembler &as) {
         // An argument is passed by storing it in helper's variable p. The store leaves its value
         // on the stack, hence the POP before the call.
         as.pushInt(5).slotOp(fmt::STORE, "p").op(fmt::POP).call("helper").statementEnd();
         // CALL written by hand with operand 0, where the other calls go through a function name.
         as.op(fmt::CALL).i32(0).statementEnd();
       }));
  seed("call_results_and_steps", build([](Assembler &as) {
         // A call's result in an expression that is returned, and increments as statements in a loop.
         as.pushInt(0).slotOp(fmt::STORE, "i").statementEnd();
         as.label("again");
         // The label out is placed only further down, so this is a forward jump, while again is
         // already known when the loop jumps back.
         as.slotOp(fmt::LOAD, "i").pushInt(3).op(16).jumpOp(fmt::IF, "out");
         as.slotOp(fmt::LOAD, "i").slotOp(fmt::STORE, "p").op(fmt::POP).call("helper").pushInt(1).op(8);
         as.slotOp(fmt::STORE, "Action1").statementEnd();
         as.slotOp(fmt::PRE_INCREMENT, "i").statementEnd();
         as.jumpOp(fmt::JUMP, "again");
         as.label("out");
         as.slotOp(fmt::POST_DECREMENT, "t").op(fmt::POP);
         as.pushInt(7).slotOp(fmt::STORE, "p").op(fmt::POP).call("helper").slotOp(fmt::LOAD, "i").op(9).ret();
       }));
  seed("once_if_and_await", build([](Assembler &as) {
         as.label("patch");
         // The label patch stands before the pushed condition and after stands behind the guarded
         // statement; onceIf takes both.
         as.pushInt(1).onceIf("after", "patch");
         as.slotOp(fmt::PRE_INCREMENT, "i").statementEnd();
         as.label("after");
         as.label("wait");
         // wait is placed ahead of the decrement, so going back to it computes the condition anew
         // with i one lower.
         as.slotOp(fmt::POST_DECREMENT, "i").await("wait");
       }));
  seed("references_and_builtins", build([](Assembler &as) {
         as.slotOp(fmt::LOAD_REFERENCE, "t").pushInt(0).op(13).statementEnd();
         as.pushInt(-1).op(fmt::TO_REFERENCE).builtin(fmt::DELETION_CHECK_BUILTIN).statementEnd();
         as.pushText("helper").pushInt(1).pushInt(2).pushInt(3).builtin(fmt::ASYNC_CALL_BUILTIN);
         as.builtin(0).builtin(200).statementEnd();
       }));
  seed("expressions", build([](Assembler &as) {
         // Values come before their operators. With opcodes as operators this reads ((i 7 3) 13 0)
         // 21 (i 15 1).
         as.slotOp(fmt::LOAD, "i").pushInt(3).op(7).pushInt(0).op(13).slotOp(fmt::LOAD, "i").pushInt(1).op(15).op(21);
         as.jumpOp(fmt::IF, "skip");
         as.slotOp(fmt::LOAD, "i").op(fmt::INDEX).slotOp(fmt::LOAD, "list").pushInt(2).op(19).op(fmt::NEGATE);
         // The value is already on the stack when index 1 is pushed, the reverse of the indexed
         // store in "texts".
         as.pushInt(1).op(fmt::INDEX).slotOp(fmt::STORE, "list").statementEnd();
         as.label("skip");
         as.slotOp(fmt::LOAD, "i").pushInt(4).builtin(200).op(8).slotOp(fmt::STORE, "i").statementEnd();
         as.slotOp(fmt::LOAD, "i").slotOp(fmt::STORE, "p").op(fmt::POP).call("helper").statementEnd();
       }));
  seed("arguments_and_pushes", build([](Assembler &as) {
         as.slotOp(fmt::LOAD, "t").slotOp(fmt::STORE, "p").op(fmt::POP).call("helper").statementEnd();
         as.slotOp(fmt::LOAD, "list").slotOp(fmt::STORE, "i").op(fmt::POP);
         as.slotOp(fmt::LOAD, "i").slotOp(fmt::STORE, "p").op(fmt::POP).call("helper").statementEnd();
         as.slotOp(fmt::LOAD, "t").slotOp(fmt::LOAD, "list").slotOp(fmt::LOAD, "i").pushInt(7).builtin(200);
         // Four values were pushed. If builtin 200 turns the 7 into one result, op 8 joins that
         // with i, and the three POPs remove the stored value, list and t.
         as.op(8).slotOp(fmt::STORE, "i").op(fmt::POP).op(fmt::POP).op(fmt::POP).statementEnd();
       }));
  seed("and_or", build([](Assembler &as) {
         // and/or whose right values may be skipped, and one with an element that must be computed.
         as.label("top");
         as.slotOp(fmt::LOAD, "i").pushInt(3).op(7).pushInt(0).op(13).slotOp(fmt::LOAD, "i").pushInt(1).op(15).op(21);
         as.slotOp(fmt::LOAD, "i").pushInt(7).op(13).op(14).jumpOp(fmt::IF, "next");
         // The result of (i 15 0) waits on the stack while (i 19 1000) is worked out as the index
         // into list.
         as.slotOp(fmt::LOAD, "i").pushInt(0).op(15).slotOp(fmt::LOAD, "i").pushInt(1000).op(19).op(fmt::INDEX);
         as.slotOp(fmt::LOAD, "list").op(21).slotOp(fmt::STORE, "p").statementEnd();
         as.label("next");
         as.slotOp(fmt::POST_DECREMENT, "i").jumpOp(fmt::JUMP_IF_TRUE_KEEP, "top").op(fmt::POP);
         as.slotOp(fmt::LOAD, "i").slotOp(fmt::LOAD, "i").pushInt(2).op(16).op(14).ret();
       }));
  seed("waiting_values", build([](Assembler &as) {
         // Values waiting across a call, the result with a value stored, an element as an operator's
         // right value.
         as.slotOp(fmt::LOAD, "i").slotOp(fmt::LOAD, "t").slotOp(fmt::LOAD, "i").slotOp(fmt::STORE, "p");
         // The POP removes only the copy of i stored in p. The earlier i and t stay beneath the
         // call, so the first op 8 joins t with helper's result and the second joins i with that.
         as.op(fmt::POP).call("helper").op(8).op(8).slotOp(fmt::STORE, "i").statementEnd();
         as.slotOp(fmt::LOAD, "i").slotOp(fmt::STORE, "p").op(fmt::POP).call("helper").pushInt(3).op(9);
         as.slotOp(fmt::STORE, "Action1").statementEnd();
         as.slotOp(fmt::LOAD, "i").slotOp(fmt::LOAD, "i").op(fmt::INDEX).slotOp(fmt::LOAD, "list").op(8);
         as.slotOp(fmt::STORE, "i").statementEnd();
       }));
  seed("endless", build([](Assembler &as) {
         as.label("forever");
         // Each pass stores the result of "aa" and t back into t, and the script has no exit from
         // the loop.
         as.pushText("aa").slotOp(fmt::LOAD, "t").op(8).slotOp(fmt::STORE, "t").statementEnd();
         as.jumpOp(fmt::JUMP, "forever");
       }));
  const Bytes whole = build([](Assembler &as) { as.pushInt(1).statementEnd(); });
  seed("cut_in_tables", scriptasm::cut(whole, whole.size() / 2));
  // Overwrites the first four bytes with the largest positive signed 32-bit number.
  seed("huge_count", scriptasm::patch32(whole, 0, 0x7FFFFFFFu));
  return ok;
}
