// SCRIPT operand stack: pushes and pops of the built-in commands.
#include "script/script.h"

#include "core/log.h"

void SCRIPT::pushInt(int number) { stack.append(script::StackObject(number)); }

void SCRIPT::pushString(const STRING &text) { stack.append(script::StackObject(text)); }

void SCRIPT::push(const script::StackObject &value) { stack.append(value); }

script::StackObject *SCRIPT::popValue() {
  if (stack.isEmpty()) {
    KLOG_ERROR << "Script: operand stack underflow";
    underflow = script::StackObject();
    return &underflow;
  }
  stack.setCount(stack.size() - 1);
  return stack.at(stack.size());
}

int SCRIPT::popInt() { return popValue()->toInt(); }

const STRING &SCRIPT::popString() { return popValue()->toString(); }
