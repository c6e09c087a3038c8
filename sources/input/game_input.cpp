// input::GameInput: least bodies of what the player and the built-ins ask until the game input is built.
#include "input/game_input.h"

#include "core/log.h"

namespace input {

bool GameInput::getAimTarget(SPRITE *, VECTOR2 *, bool *pointerAim) {
  if (pointerAim)
    *pointerAim = false;
  return false;
}

bool GameInput::getMoveDirection(ANGLE *) { return false; }

bool GameInput::isHybridAimTriggerPulled() { return false; }

void GameInput::resetActions() {
  actionStates_.clearTriggered();
  clickPending = false;
}

void GameInput::setEnabled(bool enabled, bool) { enabled_ = enabled; }

void GameInput::handleScriptCommand(SCRIPT &) { KLOG_DEBUG << "GameInput: script commands are not served by this build"; }

} // namespace input
