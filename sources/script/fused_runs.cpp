// Finding the instruction runs the interpreter executes as one step, and forgetting those the code's patches touch.
#include "script/fused_runs.h"

#include <cstring>

#include "script/script_format.h"

namespace fmt = script::format;

namespace script {

namespace {

std::int32_t read32(const std::uint8_t *p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

struct Cursor {
  const std::uint8_t *code;
  std::uint32_t size;
  std::uint32_t at;

  bool is(std::uint8_t op, std::uint32_t bytes) const { return size - at >= bytes && code[at] == op; }
  std::int32_t operand() const { return read32(code + at + 1); }
  // A jump's target from the operand of the instruction at the cursor, when it lies inside the code.
  bool target(std::uint32_t &out) const {
    const long long t = static_cast<long long>(at) + 1 + operand();
    if (t < 0 || t > static_cast<long long>(size))
      return false;
    out = static_cast<std::uint32_t>(t);
    return true;
  }
};

// A load of a slot or an integer constant.
bool value(Cursor &c, bool &slot, std::int32_t &v) {
  if (!c.is(fmt::LOAD, 5) && !c.is(fmt::PUSH_INT, 5))
    return false;
  slot = c.code[c.at] == fmt::LOAD;
  v = c.operand();
  if (slot && v < 0)
    return false;
  c.at += 5;
  return true;
}

// value [value operator]
bool expression(Cursor &c, FusedRun &run) {
  if (!value(c, run.leftSlot, run.left))
    return false;
  Cursor second = c;
  bool slot = false;
  std::int32_t v = 0;
  if (value(second, slot, v) && second.at < second.size && second.code[second.at] >= fmt::FIRST_BINARY &&
      second.code[second.at] <= fmt::LAST_BINARY) {
    run.rightSlot = slot;
    run.right = v;
    run.binary = second.code[second.at];
    c.at = second.at + 1;
  }
  return true;
}

// store d (statement end | pop) [jump]
bool statementEnd(Cursor &c, FusedRun &run);

bool storeStatement(Cursor &c, FusedRun &run) {
  if (!c.is(fmt::STORE, 5))
    return false;
  run.slot = c.operand();
  if (run.slot < 0)
    return false;
  c.at += 5;
  return statementEnd(c, run);
}

// A statement's end and the jump right after it, if any.
bool statementEnd(Cursor &c, FusedRun &run) {
  if (c.is(fmt::STATEMENT_END, 5)) {
    run.end = FusedRun::STATEMENT_END;
    c.at += 5;
  } else if (c.is(fmt::POP, 1)) {
    run.end = FusedRun::POP;
    c.at += 1;
  } else {
    return false;
  }
  run.next = c.at;
  std::uint32_t target = 0;
  if (c.is(fmt::JUMP, 5) && c.target(target)) {
    run.next = target;
    c.at += 5;
  }
  return true;
}

// load s, push text, +, store s, end: appending a literal to a text variable.
bool appendText(Cursor c, FusedRun &run) {
  const std::uint32_t start = c.at;
  if (!c.is(fmt::LOAD, 5))
    return false;
  run.left = c.operand();
  c.at += 5;
  if (run.left < 0 || !c.is(fmt::PUSH_TEXT, 1))
    return false;
  const std::uint32_t text = c.at + 1;
  const void *zero = std::memchr(c.code + text, 0, c.size - text);
  if (!zero)
    return false;
  run.text = text;
  run.textLength = static_cast<std::uint32_t>(static_cast<const std::uint8_t *>(zero) - (c.code + text));
  c.at = text + run.textLength + 1;
  if (!c.is(8, 1))
    return false;
  c.at += 1;
  if (!storeStatement(c, run) || run.slot != run.left)
    return false;
  run.kind = FusedRun::APPEND_TEXT;
  run.length = c.at - start;
  return true;
}

// The integer operators `or` and `and`: both yield 0 or 1.
constexpr std::uint8_t logicalOr = 14;
constexpr std::uint8_t logicalAnd = 21;

// Values a step leaves on the steps' stack beyond those it finds.
int pushed(const FusedRun::Step &step) {
  using Step = FusedRun::Step;
  switch (step.kind) {
  case Step::SLOT:
  case Step::CONSTANT:
  case Step::ELEMENT_SLOT:
  case Step::SLOT_BINARY_CONSTANT: return 1;
  case Step::BINARY: return -1;
  default: return 0;
  }
}

// The slot a step reads, or -1.
std::int32_t readSlot(const FusedRun::Step &step) {
  using Step = FusedRun::Step;
  switch (step.kind) {
  case Step::SLOT:
  case Step::BINARY_SLOT: return step.operand;
  case Step::SLOT_BINARY_CONSTANT: return step.index;
  default: return -1;
  }
}

// Puts a skip before the right value of each `and` and `or` (an operator on two computed values)
// whose steps cannot make the run give up: integer constants, operators (none of them fails on
// integers) and loads of slots a step outside every such right value read earlier, so the value
// was found a plain integer on every path. Elements are never skipped (an index may be out of
// range). A skip lands after its operator, or further where the skips there decide alike on its
// result. Returns the new count of steps (at most `FusedRun::maxSteps`).
int addSkips(FusedRun::Step *program, int count) {
  using Step = FusedRun::Step;
  int before[FusedRun::maxSteps + 1];
  int depth = 0;
  for (int i = 0; i < count; ++i) {
    before[i] = depth;
    depth += pushed(program[i]);
  }
  // For each step, where the right value it starts ends (its operator), or -1; and whether the
  // step lies inside any right value of `and` or `or`.
  int skipTo[FusedRun::maxSteps];
  bool conditional[FusedRun::maxSteps] = {};
  int skips = 0;
  for (int i = 0; i < count; ++i)
    skipTo[i] = -1;
  for (int j = 0; j < count; ++j) {
    const Step &op = program[j];
    if (op.kind != Step::BINARY || (op.op != logicalOr && op.op != logicalAnd))
      continue;
    int start = j - 1;
    while (start > 0 && before[start] != before[j] - 1)
      --start;
    for (int k = start; k < j; ++k)
      conditional[k] = true;
    skipTo[start] = j;
  }
  for (int i = 0; i < count; ++i) {
    const int j = skipTo[i];
    if (j < 0)
      continue;
    bool safe = true;
    for (int k = i; k < j && safe; ++k) {
      const Step &step = program[k];
      if (step.kind == Step::ELEMENT || step.kind == Step::ELEMENT_SLOT || step.kind == Step::BINARY_ELEMENT_SLOT) {
        safe = false;
      } else if (const std::int32_t slot = readSlot(step); slot >= 0) {
        bool read = false;
        for (int m = 0; m < i && !read; ++m)
          read = !conditional[m] && readSlot(program[m]) == slot;
        safe = read;
      }
    }
    if (!safe || count + skips + 1 > FusedRun::maxSteps)
      skipTo[i] = -1;
    else
      ++skips;
  }
  if (skips == 0)
    return count;
  // Each step's index once the skips are in.
  int moved[FusedRun::maxSteps + 1];
  int shift = 0;
  for (int i = 0; i < count; ++i) {
    if (skipTo[i] >= 0)
      ++shift;
    moved[i] = i + shift;
  }
  moved[count] = count + shift;
  Step result[FusedRun::maxSteps];
  for (int i = 0; i < count; ++i) {
    if (skipTo[i] >= 0) {
      Step &skip = result[moved[i] - 1];
      skip = Step{};
      skip.kind = program[skipTo[i]].op == logicalAnd ? Step::AND_SKIP : Step::OR_SKIP;
      skip.operand = moved[skipTo[i] + 1];
    }
    result[moved[i]] = program[i];
  }
  const int total = count + skips;
  for (int i = 0; i < total; ++i) {
    Step &skip = result[i];
    if (skip.kind != Step::AND_SKIP && skip.kind != Step::OR_SKIP)
      continue;
    // What a skip leaves: 0 after `and`, 1 after `or`; a skip it lands on decides on it at once.
    const bool one = skip.kind == Step::OR_SKIP;
    int to = skip.operand;
    while (to < total && (result[to].kind == Step::AND_SKIP || result[to].kind == Step::OR_SKIP)) {
      const bool jumps = result[to].kind == Step::OR_SKIP ? one : !one;
      // Skips land further on, where the operands are still step indices.
      to = jumps ? result[to].operand : to + 1;
    }
    // Kept as the distance from the skip: the evaluator steps forward by it.
    skip.operand = to - i;
    skip.handler = stepHandler(skip.kind, 0);
  }
  for (int i = 0; i < total; ++i)
    program[i] = result[i];
  return total;
}

// What the last value's object is (a return hands it back), then one step for each load or
// constant a binary operator takes at once, and the handlers.
void finishProgram(FusedRun &run) {
  using Step = FusedRun::Step;
  int depth = 0;
  for (int i = 0; i < run.steps; ++i) {
    const Step &step = run.program[i];
    switch (step.kind) {
    case Step::SLOT:
    case Step::CONSTANT:
      if (depth++ == 0) {
        run.bottom = step.kind == Step::SLOT ? FusedRun::BOTTOM_SLOT : FusedRun::BOTTOM_CONSTANT;
        run.bottomSlot = step.operand;
        run.bottomOperated = false;
      }
      break;
    case Step::ELEMENT:
      if (depth == 1) {
        run.bottom = FusedRun::BOTTOM_ELEMENT;
        run.bottomOperated = false;
      }
      break;
    case Step::UNARY: run.bottomOperated = run.bottomOperated || depth == 1; break;
    case Step::BINARY:
      if (--depth == 1)
        run.bottomOperated = true;
      break;
    default: break;
    }
  }
  int out = 0;
  for (int i = 0; i < run.steps; ++i) {
    Step step = run.program[i];
    const Step *following = i + 1 < run.steps ? &run.program[i + 1] : nullptr;
    // A push right before a binary operator is its right value, never the last value.
    if ((step.kind == Step::SLOT || step.kind == Step::CONSTANT) && following && following->kind == Step::BINARY) {
      step.kind = step.kind == Step::SLOT ? Step::BINARY_SLOT : Step::BINARY_CONSTANT;
      step.op = following->op;
      ++i;
    } else if (step.kind == Step::SLOT && following && following->kind == Step::ELEMENT) {
      step.kind = Step::ELEMENT_SLOT;
      step.index = step.operand;
      step.operand = following->operand;
      ++i;
      // An element right before an operator is its right value.
      if (i + 1 < run.steps && run.program[i + 1].kind == Step::BINARY) {
        step.kind = Step::BINARY_ELEMENT_SLOT;
        step.op = run.program[i + 1].op;
        ++i;
      }
    }
    // A load right before an operator with a constant: one step.
    if (step.kind == Step::SLOT && i + 2 < run.steps && run.program[i + 1].kind == Step::CONSTANT &&
        run.program[i + 2].kind == Step::BINARY) {
      step.kind = Step::SLOT_BINARY_CONSTANT;
      step.index = step.operand;
      step.operand = run.program[i + 1].operand;
      step.op = run.program[i + 2].op;
      i += 2;
    }
    step.handler = stepHandler(step.kind, step.op);
    run.program[out++] = step;
  }
  out = addSkips(run.program, out);
  // An operator with a constant right before a skip: one step. The skips' distances are
  // relative and land on no skip, so each shrinks by one for a merged pair it jumps across.
  for (int i = 0; i + 1 < out; ++i) {
    Step &first = run.program[i];
    const Step &skip = run.program[i + 1];
    if (first.kind != Step::BINARY_CONSTANT || (skip.kind != Step::AND_SKIP && skip.kind != Step::OR_SKIP))
      continue;
    for (int j = 0; j < i + 1; ++j) {
      Step &other = run.program[j];
      if (other.kind == Step::AND_SKIP || other.kind == Step::OR_SKIP) {
        if (j + other.operand > i + 1)
          --other.operand;
      } else if (other.kind == Step::BINARY_CONSTANT_AND_SKIP || other.kind == Step::BINARY_CONSTANT_OR_SKIP) {
        if (j + other.index > i + 1)
          --other.index;
      }
    }
    first.kind = skip.kind == Step::AND_SKIP ? Step::BINARY_CONSTANT_AND_SKIP : Step::BINARY_CONSTANT_OR_SKIP;
    first.index = skip.operand;
    first.handler = stepHandler(first.kind, first.op);
    for (int j = i + 1; j + 1 < out; ++j)
      run.program[j] = run.program[j + 1];
    --out;
  }
  Step end;
  end.kind = Step::END;
  end.handler = stepHandler(Step::END, 0);
  run.program[out] = end;
  run.steps = static_cast<std::uint8_t>(out);
  // A skip lands after its operator, where the stack is as deep as before the right value.
  int values = 0;
  for (int i = 0; i <= out; ++i) {
    run.program[i].depth = static_cast<std::uint8_t>(values);
    values += pushed(run.program[i]);
  }
}

// The values of a longer statement: loads, element loads (index, load), integer constants and
// operators, up to a store (plain, or indexed: index, store), a branch or a return. The stack
// never runs short and ends with the one value (two before an indexed store) the end takes.
bool program(Cursor &c, FusedRun &run) {
  using Step = FusedRun::Step;
  int depth = 0;
  int deepest = 0;
  for (;;) {
    Step step;
    if (c.is(fmt::LOAD, 5) || c.is(fmt::PUSH_INT, 5)) {
      step.kind = c.code[c.at] == fmt::LOAD ? Step::SLOT : Step::CONSTANT;
      step.operand = c.operand();
      if (step.kind == Step::SLOT && step.operand < 0)
        return false;
      c.at += 5;
      ++depth;
    } else if (c.is(fmt::INDEX, 1)) {
      if (depth < 1)
        return false;
      Cursor load = c;
      load.at += 1;
      if (load.is(fmt::STORE, 5)) {
        // The index's pop leaves the value the store takes.
        if (depth != 2)
          return false;
        run.indexedStore = true;
        c.at = load.at;
        break;
      }
      if (!load.is(fmt::LOAD, 5) || load.operand() < 0)
        return false;
      step.kind = Step::ELEMENT;
      step.operand = load.operand();
      c.at = load.at + 5;
    } else if (c.is(fmt::NEGATE, 1) || c.is(fmt::BIT_NOT, 1) || c.is(fmt::LOGICAL_NOT, 1)) {
      if (depth < 1)
        return false;
      step.kind = Step::UNARY;
      step.op = c.code[c.at];
      c.at += 1;
    } else if (c.at < c.size && c.code[c.at] >= fmt::FIRST_BINARY && c.code[c.at] <= fmt::LAST_BINARY) {
      if (depth < 2)
        return false;
      step.kind = Step::BINARY;
      step.op = c.code[c.at];
      c.at += 1;
      --depth;
    } else {
      break;
    }
    if (run.steps == FusedRun::maxSteps || depth > FusedRun::maxDepth)
      return false;
    run.program[run.steps++] = step;
    if (depth > deepest)
      deepest = depth;
  }
  run.depth = static_cast<std::uint8_t>(deepest);
  if (run.steps == 0 || depth != (run.indexedStore ? 2 : 1))
    return false;
  finishProgram(run);
  return true;
}

bool match(const std::uint8_t *code, std::uint32_t size, std::uint32_t at, bool boundary,
           const std::vector<std::int32_t> &addresses, FusedRun &run, bool gather = true);

// The loads and constants after a PUSH run's first value, as its program (the first is the
// run's left value); up to a value that starts a run of its own other than pushes.
void pushes(Cursor &c, FusedRun &run, const std::vector<std::int32_t> &addresses) {
  using Step = FusedRun::Step;
  Cursor more = c;
  bool slot = false;
  std::int32_t v = 0;
  while (run.steps < FusedRun::maxDepth && c.at < c.size) {
    FusedRun probe;
    if (match(c.code, c.size, c.at, true, addresses, probe, false) && probe.kind != FusedRun::PUSH)
      break;
    if (!value(more, slot, v))
      break;
    Step &step = run.program[run.steps++];
    step.kind = slot ? Step::SLOT : Step::CONSTANT;
    step.operand = v;
    c = more;
  }
}

// Bytes an instruction takes, from its opcode (a text's length read up to its zero).
std::uint32_t instructionLength(const std::uint8_t *code, std::uint32_t size, std::uint32_t at) {
  switch (code[at]) {
  case fmt::PUSH_TEXT: {
    const void *zero = std::memchr(code + at + 1, 0, size - at - 1);
    return zero ? static_cast<std::uint32_t>(static_cast<const std::uint8_t *>(zero) - (code + at)) + 1 : size - at;
  }
  case fmt::ONCE_IF: return 9;
  case fmt::COMPOUND: return 6;
  case fmt::PUSH_INT:
  case fmt::IF:
  case fmt::STATEMENT_END:
  case fmt::AWAIT:
  case fmt::JUMP:
  case fmt::CALL:
  case fmt::JUMP_IF_FALSE_KEEP:
  case fmt::JUMP_IF_TRUE_KEEP: return 5;
  default: return code[at] >= fmt::POST_INCREMENT && code[at] <= fmt::STORE ? 5 : 1;
  }
}

// How a statement's values end: a store, a branch or a return (an indexed store only stores).
bool ending(Cursor &c, std::uint32_t at, FusedRun &run, FusedRun::Kind assign, FusedRun::Kind branch,
            FusedRun::Kind ret) {
  if (c.is(fmt::STORE, 5)) {
    if (!storeStatement(c, run))
      return false;
    run.kind = assign;
  } else if (!run.indexedStore && c.is(fmt::IF, 5)) {
    if (!c.target(run.target))
      return false;
    run.kind = branch;
    c.at += 5;
    run.next = c.at;
  } else if (!run.indexedStore && c.is(fmt::RETURN, 1)) {
    run.kind = ret;
    c.at += 1;
  } else {
    return false;
  }
  run.length = c.at - at;
  return true;
}

// `boundary`: whether an instruction starts at `at` when the code is read from its start; the
// longer forms are only looked for there.
// A call of a defined function at the cursor, the run starting at `at`.
bool call(const Cursor &c, std::uint32_t at, const std::vector<std::int32_t> &addresses, FusedRun &run) {
  const std::int32_t index = c.operand();
  if (index < 0 || static_cast<std::size_t>(index) >= addresses.size() || addresses[index] < 0)
    return false;
  run.kind = FusedRun::CALL;
  run.slot = static_cast<std::int32_t>(c.at + 5);
  const auto address = static_cast<std::uint32_t>(addresses[index]);
  run.target = run.next = address > c.size ? c.size : address;
  run.length = c.at + 5 - at;
  return true;
}

// Values pushed to wait across the call (`a + f(x)`), then (value, store d, pop) for each
// argument put into its parameter's slot, then the call; at least one of the two.
bool callArguments(Cursor c, const std::vector<std::int32_t> &addresses, FusedRun &run) {
  using Step = FusedRun::Step;
  const std::uint32_t start = c.at;
  FusedRun found;
  while (found.steps < FusedRun::maxDepth) {
    Cursor piece = c;
    bool slot = false;
    std::int32_t v = 0;
    if (!value(piece, slot, v))
      break;
    Cursor stored = piece;
    std::int32_t into = -1;
    if (stored.is(fmt::STORE, 5)) {
      into = stored.operand();
      stored.at += 5;
    }
    if (into < 0 || !stored.is(fmt::POP, 1)) {
      if (found.steps != found.pushes)
        break;
      Step &pushed = found.program[found.steps++];
      pushed.kind = slot ? Step::SLOT : Step::CONSTANT;
      pushed.operand = v;
      ++found.pushes;
      c = piece;
      continue;
    }
    Step &step = found.program[found.steps++];
    step.kind = slot ? Step::SLOT : Step::CONSTANT;
    step.operand = v;
    step.index = into;
    stored.at += 1;
    c = stored;
  }
  if (found.steps == 0 || !c.is(fmt::CALL, 5) || !call(c, start, addresses, found))
    return false;
  run = found;
  return true;
}

// `gather`: whether values on their own take the values after them.
bool match(const std::uint8_t *code, std::uint32_t size, std::uint32_t at, bool boundary,
           const std::vector<std::int32_t> &addresses, FusedRun &run, bool gather) {
  Cursor c{code, size, at};
  if (c.is(fmt::CALL, 5))
    return call(c, at, addresses, run);
  if (boundary && callArguments(c, addresses, run))
    return true;
  for (const std::uint8_t op : {fmt::POST_INCREMENT, fmt::POST_DECREMENT, fmt::PRE_INCREMENT, fmt::PRE_DECREMENT}) {
    if (!c.is(op, 5))
      continue;
    run.slot = c.operand();
    c.at += 5;
    if (run.slot < 0 || !statementEnd(c, run))
      return false;
    run.kind = FusedRun::STEP;
    run.binary = op;
    // The step as the constant on the left, whether the new value is pushed on the right.
    run.left = op == fmt::POST_INCREMENT || op == fmt::PRE_INCREMENT ? 1 : -1;
    run.right = op == fmt::PRE_INCREMENT || op == fmt::PRE_DECREMENT ? 1 : 0;
    run.length = c.at - at;
    return true;
  }
  if (c.is(fmt::STORE, 5)) {
    if (!storeStatement(c, run))
      return false;
    run.kind = FusedRun::STORE_TOP;
    run.length = c.at - at;
    return true;
  }
  if (appendText(c, run))
    return true;
  if (!boundary) {
    // Only the first forms below.
  } else if (c.is(fmt::RETURN, 1)) {
    run.kind = FusedRun::RETURN_VOID;
    run.length = 1;
    return true;
  }
  const std::uint8_t op = boundary ? c.code[c.at] : static_cast<std::uint8_t>(fmt::LOAD);
  if (op == 0 || op > fmt::JUMP_IF_TRUE_KEEP) {
    if (op == fmt::DELETION_CHECK_BUILTIN || op == fmt::ASYNC_CALL_BUILTIN)
      return false;
    run.kind = FusedRun::BUILTIN;
    run.binary = op;
    run.next = at + 1;
    run.length = 1;
    return true;
  }
  if (op >= fmt::FIRST_BINARY && op <= fmt::LAST_BINARY) {
    c.at += 1;
    if (c.is(fmt::RETURN, 1)) {
      run.kind = FusedRun::OPERATE_RETURN;
      run.binary = op;
      run.length = 2;
      return true;
    }
    if (!c.is(fmt::STORE, 5) || !storeStatement(c, run))
      return false;
    run.kind = FusedRun::OPERATE_STORE;
    run.binary = op;
    run.length = c.at - at;
    return true;
  }
  run = FusedRun{};
  const Cursor start = c;
  if (!expression(c, run) || !(c.is(fmt::STORE, 5) || c.is(fmt::IF, 5) || c.is(fmt::RETURN, 1))) {
    run = FusedRun{};
    c = start;
    if (!boundary)
      return false;
    if (program(c, run) &&
        ending(c, at, run, FusedRun::ASSIGN_EXPRESSION, FusedRun::BRANCH_EXPRESSION, FusedRun::RETURN_EXPRESSION))
      return true;
    // A value and an operator on the one below it (a call's result), stored or returned.
    run = FusedRun{};
    c = start;
    if (value(c, run.rightSlot, run.right) && c.at < c.size && c.code[c.at] >= fmt::FIRST_BINARY &&
        c.code[c.at] <= fmt::LAST_BINARY) {
      run.binary = c.code[c.at];
      c.at += 1;
      if (c.is(fmt::RETURN, 1)) {
        run.kind = FusedRun::OPERATE_VALUE_RETURN;
        run.length = c.at + 1 - at;
        return true;
      }
      if (c.is(fmt::STORE, 5) && storeStatement(c, run)) {
        run.kind = FusedRun::OPERATE_VALUE_STORE;
        run.length = c.at - at;
        return true;
      }
    }
    // Values on their own (a built-in's arguments, a value kept on the stack across a call):
    // kept only where another run follows (see build).
    run = FusedRun{};
    c = start;
    if (!value(c, run.leftSlot, run.left))
      return false;
    if (gather)
      pushes(c, run, addresses);
    run.kind = FusedRun::PUSH;
    run.next = c.at;
    run.length = c.at - at;
    return true;
  }
  return ending(c, at, run, FusedRun::ASSIGN, FusedRun::BRANCH, FusedRun::RETURN);
}

} // namespace

void FusedRuns::build(const std::uint8_t *code, std::uint32_t size, const std::vector<std::int32_t> &addresses,
                      StackObject *slots, int capacity) {
  clear();
  starts_.assign(static_cast<std::size_t>(size) + 1, -1);
  // Every byte may be a jump's target, so every byte is tried as a run's start.
  std::uint32_t nextInstruction = 0;
  for (std::uint32_t at = 0; at < size && runs_.size() < maxRuns; ++at) {
    const bool boundary = at == nextInstruction;
    if (boundary)
      nextInstruction = at + instructionLength(code, size, at);
    FusedRun run;
    if (!match(code, size, at, boundary, addresses, run))
      continue;
    std::int32_t highest = -1;
    if (run.leftSlot && run.left > highest)
      highest = run.left;
    if (run.rightSlot && run.right > highest)
      highest = run.right;
    for (int i = 0; i < run.steps; ++i) {
      const FusedRun::Step &step = run.program[i];
      if ((step.kind == FusedRun::Step::SLOT || step.kind == FusedRun::Step::ELEMENT ||
           step.kind == FusedRun::Step::BINARY_SLOT || step.kind == FusedRun::Step::ELEMENT_SLOT ||
           step.kind == FusedRun::Step::BINARY_ELEMENT_SLOT) &&
          step.operand > highest)
        highest = step.operand;
      if ((step.kind == FusedRun::Step::ELEMENT_SLOT || step.kind == FusedRun::Step::SLOT_BINARY_CONSTANT ||
           step.kind == FusedRun::Step::BINARY_ELEMENT_SLOT || run.kind == FusedRun::CALL) &&
          step.index > highest)
        highest = step.index;
    }
    if (run.kind != FusedRun::CALL && run.kind != FusedRun::BRANCH && run.kind != FusedRun::RETURN &&
        run.kind != FusedRun::PUSH && run.kind != FusedRun::BRANCH_EXPRESSION &&
        run.kind != FusedRun::RETURN_EXPRESSION && run.kind != FusedRun::RETURN_VOID &&
        run.kind != FusedRun::OPERATE_RETURN && run.kind != FusedRun::OPERATE_VALUE_RETURN && run.slot > highest)
      highest = run.slot;
    if (highest >= capacity)
      continue;
    run.highestSlot = highest;
    starts_[at] = static_cast<std::int32_t>(runs_.size() << kindShift | run.kind);
    runs_.push_back(run);
    if (run.length > longest_)
      longest_ = run.length;
  }
  // A push on its own saves only the way back to the single instructions: where no other run
  // follows (or a push that is kept), the single instructions run it.
  for (std::uint32_t at = size; at-- > 0;) {
    const std::int32_t index = starts_[at];
    if (index < 0 || (index & ((1 << kindShift) - 1)) != FusedRun::PUSH)
      continue;
    FusedRun &run = runs_[static_cast<std::size_t>(index) >> kindShift];
    if (starts_[run.next] < 0) {
      starts_[at] = -1;
      run.kind = FusedRun::DEAD;
    }
  }
  // The runs stay where they are from here on, so their constants can be pointed at.
  for (FusedRun &run : runs_) {
    run.constants[0] = run.leftSlot ? 0 : run.left;
    run.constants[1] = run.rightSlot || !run.binary ? 0 : run.right;
    run.leftValue = run.leftSlot ? &slots[run.left].value : &run.constants[0];
    run.leftType = run.leftSlot ? &slots[run.left].type : &run.constantType;
    run.rightValue = run.binary && run.rightSlot ? &slots[run.right].value : &run.constants[1];
    run.rightType = run.binary && run.rightSlot ? &slots[run.right].type : &run.constantType;
    if (run.kind == FusedRun::ASSIGN || run.kind == FusedRun::STORE_TOP || run.kind == FusedRun::APPEND_TEXT ||
        run.kind == FusedRun::ASSIGN_EXPRESSION || run.kind == FusedRun::OPERATE_STORE || run.kind == FusedRun::STEP ||
        run.kind == FusedRun::OPERATE_VALUE_STORE)
      run.named = &slots[run.slot];
    run.handler = handlerOf(run.kind, run.binary, !(run.binary && run.rightSlot));
    if (run.kind == FusedRun::ASSIGN_EXPRESSION || run.kind == FusedRun::BRANCH_EXPRESSION ||
        run.kind == FusedRun::RETURN_EXPRESSION)
      run.program[run.steps].handler = endHandler(run.kind);
    run.slack = run.end == FusedRun::POP ? 0xFFFFFFFFu : 0u;
    run.nextRun = following(run.next);
    run.targetRun = following(run.target);
  }
  runAt_.assign(starts_.size(), &noRun);
  for (std::size_t i = 0; i < starts_.size(); ++i)
    runAt_[i] = following(static_cast<std::uint32_t>(i));
}

FusedRun FusedRuns::noRun = [] {
  FusedRun none;
  none.kind = FusedRun::DEAD;
  none.handler = handlerOf(FusedRun::DEAD, 0, false);
  return none;
}();

void FusedRuns::setAddresses(const void *const *table) {
  for (FusedRun &run : runs_)
    run.address = table[run.handler];
  addresses_ = table;
}

void FusedRuns::clear() {
  addresses_ = nullptr;
  runs_.clear();
  starts_.clear();
  runAt_.clear();
  longest_ = 0;
}

void FusedRuns::invalidate(std::uint32_t position, std::uint32_t count) {
  if (starts_.empty())
    return;
  const std::uint32_t size = static_cast<std::uint32_t>(starts_.size() - 1);
  if (position >= size)
    return;
  const std::uint32_t from = position >= longest_ ? position - longest_ + 1 : 0;
  const std::uint32_t to = count > size - position ? size : position + count;
  for (std::uint32_t at = from; at < to && at < size; ++at) {
    const std::int32_t index = starts_[at];
    FusedRun *run = index >= 0 ? &runs_[static_cast<std::size_t>(index) >> kindShift] : nullptr;
    if (run && at + run->length > position) {
      starts_[at] = -1;
      runAt_[at] = &noRun;
      run->kind = FusedRun::DEAD;
      run->handler = handlerOf(FusedRun::DEAD, 0, false);
      if (addresses_)
        run->address = addresses_[run->handler];
    }
  }
}

} // namespace script
