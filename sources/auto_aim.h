// Auto-aim: picks the target the player's weapon turns to.
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

class AutoAim : public core::AutoSingleton<AutoAim>, public core::AbstractComponent {
public:
  // The per-tact auto-aim step.
  virtual void tact() {}

  // Set by the game input; either one makes the ground under the pointer the plain grid answer.
  bool autoAimEnabled = false;
  bool aimWhenManual = false;
};
