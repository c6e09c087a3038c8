// The bytecode interpreter: calls, the instruction loop, suspension and resumption, runtime reports.
#include <bit>
#include <cstring>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/type_id.h"
#include "script/async_runner.h"
#include "script/script.h"
#include "script/script_format.h"
#include "script/world_lock.h"

using script::StackObject;
namespace fmt = script::format;

// GCC and clang jump through a table of handler addresses; others use the portable switch.
#if defined(__GNUC__) && !defined(SCRIPT_SWITCH_DISPATCH)
#define SCRIPT_THREADED_DISPATCH 1
#else
#define SCRIPT_THREADED_DISPATCH 0
#endif
#if SCRIPT_THREADED_DISPATCH && !defined(__clang__)
// GCC would merge the handlers' identical dispatch tails into one indirect jump, which predicts
// no better than a switch. Handlers start aligned: else where an edit elsewhere moves them
// changes how fast a loop over them runs (by a tenth on a counted loop).
#pragma GCC optimize("no-crossjumping", "no-gcse", "align-jumps=16")
#endif

struct SCRIPT::Registers {
  std::int32_t position = 0;
  std::int32_t frameBase = 0;
  std::int32_t result = 0;
  std::int32_t index = 0;
  std::int32_t indexed = 0;
  std::int32_t nullHandle = -1;
  std::int32_t entryStackPointer = 0;
  // Only the outermost run of "main" in a tact is held to the time limit.
  bool budgeted = false;
};

namespace {

inline std::int32_t read32(const std::uint8_t *p) {
  // The code is little-endian: one load where the machine is too.
  if constexpr (std::endian::native == std::endian::little) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Integer addition wraps, as the general operator's does.
inline std::int32_t wrappingAdd(std::int32_t l, std::int32_t r) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(l) + static_cast<std::uint32_t>(r));
}

inline void write32(std::uint8_t *p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A value that stops being a reference in place gives its count back, so that every value with
// the reference flag holds exactly one count.
inline void dropReference(StackObject &value) {
  if (value.isReference()) {
    StackObject::releaseReference(value.value);
    value.type &= static_cast<std::uint8_t>(~StackObject::REFERENCE);
  }
}

// An increment or decrement: a plain integer wraps in place, any other value as `step` does it.
inline void stepSlot(StackObject &value, int delta) {
  if (value.type == StackObject::INTEGER)
    value.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.value) + static_cast<std::uint32_t>(delta));
  else if (delta > 0)
    value.increment();
  else
    value.decrement();
}

inline void makeInteger(StackObject &value, std::int32_t number) {
  dropReference(value);
  value.type = StackObject::INTEGER;
  value.value = number;
}

// Operator 0 gives the left value (a run with one value).
inline std::int32_t fastOperator(int op, std::int32_t l, std::int32_t r) {
  // Additions and subtractions come first: most operators a run computes at run time are one.
  if (op == 8)
    return wrappingAdd(l, r);
  if (op == 9)
    return wrappingAdd(l, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r)));
  switch (op) {
  case 0: return l;
  case 13: return l == r;
  case 15: return l > r;
  case 16: return l < r;
  case 17: return l >= r;
  case 18: return l <= r;
  case 19: return static_cast<std::int32_t>(static_cast<std::uint32_t>(l) * static_cast<std::uint32_t>(r));
  case 20: return l != r;
  default: return script::integerOperator(op, l, r);
  }
}

// Binary operator `op` on two integers, as `script::integerOperator` computes it.
template <int op>
inline std::int32_t operate(std::int32_t l, std::int32_t r) {
  const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  if constexpr (op == 6)
    return r == 0 ? 0x0FFFFFFF : r == -1 ? static_cast<std::int32_t>(0u - u(l)) : l / r;
  else if constexpr (op == 7)
    return r == 0 || r == -1 ? 0 : l % r;
  else if constexpr (op == 8)
    return static_cast<std::int32_t>(u(l) + u(r));
  else if constexpr (op == 9)
    return static_cast<std::int32_t>(u(l) - u(r));
  else if constexpr (op == 10)
    return l ^ r;
  else if constexpr (op == 11)
    return l | r;
  else if constexpr (op == 12)
    return l & r;
  else if constexpr (op == 13)
    return l == r;
  else if constexpr (op == 14)
    return l != 0 || r != 0;
  else if constexpr (op == 15)
    return l > r;
  else if constexpr (op == 16)
    return l < r;
  else if constexpr (op == 17)
    return l >= r;
  else if constexpr (op == 18)
    return l <= r;
  else if constexpr (op == 19)
    return static_cast<std::int32_t>(u(l) * u(r));
  else if constexpr (op == 20)
    return l != r;
  else if constexpr (op == 21)
    return l != 0 && r != 0;
  else if constexpr (op == 22)
    return l >> (r & 31);
  else
    return static_cast<std::int32_t>(u(l) << (r & 31));
}

// `fastOperator` for an operator known at compile time: every one inline.
template <int op>
inline std::int32_t constantOperator(std::int32_t l, std::int32_t r) {
  if constexpr (op == 0)
    return l;
  else
    return operate<op>(l, r);
}

// A loaded value the expression steps take: an integer, neither text, reference nor array
// (an unindexed load of an array pushes its slot number instead).
inline bool plainSlot(std::uint8_t type) {
  return (type & (StackObject::TEXT | StackObject::REFERENCE | StackObject::ARRAY | StackObject::INTEGER)) ==
         StackObject::INTEGER;
}
// An element may be an array's first slot.
inline bool plainElement(std::uint8_t type) {
  return (type & (StackObject::TEXT | StackObject::REFERENCE | StackObject::INTEGER)) == StackObject::INTEGER;
}

// The slot of element `index` of the array at `array` as an indexed load finds it, or -1 where the
// single instruction would report (or follow an array reference): outside the array or the frame.
inline int elementSlot(const StackObject *base, int sp, int array, std::int32_t index) {
  const StackObject &first = base[array];
  if ((first.type & StackObject::ARRAY_REFERENCE) || index < 0 || index >= first.noVar ||
      static_cast<long long>(array) + index >= sp)
    return -1;
  return array + index;
}

// An integer field read on its own. Two neighbouring fields copied together become one wide
// read, which waits for a narrower write to one of them still on its way to memory (a slot
// written by the statement before); the value passes through an empty asm so that it is not.
inline std::int32_t narrowRead(const std::int32_t &field) {
  std::int32_t value = field;
#if defined(__GNUC__)
  asm("" : "+r"(value));
#endif
  return value;
}

// `to = from` for a plain integer `from` whose value is `value` (just computed: read back from
// `from` it would wait for the write), where the slot a return writes may hold anything: over
// a value without a reference or text the copy is its three fields.
inline void copyInteger(StackObject &to, const StackObject &from, std::int32_t value) {
  if (!(to.type & StackObject::REFERENCE) && (from.string.length() | to.string.length()) == 0) {
    to.type = StackObject::INTEGER;
    to.value = value;
    to.noVar = from.noVar;
    return;
  }
  to = from;
}

// The caller's frame, from the two integers below `frameBase`: false where they are not a call's.
inline bool callerFrame(const StackObject *base, int frameBase, std::int32_t &returnTo, std::int32_t &callerBase) {
  const StackObject &to = base[frameBase - 1];
  const StackObject &from = base[frameBase - 2];
  // A call's own two integers are plain: one test for both.
  if (!((to.type | from.type) & (StackObject::REFERENCE | StackObject::TEXT))) {
    returnTo = to.value;
    callerBase = from.value;
  } else {
    returnTo = to.toInt();
    callerBase = from.toInt();
  }
  return returnTo >= 0 && static_cast<std::uint32_t>(callerBase) <= static_cast<std::uint32_t>(frameBase - 2);
}

// The expression steps' handlers, for the evaluator below and, where the handlers are jumped to
// through a table, inside the runs' own loop (no call per expression there). They use `base`,
// `sp`, the steps' stack `v` (each step knows its depth on it), `element` and `step`; STEP_NEXT() goes on with
// the next step, STEP_FIRST() with `step`; STEP_FAIL() leaves the run to the instructions,
// STEP_DONE() ends the steps, STEP_DONE_AS(label) those of one expression kind.
#define STEP_OPERATORS(X) \
  X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23)
#define STEP_LABEL(prefix, n) &&prefix##n,
#define STEP_B(n) STEP_LABEL(S_B, n)
#define STEP_BC(n) STEP_LABEL(S_BC, n)
#define STEP_BS(n) STEP_LABEL(S_BS, n)
#define STEP_SBC(n) STEP_LABEL(S_SBC, n)
#define STEP_BCA(n) STEP_LABEL(S_BCA, n)
#define STEP_BCO(n) STEP_LABEL(S_BCO, n)
#define STEP_BES(n) STEP_LABEL(S_BES, n)
// Indexed by Step::handler (script::stepHandler).
#define STEP_TABLE \
  {&&S_SLOT,     &&S_CONSTANT, &&S_ELEMENT, &&S_NEGATE, &&S_BIT_NOT, &&S_LOGICAL_NOT, &&S_END, &&S_ELEMENT_SLOT, \
   STEP_OPERATORS(STEP_B) STEP_OPERATORS(STEP_BC) STEP_OPERATORS(STEP_BS) STEP_OPERATORS(STEP_SBC) &&S_AND_SKIP, \
   &&S_OR_SKIP, &&S_END_ASSIGN, &&S_END_BRANCH, &&S_END_RETURN, STEP_OPERATORS(STEP_BCA) STEP_OPERATORS(STEP_BCO) \
       STEP_OPERATORS(STEP_BES)}
// The steps' stack top at the step under way: each step knows its depth from the load.
#define STEP_TOP (v + step->depth)
// `target`: the element of the array at `operand` whose index the slot `index` holds.
#define STEP_ELEMENT_AT_SLOT() \
  const StackObject &at = base[step->index]; \
  if (!plainSlot(at.type)) \
    STEP_FAIL(); \
  const int target = elementSlot(base, sp, step->operand, at.value); \
  if (target < 0 || !plainElement(base[target].type)) \
    STEP_FAIL()
#define STEP_BINARY(n) \
  S_B##n : STEP_TOP[-2] = operate<n>(STEP_TOP[-2], STEP_TOP[-1]); \
  STEP_NEXT(); \
  S_BC##n : STEP_TOP[-1] = operate<n>(STEP_TOP[-1], step->operand); \
  STEP_NEXT(); \
  S_BS##n : { \
    const StackObject &slot = base[step->operand]; \
    if (!plainSlot(slot.type)) \
      STEP_FAIL(); \
    STEP_TOP[-1] = operate<n>(STEP_TOP[-1], slot.value); \
    STEP_NEXT(); \
  } \
  S_SBC##n : { \
    const StackObject &slot = base[step->index]; \
    if (!plainSlot(slot.type)) \
      STEP_FAIL(); \
    STEP_TOP[0] = operate<n>(slot.value, step->operand); \
    STEP_NEXT(); \
  } \
  S_BCA##n : STEP_TOP[-1] = operate<n>(STEP_TOP[-1], step->operand); \
  if (STEP_TOP[-1] == 0) { \
    step += step->index; \
    STEP_FIRST(); \
  } \
  STEP_NEXT(); \
  S_BCO##n : STEP_TOP[-1] = operate<n>(STEP_TOP[-1], step->operand); \
  if (STEP_TOP[-1] != 0) { \
    STEP_TOP[-1] = 1; \
    step += step->index; \
    STEP_FIRST(); \
  } \
  STEP_NEXT(); \
  S_BES##n : { \
    STEP_ELEMENT_AT_SLOT(); \
    STEP_TOP[-1] = operate<n>(STEP_TOP[-1], base[target].value); \
    STEP_NEXT(); \
  }
#define STEP_HANDLERS \
  S_SLOT : { \
    const StackObject &slot = base[step->operand]; \
    if (!plainSlot(slot.type)) \
      STEP_FAIL(); \
    STEP_TOP[0] = slot.value; \
    STEP_NEXT(); \
  } \
  S_CONSTANT: \
  STEP_TOP[0] = step->operand; \
  STEP_NEXT(); \
  S_ELEMENT : { \
    const int target = elementSlot(base, sp, step->operand, STEP_TOP[-1]); \
    if (target < 0 || !plainElement(base[target].type)) \
      STEP_FAIL(); \
    STEP_TOP[-1] = base[target].value; \
    if (step->depth == 1) \
      element = target; \
    STEP_NEXT(); \
  } \
  S_ELEMENT_SLOT : { \
    STEP_ELEMENT_AT_SLOT(); \
    STEP_TOP[0] = base[target].value; \
    if (step->depth == 0) \
      element = target; \
    STEP_NEXT(); \
  } \
  S_NEGATE: \
  STEP_TOP[-1] = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(STEP_TOP[-1])); \
  STEP_NEXT(); \
  S_BIT_NOT: \
  STEP_TOP[-1] = ~STEP_TOP[-1]; \
  STEP_NEXT(); \
  S_LOGICAL_NOT: \
  STEP_TOP[-1] = STEP_TOP[-1] == 0; \
  STEP_NEXT(); \
  /* The left value decides: `and` of 0 is 0, `or` of anything else 1. */ \
  S_AND_SKIP: \
  if (STEP_TOP[-1] == 0) { \
    step += step->operand; \
    STEP_FIRST(); \
  } \
  STEP_NEXT(); \
  S_OR_SKIP: \
  if (STEP_TOP[-1] != 0) { \
    STEP_TOP[-1] = 1; \
    step += step->operand; \
    STEP_FIRST(); \
  } \
  STEP_NEXT(); \
  STEP_OPERATORS(STEP_BINARY) \
  S_END: \
  STEP_DONE(); \
  S_END_ASSIGN: \
  STEP_DONE_AS(assignEvaluated); \
  S_END_BRANCH: \
  STEP_DONE_AS(branchEvaluated); \
  S_END_RETURN: \
  STEP_DONE_AS(returnEvaluated);

// The values of an expression run as its instructions would compute them: `values[0]` the last
// value left, `values[1]` the one above it (an indexed store's index); `element` the slot of an
// element that became the last value. False where an operand is not a plain integer or an
// element lies outside its array or the frame: the instructions then run one by one and report
// what they report. Each step ends in its own jump to the next one's handler.
[[maybe_unused]] [[gnu::noinline]] bool evaluate(const script::FusedRun &run, const StackObject *base, int sp,
                                                 std::int32_t *values, std::int32_t &element) {
  using Step = script::FusedRun::Step;
#if SCRIPT_THREADED_DISPATCH
  static void *const stepLabels[] = STEP_TABLE;
  static_assert(sizeof(stepLabels) / sizeof(stepLabels[0]) == script::stepHandlers);
#define STEP_NEXT() goto *stepLabels[(++step)->handler]
#define STEP_FIRST() goto *stepLabels[step->handler]
#else
#define STEP_NEXT() \
  do { \
    ++step; \
    goto dispatch; \
  } while (0)
#define STEP_FIRST() goto dispatch
#endif
  const Step *step = run.program;
  std::int32_t *const v = values;
  STEP_FIRST();
#if !SCRIPT_THREADED_DISPATCH
dispatch:
  switch (step->handler) {
  case 0: goto S_SLOT;
  case 1: goto S_CONSTANT;
  case 2: goto S_ELEMENT;
  case 3: goto S_NEGATE;
  case 4: goto S_BIT_NOT;
  case 5: goto S_LOGICAL_NOT;
  case 6: goto S_END;
  case 7: goto S_ELEMENT_SLOT;
#define STEP_SWITCH(n) \
  case 8 + (n)-6: goto S_B##n; \
  case 8 + script::binaryOperators + (n)-6: goto S_BC##n; \
  case 8 + 2 * script::binaryOperators + (n)-6: goto S_BS##n; \
  case 8 + 3 * script::binaryOperators + (n)-6: goto S_SBC##n;
    STEP_OPERATORS(STEP_SWITCH)
#undef STEP_SWITCH
  case 8 + 4 * script::binaryOperators: goto S_AND_SKIP;
  case 9 + 4 * script::binaryOperators: goto S_OR_SKIP;
  case 10 + 4 * script::binaryOperators: goto S_END_ASSIGN;
  case 11 + 4 * script::binaryOperators: goto S_END_BRANCH;
  case 12 + 4 * script::binaryOperators: goto S_END_RETURN;
#define STEP_SWITCH(n) \
  case 13 + 4 * script::binaryOperators + (n)-6: goto S_BCA##n; \
  case 13 + 5 * script::binaryOperators + (n)-6: goto S_BCO##n; \
  case 13 + 6 * script::binaryOperators + (n)-6: goto S_BES##n;
    STEP_OPERATORS(STEP_SWITCH)
#undef STEP_SWITCH
  default: return false;
  }
#endif
#define STEP_FAIL() return false
#define STEP_DONE() return true
#define STEP_DONE_AS(label) return true
  STEP_HANDLERS
#undef STEP_FAIL
#undef STEP_DONE
#undef STEP_DONE_AS
#undef STEP_NEXT
#undef STEP_FIRST
}

} // namespace

void SCRIPT::RunTimeError(std::uint32_t position, const STRING &message, int n) {
  KLOG_ERROR << "SCRIPT: code = " << position << ", \"" << message << "\" runtime error " << n;
}

void SCRIPT::RunTimeStackError(std::uint32_t position, int slot, const STRING &message, int n) {
  STRING name;
  for (int i = 0; i < symbols_.size(); ++i) {
    const script::ScriptObject &symbol = symbols_[i].item;
    if (symbol.kind == fmt::VARIABLE && slot >= symbol.slot &&
        static_cast<long long>(slot) < static_cast<long long>(symbol.slot) + symbol.count) {
      name = symbols_[i].name;
      break;
    }
  }
  if (name.isEmpty()) {
    // No variable holds the slot: its type flags, or -1 for a slot off the stack.
    const int flags = slot >= 0 && slot < stack.size() ? stack[slot].type : -1;
    name = STRING(std::to_string(flags).c_str());
  }
  KLOG_ERROR << "SCRIPT: code = " << position << ", stack = " << slot << "(" << name << "), \"" << message
             << "\" stack error " << n;
}

void SCRIPT::storeContext(const Registers &r, std::int32_t position) {
  auto context = std::make_unique<script::ExecutionContext>();
  context->result = r.result;
  context->index = r.index;
  context->indexed = r.indexed;
  context->frameBase = r.frameBase;
  context->nullHandle = r.nullHandle;
  context->entryStackPointer = r.entryStackPointer;
  context->position = position;
  context_ = std::move(context);
}

int SCRIPT::callFunction(int functionIndex, const StackObject &first, const StackObject &second,
                         const StackObject &third, StackObject *resultHolder) {
  if (!code_)
    return 0;
  if (runner_.load() && !collectRunner())
    return -3;

  Registers r;
  r.entryStackPointer = stack.size();
  const bool runningThread = onRunningThread();
  r.budgeted = runningThread && functionIndex == main_ && functionIndex >= 0 && startTick_ != 0 && !mainRunning_;

  if (context_ && functionIndex == main_ && runningThread) {
    const script::ExecutionContext &c = *context_;
    r.result = c.result;
    r.index = c.index;
    r.indexed = c.indexed;
    r.frameBase = c.frameBase;
    r.nullHandle = c.nullHandle;
    r.entryStackPointer = c.entryStackPointer;
    r.position = c.position;
    context_.reset();
  } else {
    if (!symbols_.isValid(functionIndex)) {
      if (functionIndex == main_ && runningThread)
        reportMissingMain(functionIndex);
      else
        KLOG_ERROR << "SCRIPT Incorrect function index: " << functionIndex;
      return 0;
    }
    const script::ScriptObject function = symbols_[functionIndex].item;
    if (function.kind != fmt::FUNCTION) {
      KLOG_ERROR << "SCRIPT: Call unexisted function " << symbols_[functionIndex].name << "()";
      return 0;
    }
    if (function.address < 0 || static_cast<std::uint32_t>(function.address) > codeSize_) {
      RunTimeError(static_cast<std::uint32_t>(function.address),
                   STRING("Undefined function '") + symbols_[functionIndex].name + STRING("()'"), 0);
      return 0;
    }
    if (r.entryStackPointer > maxStackSlots - 2) {
      RunTimeStackError(static_cast<std::uint32_t>(function.address), r.entryStackPointer, "Stack overflow", 0);
      return 0;
    }
    pushInt(r.entryStackPointer);
    pushInt(static_cast<std::int32_t>(codeSize_));
    r.frameBase = stack.size();
    const StackObject *arguments[3] = {&first, &second, &third};
    // Parameters past the third get no argument.
    const int count = function.count < 3 ? function.count : 3;
    for (int i = 0; i < count; ++i) {
      if (arguments[i]->type == 0) {
        KLOG_DEBUG << "SCRIPT: skip empty argument for '" << symbols_[functionIndex].name << "() (arg index = " << i
                   << ")";
        continue;
      }
      const long long slot = static_cast<long long>(function.slot) + i;
      if (slot < 0 || slot >= r.entryStackPointer) {
        RunTimeStackError(static_cast<std::uint32_t>(function.address), static_cast<int>(slot),
                          "Invalid stack pointer number", static_cast<int>(slot));
        stack.setCount(r.entryStackPointer);
        return 0;
      }
      stack[static_cast<int>(slot)] = *arguments[i];
    }
    r.position = function.address;
  }

  if (!r.budgeted)
    return run(r, resultHolder);
  mainRunning_ = true;
  const int result = run(r, resultHolder);
  mainRunning_ = false;
  return result;
}

// Each run does what its instructions would do one by one, and only while its guards hold: a
// statement on an empty frame (else its end would report the values left over), nothing indexed,
// its slots on the stack, room for the values it pushes. Otherwise the caller executes the run's
// first instruction alone.
SCRIPT::RunExit SCRIPT::runFused(Registers &r, std::uint32_t &position, std::int32_t &frameBaseRegister,
                                 StackObject *resultHolder) {
  using script::FusedRun;
  if (r.indexed != 0)
    return RunExit::Bytes;
  StackObject *const base = stack.begin();
  const std::uint32_t size = codeSize_;
  const bool budgeted = r.budgeted;
  std::uint32_t pos = position;
  std::int32_t frameBase = frameBaseRegister;
  constexpr std::uint8_t notStorable = StackObject::TEXT | StackObject::REFERENCE;
  // The instructions of a run push into slots sp and sp + 1, which must be built, below the
  // stack's maximum, and hold no reference (the pushes would give it back). Runs never put a
  // reference at or above the frame's base, so once checked it stays good until the frame changes.
  std::int32_t roomyFrame = -1;
  int deepFrame = -1;
  int deepRoom = 0;
  std::int32_t values[script::FusedRun::maxDepth];
  std::int32_t element = -1;
#if SCRIPT_THREADED_DISPATCH
  // The expression steps under way and their stack.
  static void *const stepLabels[] = STEP_TABLE;
  static_assert(sizeof(stepLabels) / sizeof(stepLabels[0]) == script::stepHandlers);
  const FusedRun::Step *step = nullptr;
  std::int32_t *const v = values;
#endif
  RunExit exit = RunExit::Bytes;
  const FusedRun *run = nullptr;
  int sp = 0;
  std::uint32_t next = 0;
  const auto depthRoom = [&](int depth) {
    if (sp + depth > stack.built() || sp + depth >= maxStackSlots)
      return false;
    for (int i = 0; i < depth; ++i)
      if (base[sp + i].type & StackObject::REFERENCE)
        return false;
    deepFrame = sp;
    deepRoom = depth;
    return true;
  };

  // Ends a run: on to `next` and the run there, `to`, with `count` values on the stack (the
  // count the run left, kept in a register rather than read back). Any loop jumps back
  // somewhere: only there are the stop request and the time limit looked at.
#define RUN_NEXT_AT(to, count) RUN_NEXT_CHECKING(to, count, true)
  // `stop`: whether a backward jump looks at the stop request (a call has just looked).
#define RUN_NEXT_CHECKING(to, count, stop) \
  do { \
    const FusedRun *const following = (to); \
    if (next <= pos) { \
      pos = next; \
      if ((stop) && stop_.load(std::memory_order_relaxed)) { \
        exit = RunExit::Stopped; \
        goto out; \
      } \
      if (budgeted && timeLimit_ != 0 && script::detail::tick() - startTick_ >= timeLimit_) { \
        KLOG_DEBUG << "SCRIPT: execution time limit reached store context and exit."; \
        storeContext(r, static_cast<std::int32_t>(pos)); \
        exit = RunExit::Stopped; \
        goto out; \
      } \
    } \
    pos = next; \
    run = following; \
    sp = (count); \
    RUN_JUMP(); \
  } while (0)
#define RUN_NEXT(to) RUN_NEXT_AT(to, sp)
#define RUN_ROOM() \
  (sp + 2 <= stack.built() && sp + 2 < maxStackSlots && !((base[sp].type | base[sp + 1].type) & StackObject::REFERENCE))
  // Room for an expression's `depth` pushes (checked once per frame and depth).
#define RUN_DEPTH_ROOM(depth) ((sp == deepFrame && (depth) <= deepRoom) || depthRoom(depth))
  // A statement's frame holds nothing more: else its end would report what is left.
#define RUN_STATEMENT_ROOM() (sp == roomyFrame || (sp == frameBase && RUN_ROOM() && (roomyFrame = sp, true)))
#define RUN_INTEGERS() (!((*run->leftType ^ StackObject::INTEGER) | (*run->rightType ^ StackObject::INTEGER)))
#define RUN_LEFT_INTEGER() (*run->leftType == StackObject::INTEGER)
#if SCRIPT_THREADED_DISPATCH
  // Indexed by FusedRun::handler (script::handlerOf).
#define RUN_OPERATORS(kind) \
  &&kind##_0, &&out, &&out, &&out, &&out, &&out, &&kind##_6, &&kind##_7, &&kind##_8, &&kind##_9, &&kind##_10, \
      &&kind##_11, &&kind##_12, &&kind##_13, &&kind##_14, &&kind##_15, &&kind##_16, &&kind##_17, &&kind##_18, \
      &&kind##_19, &&kind##_20, &&kind##_21, &&kind##_22, &&kind##_23
  static void *const handlers[] = {RUN_OPERATORS(A),
                                   RUN_OPERATORS(AC),
                                   RUN_OPERATORS(B),
                                   RUN_OPERATORS(BC),
                                   &&K_RETURN,
                                   &&K_STORE_TOP,
                                   &&K_APPEND_TEXT,
                                   &&K_CALL,
                                   &&K_ASSIGN_EXPRESSION,
                                   &&K_BRANCH_EXPRESSION,
                                   &&K_RETURN_EXPRESSION,
                                   &&K_PUSH,
                                   &&K_RETURN_VOID,
                                   &&K_BUILTIN,
                                   &&K_OPERATE_STORE,
                                   &&K_OPERATE_RETURN,
                                   &&K_STEP,
                                   &&K_OPERATE_VALUE_STORE,
                                   &&K_OPERATE_VALUE_RETURN,
                                   &&out};
#undef RUN_OPERATORS
  static_assert(sizeof(handlers) / sizeof(handlers[0]) == 4 * script::operatorHandlers + 16);
  // Each run holds its handler's address: one load less per run than the table.
  if (fused_.addresses() != handlers) {
    // Once in the process, the run that stands for none; once per load, the script's runs.
    static const bool noRunReady =
        (script::FusedRuns::noRun.address = handlers[script::FusedRuns::noRun.handler], true);
    (void)noRunReady;
    fused_.setAddresses(handlers);
  }
#define RUN_JUMP() goto *run->address
  // The run's expression, then on at `done` (where its END step goes).
#define RUN_EVALUATE(done) \
  do { \
    step = run->program; \
    goto *stepLabels[step->handler]; \
  } while (0)
#else
#define RUN_EVALUATE(done) \
  do { \
    if (!evaluate(*run, base, sp, values, element)) \
      goto out; \
    goto done; \
  } while (0)
#define RUN_JUMP() \
  do { \
    switch (run->kind) { \
    case FusedRun::ASSIGN: goto K_ASSIGN; \
    case FusedRun::BRANCH: goto K_BRANCH; \
    case FusedRun::RETURN: goto K_RETURN; \
    case FusedRun::STORE_TOP: goto K_STORE_TOP; \
    case FusedRun::APPEND_TEXT: goto K_APPEND_TEXT; \
    case FusedRun::CALL: goto K_CALL; \
    case FusedRun::ASSIGN_EXPRESSION: goto K_ASSIGN_EXPRESSION; \
    case FusedRun::BRANCH_EXPRESSION: goto K_BRANCH_EXPRESSION; \
    case FusedRun::RETURN_EXPRESSION: goto K_RETURN_EXPRESSION; \
    case FusedRun::PUSH: goto K_PUSH; \
    case FusedRun::RETURN_VOID: goto K_RETURN_VOID; \
    case FusedRun::BUILTIN: goto K_BUILTIN; \
    case FusedRun::OPERATE_STORE: goto K_OPERATE_STORE; \
    case FusedRun::OPERATE_RETURN: goto K_OPERATE_RETURN; \
    case FusedRun::STEP: goto K_STEP; \
    case FusedRun::OPERATE_VALUE_STORE: goto K_OPERATE_VALUE_STORE; \
    case FusedRun::OPERATE_VALUE_RETURN: goto K_OPERATE_VALUE_RETURN; \
    default: goto out; \
    } \
  } while (0)
#endif

  // A push into a built slot only raises the count.
#define RUN_PUSH_ONE(slot, v) \
  do { \
    StackObject &pushed = base[sp]; \
    stack.setBuiltCount(++sp); \
    if ((slot) && base[v].type == StackObject::INTEGER && !(pushed.type & StackObject::REFERENCE) && \
        (base[v].string.length() | pushed.string.length()) == 0) { \
      /* A plain integer over a value without a reference: the copy is its three fields. */ \
      pushed.type = StackObject::INTEGER; \
      pushed.value = narrowRead(base[v].value); \
      pushed.noVar = base[v].noVar; \
    } else if (!(slot) || (base[v].type & StackObject::ARRAY)) { \
      setInteger(pushed, v); \
    } else { \
      pushed = base[v]; \
    } \
  } while (0)

  run = fused_.at(pos);
  if (!run || stop_.load(std::memory_order_relaxed))
    goto out;
  sp = stack.size();
  RUN_JUMP();

  // A run that pops finds anything on its frame.
#define RUN_ASSIGN(operation, integers, right) \
  do { \
    StackObject &named = *run->named; \
    if (!(sp == roomyFrame || (run->slack ? sp >= frameBase && RUN_ROOM() : RUN_STATEMENT_ROOM())) || \
        run->highestSlot >= sp || !(integers) || (named.type & notStorable)) \
      goto out; \
    named.value = operation(*run->leftValue, right); \
    named.type = StackObject::INTEGER | (named.type & (StackObject::ARRAY | StackObject::CARRIED)); \
    next = run->next; \
    RUN_NEXT(run->nextRun); \
  } while (0)
#define RUN_BRANCH(operation, integers, right) \
  do { \
    if (!RUN_STATEMENT_ROOM() || run->highestSlot >= sp || !(integers)) \
      goto out; \
    if (operation(*run->leftValue, right) != 0) { \
      next = run->next; \
      RUN_NEXT(run->nextRun); \
    } \
    next = run->target; \
    RUN_NEXT(run->targetRun); \
  } while (0)
#if SCRIPT_THREADED_DISPATCH
  // One handler per operator: the operator is a constant in each.
#define RUN_FOR_OPERATORS(X) \
  X(0) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23)
#define RUN_HANDLERS(n) \
  A_##n : RUN_ASSIGN(constantOperator<n>, RUN_INTEGERS(), *run->rightValue); \
  AC_##n : RUN_ASSIGN(constantOperator<n>, RUN_LEFT_INTEGER(), run->constants[1]); \
  B_##n : RUN_BRANCH(constantOperator<n>, RUN_INTEGERS(), *run->rightValue); \
  BC_##n : RUN_BRANCH(constantOperator<n>, RUN_LEFT_INTEGER(), run->constants[1]);
  RUN_FOR_OPERATORS(RUN_HANDLERS)
#undef RUN_HANDLERS
#undef RUN_FOR_OPERATORS
#else
#define RUN_RUNTIME_OPERATOR(l, r) fastOperator(run->binary, l, r)
K_ASSIGN:
  RUN_ASSIGN(RUN_RUNTIME_OPERATOR, RUN_INTEGERS(), *run->rightValue);
K_BRANCH:
  RUN_BRANCH(RUN_RUNTIME_OPERATOR, RUN_INTEGERS(), *run->rightValue);
#undef RUN_RUNTIME_OPERATOR
#endif
#undef RUN_ASSIGN
#undef RUN_BRANCH
  // A return's end, `returned` written: the callee's frame dropped, the caller's base back, the
  // outermost call's result kept, on where the call left off.
#define RUN_RETURN(outcome) \
  do { \
    stack.lower(callerTop + 1); \
    frameBase = r.frameBase = callerBase; \
    roomyFrame = -1; \
    deepFrame = -1; \
    if (static_cast<std::uint32_t>(returnTo) >= size && r.result == 0) { \
      r.result = (outcome); \
      if (resultHolder) \
        *resultHolder = returned; \
    } \
    next = static_cast<std::uint32_t>(returnTo) > size ? size : static_cast<std::uint32_t>(returnTo); \
    RUN_NEXT_AT(fused_.within(next), callerTop + 1); \
  } while (0)
K_RETURN : {
  if (!RUN_STATEMENT_ROOM() || frameBase < 2 || run->highestSlot >= sp || !RUN_INTEGERS())
    goto out;
  std::int32_t returnTo = 0;
  std::int32_t callerBase = 0;
  const int callerTop = frameBase - 2;
  if (!callerFrame(base, frameBase, returnTo, callerBase))
    goto out;
  const std::int32_t v = run->binary ? fastOperator(run->binary, *run->leftValue, *run->rightValue) : *run->leftValue;
  // The returned value is the pushed one: a copy of the first load's slot, or a constant.
  StackObject &returned = base[callerTop];
  if (run->leftSlot) {
    copyInteger(returned, base[run->left], v);
  } else {
    dropReference(returned);
    returned.type = StackObject::INTEGER;
    returned.noVar = 1;
    if (returned.string.length() != 0)
      returned.string.clear();
  }
  returned.value = v;
  RUN_RETURN(v);
}
K_STORE_TOP : {
  const int values = sp - frameBase;
  StackObject &named = *run->named;
  if (values < 1 || (run->end == FusedRun::STATEMENT_END && values != 1) || run->slot >= sp - 1 ||
      sp >= maxStackSlots || base[sp - 1].type != StackObject::INTEGER || (named.type & notStorable))
    goto out;
  named.value = base[sp - 1].value;
  named.type = StackObject::INTEGER | (named.type & (StackObject::ARRAY | StackObject::CARRIED));
  stack.lower(sp - 1);
  next = run->next;
  RUN_NEXT_AT(run->nextRun, sp - 1);
}
K_APPEND_TEXT : {
  StackObject &named = *run->named;
  constexpr std::uint8_t textOnly =
      StackObject::TEXT | StackObject::INTEGER | StackObject::ARRAY | StackObject::REFERENCE;
  if (!(sp == roomyFrame || (run->slack ? sp >= frameBase && RUN_ROOM() : RUN_STATEMENT_ROOM())) ||
      run->highestSlot >= sp || (named.type & textOnly) != StackObject::TEXT)
    goto out;
  named.string.append(reinterpret_cast<const char *>(code_.get() + run->text), run->textLength);
  next = run->next;
  RUN_NEXT(run->nextRun);
}
K_CALL:
  // A stop request ends the call before every call, as before every single instruction.
  if (stop_.load(std::memory_order_relaxed)) {
    exit = RunExit::Stopped;
    goto out;
  }
  if (sp < frameBase || sp >= maxStackSlots)
    goto out;
  if (run->pushes != 0) {
    // Values waiting across the call, pushed as a push run does (one push is 5 bytes).
    if (sp + run->pushes >= maxStackSlots || run->highestSlot >= sp || sp + run->pushes > stack.built())
      goto out;
    int i = 0;
    do
      RUN_PUSH_ONE(run->program[i].kind == FusedRun::Step::SLOT, run->program[i].operand);
    while (++i < run->pushes);
    roomyFrame = -1;
    deepFrame = -1;
  }
  if (run->steps != run->pushes) {
    // The arguments' stores, as the assignments that pop do them; where one cannot be done
    // so, the instructions go on from its own (one push is 5 bytes, one store 11).
    if (!RUN_ROOM() || run->highestSlot >= sp) {
      pos += static_cast<std::uint32_t>(5 * run->pushes);
      goto out;
    }
    for (int i = run->pushes; i < run->steps; ++i) {
      const FusedRun::Step &argument = run->program[i];
      const StackObject *from = argument.kind == FusedRun::Step::SLOT ? &base[argument.operand] : nullptr;
      StackObject &named = base[argument.index];
      if ((from && from->type != StackObject::INTEGER) || (named.type & notStorable)) {
        pos += static_cast<std::uint32_t>(5 * run->pushes + 11 * (i - run->pushes));
        goto out;
      }
      named.value = from ? from->value : argument.operand;
      named.type = StackObject::INTEGER | (named.type & (StackObject::ARRAY | StackObject::CARRIED));
    }
  }
  // The frame's two integers; the callee's frame starts above them. Where their slots and the
  // two above them are built and hold no reference (nor a text under the integers), the room of
  // the callee's first statement is checked here with the frame's own (built slots never pass
  // the capacity).
  if (sp + 4 <= stack.built() && sp + 4 < maxStackSlots &&
      !((base[sp].type | base[sp + 1].type | base[sp + 2].type | base[sp + 3].type) & StackObject::REFERENCE) &&
      (base[sp].string.length() | base[sp + 1].string.length()) == 0) {
    stack.setBuiltCount(sp + 2);
    base[sp].type = StackObject::INTEGER;
    base[sp].value = frameBase;
    base[sp].noVar = 1;
    base[sp + 1].type = StackObject::INTEGER;
    base[sp + 1].value = run->slot;
    base[sp + 1].noVar = 1;
    frameBase = sp + 2;
    roomyFrame = frameBase;
  } else {
    pushFrame(frameBase, run->slot);
    frameBase = stack.size();
    roomyFrame = -1;
  }
  r.frameBase = frameBase;
  deepFrame = -1;
  next = run->target;
  RUN_NEXT_CHECKING(run->targetRun, frameBase, false);

K_ASSIGN_EXPRESSION : {
  if (!(run->slack ? sp >= frameBase : sp == frameBase) || !RUN_DEPTH_ROOM(run->depth) || run->highestSlot >= sp)
    goto out;
  RUN_EVALUATE(assignEvaluated);
assignEvaluated:
  StackObject *named = run->named;
  if (run->indexedStore) {
    // A text's character store is the single instruction's.
    const std::uint8_t type = base[run->slot].type;
    const int target = elementSlot(base, sp, run->slot, values[1]);
    if (target < 0 || ((type & StackObject::TEXT) && !(type & StackObject::ARRAY)))
      goto out;
    named = &base[target];
  }
  if (named->type & notStorable)
    goto out;
  named->value = values[0];
  named->type = StackObject::INTEGER | (named->type & (StackObject::ARRAY | StackObject::CARRIED));
  next = run->next;
  RUN_NEXT(run->nextRun);
}
K_BRANCH_EXPRESSION:
  if (sp != frameBase || !RUN_DEPTH_ROOM(run->depth) || run->highestSlot >= sp)
    goto out;
  RUN_EVALUATE(branchEvaluated);
branchEvaluated:
  if (values[0] != 0) {
    next = run->next;
    RUN_NEXT(run->nextRun);
  }
  next = run->target;
  RUN_NEXT(run->targetRun);
K_RETURN_EXPRESSION : {
  if (sp != frameBase || frameBase < 2 || !RUN_DEPTH_ROOM(run->depth) || run->highestSlot >= sp)
    goto out;
  RUN_EVALUATE(returnEvaluated);
returnEvaluated:
  std::int32_t returnTo = 0;
  std::int32_t callerBase = 0;
  const int callerTop = frameBase - 2;
  if (!callerFrame(base, frameBase, returnTo, callerBase))
    goto out;
  // The returned object is the one the first value was pushed as: a copy of its slot, or a
  // pushed integer; an operator leaves it a plain integer.
  StackObject &returned = base[callerTop];
  const std::int32_t source = run->bottom == FusedRun::BOTTOM_SLOT      ? run->bottomSlot
                              : run->bottom == FusedRun::BOTTOM_ELEMENT ? element
                                                                        : -1;
  if (source >= 0) {
    if (source != callerTop)
      returned = base[source];
  } else {
    dropReference(returned);
    returned.type = StackObject::INTEGER;
    returned.noVar = 1;
    if (returned.string.length() != 0)
      returned.string.clear();
  }
  if (run->bottomOperated)
    returned.type = StackObject::INTEGER;
  returned.value = values[0];
  RUN_RETURN(values[0]);
}

  // The single instructions' own code, for a value on its own.
K_PUSH : {
  // As many pushes as the single instructions make: an array's load pushes its slot.
  if (sp < frameBase || sp + run->steps >= maxStackSlots || run->highestSlot >= sp ||
      sp + run->steps + 1 > stack.built())
    goto out;
  RUN_PUSH_ONE(run->leftSlot, run->left);
  for (int i = 0; i < run->steps; ++i)
    RUN_PUSH_ONE(run->program[i].kind == FusedRun::Step::SLOT, run->program[i].operand);
  // The pushed copy may be a reference, in a slot the pushes of later runs were checked for.
  roomyFrame = -1;
  deepFrame = -1;
  next = run->next;
  RUN_NEXT(run->nextRun);
}
K_RETURN_VOID : {
  if (sp != frameBase || sp >= maxStackSlots || frameBase < 2)
    goto out;
  std::int32_t returnTo = 0;
  std::int32_t callerBase = 0;
  const int callerTop = frameBase - 2;
  if (!callerFrame(base, frameBase, returnTo, callerBase))
    goto out;
  stack.lower(callerTop);
  frameBase = r.frameBase = callerBase;
  roomyFrame = -1;
  deepFrame = -1;
  next = static_cast<std::uint32_t>(returnTo) > size ? size : static_cast<std::uint32_t>(returnTo);
  RUN_NEXT_AT(fused_.within(next), callerTop);
}
K_BUILTIN : {
  // As the single instruction does it when no asynchronous call is under way.
  if (sp < frameBase || sp >= maxStackSlots || !dispatcher_ || runner_.load())
    goto out;
  const std::uint32_t generation = generation_;
  dispatcher_->execFunc(*this, run->binary);
  if (generation_ != generation) {
    exit = RunExit::Stopped; // the built-in unloaded the script
    goto out;
  }
  if (runner_.load() && onRunningThread()) {
    KLOG_DEBUG << "SCRIPT: Started new async script. Exit main loop with store context.";
    storeContext(r, static_cast<std::int32_t>(run->next));
    startRunner();
    exit = RunExit::Stopped;
    goto out;
  }
  // The built-in may have left anything in the slots above the stack.
  roomyFrame = -1;
  deepFrame = -1;
  next = run->next;
  RUN_NEXT_AT(run->nextRun, stack.size());
}
  // The operator on the value `below` the top and `right`, left where that value was and stored
  // in `named`; the stack keeps what lies under it.
#define RUN_OPERATE_STORE(below, right) \
  do { \
    const std::int32_t v = fastOperator(run->binary, base[sp - (below)].value, (right)); \
    base[sp - (below)].value = v; \
    named.value = v; \
    named.type = StackObject::INTEGER | (named.type & (StackObject::ARRAY | StackObject::CARRIED)); \
    stack.lower(sp - (below)); \
    next = run->next; \
    RUN_NEXT_AT(run->nextRun, sp - (below)); \
  } while (0)
K_OPERATE_STORE : {
  const int values = sp - frameBase;
  StackObject &named = *run->named;
  if (values < 2 || (run->end == FusedRun::STATEMENT_END && values != 2) || run->slot >= sp - 2 ||
      sp >= maxStackSlots || base[sp - 2].type != StackObject::INTEGER || base[sp - 1].type != StackObject::INTEGER ||
      (named.type & notStorable))
    goto out;
  RUN_OPERATE_STORE(2, base[sp - 1].value);
}

K_OPERATE_VALUE_STORE : {
  // The value's push goes into the slot above the stack, which must hold no reference.
  const int values = sp - frameBase;
  StackObject &named = *run->named;
  if (values < 1 || (run->end == FusedRun::STATEMENT_END && values != 1) || run->highestSlot >= sp - 1 ||
      sp + 1 >= maxStackSlots || sp + 1 > stack.built() || (base[sp].type & StackObject::REFERENCE) ||
      base[sp - 1].type != StackObject::INTEGER || *run->rightType != StackObject::INTEGER ||
      (named.type & notStorable))
    goto out;
  RUN_OPERATE_STORE(1, *run->rightValue);
}
#undef RUN_OPERATE_STORE

  // The operator on the value `below` the top and `right`, left where that value was (as the
  // operator leaves it), and returned.
#define RUN_OPERATE_RETURN(below, right) \
  do { \
    std::int32_t returnTo = 0; \
    std::int32_t callerBase = 0; \
    const int callerTop = frameBase - 2; \
    if (!callerFrame(base, frameBase, returnTo, callerBase)) \
      goto out; \
    StackObject &left = base[sp - (below)]; \
    const std::int32_t v = fastOperator(run->binary, left.value, (right)); \
    left.value = v; \
    StackObject &returned = base[callerTop]; \
    copyInteger(returned, left, v); \
    RUN_RETURN(v); \
  } while (0)
K_OPERATE_VALUE_RETURN : {
  // The value's push goes into the slot above the stack; the operator's two values would be the
  // frame's only ones, so the return finds one.
  if (sp - frameBase != 1 || frameBase < 2 || sp + 1 >= maxStackSlots || sp + 1 > stack.built() ||
      (base[sp].type & StackObject::REFERENCE) || run->highestSlot >= sp || base[sp - 1].type != StackObject::INTEGER ||
      *run->rightType != StackObject::INTEGER)
    goto out;
  RUN_OPERATE_RETURN(1, *run->rightValue);
}

K_OPERATE_RETURN : {
  // The operator's two plain integers are the frame's only values, so the return finds one.
  if (sp - frameBase != 2 || sp >= maxStackSlots || frameBase < 2 || base[sp - 2].type != StackObject::INTEGER ||
      base[sp - 1].type != StackObject::INTEGER)
    goto out;
  RUN_OPERATE_RETURN(2, base[sp - 1].value);
}
#undef RUN_OPERATE_RETURN

K_STEP : {
  // The statement's value is pushed as the single instruction pushes it, then dropped.
  StackObject &named = *run->named;
  if (!(sp == roomyFrame || (run->slack ? sp >= frameBase && RUN_ROOM() : RUN_STATEMENT_ROOM())) ||
      run->highestSlot >= sp || named.type != StackObject::INTEGER)
    goto out;
  // The step (1 or -1) and whether the pushed value is the new one were found with the run.
  const std::int32_t old = named.value;
  const std::int32_t stepped =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(old) + static_cast<std::uint32_t>(run->constants[0]));
  named.value = stepped;
  // The room checks found no reference above the stack: a plain integer copies as two fields.
  StackObject &pushed = base[sp];
  if (named.string.length() == 0 && pushed.string.length() == 0) {
    pushed.type = StackObject::INTEGER;
    pushed.noVar = named.noVar;
  } else {
    pushed = named;
  }
  pushed.value = run->constants[1] ? stepped : old;
  next = run->next;
  RUN_NEXT(run->nextRun);
}

#if SCRIPT_THREADED_DISPATCH
#define STEP_NEXT() goto *stepLabels[(++step)->handler]
#define STEP_FIRST() goto *stepLabels[step->handler]
#define STEP_FAIL() goto out
// Every expression run's steps end with their kind's own end.
#define STEP_DONE() goto out
#define STEP_DONE_AS(label) goto label
  STEP_HANDLERS
#undef STEP_FAIL
#undef STEP_DONE
#undef STEP_DONE_AS
#undef STEP_NEXT
#undef STEP_FIRST
#endif

out:
#undef RUN_EVALUATE
#undef RUN_NEXT
#undef RUN_NEXT_AT
#undef RUN_NEXT_CHECKING
#undef RUN_RETURN
#undef RUN_ROOM
#undef RUN_PUSH_ONE
#undef RUN_DEPTH_ROOM
#undef RUN_INTEGERS
#undef RUN_LEFT_INTEGER
#undef RUN_STATEMENT_ROOM
#undef RUN_JUMP
  position = pos;
  frameBaseRegister = frameBase;
  return exit;
}
#undef STEP_HANDLERS
#undef STEP_BINARY
#undef STEP_ELEMENT_AT_SLOT
#undef STEP_TOP
#undef STEP_TABLE
#undef STEP_SBC
#undef STEP_BCA
#undef STEP_BCO
#undef STEP_BES
#undef STEP_BS
#undef STEP_BC
#undef STEP_B
#undef STEP_LABEL
#undef STEP_OPERATORS

// The instruction under way: its opcode and position, where its operands and the next instruction
// start, and the stack pointer and frame base it found. Nothing takes its address, so it stays in
// registers like the locals it stands for.
struct SCRIPT::Cursor {
  std::uint8_t *const code;
  const std::uint32_t size;
  // The script's generation when the call began: a built-in that unloads it ends the call.
  const std::uint32_t generation;
  std::uint32_t pos = 0;
  std::uint32_t p = 0;
  std::uint32_t next = 0;
  std::int32_t frameBase = 0;
  int sp = 0;
  std::uint8_t op = 0;
};

// The checks of the instruction families. A failed one ends the call with 0 and the stack as the
// call found it.
#define SCRIPT_OPERANDS(n) \
  do { \
    if (c.size - c.p < static_cast<std::uint32_t>(n)) { \
      RunTimeError(c.pos, "Invalid code position", static_cast<int>(c.p)); \
      return Flow::Fail; \
    } \
  } while (0)
#define SCRIPT_VALUES(n) \
  do { \
    if (c.sp - c.frameBase < (n)) { \
      RunTimeError(c.pos, "pop, but not push", 0); \
      return Flow::Fail; \
    } \
  } while (0)
// A jump target may be the end of the code (the run ends there) but not past it.
#define SCRIPT_JUMP(target) \
  do { \
    const long long t = (target); \
    if (t < 0 || t > static_cast<long long>(c.size)) { \
      RunTimeError(c.pos, "Invalid code position", static_cast<int>(t)); \
      return Flow::Fail; \
    } \
    c.next = static_cast<std::uint32_t>(t); \
  } while (0)

void SCRIPT::endStatement(const Cursor &c, const char *text, int n) {
  if (stack.size() - c.frameBase > 1)
    RunTimeError(c.pos, text, n);
  stack.setCount(c.frameBase);
}

// PUSH_INT, PUSH_TEXT.
SCRIPT::Flow SCRIPT::pushConstant(Cursor &c, std::uint8_t op) {
  if (op == fmt::PUSH_INT) {
    SCRIPT_OPERANDS(4);
    pushInt(read32(c.code + c.p));
    c.next = c.p + 4;
    return Flow::Next;
  }
  const void *zero = std::memchr(c.code + c.p, 0, c.size - c.p);
  if (!zero) {
    RunTimeError(c.pos, "Invalid code position", static_cast<int>(c.p));
    return Flow::Fail;
  }
  const auto length = static_cast<unsigned int>(static_cast<const std::uint8_t *>(zero) - (c.code + c.p));
  stack.setCount(c.sp + 1);
  StackObject &slot = stack[c.sp];
  dropReference(slot);
  slot.type = StackObject::TEXT;
  slot.value = 0;
  slot.noVar = 1;
  if (length)
    slot.string.assign(reinterpret_cast<const char *>(c.code + c.p), length);
  else
    slot.string.clear();
  c.next = c.p + length + 1;
  return Flow::Next;
}

// NEGATE, BIT_NOT, LOGICAL_NOT.
SCRIPT::Flow SCRIPT::unaryOperator(Cursor &c, std::uint8_t op) {
  SCRIPT_VALUES(1);
  StackObject &top = stack[c.sp - 1];
  if (op == fmt::LOGICAL_NOT) {
    makeInteger(top, top.isReference() ? !top.isTrue() : top.value == 0);
    return Flow::Next;
  }
  if (top.isReference())
    RunTimeError(c.pos, op == fmt::NEGATE ? "'neg' operation with sprite" : "'not' operation with sprite", 0);
  const std::int32_t v = top.toInt();
  makeInteger(top, op == fmt::NEGATE ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : ~v);
  return Flow::Next;
}

// Operators 6 to 23 on the two values on top.
SCRIPT::Flow SCRIPT::binaryOperator(Cursor &c) {
  SCRIPT_VALUES(2);
  const std::uint8_t op = c.op;
  StackObject &left = stack[c.sp - 2];
  const StackObject &right = stack[c.sp - 1];
  // Two plain integers: the common case, without the operand-kind dispatch.
  if (left.type == StackObject::INTEGER && right.type == StackObject::INTEGER) {
    left.value = script::integerOperator(op, left.value, right.value);
    stack.setCount(c.sp - 1);
    return Flow::Next;
  }
  if (op != 13 && op != 14 && op != 20 && op != 21) {
    if (left.isReference())
      RunTimeError(c.pos, "arithmetic operation with sprite", op);
    else if (right.isReference())
      RunTimeError(c.pos, "arithmetic operation 2 with sprite", op);
  }
  left.BinarOperator(op, right);
  stack.setCount(c.sp - 1);
  return Flow::Next;
}

// IF, JUMP, ONCE_IF and the jumps that keep their condition on the stack.
SCRIPT::Flow SCRIPT::branch(Cursor &c, std::uint8_t op) {
  if (op >= fmt::JUMP_IF_FALSE_KEEP) {
    SCRIPT_OPERANDS(4);
    SCRIPT_VALUES(1);
    const bool condition = stack[c.sp - 1].isTrue();
    if (condition == (op == fmt::JUMP_IF_TRUE_KEEP))
      SCRIPT_JUMP(static_cast<long long>(c.p) + read32(c.code + c.p));
    else
      c.next = c.p + 4;
    return Flow::Next;
  }
  if (op == fmt::JUMP) {
    SCRIPT_OPERANDS(4);
    SCRIPT_JUMP(static_cast<long long>(c.p) + read32(c.code + c.p));
    return Flow::Next;
  }
  if (op == fmt::IF) {
    SCRIPT_OPERANDS(4);
    SCRIPT_VALUES(1);
    const bool condition = stack[c.sp - 1].isTrue();
    stack.setCount(c.sp - 1);
    if (condition)
      c.next = c.p + 4;
    else
      SCRIPT_JUMP(static_cast<long long>(c.p) + read32(c.code + c.p));
    endStatement(c, "if", 0);
    return Flow::Next;
  }
  // ONCE_IF
  SCRIPT_OPERANDS(8);
  SCRIPT_VALUES(1);
  const long long target = static_cast<long long>(c.p) + read32(c.code + c.p);
  const std::int32_t patchAt = read32(c.code + c.p + 4);
  const bool condition = stack[c.sp - 1].isTrue();
  stack.setCount(c.sp - 1);
  if (!condition) {
    SCRIPT_JUMP(target);
  } else {
    if (patchAt < 0 || c.size - static_cast<std::uint32_t>(patchAt) < 5 ||
        static_cast<std::uint32_t>(patchAt) > c.size) {
      RunTimeError(c.pos, "Invalid code position", patchAt);
      return Flow::Fail;
    }
    // Later passes jump over the body: a jump to the same target written into the code.
    c.code[patchAt] = fmt::JUMP;
    write32(c.code + patchAt + 1, static_cast<std::int32_t>(target - (static_cast<long long>(patchAt) + 1)));
    fused_.invalidate(static_cast<std::uint32_t>(patchAt), 5);
    c.next = c.p + 8;
  }
  endStatement(c, "iff", static_cast<int>(c.next));
  return Flow::Next;
}

// STATEMENT_END, POP.
SCRIPT::Flow SCRIPT::statement(Cursor &c, std::uint8_t op) {
  if (op == fmt::POP) {
    SCRIPT_VALUES(1);
    stack.setCount(c.sp - 1);
    return Flow::Next;
  }
  SCRIPT_OPERANDS(4);
  endStatement(c, "';' ", read32(c.code + c.p));
  c.next = c.p + 4;
  return Flow::Next;
}

SCRIPT::Flow SCRIPT::await(Registers &r, Cursor &c) {
  SCRIPT_OPERANDS(4);
  const std::int32_t resumeAt = read32(c.code + c.p);
  if (resumeAt < 0 || static_cast<std::uint32_t>(resumeAt) > c.size) {
    RunTimeError(c.pos, "Invalid code position", resumeAt);
    return Flow::Fail;
  }
  c.next = c.p + 4;
  if (!onRunningThread()) {
    KLOG_ERROR << "SCRIPT: await not supported outside main loop!";
    return Flow::Next;
  }
  SCRIPT_VALUES(1);
  const bool condition = stack[c.sp - 1].isTrue();
  stack.setCount(c.sp - 1);
  if (!condition) {
    storeContext(r, resumeAt);
    return Flow::Leave;
  }
  return Flow::Next;
}

// CALL: the caller's frame base and return position go below the callee's frame.
SCRIPT::Flow SCRIPT::enterFunction(Registers &r, Cursor &c) {
  SCRIPT_OPERANDS(4);
  const std::int32_t index = read32(c.code + c.p);
  if (!symbols_.isValid(index)) {
    RunTimeError(c.pos, "Invalid symbol index", index);
    return Flow::Fail;
  }
  pushFrame(c.frameBase, static_cast<std::int32_t>(c.p + 4));
  c.frameBase = r.frameBase = stack.size();
  const std::int32_t address = symbols_[index].item.address;
  if (address < 0) {
    RunTimeError(c.pos, STRING("Undefined function '") + symbols_[index].name + STRING("()'"), 0);
    c.next = c.size;
  } else {
    c.next = static_cast<std::uint32_t>(address) > c.size ? c.size : static_cast<std::uint32_t>(address);
  }
  return Flow::Next;
}

// RETURN: back to the caller's frame with the returned value, if any; out of the outermost
// function it is the call's result.
SCRIPT::Flow SCRIPT::leaveFunction(Registers &r, Cursor &c, StackObject *resultHolder) {
  const int values = c.sp - c.frameBase;
  if (values > 1)
    RunTimeError(c.pos, "return", 0);
  // The frame's two integers lie just below its base.
  if (c.frameBase < 2) {
    RunTimeError(c.pos, "pop, but not push", 0);
    return Flow::Fail;
  }
  StackObject *const base = stack.begin();
  const std::int32_t returnTo = base[c.frameBase - 1].toInt();
  const std::int32_t callerBase = base[c.frameBase - 2].toInt();
  const int callerTop = c.frameBase - 2;
  if (returnTo < 0 || callerBase < 0 || callerBase > callerTop) {
    RunTimeError(c.pos, "Invalid code position", returnTo);
    return Flow::Fail;
  }
  c.frameBase = r.frameBase = callerBase;
  if (values >= 1) {
    // The returned value is copied straight into the slot of the frame's first integer, which
    // lies below it: no value in between.
    StackObject &returned = base[callerTop];
    returned = base[c.sp - 1];
    stack.setCount(callerTop + 1);
    if (static_cast<std::uint32_t>(returnTo) >= c.size && r.result == 0) {
      r.result = returned.toInt();
      if (resultHolder)
        *resultHolder = returned;
    }
  } else {
    stack.setCount(callerTop);
  }
  c.next = static_cast<std::uint32_t>(returnTo) > c.size ? c.size : static_cast<std::uint32_t>(returnTo);
  return Flow::Next;
}

// INDEX, TO_TEXT, TO_INTEGER, TO_REFERENCE: the value on top becomes the next slot instruction's
// index or changes its kind.
SCRIPT::Flow SCRIPT::convert(Registers &r, Cursor &c, std::uint8_t op) {
  SCRIPT_VALUES(1);
  StackObject &top = stack[c.sp - 1];
  switch (op) {
  case fmt::INDEX:
    r.index = top.toInt();
    r.indexed = 1;
    stack.setCount(c.sp - 1);
    break;
  case fmt::TO_TEXT:
    top.toString();
    dropReference(top);
    top.type = StackObject::TEXT;
    break;
  case fmt::TO_INTEGER: makeInteger(top, top.toInt()); break;
  default: {
    const std::int32_t handle = top.toInt();
    dropReference(top);
    top.value = handle;
    top.type = StackObject::REFERENCE | StackObject::INTEGER;
    // The cast value holds a count like every other reference, so its end balances.
    StackObject::retainReference(handle);
    break;
  }
  }
  return Flow::Next;
}

// Opcodes 32 to 39 on a named slot, or on an element of its array after INDEX.
SCRIPT::Flow SCRIPT::slotInstruction(Registers &r, Cursor &c, std::uint8_t op) {
  const int sp = c.sp;
  SCRIPT_OPERANDS(op == fmt::COMPOUND ? 5 : 4);
  const std::int32_t slot = read32(c.code + c.p);
  c.next = c.p + (op == fmt::COMPOUND ? 5 : 4);
  if (slot < 0 || slot >= sp) {
    RunTimeStackError(c.pos, slot, "Invalid stack pointer number", slot);
    return Flow::Fail;
  }
  const bool indexed = r.indexed != 0;
  const std::int32_t index = r.index;
  r.index = 0;
  r.indexed = 0;
  int target = slot;
  if (indexed) {
    if (stack[slot].type & StackObject::ARRAY_REFERENCE) {
      target = stack[slot].value;
      if (target < 0 || target >= sp) {
        RunTimeStackError(c.pos, target, "Invalid stack pointer number", target);
        return Flow::Fail;
      }
    }
    if (index >= 0 && index < stack[target].noVar) {
      if (static_cast<long long>(target) + index >= sp) {
        RunTimeStackError(c.pos, target, "Invalid stack pointer number", target + index);
        return Flow::Fail;
      }
      target += index;
    } else {
      RunTimeStackError(c.pos, target, "Invalid array index", index);
    }
  }

  switch (op) {
  case fmt::POST_INCREMENT:
  case fmt::POST_DECREMENT:
    stack.setCount(sp + 1);
    stack[sp] = stack[target];
    stepSlot(stack[target], op == fmt::POST_INCREMENT ? 1 : -1);
    break;
  case fmt::PRE_INCREMENT:
  case fmt::PRE_DECREMENT:
    stepSlot(stack[target], op == fmt::PRE_INCREMENT ? 1 : -1);
    stack.setCount(sp + 1);
    stack[sp] = stack[target];
    break;
  case fmt::LOAD:
    if (!indexed && (stack[slot].type & StackObject::ARRAY)) {
      pushInt(slot);
    } else {
      stack.setCount(sp + 1);
      stack[sp] = stack[target];
    }
    break;
  case fmt::LOAD_REFERENCE: {
    int handle = -1;
    if (core::PointerStorage *storage = core::PointerStorage::instancePtr()) {
      StackObject &variable = stack[target];
      handle = variable.isString() ? storage->acquire(&variable.string, core::TypeId<STRING>::typeId())
                                   : storage->acquire(&variable.value, core::TypeId<int>::typeId());
    }
    // The scripts' values together hold one use of the handle: this load's use is given back
    // when another value already holds it.
    stack.setCount(sp + 1);
    stack[sp] = script::adoptHandle(handle);
    break;
  }
  case fmt::STORE: {
    SCRIPT_VALUES(1);
    StackObject &top = stack[sp - 1];
    StackObject &named = stack[slot];
    if ((named.type & StackObject::TEXT) && !(named.type & StackObject::ARRAY) && indexed) {
      if (index >= 0 && static_cast<unsigned int>(index) < named.string.length())
        named.string.data()[index] = static_cast<char>(top.toInt());
    } else if (stack[target].type & StackObject::TEXT) {
      if (target != sp - 1) {
        top.toString();
        stack[target].string = top.string;
      }
    } else if (target != sp - 1) {
      StackObject &variable = stack[target];
      const std::uint8_t kept = variable.type & (StackObject::ARRAY | StackObject::CARRIED);
      const std::int32_t keptCount = variable.noVar;
      if (top.isReference())
        variable = top;
      else
        makeInteger(variable, top.toInt());
      variable.type |= kept;
      if (!(kept & StackObject::ARRAY))
        variable.type &= static_cast<std::uint8_t>(~StackObject::ARRAY);
      variable.noVar = keptCount;
    }
    break;
  }
  case fmt::COMPOUND: {
    SCRIPT_VALUES(1);
    const int binary = c.code[c.p + 4];
    const StackObject &named = stack[slot];
    if ((named.type & StackObject::TEXT) && !(named.type & StackObject::ARRAY) && indexed)
      RunTimeStackError(c.pos, slot, "binar operator for string alone char", 0);
    stack.setCount(sp - 1);
    if (target == sp - 1) {
      const StackObject right(stack[sp - 1]);
      stack[target].BinarOperator(binary, right);
      stack.setCount(sp);
    } else {
      stack[target].BinarOperator(binary, stack[sp - 1]);
      stack[sp - 1] = stack[target];
      stack.setCount(sp);
    }
    break;
  }
  default: break;
  }
  return Flow::Next;
}

// Opcode 0 and 46 to 255: a built-in of the world.
SCRIPT::Flow SCRIPT::callBuiltin(Registers &r, Cursor &c) {
  const std::uint8_t op = c.op;
  if (op == fmt::DELETION_CHECK_BUILTIN && c.sp > 0 && stack[c.sp - 1].isReference() &&
      stack[c.sp - 1].value == r.nullHandle)
    r.result = static_cast<std::int32_t>(c.p);
  script::AsyncScriptRunner *noted = runner_.load();
  if (!dispatcher_) {
    KLOG_ERROR << "SCRIPT: no dispatcher for built-in " << static_cast<int>(op);
  } else if (noted && noted->threadId.load() == std::this_thread::get_id()) {
    // An asynchronous call's built-ins run only while the world's tact does not.
    script::WorldLock &world = script::worldLock();
    if (!world.lockUnless(stop_))
      return Flow::Leave;
    dispatcher_->execFunc(*this, op);
    world.unlock();
  } else {
    dispatcher_->execFunc(*this, op);
  }
  if (generation_ != c.generation)
    return Flow::Leave; // the built-in unloaded the script
  if (onRunningThread()) {
    script::AsyncScriptRunner *now = runner_.load();
    if (now && now != noted) {
      KLOG_DEBUG << "SCRIPT: Started new async script. Exit main loop with store context.";
      storeContext(r, static_cast<std::int32_t>(c.p));
      startRunner();
      return Flow::Leave;
    }
  }
  return Flow::Next;
}

#undef SCRIPT_OPERANDS
#undef SCRIPT_VALUES
#undef SCRIPT_JUMP

// Fetch, dispatch and the time limit; each instruction family is a function above, inlined here.
int SCRIPT::run(Registers &r, StackObject *resultHolder) {
  // Register copies: stores into stack slots could alias the fields of `r`. `r.frameBase` is
  // written along with the copy, as a stored context reads it.
  Cursor c{code_.get(), codeSize_, generation_};
  c.pos = static_cast<std::uint32_t>(r.position);
  c.frameBase = r.frameBase;
  const bool budgeted = r.budgeted;
  // Slots never move, so their base is read once.
  const std::int32_t *const fusedAt = fused_.starts();

  // Every failure ends the call with 0 and the stack as the call found it.
#define SCRIPT_FAIL() \
  do { \
    stack.setCount(r.entryStackPointer); \
    return 0; \
  } while (0)
  // The checks every instruction starts with, then its opcode and operand position.
#define SCRIPT_FETCH() \
  do { \
    if (c.pos >= c.size) \
      goto finished; \
    if (stop_.load(std::memory_order_relaxed)) \
      return 0; \
    c.sp = stack.size(); \
    if (c.sp < c.frameBase) { \
      RunTimeError(c.pos, "pop, but not push", 0); \
      SCRIPT_FAIL(); \
    } \
    if (c.sp >= maxStackSlots) { \
      RunTimeStackError(c.pos, c.sp, "Stack overflow", 0); \
      SCRIPT_FAIL(); \
    } \
    c.op = c.code[c.pos]; \
    c.p = c.pos + 1; \
    c.next = c.p; \
  } while (0)
  // Only the outermost run of "main" stops at the time limit, after any whole instruction.
#define SCRIPT_ADVANCE() \
  do { \
    c.pos = c.next; \
    if (budgeted && timeLimit_ != 0 && script::detail::tick() - startTick_ >= timeLimit_) { \
      KLOG_DEBUG << "SCRIPT: execution time limit reached store context and exit."; \
      storeContext(r, static_cast<std::int32_t>(c.pos)); \
      return 0; \
    } \
  } while (0)
  // How an instruction family's function ended: on to the next instruction, a failure, or the
  // call left as it stands (a stop, a suspension, an unloaded script).
#define SCRIPT_FLOW(family) \
  do { \
    const Flow flow = (family); \
    if (flow == Flow::Next) \
      SCRIPT_NEXT; \
    if (flow == Flow::Fail) \
      SCRIPT_FAIL(); \
    return 0; \
  } while (0)
  // Instruction runs execute in their own function, which works on copies of the position and
  // frame base.
#define SCRIPT_RUNS() \
  do { \
    std::uint32_t runPos = c.pos; \
    std::int32_t runFrameBase = c.frameBase; \
    const RunExit exit = runFused(r, runPos, runFrameBase, resultHolder); \
    c.pos = runPos; \
    c.frameBase = runFrameBase; \
    if (exit == RunExit::Finished) \
      goto finished; \
    if (exit == RunExit::Stopped) \
      return 0; \
  } while (0)

#if SCRIPT_THREADED_DISPATCH
  // Each instruction ends with its own jump to the next one's handler, which branch predictors
  // follow far better than the one jump of a switch.
#define SCRIPT_CASE(name) L_##name:
#define SCRIPT_ALSO(name)
#define SCRIPT_DEFAULT \
  L_builtin:
#define SCRIPT_LABEL(name) L_##name:
  // Runs go first; one whose guards fail leaves its first instruction to the byte handlers.
#define SCRIPT_DISPATCH() \
  do { \
    if (fusedAt && c.pos < c.size && fusedAt[c.pos] >= 0) \
      goto runs; \
    SCRIPT_FETCH(); \
    goto *handlers[c.op]; \
  } while (0)
#define SCRIPT_NEXT \
  do { \
    SCRIPT_ADVANCE(); \
    SCRIPT_DISPATCH(); \
  } while (0)
#define SCRIPT_B16 \
  &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, \
      &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin, &&L_builtin
  static void *const handlers[] = {
      &&L_builtin, &&L_PUSH_INT, &&L_PUSH_TEXT, &&L_NEGATE, &&L_NEGATE, &&L_LOGICAL_NOT,
      // 6 to 23: binary operators.
      &&L_binary6, &&L_binary7, &&L_binary8, &&L_binary9, &&L_binary10, &&L_binary11, &&L_binary12, &&L_binary13,
      &&L_binary14, &&L_binary15, &&L_binary16, &&L_binary17, &&L_binary18, &&L_binary19, &&L_binary20, &&L_binary21,
      &&L_binary22, &&L_binary23, &&L_IF, &&L_STATEMENT_END, &&L_POP, &&L_AWAIT, &&L_JUMP, &&L_ONCE_IF, &&L_CALL, &&L_RETURN,
      // 32 to 39: instructions on a named slot.
      &&L_SLOT, &&L_SLOT, &&L_SLOT, &&L_SLOT, &&L_LOAD, &&L_SLOT, &&L_STORE, &&L_SLOT, &&L_INDEX, &&L_TO_TEXT,
      &&L_TO_INTEGER, &&L_TO_REFERENCE, &&L_JUMP_KEEP, &&L_JUMP_KEEP,
      // 46 to 255: built-ins.
      &&L_builtin, &&L_builtin, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16,
      SCRIPT_B16, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16, SCRIPT_B16};
#undef SCRIPT_B16
  static_assert(sizeof(handlers) / sizeof(handlers[0]) == 256, "one handler per opcode");
  SCRIPT_DISPATCH();
runs:
  SCRIPT_RUNS();
  SCRIPT_FETCH();
  goto *handlers[c.op];
  {
    {
#else
#define SCRIPT_CASE(name) case fmt::name:
#define SCRIPT_ALSO(name) case fmt::name:
#define SCRIPT_DEFAULT default:
#define SCRIPT_LABEL(name)
#define SCRIPT_NEXT goto advance
  for (;;) {
    if (fusedAt && c.pos < c.size && fusedAt[c.pos] >= 0)
      SCRIPT_RUNS();
    SCRIPT_FETCH();
    switch (c.op) {
#endif
      SCRIPT_CASE(PUSH_INT)
      SCRIPT_FLOW(pushConstant(c, fmt::PUSH_INT));
      SCRIPT_CASE(PUSH_TEXT)
      SCRIPT_FLOW(pushConstant(c, fmt::PUSH_TEXT));
      SCRIPT_CASE(NEGATE)
      SCRIPT_ALSO(BIT_NOT)
      SCRIPT_FLOW(unaryOperator(c, c.op));
      SCRIPT_CASE(LOGICAL_NOT)
      SCRIPT_FLOW(unaryOperator(c, fmt::LOGICAL_NOT));
      SCRIPT_CASE(IF)
      SCRIPT_FLOW(branch(c, fmt::IF));
      SCRIPT_CASE(JUMP)
      SCRIPT_FLOW(branch(c, fmt::JUMP));
      SCRIPT_CASE(ONCE_IF)
      SCRIPT_FLOW(branch(c, fmt::ONCE_IF));
      SCRIPT_LABEL(JUMP_KEEP)
      SCRIPT_ALSO(JUMP_IF_FALSE_KEEP)
      SCRIPT_ALSO(JUMP_IF_TRUE_KEEP)
      SCRIPT_FLOW(branch(c, c.op));
      SCRIPT_CASE(STATEMENT_END)
      SCRIPT_FLOW(statement(c, fmt::STATEMENT_END));
      SCRIPT_CASE(POP)
      SCRIPT_FLOW(statement(c, fmt::POP));
      SCRIPT_CASE(AWAIT)
      SCRIPT_FLOW(await(r, c));
      SCRIPT_CASE(CALL)
      SCRIPT_FLOW(enterFunction(r, c));
      SCRIPT_CASE(RETURN)
      SCRIPT_FLOW(leaveFunction(r, c, resultHolder));
      SCRIPT_CASE(INDEX)
      SCRIPT_FLOW(convert(r, c, fmt::INDEX));
      SCRIPT_CASE(TO_TEXT)
      SCRIPT_FLOW(convert(r, c, fmt::TO_TEXT));
      SCRIPT_CASE(TO_INTEGER)
      SCRIPT_FLOW(convert(r, c, fmt::TO_INTEGER));
      SCRIPT_CASE(TO_REFERENCE)
      SCRIPT_FLOW(convert(r, c, fmt::TO_REFERENCE));
      // Loads and stores each with its opcode a constant: no second dispatch on it.
      SCRIPT_CASE(LOAD)
      SCRIPT_FLOW(slotInstruction(r, c, fmt::LOAD));
      SCRIPT_CASE(STORE)
      SCRIPT_FLOW(slotInstruction(r, c, fmt::STORE));
      SCRIPT_LABEL(SLOT)
      SCRIPT_ALSO(POST_INCREMENT)
      SCRIPT_ALSO(POST_DECREMENT)
      SCRIPT_ALSO(PRE_INCREMENT)
      SCRIPT_ALSO(PRE_DECREMENT)
      SCRIPT_ALSO(LOAD_REFERENCE)
      SCRIPT_ALSO(COMPOUND)
      SCRIPT_FLOW(slotInstruction(r, c, c.op));

#if SCRIPT_THREADED_DISPATCH
      // Every operator on two plain integers has its own handler; any other operand kind takes
      // the general path.
#define SCRIPT_INTEGER_OPERATOR(n) \
  L_binary##n : { \
    if (c.sp - c.frameBase >= 2) { \
      StackObject &left = stack[c.sp - 2]; \
      const StackObject &right = stack[c.sp - 1]; \
      if (left.type == StackObject::INTEGER && right.type == StackObject::INTEGER) { \
        const std::int32_t l = left.value; \
        const std::int32_t rv = right.value; \
        left.value = operate<n>(l, rv); \
        stack.setCount(c.sp - 1); \
        SCRIPT_NEXT; \
      } \
    } \
    goto L_binary; \
  }
      SCRIPT_INTEGER_OPERATOR(6)
      SCRIPT_INTEGER_OPERATOR(7)
      SCRIPT_INTEGER_OPERATOR(8)
      SCRIPT_INTEGER_OPERATOR(9)
      SCRIPT_INTEGER_OPERATOR(10)
      SCRIPT_INTEGER_OPERATOR(11)
      SCRIPT_INTEGER_OPERATOR(12)
      SCRIPT_INTEGER_OPERATOR(13)
      SCRIPT_INTEGER_OPERATOR(14)
      SCRIPT_INTEGER_OPERATOR(15)
      SCRIPT_INTEGER_OPERATOR(16)
      SCRIPT_INTEGER_OPERATOR(17)
      SCRIPT_INTEGER_OPERATOR(18)
      SCRIPT_INTEGER_OPERATOR(19)
      SCRIPT_INTEGER_OPERATOR(20)
      SCRIPT_INTEGER_OPERATOR(21)
      SCRIPT_INTEGER_OPERATOR(22)
      SCRIPT_INTEGER_OPERATOR(23)
#undef SCRIPT_INTEGER_OPERATOR
#endif

      SCRIPT_DEFAULT
      if (c.op >= fmt::FIRST_BINARY && c.op <= fmt::LAST_BINARY) {
        SCRIPT_LABEL(binary)
        SCRIPT_FLOW(binaryOperator(c));
      }
      SCRIPT_FLOW(callBuiltin(r, c));
    }

#if !SCRIPT_THREADED_DISPATCH
  advance:
    SCRIPT_ADVANCE();
#endif
  }
finished:
#undef SCRIPT_CASE
#undef SCRIPT_ALSO
#undef SCRIPT_DEFAULT
#undef SCRIPT_LABEL
#undef SCRIPT_NEXT
#undef SCRIPT_DISPATCH
#undef SCRIPT_FETCH
#undef SCRIPT_ADVANCE
#undef SCRIPT_FAIL
#undef SCRIPT_FLOW
#undef SCRIPT_RUNS

  stack.setCount(r.entryStackPointer);
  return r.result;
}
