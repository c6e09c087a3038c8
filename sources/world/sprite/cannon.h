// CANNON: shells, rockets and thrown things of image class 5 that fly under the fall acceleration.
#pragma once

#include <cstdint>

#include "world/sprite/sprite.h"

class CANNON : public SPRITE {
public:
  // Bit of cannonFlags: a guided flight is climbing (set by the factory's set-up).
  static constexpr std::uint32_t F_CLIMBING = 1u << 0;

  using SPRITE::SPRITE;

  // 130 picks the flight animation; every other command is the base's.
  int Action(int cmd, int p1, int p2, int p3) override;
  // The ballistic step: ground contact, flight height, collisions on the way and homing on the goal.
  void Move() override;
  // A goal that goes away leaves a point where it stood to fly on to.
  void RemoveReference(SPRITE *gone) override;

  std::uint32_t cannonFlags = 0;

private:
  void die();
  // The impact effects of the animation, aimed at the shot itself when its image asks so.
  void impactShot(int anim);
  // Ground contact between the old position and n; n becomes where the shot stays.
  void touchGround(const VECTOR &old, VECTOR &n, float groundOld, float groundNew);
  // Homing on the goal and the impact test; startZ is the height at the start of the step.
  void followGoal(float startZ, std::uint32_t dt);
};
