// The seam through which the script machine hands built-in commands to the world that fills it.
#pragma once

class SCRIPT;

namespace script {

// The world installs one on its SCRIPT; execFunc pops the built-in's arguments from the script's
// operand stack and pushes its results.
class BuiltinDispatcher {
public:
  virtual ~BuiltinDispatcher() = default;
  virtual void execFunc(SCRIPT &script, int id) = 0;
};

} // namespace script
