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

int SCRIPT::getFunctionIndex(const STRING &name, bool logMissing) {
  if (logMissing) {
    KLOG_ERROR << "SCRIPT Can't find function \"" << name;
  }
  return -1;
}

int SCRIPT::callFunction(int, const script::StackObject &, const script::StackObject &, const script::StackObject &,
                         script::StackObject *) {
  return 0;
}

int script::ScriptRunner::run(SCRIPT &script) {
  const int index = script.getFunctionIndex(name, !silent);
  if (index < 0)
    return 0;
  return script.callFunction(index, StackObject(), StackObject(), StackObject());
}
