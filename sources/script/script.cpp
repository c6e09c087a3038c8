// SCRIPT: operand-stack pushes and pops, lookups by name, variables, events and the per-tact run.
#include "script/script.h"

#include <algorithm>

#include "core/log.h"
#include "script/async_runner.h"
#include "script/script_format.h"

using script::StackObject;

// -1 marks a number without a slot or function. Read as unsigned, as the action accessors do, it
// is 4294967295 and fails their comparison with the stack size.
SCRIPT::SCRIPT() {
  std::fill(std::begin(actionSlots_), std::end(actionSlots_), -1);
  std::fill(std::begin(eventFunctions_), std::end(eventFunctions_), -1);
}

SCRIPT::~SCRIPT() {
  Unload();
  delete runner_.exchange(nullptr);
}

void SCRIPT::pushString(const STRING &text) { stack.append(StackObject(text)); }

void SCRIPT::push(const StackObject &value) { stack.append(value); }

StackObject *SCRIPT::popValue() {
  if (stack.isEmpty()) {
    KLOG_ERROR << "Script: operand stack underflow";
    underflow = StackObject();
    return &underflow;
  }
  // The count drops first, so size() is then the index of the popped slot: with three values it
  // becomes 2 and slot 2 is returned, still constructed.
  stack.setCount(stack.size() - 1);
  return stack.at(stack.size());
}

const STRING &SCRIPT::popString() { return popValue()->toString(); }

int SCRIPT::getFunctionIndex(const STRING &name, bool report) const {
  const int index = symbols_.find(name);
  if (index >= 0 && symbols_[index].item.kind == script::format::FUNCTION)
    return index;
  if (report) {
    KLOG_ERROR << "SCRIPT Can't find function \"" << name << "\"";
  }
  return -1;
}

// The hint is an index the caller believes to belong to the name. It counts only while the symbol
// there still has that name; otherwise the full lookup runs. A matching name of another kind fails
// at once.
int SCRIPT::getFunctionIndexAssisted(const STRING &name, int hint, bool report) const {
  if (!symbols_.isValid(hint) || symbols_[hint].name != name)
    return getFunctionIndex(name, report);
  if (symbols_[hint].item.kind == script::format::FUNCTION)
    return hint;
  if (report) {
    KLOG_ERROR << "SCRIPT Can't find function \"" << name << "\"";
  }
  return -1;
}

// 0 can mean a bad event number, a missing function or the function's own result; only the log
// tells them apart.
int SCRIPT::callScriptEventFunction(int event, const StackObject &first, const StackObject &second,
                                    const StackObject &third) {
  if (event < 0 || event > 255) {
    KLOG_ERROR << "SCRIPT invalidate n_event = " << event << " in CallScriptEventFunction";
    return 0;
  }
  const int index = eventFunctions_[event];
  if (symbols_.isValid(index) && symbols_[index].item.kind == script::format::FUNCTION)
    return callFunction(index, first, second, third, nullptr);
  KLOG_ERROR << "SCRIPT Can't find function ScriptEvent" << event << " in CallScriptEventFunction";
  return 0;
}

STRING SCRIPT::GetVariableStr(const STRING &name) {
  const STRING variable = name.contains("[") ? name.before("[") : name;
  const int index = symbols_.find(variable);
  if (index < 0 || symbols_[index].item.kind != script::format::VARIABLE) {
    KLOG_ERROR << "SCRIPT: Can't find variable \"" << variable << "\"";
    return STRING();
  }
  const script::ScriptObject &symbol = symbols_[index].item;
  const int element = name.after("[").toInt();
  // Widened before the addition so that extreme values cannot overflow. With first slot 10 and
  // count 5, element 3 gives slot 13, while element 5 is refused below.
  const long long slot = static_cast<long long>(symbol.slot) + element;
  // The symbol's slots come from the file: the slot must lie on the stack as well.
  if (element < 0 || element >= symbol.count || slot < 0 || slot >= stack.size()) {
    KLOG_ERROR << "SCRIPT: Invalid array index in variable \"" << name << "\"";
    return STRING();
  }
  return stack[static_cast<int>(slot)].toString();
}

void SCRIPT::SetVariableActionInt(unsigned number, int value) {
  if (number < 256) {
    const auto slot = static_cast<std::uint32_t>(actionSlots_[number]);
    if (slot < static_cast<std::uint32_t>(stack.size())) {
      StackObject &variable = stack[static_cast<int>(slot)];
      // An integer variable takes the number itself. Any other keeps its type and gets the decimal
      // text, so 42 is stored as "42".
      if (variable.type & StackObject::INTEGER) {
        variable.value = value;
      } else {
        const STRING text = STRING(std::to_string(value).c_str());
        variable.string = text;
      }
      return;
    }
  }
  KLOG_ERROR << "SCRIPT Can't find variable \"Action" << number << "\" for SetVariableActionInt";
}

// Makes the same test as the getter and setter, so callers can ask first and avoid their error
// report.
bool SCRIPT::HasVariableActionInt(unsigned number) {
  return number < 256 && static_cast<std::uint32_t>(actionSlots_[number]) < static_cast<std::uint32_t>(stack.size());
}

int SCRIPT::GetVariableActionInt(unsigned number) {
  if (number < 256) {
    const auto slot = static_cast<std::uint32_t>(actionSlots_[number]);
    if (slot < static_cast<std::uint32_t>(stack.size()))
      return stack[static_cast<int>(slot)].toInt();
  }
  KLOG_ERROR << "SCRIPT Can't find variable \"Action" << number << "\"";
  return 0;
}

// The order matters: the thread id is set before any script code runs, because asyncCall refuses
// to work on another thread. The start tick is set for "main" and back to 0 before "deferred_main"
// is called.
void SCRIPT::Tact() {
  runningThread_.exchange(std::this_thread::get_id());
  if (runStartupHook()) {
    // The hook's tact runs nothing else; the running thread stays set until the next tact ends.
    publishVersion();
    return;
  }
  startTick_ = script::detail::tick();
  // The index of "main" goes in unchecked, even when it is -1, whereas a script without
  // "deferred_main" just skips the second call.
  callFunction(main_, StackObject::empty(), StackObject::empty(), StackObject::empty(), nullptr);
  startTick_ = 0;
  if (deferredMain_ >= 0)
    callFunction(deferredMain_, StackObject::empty(), StackObject::empty(), StackObject::empty(), nullptr);
  // A default id matches no running thread, so between tacts onRunningThread() is false for
  // everyone.
  runningThread_.store(std::thread::id());
}

// The flag keeps a script without "main", called tact after tact, from flooding the error log.
void SCRIPT::reportMissingMain(int index) {
  if (!missingMainReported_) {
    missingMainReported_ = true;
    KLOG_ERROR << "SCRIPT Incorrect function index: " << index;
  } else {
    KLOG_DEBUG << "SCRIPT Incorrect function index: " << index;
  }
}

namespace script {

int ScriptRunner::run(SCRIPT &script) {
  // The name is resolved when the runner runs, not when it is posted, so it finds the function in
  // whatever script is loaded by then. The 0 for a missing function is neither -3 nor -2, so the
  // queue lets the runner go.
  const int index = script.getFunctionIndex(name, !silent);
  if (index == -1)
    return 0;
  return script.callFunction(index, arguments[0], arguments[1], arguments[2], nullptr);
}

} // namespace script
