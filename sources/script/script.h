// SCRIPT: the level-script machine: the loaded script, its operand stack, the interpreter and engine calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/bytestring.h"
#include "core/list.h"
#include "core/named_list.h"
#include "script/builtin_dispatcher.h"
#include "script/fused_runs.h"
#include "script/operand_stack.h"
#include "script/stack_object.h"

class BaseStream;
class SCRIPT;
class SPRITE;

namespace state_machine {
class StateEngine;
}

namespace core {
class ThreadPool;
}

namespace script {

// One named symbol, the 24 bytes of its file record.
struct ScriptObject {
  std::uint8_t kind = 0; // 1 variable, 2 keyed symbol, 3 function
  std::uint8_t reserved[3] = {};
  // Function: code address (negative: declared only); keyed symbol: its key.
  std::int32_t address = 0;
  // Variable: first slot; function: slot of its first parameter.
  std::int32_t slot = 0;
  // Variable: slot count; function: parameter count.
  std::int32_t count = 0;
  std::int32_t extra1 = 0;
  std::int32_t extra2 = 0;
};
static_assert(sizeof(ScriptObject) == 24);

// A suspended execution of the interpreter.
struct ExecutionContext {
  std::int32_t result = 0;
  std::int32_t index = 0;
  std::int32_t indexed = 0;
  std::int32_t frameBase = 0;
  std::int32_t nullHandle = -1;
  std::int32_t entryStackPointer = 0;
  std::int32_t position = 0;
};

class AsyncScriptRunner;

// Calls a script function by name with three arguments; the world runs posted ones on the game-loop thread.
class ScriptRunner {
public:
  explicit ScriptRunner(const STRING &functionName) : name(functionName) {}
  virtual ~ScriptRunner() = default;
  // 0 when the script has no such function (reported unless silent), else the function's result.
  virtual int run(SCRIPT &script);

  STRING name;
  // A missing function is not an error.
  bool silent = false;
  // A posted runner whose result is -2 stays queued.
  bool keep = false;
  StackObject arguments[3] = {StackObject::empty(), StackObject::empty(), StackObject::empty()};
};

// The script value for a pointer-storage handle of which the caller owns one use (an object answered
// by the engine). The scripts' values together keep one use of a handle; the caller's use is given
// back once the value holds the object. A handle the storage does not hold gives the null reference.
StackObject adoptHandle(int handle);

} // namespace script

class SCRIPT {
public:
  // Operand-stack slots a script may use; growing past them ends the call.
  static constexpr int maxStackSlots = 1 << 20;

  SCRIPT();
  SCRIPT(const SCRIPT &) = delete;
  SCRIPT &operator=(const SCRIPT &) = delete;
  // The world's tact and its test doubles stand in for the tact-facing calls below.
  virtual ~SCRIPT();

  // Loading (script_loader.cpp).
  bool Load(const STRING &fileName);
  void Unload();
  void clear();
  bool readScript(BaseStream &stream);

  // The interpreter (script_interpreter.cpp). The result of the function, 0 when it could not run or
  // was suspended, -3 while an asynchronous call is under way.
  virtual int callFunction(int functionIndex, const script::StackObject &first, const script::StackObject &second,
                           const script::StackObject &third, script::StackObject *resultHolder = nullptr);
  void RunTimeError(std::uint32_t position, const STRING &message, int n);
  void RunTimeStackError(std::uint32_t position, int slot, const STRING &message, int n);

  // The engine's side (script.cpp, script_engine.cpp).
  // Runs "main" and "deferred_main".
  virtual void Tact();
  bool runStartupHook();
  // Whether compiled code is loaded.
  virtual bool hasCode() const { return code_ != nullptr; }
  virtual int getFunctionIndex(const STRING &name, bool report) const;
  int getFunctionIndexAssisted(const STRING &name, int hint, bool report) const;
  int callScriptEventFunction(int event, const script::StackObject &first, const script::StackObject &second,
                              const script::StackObject &third);
  STRING GetVariableStr(const STRING &name);
  void SetVariableActionInt(unsigned number, int value);
  int GetVariableActionInt(unsigned number);
  // Whether the script has the variable "Action" followed by the number (below 256).
  bool HasVariableActionInt(unsigned number);
  void setTimeLimit(int milliseconds) { timeLimit_ = static_cast<std::uint32_t>(milliseconds); }
  // Whether a load finds the statement runs the interpreter executes as one step (on by default;
  // off runs every instruction on its own, the path the runs are checked against). Takes effect
  // at the next load.
  void setInstructionRuns(bool on) { instructionRuns_ = on; }
  const script::FusedRuns &instructionRuns() const { return fused_; }
  // Built-in 249 (script_async.cpp).
  void asyncCall();

  // Inline: the interpreter's commonest push.
  [[gnu::always_inline]] void pushInt(int number) {
    const int sp = stack.size();
    if (!stack.setCount(sp + 1))
      return;
    setInteger(stack[sp], number);
  }
  // A call's two integers below the callee's frame: the caller's frame base and where it goes on.
  [[gnu::always_inline]] void pushFrame(int callerBase, int returnTo) {
    const int sp = stack.size();
    if (sp + 2 > stack.built() || sp + 2 > stack.capacity()) {
      pushInt(callerBase);
      pushInt(returnTo);
      return;
    }
    stack.setBuiltCount(sp + 2);
    setInteger(stack[sp], callerBase);
    setInteger(stack[sp + 1], returnTo);
  }
  void pushString(const STRING &text);
  void pushBool(bool value) { pushInt(value ? 1 : 0); }
  // A copy of the value; a reference's handle gains a count.
  void push(const script::StackObject &value);
  // Pops leave the slot in place until a later push reuses it: the result lives that long.
  script::StackObject *popValue();
  // Inline: built-ins pop their arguments this way.
  int popInt() {
    const int n = stack.size();
    if (n == 0)
      return popValue()->toInt();
    stack.setCount(n - 1);
    return stack[n - 1].toInt();
  }
  const STRING &popString();

  // Sprites as script values (script_objects.cpp). A popped sprite is looked up by its handle every
  // time: null for the integer 0, the null handle, a handle of a gone sprite and any other value.
  SPRITE *popObject();
  // Null pushes the null reference.
  void pushObject(SPRITE *sprite);

  // The level's state machines (state_machine/), made on first use; loading keeps them.
  state_machine::StateEngine &getStateEngine();

  // Where built-ins go; the world installs its dispatcher. Without one a built-in is reported.
  void setDispatcher(script::BuiltinDispatcher *dispatcher) { dispatcher_ = dispatcher; }
  script::BuiltinDispatcher *dispatcher() const { return dispatcher_; }
  // The pool asynchronous calls run on; without one the application's pool.
  void setThreadPool(core::ThreadPool *pool) { threadPool_ = pool; }

  // The count is the stack pointer; slots above it keep old values. Slots never move.
  script::OperandStack &operandStack() { return stack; }
  const core::NamedList<script::ScriptObject> &symbols() const { return symbols_; }
  const std::uint8_t *code() const { return code_.get(); }
  std::uint32_t codeSize() const { return codeSize_; }
  const STRING &fileName() const { return fileName_; }
  int mainIndex() const { return main_; }
  int deferredMainIndex() const { return deferredMain_; }
  int actionSlot(int n) const { return actionSlots_[n]; }
  int eventFunction(int n) const { return eventFunctions_[n]; }
  bool hasStoredContext() const { return context_ != nullptr; }
  bool hasAsyncRunner() const { return runner_.load() != nullptr; }

private:
  // A slot above the stack pointer made the integer `number`, as a push makes it.
  [[gnu::always_inline]] static void setInteger(script::StackObject &slot, int number) {
    if (slot.isReference())
      script::StackObject::releaseReference(slot.value);
    slot.type = script::StackObject::INTEGER;
    slot.value = number;
    slot.noVar = 1;
    if (slot.string.length() != 0)
      slot.string.clear();
  }

  friend class script::AsyncScriptRunner;
  struct Registers;
  enum class Exit { Finished, Suspended, Failed };

  // The byte loop: it fetches and dispatches; one function per instruction family executes,
  // inlined into it (script_interpreter.cpp).
  int run(Registers &r, script::StackObject *resultHolder);
  struct Cursor;
  // How an instruction ended: on to the next one, a failure (the call ends with 0 and the stack as
  // it found it), or the call left as it stands with 0 (stopped, suspended, script unloaded).
  enum class Flow : std::uint8_t { Next, Fail, Leave };
  [[gnu::always_inline]] inline Flow pushConstant(Cursor &c, std::uint8_t op);
  [[gnu::always_inline]] inline Flow unaryOperator(Cursor &c, std::uint8_t op);
  [[gnu::always_inline]] inline Flow binaryOperator(Cursor &c);
  [[gnu::always_inline]] inline Flow branch(Cursor &c, std::uint8_t op);
  [[gnu::always_inline]] inline Flow statement(Cursor &c, std::uint8_t op);
  [[gnu::always_inline]] inline Flow await(Registers &r, Cursor &c);
  [[gnu::always_inline]] inline Flow enterFunction(Registers &r, Cursor &c);
  [[gnu::always_inline]] inline Flow leaveFunction(Registers &r, Cursor &c, script::StackObject *resultHolder);
  [[gnu::always_inline]] inline Flow convert(Registers &r, Cursor &c, std::uint8_t op);
  [[gnu::always_inline]] inline Flow slotInstruction(Registers &r, Cursor &c, std::uint8_t op);
  [[gnu::always_inline]] inline Flow callBuiltin(Registers &r, Cursor &c);
  [[gnu::always_inline]] inline void endStatement(const Cursor &c, const char *text, int n);
  enum class RunExit { Bytes, Finished, Stopped };
  // Executes instruction runs from `pos` while one starts there and its guards hold. Bytes: the
  // instruction at `pos` executes on its own; Stopped: the call ends with 0 (context stored at the
  // time limit).
  // Kept apart from the byte loop, whose many locals would crowd its registers.
  [[gnu::noinline]] RunExit runFused(Registers &r, std::uint32_t &pos, std::int32_t &frameBase,
                                     script::StackObject *resultHolder);
  bool collectRunner();
  void storeContext(const Registers &r, std::int32_t position);
  void startRunner();
  bool onRunningThread() const { return runningThread_.load() == std::this_thread::get_id(); }
  void reportMissingMain(int index);
  // Engine-side services (script_engine.cpp): the start-up hook's store, the version text, the pool.
  void publishVersion();
  core::ThreadPool *defaultThreadPool();

  // Room past the maximum for what built-ins push before the interpreter's next check.
  script::OperandStack stack{maxStackSlots + 4096};
  core::NamedList<script::ScriptObject> symbols_;
  std::unique_ptr<std::uint8_t[]> code_;
  std::uint32_t codeSize_ = 0;
  // Instruction runs the interpreter executes as one step; found at load.
  script::FusedRuns fused_;
  bool instructionRuns_ = true;
  std::int32_t actionSlots_[256];
  std::int32_t eventFunctions_[256];
  STRING fileName_;
  std::atomic<std::thread::id> runningThread_{};
  std::unique_ptr<script::ExecutionContext> context_;
  std::uint32_t timeLimit_ = 0;
  std::uint32_t startTick_ = 0;
  std::int32_t main_ = -1;
  std::int32_t deferredMain_ = -1;
  std::atomic<script::AsyncScriptRunner *> runner_{nullptr};
  std::atomic<bool> stop_{false};

  script::BuiltinDispatcher *dispatcher_ = nullptr;
  // Type-erased: the state machines sit above the machine and fill it in.
  std::shared_ptr<void> stateEngine_;
  core::ThreadPool *threadPool_ = nullptr;
  // A missing "main" is reported once per load, then at debug level.
  bool missingMainReported_ = false;
  // Set while the outermost run of "main" in a tact runs: only it has a time budget.
  bool mainRunning_ = false;
  // Changes whenever the script is cleared: an execution whose built-in unloaded the script stops.
  std::uint32_t generation_ = 0;
  // Handed out, reset, when a command pops more than the script pushed.
  script::StackObject underflow;
};
