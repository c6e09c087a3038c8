// SCRIPT: a level script; here its operand stack, through which built-in commands take and give values.
#pragma once

#include "core/bytestring.h"
#include "core/list.h"
#include "script/stack_object.h"

class SCRIPT {
public:
  SCRIPT() = default;
  SCRIPT(const SCRIPT &) = delete;
  SCRIPT &operator=(const SCRIPT &) = delete;
  virtual ~SCRIPT() = default;

  void pushInt(int number);
  void pushString(const STRING &text);
  // A copy of the value; a reference's handle gains a count.
  void push(const script::StackObject &value);

  // Pops leave the slot in place until a later push reuses it: the result lives that long.
  script::StackObject *popValue();
  int popInt();
  const STRING &popString();

  // Whether compiled code is loaded.
  virtual bool hasCode() const { return false; }
  // The function's index in the symbol list, or -1 (logged when asked).
  virtual int getFunctionIndex(const STRING &name, bool logMissing);
  // Runs the function and gives its integer result; at once 0 without code, -3 while an
  // asynchronous call is pending.
  virtual int callFunction(int index, const script::StackObject &a, const script::StackObject &b,
                           const script::StackObject &c, script::StackObject *result = nullptr);
  // Runs "main" and "deferred_main".
  virtual void Tact() {}

  // The count is the stack pointer; slots above it keep old values.
  core::List<script::StackObject> &operandStack() { return stack; }

private:
  core::List<script::StackObject> stack;
  // Handed out, reset, when a command pops more than the script pushed.
  script::StackObject underflow;
};

namespace script {

// A call of one level-script function by name, run on the game-loop thread.
class ScriptRunner {
public:
  explicit ScriptRunner(const STRING &functionName) : name(functionName) {}
  virtual ~ScriptRunner() = default;
  // 0 when the script has no such function, else the function's result.
  virtual int run(SCRIPT &script);

  STRING name;
  // A missing function is not an error.
  bool silent = false;
  // A result of -2 keeps the task queued.
  bool keep = false;
};

} // namespace script
