// Auto-aim: picks the target the player's weapon turns to.
#pragma once

#include "core/angle.h"
#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/vector.h"

class AutoAim : public core::AutoSingleton<AutoAim>, public core::AbstractComponent {
public:
  // The per-tact auto-aim step.
  virtual void tact() {}

  // Set by the game input; either one makes the ground under the pointer the plain grid answer.
  bool autoAimEnabled = false;
  bool aimWhenManual = false;
  bool smartAim = false;
  // Input type 5: the aim stick's trigger decides.
  bool hybridInput = false;

  // What the player's control step uses.
  // Whether the wanted direction lies in the aiming cone of the current target.
  virtual bool canTarget(ANGLE /*direction*/) { return false; }
  // The aim point 200 units ahead of the local hero's gun in the direction.
  virtual void setAimPoint(ANGLE direction);
  VECTOR2 aimPoint;
  // Written by the player's control step while the player fires by hand.
  bool manualDirectionSet = false;
  ANGLE manualDirection;
};
