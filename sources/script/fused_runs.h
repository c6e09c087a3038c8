// Runs of instructions the interpreter executes as one step: found once per load, keyed by byte position.
#pragma once

#include <cstdint>
#include <vector>

#include "script/stack_object.h"

namespace script {

// A run stands for the instructions it covers only while its guards hold (plain integer operands,
// nothing indexed, a statement starting on an empty frame); otherwise the interpreter executes the
// first covered instruction on its own and goes on byte by byte. Positions, frames and stored
// contexts therefore keep meaning byte offsets of the code.
struct FusedRun {
  enum Kind : std::uint8_t { // fewer than 1 << FusedRuns::kindShift
    // value [value operator] store d (statement end | pop) [jump]
    ASSIGN,
    // value [value operator] if
    BRANCH,
    // value [value operator] return
    RETURN,
    // store d (statement end | pop) [jump]: stores the value already on the stack
    STORE_TOP,
    // load s, push text, +, store s, (statement end | pop) [jump]
    APPEND_TEXT,
    // call of a defined function, with any (value, store d, pop) before it putting its
    // arguments into their slots (`program`: the value as SLOT or CONSTANT `operand`, d as `index`),
    // and before those any values pushed to wait across the call (the first `pushes` steps)
    CALL,
    // The same three with longer values: any mix of loads, array elements, integer constants,
    // unary and binary operators (see `program`); an assignment may store into an array element.
    ASSIGN_EXPRESSION,
    BRANCH_EXPRESSION,
    RETURN_EXPRESSION,
    // load s | push integer, on its own before another run: pushes the value, then any more
    // loads and constants (`program`, SLOT or CONSTANT steps) right after it
    PUSH,
    // return of no value
    RETURN_VOID,
    // a built-in of the world (not the deletion check nor the asynchronous call)
    BUILTIN,
    // binary operator on the two values on the stack, store d, (statement end | pop) [jump]
    OPERATE_STORE,
    // binary operator on the two values on the stack, return (a call's result in an expression)
    OPERATE_RETURN,
    // (post | pre) (increment | decrement) s, (statement end | pop) [jump] (`binary`: the opcode;
    // `left`: the step, 1 or -1; `right`: 1 where the pushed value is the new one)
    STEP,
    // value, binary operator on the value below it and this one, store d, (statement end | pop)
    // [jump]: a call's result with a constant or a slot (`right`)
    OPERATE_VALUE_STORE,
    // value, binary operator on the value below it and this one, return (`return f(x) * 2`)
    OPERATE_VALUE_RETURN,
    // a run a patch of the code covered: it hands over to the single instructions
    DEAD,
  };
  // How a run's statement ends.
  enum End : std::uint8_t { STATEMENT_END, POP };

  Kind kind = ASSIGN;
  End end = STATEMENT_END;
  // The interpreter's handler: kind and operator together (see `handlerOf`).
  std::uint8_t handler = 0;
  // Where the interpreter's table of handlers puts it (see `FusedRuns::setAddresses`).
  const void *address = nullptr;
  // Values a statement may find on its frame: 0 when it ends the statement, any when it pops.
  std::uint32_t slack = 0;
  // 0: the run has one value; otherwise the binary operator applied to its two values.
  std::uint8_t binary = 0;
  // Whether each value is a slot's (a load) rather than a constant.
  bool leftSlot = false;
  bool rightSlot = false;
  std::int32_t left = 0;
  std::int32_t right = 0;
  // The stored slot; CALL: the frame's return position.
  std::int32_t slot = 0;
  // Where execution goes on after the run.
  std::uint32_t next = 0;
  // BRANCH: the position when the condition is false; CALL: the function's address.
  std::uint32_t target = 0;
  // APPEND_TEXT: the literal's offset and length in the code.
  std::uint32_t text = 0;
  std::uint32_t textLength = 0;
  // Bytes of code covered, from the run's position.
  std::uint32_t length = 0;
  // The highest slot the run reads or writes, -1 for none.
  std::int32_t highestSlot = -1;
  // Where the two values are read: a slot's fields, or the constants below (a run with one value
  // has the integer 0 on the right and operator 0).
  const std::int32_t *leftValue = nullptr;
  const std::uint8_t *leftType = nullptr;
  const std::int32_t *rightValue = nullptr;
  const std::uint8_t *rightType = nullptr;
  // The stored slot.
  StackObject *named = nullptr;
  // The runs at `next` and at `target`, or `FusedRuns::noRun`; following them skips the lookup
  // by position (a run gone since is DEAD).
  const FusedRun *nextRun = nullptr;
  const FusedRun *targetRun = nullptr;
  std::int32_t constants[2] = {};
  std::uint8_t constantType = StackObject::INTEGER;

  // The *_EXPRESSION kinds: their values as steps over a small stack of integers, in code order.
  struct Step {
    enum Kind : std::uint8_t {
      SLOT,     // load of a slot
      CONSTANT, // integer constant
      ELEMENT,  // index (popped), load of the array at `operand`: the element
      UNARY,    // negate, bit not, logical not (`op`)
      BINARY,   // binary operator `op` on the two top values
      // A load of the slot `operand` (a constant) followed by binary operator `op`: one step.
      BINARY_SLOT,
      BINARY_CONSTANT,
      // A load of the slot `index` followed by ELEMENT: the element at that index.
      ELEMENT_SLOT,
      // A load of the slot `index`, then binary operator `op` with the constant `operand`.
      SLOT_BINARY_CONSTANT,
      END,
      // Before the right value of `and` (`or`): where the left value alone decides, the result
      // (0, or 1) replaces it and the steps go on `operand` steps further. Only where the right value's steps
      // can neither fail nor read a slot not already read on every path.
      AND_SKIP,
      OR_SKIP,
      // BINARY_CONSTANT then AND_SKIP (OR_SKIP) with its distance in `index`: one step.
      BINARY_CONSTANT_AND_SKIP,
      BINARY_CONSTANT_OR_SKIP,
      // ELEMENT_SLOT then binary operator `op`: the element is the operator's right value.
      BINARY_ELEMENT_SLOT,
    };
    Kind kind = SLOT;
    std::uint8_t op = 0;
    // The evaluator's handler for kind and operator (see `stepHandler`).
    std::uint8_t handler = 0;
    // Values on the steps' stack when the step starts (the same on every path to it).
    std::uint8_t depth = 0;
    std::int32_t operand = 0;
    std::int32_t index = 0;
  };
  static constexpr int maxSteps = 24;
  static constexpr int maxDepth = 8;
  // Ends with an END step.
  Step program[maxSteps + 1];
  std::uint8_t steps = 0;
  // CALL: how many of the steps are pushes.
  std::uint8_t pushes = 0;
  // Most values the instructions have on the stack at once.
  std::uint8_t depth = 0;
  // The object the last value is (what a return hands back): pushed as a constant, copied from
  // the slot `bottomSlot` or from an array element; whether an operator made it a plain integer.
  enum Bottom : std::uint8_t { BOTTOM_CONSTANT, BOTTOM_SLOT, BOTTOM_ELEMENT };
  Bottom bottom = BOTTOM_CONSTANT;
  bool bottomOperated = false;
  std::int32_t bottomSlot = 0;
  // ASSIGN_EXPRESSION: the store takes an index (the second value) into the array at `slot`.
  bool indexedStore = false;
};

// Expression steps: loads, constant, element, the three unary operators, the end, an element at
// a slot's index, then each
// binary operator on two values, with a constant, with a slot, and on a slot with a constant,
// then the two skips, the ends of the three expression kinds, then each operator with a
// constant followed by either skip, then each operator with an element at a slot's index.
constexpr int binaryOperators = 18;
constexpr int stepHandlers = 13 + 7 * binaryOperators;
constexpr std::uint8_t stepHandler(FusedRun::Step::Kind kind, std::uint8_t op) {
  using Step = FusedRun::Step;
  switch (kind) {
  case Step::SLOT: return 0;
  case Step::CONSTANT: return 1;
  case Step::ELEMENT: return 2;
  case Step::UNARY: return static_cast<std::uint8_t>(op == 3 ? 3 : op == 4 ? 4 : 5);
  case Step::END: return 6;
  case Step::ELEMENT_SLOT: return 7;
  case Step::BINARY: return static_cast<std::uint8_t>(8 + op - 6);
  case Step::BINARY_CONSTANT: return static_cast<std::uint8_t>(8 + binaryOperators + op - 6);
  case Step::BINARY_SLOT: return static_cast<std::uint8_t>(8 + 2 * binaryOperators + op - 6);
  case Step::SLOT_BINARY_CONSTANT: return static_cast<std::uint8_t>(8 + 3 * binaryOperators + op - 6);
  case Step::AND_SKIP: return static_cast<std::uint8_t>(8 + 4 * binaryOperators);
  case Step::OR_SKIP: return static_cast<std::uint8_t>(9 + 4 * binaryOperators);
  case Step::BINARY_CONSTANT_AND_SKIP: return static_cast<std::uint8_t>(13 + 4 * binaryOperators + op - 6);
  case Step::BINARY_CONSTANT_OR_SKIP: return static_cast<std::uint8_t>(13 + 5 * binaryOperators + op - 6);
  case Step::BINARY_ELEMENT_SLOT: return static_cast<std::uint8_t>(13 + 6 * binaryOperators + op - 6);
  }
  return 6;
}
// The END step of an assignment's, a branch's and a return's steps: each goes straight on with
// its run (one indirect jump per expression site, not one shared by all).
constexpr std::uint8_t endHandler(FusedRun::Kind kind) {
  return static_cast<std::uint8_t>(kind == FusedRun::ASSIGN_EXPRESSION   ? 10 + 4 * binaryOperators
                                   : kind == FusedRun::BRANCH_EXPRESSION ? 11 + 4 * binaryOperators
                                   : kind == FusedRun::RETURN_EXPRESSION ? 12 + 4 * binaryOperators
                                                                         : 6);
}

// ASSIGN and BRANCH have a handler per operator (0 and 6 to 23) and per right value (a slot's
// or a constant), the other kinds one each.
constexpr int operatorHandlers = 24;
constexpr std::uint8_t handlerOf(FusedRun::Kind kind, std::uint8_t binary, bool constantRight) {
  const int row = constantRight ? operatorHandlers : 0;
  return static_cast<std::uint8_t>(kind == FusedRun::ASSIGN   ? row + binary
                                   : kind == FusedRun::BRANCH ? 2 * operatorHandlers + row + binary
                                                              : 4 * operatorHandlers + kind - FusedRun::RETURN);
}

// The runs of a loaded script, and for each code byte the index of the run starting there (-1: none).
class FusedRuns {
public:
  // `addresses` holds each symbol's address field, as a call reads it. Runs point into the
  // operand stack's `slots` (which never move) and use none at or past `capacity`.
  void build(const std::uint8_t *code, std::uint32_t size, const std::vector<std::int32_t> &addresses,
             StackObject *slots, int capacity);
  void clear();
  // Forgets every run covering a byte of [position, position + count): the code there was rewritten.
  void invalidate(std::uint32_t position, std::uint32_t count);

  // Per code byte, one more for the end of the code: the run starting there as its index times
  // `kindShift` plus its kind, or -1. Empty when no script is loaded.
  static constexpr int kindShift = 5;
  static constexpr std::size_t maxRuns = std::size_t{1} << (31 - kindShift);
  const std::int32_t *starts() const { return starts_.data(); }
  const FusedRun *runs() const { return runs_.data(); }
  // The live run starting at `position`, or null.
  const FusedRun *at(std::uint32_t position) const {
    if (position >= starts_.size() || starts_[position] < 0)
      return nullptr;
    return &runs_[static_cast<std::size_t>(starts_[position]) >> kindShift];
  }
  // Where no run starts: a DEAD run, which hands over to the single instructions. Runs go on
  // to it rather than to null, so that going on needs no test.
  static FusedRun noRun;
  // Each run's `address` from the interpreter's table of handlers, indexed by `handler` (the
  // table lives as long as the process); until the next build, a run a patch covers gets its
  // new handler's address too.
  void setAddresses(const void *const *table);
  const void *const *addresses() const { return addresses_; }
  // The live run at a position inside the code or at its end, runs built, or `noRun`: one load.
  const FusedRun *within(std::uint32_t position) const { return runAt_[position]; }
  std::size_t size() const { return runs_.size(); }

private:
  // `at`, or `noRun`.
  const FusedRun *following(std::uint32_t position) const {
    const FusedRun *run = at(position);
    return run ? run : &noRun;
  }

  std::vector<FusedRun> runs_;
  std::vector<std::int32_t> starts_;
  // The same as pointers to the live runs.
  std::vector<const FusedRun *> runAt_;
  std::uint32_t longest_ = 0;
  const void *const *addresses_ = nullptr;
};

} // namespace script
