// script::GueastureEventRunner: publishes a gesture in the settings and calls its level-script event.
#pragma once

#include "input/gesture.h"
#include "script/script.h"

namespace input {

// Writes the gesture's "temp.guestures." keys, each value truncated toward zero.
void publishGesture(const guestures::Swipe &swipe);
void publishGesture(const guestures::ZoomPinch &zoom);

} // namespace input

namespace script {

template <class G>
class GueastureEventRunner : public ScriptRunner {
public:
  GueastureEventRunner(const STRING &functionName, const G &gesture) : ScriptRunner(functionName), gesture(gesture) {
    // A level script without the event function is not worth a report.
    silent = true;
  }

  int run(SCRIPT &script) override {
    input::publishGesture(gesture);
    return ScriptRunner::run(script);
  }

  G gesture;
};

} // namespace script
