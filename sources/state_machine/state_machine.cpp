// State machines: creation, state functions, state changes, ticks and the script command.
#include "state_machine/state_machine.h"

#include <memory>

#include "core/log.h"
#include "script/script.h"

namespace state_machine {

namespace {

// Keeps named machines, each with an integer state and a table from state to script function name.
// A script call enters at scriptCommand, which pops its arguments, fetches the StateEngine of that
// SCRIPT and runs one sub-command on the machine with the given name. A tick calls the current
// state's function, and that function may issue the same command and change the state while the
// tick is still running. A machine must be created first, and a state needs a table entry before
// setState accepts it.
enum Command { CREATE = 0, SET_STATE_FUNCTION = 1, SET_STATE = 2, TACT = 3 };

} // namespace

void StateMachine::setState(int state) {
  if (stateFunctions.find(state) == stateFunctions.end()) {
    KLOG_ERROR << "[SM] Can't found state: " << state;
    return;
  }
  currentState = state;
}

bool StateMachine::tact(SCRIPT &script, const STRING &name) {
  int changes = 0;
  for (;;) {
    // Compared with currentState after the call to detect a change. A function that sets the state
    // it already runs in therefore ends the tick instead of running twice.
    const std::int32_t state = currentState;
    auto entry = stateFunctions.find(state);
    if (entry == stateFunctions.end())
      break;
    // The function may add state functions: the name is copied before it runs.
    const STRING function = entry->second;
    if (!function.isEmpty()) {
      const int index = script.getFunctionIndex(function, true);
      script.callFunction(index, script::StackObject::empty(), script::StackObject::empty(),
                          script::StackObject::empty(), nullptr);
    }
    if (currentState == state)
      break;
    // Changes 1 to 64 pass and the 65th stops the loop, so one tick runs at most 65 functions. The
    // state set by the last one stays current for the next tick.
    if (++changes > maxStateChanges) {
      KLOG_ERROR << "[SM] Too many state changes in machine '" << name << "'";
      break;
    }
  }
  // Tested only after the loop, so an end state reached during this tick has already had its own
  // function run.
  return currentState != endState;
}

StateEngine::StateEngine(SCRIPT &owner) : script(owner) {
  machines.max_load_factor(1.0f);
  machines.rehash(8);
}

bool StateEngine::create(const STRING &name, int start, int end) {
  return machines.try_emplace(name, start, end).second;
}

bool StateEngine::setStateFunction(const STRING &name, int state, const STRING &functionName) {
  StateMachine *machine = get(name);
  if (!machine)
    return false;
  // Replaces the function if the state has one already.
  machine->stateFunctions[state] = functionName;
  return true;
}

void StateEngine::setState(const STRING &name, int state) {
  if (StateMachine *machine = get(name))
    machine->setState(state);
}

bool StateEngine::tact(const STRING &name) {
  StateMachine *machine = get(name);
  // Machines are never removed and live in nodes: the pointer outlasts what the functions do.
  return machine && machine->tact(script, name);
}

StateMachine *StateEngine::get(const STRING &name) {
  auto machine = machines.find(name);
  if (machine == machines.end()) {
    KLOG_ERROR << "[SM] Can't find machine '" << name << "'";
    return nullptr;
  }
  return &machine->second;
}

void scriptCommand(SCRIPT &script) {
  // Copies: the popped slots are reused by whatever a tick's functions push.
  const script::StackObject second(*script.popValue());
  const script::StackObject first(*script.popValue());
  const STRING name = script.popString();
  const int command = script.popInt();
  StateEngine &engine = script.getStateEngine();
  switch (command) {
  case CREATE: script.pushBool(engine.create(name, first.toInt(), second.toInt())); break;
  case SET_STATE_FUNCTION: {
    script::StackObject functionName(second);
    engine.setStateFunction(name, first.toInt(), functionName.toString());
    script.pushInt(1);
    break;
  }
  case SET_STATE:
    engine.setState(name, first.toInt());
    script.pushInt(1);
    break;
  case TACT: script.pushBool(engine.tact(name)); break;
  default: break;
  }
}

} // namespace state_machine

// Created on the first request. The cast relies on stateEngine_ holding nothing but a StateEngine.
state_machine::StateEngine &SCRIPT::getStateEngine() {
  if (!stateEngine_)
    stateEngine_ = std::make_shared<state_machine::StateEngine>(*this);
  return *static_cast<state_machine::StateEngine *>(stateEngine_.get());
}
