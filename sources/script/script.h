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

  // The count is the stack pointer; slots above it keep old values.
  core::List<script::StackObject> &operandStack() { return stack; }

private:
  core::List<script::StackObject> stack;
  // Handed out, reset, when a command pops more than the script pushed.
  script::StackObject underflow;
};
