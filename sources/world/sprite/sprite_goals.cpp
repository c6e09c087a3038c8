// Goals and movement modes of one sprite, the direction to a point on the screen, fast distance estimates and the
// direction indexes of the image.
#include <algorithm>
#include <cmath>

#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

// Keeps a sprite's goal as a counted reference and changes its movement mode along with it.
// SetMoveGoal goes through SetMoveModeOwn, then starts the movement and drops the goal again if
// that fails. The remaining methods are plain geometry on positions.
int nearest(float v) { return int(std::round(v)); }

} // namespace

bool SPRITE::SetMoveModeOwn(int mode, SPRITE *target) {
  if (moveMode() == 18)
    timer = 0;
  if (target != goal) {
    SPRITE *const old = goal;
    goal = target;
    if (target) {
      // The new goal is counted before the old one is released, since that release may destroy
      // sprites.
      ++target->noRef;
      frameHoldTime = 0;
    }
    if (old)
      old->Release();
  }
  // Without a goal the asked mode is ignored; true tells the caller so.
  if (!goal) {
    setMoveMode(0);
    return true;
  }
  setMoveMode(mode);
  return false;
}

void SPRITE::SetMoveGoal(SPRITE *target) {
  SetMoveModeOwn(1, target);
  if (goal && !StartMove())
    SetMoveMode(0, nullptr);
  if (HasArmedLink()) {
    const int linkMode = link->moveMode();
    // An armed link in mode 4 or 5 keeps its mode.
    if (linkMode != 0 && linkMode != 4 && linkMode != 5)
      link->SetMoveMode(0, nullptr);
  }
}

void SPRITE::MoveToPoint(const VECTOR &point) { SetMoveGoal(new SPRITE(point, ANGLE(0), nullptr)); }

ANGLE SPRITE::GetDirectionTo3D(const VECTOR &point) const {
  const float dx = point.x - position.x;
  const float dy = (point.y - point.z) - (position.y - position.z);
  return ANGLE(ANGLE::fromDelta(nearest(dx), nearest(dy)));
}

float SPRITE::GetDistanceTo(float x, float y) const {
  const float a = std::fabs(x - position.x);
  const float b = std::fabs(y - position.y);
  // Offsets 3 and 4 give 5.5 instead of 5.
  return std::max(a, b) + 0.5f * std::min(a, b);
}

float SPRITE::GetDistanceToSprite(const SPRITE *other) const {
  return other ? GetDistanceTo(other->position.x, other->position.y) : 0.0f;
}

int SPRITE::GetDirectionIndex() const { return vid ? vid->GetDirectionIndex(&direction) : 0; }

int SPRITE::GetDrawDirectionIndex() const { return vid ? vid->GetDirectionIndex(direction) : 0; }
