// Level-script state machines: integer states, a script function per state, ticked by name.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/bytestring.h"
#include "script/stack_object.h"

class SCRIPT;

namespace state_machine {

class StateMachine {
public:
  // One tick follows at most this many state changes; a cycle of state functions stops there.
  static constexpr int maxStateChanges = 64;

  StateMachine(int start, int end) : startState(start), endState(end), currentState(start) {}

  void setState(int state);
  // Runs the current state's function and follows the changes it makes; true while the machine has
  // not reached its end state. The name is for the record of a cycle.
  bool tact(SCRIPT &script, const STRING &name);

  std::int32_t startState;
  std::int32_t endState;
  std::int32_t currentState;
  std::unordered_map<std::int32_t, STRING, script::HandleHash> stateFunctions;
};

class StateEngine {
public:
  explicit StateEngine(SCRIPT &owner);

  // False when the name is taken (the old machine stays).
  bool create(const STRING &name, int start, int end);
  bool setStateFunction(const STRING &name, int state, const STRING &functionName);
  void setState(const STRING &name, int state);
  bool tact(const STRING &name);
  // Null, with an error record, for an unknown name.
  StateMachine *get(const STRING &name);

private:
  std::unordered_map<STRING, StateMachine> machines;
  SCRIPT &script;
};

// Built-in 247: pops the second and first values, the machine's name and the sub-command.
void scriptCommand(SCRIPT &script);

} // namespace state_machine
