// The bytecode interpreter: calls, the instruction loop, suspension and resumption, runtime reports.
#include <cstring>

#include "core/log.h"
#include "core/pointer_storage.h"
#include "core/type_id.h"
#include "script/async_runner.h"
#include "script/script.h"
#include "script/script_format.h"
#include "script/world_lock.h"

using script::StackObject;
namespace fmt = script::format;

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
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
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

inline void makeInteger(StackObject &value, std::int32_t number) {
  dropReference(value);
  value.type = StackObject::INTEGER;
  value.value = number;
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

int SCRIPT::run(Registers &r, StackObject *resultHolder) {
  std::uint8_t *code = code_.get();
  const std::uint32_t size = codeSize_;
  const std::uint32_t generation = generation_;
  std::uint32_t pos = static_cast<std::uint32_t>(r.position);

  // Every failure of the checks below ends the call with 0 and the stack as the call found it.
#define SCRIPT_FAIL()                                                                                                \
  do {                                                                                                               \
    stack.setCount(r.entryStackPointer);                                                                             \
    return 0;                                                                                                        \
  } while (0)
#define SCRIPT_OPERANDS(n)                                                                                           \
  do {                                                                                                               \
    if (size - p < static_cast<std::uint32_t>(n)) {                                                                  \
      RunTimeError(pos, "Invalid code position", static_cast<int>(p));                                               \
      SCRIPT_FAIL();                                                                                                 \
    }                                                                                                                \
  } while (0)
#define SCRIPT_VALUES(n)                                                                                             \
  do {                                                                                                               \
    if (sp - r.frameBase < (n)) {                                                                                    \
      RunTimeError(pos, "pop, but not push", 0);                                                                     \
      SCRIPT_FAIL();                                                                                                 \
    }                                                                                                                \
  } while (0)
  // A jump target may be the end of the code (the run ends there) but not past it.
#define SCRIPT_JUMP(target)                                                                                          \
  do {                                                                                                               \
    const long long t = (target);                                                                                    \
    if (t < 0 || t > static_cast<long long>(size)) {                                                                 \
      RunTimeError(pos, "Invalid code position", static_cast<int>(t));                                               \
      SCRIPT_FAIL();                                                                                                 \
    }                                                                                                                \
    next = static_cast<std::uint32_t>(t);                                                                            \
  } while (0)
#define SCRIPT_STATEMENT_END(text, n)                                                                                \
  do {                                                                                                               \
    if (stack.size() - r.frameBase > 1)                                                                              \
      RunTimeError(pos, text, n);                                                                                    \
    stack.setCount(r.frameBase);                                                                                     \
  } while (0)

  while (pos < size) {
    if (stop_.load(std::memory_order_relaxed))
      return 0;
    const int sp = stack.size();
    if (sp < r.frameBase) {
      RunTimeError(pos, "pop, but not push", 0);
      SCRIPT_FAIL();
    }
    if (sp >= maxStackSlots) {
      RunTimeStackError(pos, sp, "Stack overflow", 0);
      SCRIPT_FAIL();
    }
    const std::uint8_t op = code[pos];
    const std::uint32_t p = pos + 1;
    std::uint32_t next = p;

    switch (op) {
    case fmt::PUSH_INT:
      SCRIPT_OPERANDS(4);
      pushInt(read32(code + p));
      next = p + 4;
      break;

    case fmt::PUSH_TEXT: {
      const void *zero = std::memchr(code + p, 0, size - p);
      if (!zero) {
        RunTimeError(pos, "Invalid code position", static_cast<int>(p));
        SCRIPT_FAIL();
      }
      const auto length = static_cast<unsigned int>(static_cast<const std::uint8_t *>(zero) - (code + p));
      stack.setCount(sp + 1);
      StackObject &slot = stack[sp];
      dropReference(slot);
      slot.type = StackObject::TEXT;
      slot.value = 0;
      slot.noVar = 1;
      if (length)
        slot.string.assign(reinterpret_cast<const char *>(code + p), length);
      else
        slot.string.clear();
      next = p + length + 1;
      break;
    }

    case fmt::NEGATE:
    case fmt::BIT_NOT: {
      SCRIPT_VALUES(1);
      StackObject &top = stack[sp - 1];
      if (top.isReference())
        RunTimeError(pos, op == fmt::NEGATE ? "'neg' operation with sprite" : "'not' operation with sprite", 0);
      const std::int32_t v = top.toInt();
      makeInteger(top, op == fmt::NEGATE ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : ~v);
      break;
    }

    case fmt::LOGICAL_NOT: {
      SCRIPT_VALUES(1);
      StackObject &top = stack[sp - 1];
      makeInteger(top, top.isReference() ? !top.isTrue() : top.value == 0);
      break;
    }

    case fmt::IF: {
      SCRIPT_OPERANDS(4);
      SCRIPT_VALUES(1);
      const bool condition = stack[sp - 1].isTrue();
      stack.setCount(sp - 1);
      if (condition)
        next = p + 4;
      else
        SCRIPT_JUMP(static_cast<long long>(p) + read32(code + p));
      SCRIPT_STATEMENT_END("if", 0);
      break;
    }

    case fmt::STATEMENT_END:
      SCRIPT_OPERANDS(4);
      SCRIPT_STATEMENT_END("';' ", read32(code + p));
      next = p + 4;
      break;

    case fmt::POP:
      SCRIPT_VALUES(1);
      stack.setCount(sp - 1);
      break;

    case fmt::AWAIT: {
      SCRIPT_OPERANDS(4);
      const std::int32_t resumeAt = read32(code + p);
      if (resumeAt < 0 || static_cast<std::uint32_t>(resumeAt) > size) {
        RunTimeError(pos, "Invalid code position", resumeAt);
        SCRIPT_FAIL();
      }
      next = p + 4;
      if (!onRunningThread()) {
        KLOG_ERROR << "SCRIPT: await not supported outside main loop!";
        break;
      }
      SCRIPT_VALUES(1);
      const bool condition = stack[sp - 1].isTrue();
      stack.setCount(sp - 1);
      if (!condition) {
        storeContext(r, resumeAt);
        return 0;
      }
      break;
    }

    case fmt::JUMP:
      SCRIPT_OPERANDS(4);
      SCRIPT_JUMP(static_cast<long long>(p) + read32(code + p));
      break;

    case fmt::ONCE_IF: {
      SCRIPT_OPERANDS(8);
      SCRIPT_VALUES(1);
      const long long target = static_cast<long long>(p) + read32(code + p);
      const std::int32_t patchAt = read32(code + p + 4);
      const bool condition = stack[sp - 1].isTrue();
      stack.setCount(sp - 1);
      if (!condition) {
        SCRIPT_JUMP(target);
      } else {
        if (patchAt < 0 || size - static_cast<std::uint32_t>(patchAt) < 5 || static_cast<std::uint32_t>(patchAt) > size) {
          RunTimeError(pos, "Invalid code position", patchAt);
          SCRIPT_FAIL();
        }
        // Later passes jump over the body: a jump to the same target written into the code.
        code[patchAt] = fmt::JUMP;
        write32(code + patchAt + 1, static_cast<std::int32_t>(target - (static_cast<long long>(patchAt) + 1)));
        next = p + 8;
      }
      SCRIPT_STATEMENT_END("iff", static_cast<int>(next));
      break;
    }

    case fmt::CALL: {
      SCRIPT_OPERANDS(4);
      const std::int32_t index = read32(code + p);
      if (!symbols_.isValid(index)) {
        RunTimeError(pos, "Invalid symbol index", index);
        SCRIPT_FAIL();
      }
      pushInt(r.frameBase);
      pushInt(static_cast<std::int32_t>(p + 4));
      r.frameBase = stack.size();
      const std::int32_t address = symbols_[index].item.address;
      if (address < 0) {
        RunTimeError(pos, STRING("Undefined function '") + symbols_[index].name + STRING("()'"), 0);
        next = size;
      } else {
        next = static_cast<std::uint32_t>(address) > size ? size : static_cast<std::uint32_t>(address);
      }
      break;
    }

    case fmt::RETURN: {
      const int values = sp - r.frameBase;
      if (values > 1)
        RunTimeError(pos, "return", 0);
      StackObject returned;
      if (values >= 1)
        returned = stack[sp - 1];
      // The frame's two integers lie just below its base.
      if (r.frameBase < 2) {
        RunTimeError(pos, "pop, but not push", 0);
        SCRIPT_FAIL();
      }
      const std::int32_t returnTo = stack[r.frameBase - 1].toInt();
      const std::int32_t callerBase = stack[r.frameBase - 2].toInt();
      const int callerTop = r.frameBase - 2;
      if (returnTo < 0 || callerBase < 0 || callerBase > callerTop) {
        RunTimeError(pos, "Invalid code position", returnTo);
        SCRIPT_FAIL();
      }
      stack.setCount(callerTop);
      r.frameBase = callerBase;
      if (values >= 1) {
        stack.append(returned);
        if (static_cast<std::uint32_t>(returnTo) >= size && r.result == 0) {
          r.result = returned.toInt();
          if (resultHolder)
            *resultHolder = returned;
        }
      }
      next = static_cast<std::uint32_t>(returnTo) > size ? size : static_cast<std::uint32_t>(returnTo);
      break;
    }

    case fmt::INDEX:
      SCRIPT_VALUES(1);
      r.index = stack[sp - 1].toInt();
      r.indexed = 1;
      stack.setCount(sp - 1);
      break;

    case fmt::TO_TEXT: {
      SCRIPT_VALUES(1);
      StackObject &top = stack[sp - 1];
      top.toString();
      dropReference(top);
      top.type = StackObject::TEXT;
      break;
    }

    case fmt::TO_INTEGER: {
      SCRIPT_VALUES(1);
      StackObject &top = stack[sp - 1];
      makeInteger(top, top.toInt());
      break;
    }

    case fmt::TO_REFERENCE: {
      SCRIPT_VALUES(1);
      StackObject &top = stack[sp - 1];
      const std::int32_t handle = top.toInt();
      dropReference(top);
      top.value = handle;
      top.type = StackObject::REFERENCE | StackObject::INTEGER;
      // The cast value holds a count like every other reference, so its end balances.
      StackObject::retainReference(handle);
      break;
    }

    case fmt::JUMP_IF_FALSE_KEEP:
    case fmt::JUMP_IF_TRUE_KEEP: {
      SCRIPT_OPERANDS(4);
      SCRIPT_VALUES(1);
      const bool condition = stack[sp - 1].isTrue();
      if (condition == (op == fmt::JUMP_IF_TRUE_KEEP))
        SCRIPT_JUMP(static_cast<long long>(p) + read32(code + p));
      else
        next = p + 4;
      break;
    }

    case fmt::POST_INCREMENT:
    case fmt::POST_DECREMENT:
    case fmt::PRE_INCREMENT:
    case fmt::PRE_DECREMENT:
    case fmt::LOAD:
    case fmt::LOAD_REFERENCE:
    case fmt::STORE:
    case fmt::COMPOUND: {
      SCRIPT_OPERANDS(op == fmt::COMPOUND ? 5 : 4);
      const std::int32_t slot = read32(code + p);
      next = p + (op == fmt::COMPOUND ? 5 : 4);
      if (slot < 0 || slot >= sp) {
        RunTimeStackError(pos, slot, "Invalid stack pointer number", slot);
        SCRIPT_FAIL();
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
            RunTimeStackError(pos, target, "Invalid stack pointer number", target);
            SCRIPT_FAIL();
          }
        }
        if (index >= 0 && index < stack[target].noVar) {
          if (static_cast<long long>(target) + index >= sp) {
            RunTimeStackError(pos, target, "Invalid stack pointer number", target + index);
            SCRIPT_FAIL();
          }
          target += index;
        } else {
          RunTimeStackError(pos, target, "Invalid array index", index);
        }
      }

      switch (op) {
      case fmt::POST_INCREMENT:
      case fmt::POST_DECREMENT:
        stack.setCount(sp + 1);
        stack[sp] = stack[target];
        if (op == fmt::POST_INCREMENT)
          stack[target].increment();
        else
          stack[target].decrement();
        break;
      case fmt::PRE_INCREMENT:
      case fmt::PRE_DECREMENT:
        if (op == fmt::PRE_INCREMENT)
          stack[target].increment();
        else
          stack[target].decrement();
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
        stack.setCount(sp + 1);
        StackObject &pushed = stack[sp];
        dropReference(pushed);
        pushed.type = StackObject::REFERENCE;
        pushed.value = handle;
        pushed.noVar = 1;
        pushed.string.clear();
        StackObject::retainReference(handle);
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
        const int binary = code[p + 4];
        const StackObject &named = stack[slot];
        if ((named.type & StackObject::TEXT) && !(named.type & StackObject::ARRAY) && indexed)
          RunTimeStackError(pos, slot, "binar operator for string alone char", 0);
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
      default:
        break;
      }
      break;
    }

    default:
      if (op >= fmt::FIRST_BINARY && op <= fmt::LAST_BINARY) {
        SCRIPT_VALUES(2);
        StackObject &left = stack[sp - 2];
        const StackObject &right = stack[sp - 1];
        // Two plain integers: the common case, without the operand-kind dispatch.
        if (left.type == StackObject::INTEGER && right.type == StackObject::INTEGER) {
          left.value = script::integerOperator(op, left.value, right.value);
          stack.setCount(sp - 1);
          break;
        }
        if (op != 13 && op != 14 && op != 20 && op != 21) {
          if (left.isReference())
            RunTimeError(pos, "arithmetic operation with sprite", op);
          else if (right.isReference())
            RunTimeError(pos, "arithmetic operation 2 with sprite", op);
        }
        left.BinarOperator(op, right);
        stack.setCount(sp - 1);
        break;
      }
      // A built-in of the world.
      if (op == fmt::DELETION_CHECK_BUILTIN && sp > 0 && stack[sp - 1].isReference() &&
          stack[sp - 1].value == r.nullHandle)
        r.result = static_cast<std::int32_t>(p);
      script::AsyncScriptRunner *noted = runner_.load();
      if (!dispatcher_) {
        KLOG_ERROR << "SCRIPT: no dispatcher for built-in " << static_cast<int>(op);
      } else if (noted && noted->threadId.load() == std::this_thread::get_id()) {
        // An asynchronous call's built-ins run only while the world's tact does not.
        script::WorldLock &world = script::worldLock();
        if (!world.lockUnless(stop_))
          return 0;
        dispatcher_->execFunc(*this, op);
        world.unlock();
      } else {
        dispatcher_->execFunc(*this, op);
      }
      if (generation_ != generation)
        return 0; // the built-in unloaded the script
      if (onRunningThread()) {
        script::AsyncScriptRunner *now = runner_.load();
        if (now && now != noted) {
          KLOG_DEBUG << "SCRIPT: Started new async script. Exit main loop with store context.";
          storeContext(r, static_cast<std::int32_t>(p));
          startRunner();
          return 0;
        }
      }
      break;
    }

    pos = next;
    if (r.budgeted && timeLimit_ != 0 && script::detail::tick() - startTick_ >= timeLimit_) {
      KLOG_DEBUG << "SCRIPT: execution time limit reached store context and exit.";
      storeContext(r, static_cast<std::int32_t>(pos));
      return 0;
    }
  }
#undef SCRIPT_FAIL
#undef SCRIPT_OPERANDS
#undef SCRIPT_VALUES
#undef SCRIPT_JUMP
#undef SCRIPT_STATEMENT_END

  stack.setCount(r.entryStackPointer);
  return r.result;
}
