// The input handler: the per-frame passes over its controls and their binding to a game input.
#include "input/input_handler.h"

#include "input/game_input.h"

namespace input {

void InputHandler::update() {
  for (const auto &control : controls_)
    if (control->enabled)
      control->update();
}

void InputHandler::resetFrame() {
  for (const auto &control : controls_)
    control->resetFrame();
}

void InputHandler::setEnabled(bool enabled) {
  for (const auto &control : controls_)
    control->enabled = enabled ? 1 : 0;
}

void InputHandler::bindGameInput(GameInput *gameInput) {
  if (gameInput)
    gameInput->bindControls(this);
  for (const auto &control : controls_) {
    control->gameInput = gameInput;
    if (gameInput)
      control->bindDefaultKeys();
  }
}

} // namespace input
