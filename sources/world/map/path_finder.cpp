// The tracing path finder: probes short steps with the unit's own shape, keeps the obstacle on one side
// and lets the unit head straight for the goal again once it has passed it.
#include "world/map/path_finder.h"

#include <algorithm>
#include <cmath>

#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"
#include "winapi/crt.h"

namespace ai {

namespace {

// Steers a unit around an obstacle by probing placements one step ahead and turning in increments
// of 16 until a free direction borders a blocked one. The start-goal line is recorded by start,
// which needs startPoint and the target set beforehand. From then on nextPoint first lets
// progressCheck decide whether the trace may end, and otherwise returns a probed point. Ending a
// trace goes through reset, which also gives up the target reference.
float octagonal(float a, float b) {
  a = std::fabs(a);
  b = std::fabs(b);
  // Approximates the length without a square root: 3 and 4 give 0.961 * 4 + 0.398 * 3 = 5.038
  // instead of 5.
  return 0.961f * std::max(a, b) + 0.398f * std::min(a, b);
}

float octagonal3(float a, float b, float c) { return octagonal(octagonal(a, b), c); }

float distance2(const VECTOR &a, const VECTOR &b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

} // namespace

// Calls setTarget rather than reset, because reset calls clearTrace, which is pure virtual at this
// level.
BasePathFind::~BasePathFind() { setTarget(nullptr); }

void BasePathFind::setTarget(SPRITE *s) {
  if (s == target)
    return;
  SPRITE *const old = target;
  target = s;
  // The new reference is taken before the old one goes, and target is already switched when
  // Release runs.
  if (s)
    s->AddRef();
  if (old)
    old->Release();
}

void BasePathFind::reset() {
  clearTrace();
  startPoint = VECTOR();
  goalPoint = VECTOR();
  startTime = 0;
  done = true;
  setTarget(nullptr);
}

void TracePathFind::start(SPRITE *unit) {
  if (!unit || !target) {
    reset();
    return;
  }
  const int dx = int(std::round(target->position.x - unit->position.x));
  const int dy = int(std::round(target->position.y - unit->position.y));
  const unsigned char d = ANGLE::fromDelta(dx, dy);
  const unsigned char own = unit->direction.value;
  if (winapi::rand() & 1) {
    // Equal directions leave side as it was; if that is SideNone, the next progressCheck ends the
    // trace.
    if (d > own)
      side = SideIncreasing;
    else if (d < own)
      side = SideDecreasing;
  } else {
    side = (winapi::rand() & 1) ? SideDecreasing : SideIncreasing;
  }
  lineDelta =
      VECTOR{target->position.x - startPoint.x, target->position.y - startPoint.y, target->position.z - startPoint.z};
  // Height is left out here as in distance2, so the two squared lengths can be compared.
  lineLength2 = lineDelta.x * lineDelta.x + lineDelta.y * lineDelta.y;
  lastDistance2 = lineLength2;
}

void TracePathFind::clearTrace() {
  lastPoint = VECTOR();
  side = SideNone;
  lineSide = 0;
  failures = 0;
  approachCount = 0;
  stepCount = 0;
  turning = false;
}

int TracePathFind::lineSideOf(const VECTOR &p) const {
  // The sign of the cross product: defined for every line, vertical ones included.
  const double cross = double(lineDelta.x) * (double(p.y) - double(startPoint.y)) -
                       double(lineDelta.y) * (double(p.x) - double(startPoint.x));
  if (cross < 0.0)
    return 2;
  if (cross > 0.0)
    return 1;
  return 0;
}

bool TracePathFind::isWayClear(SPRITE *unit, const VECTOR &point) {
  VECTOR hit = point;
  SPRITE *const obstacle = unit->FindObstacleOnLine(hit, false);
  if (!obstacle || obstacle == target)
    return true;
  // The ground has no place of its own: it stands where the line stopped.
  const VECTOR at = obstacle == SPRITE::groundMarker() ? hit : obstacle->position;
  const VECTOR &size = unit->vid->size;
  // An obstacle close to the goal does not block: a unit extent of 20 ignores one less than 10
  // from goalPoint.
  return octagonal3(size.x, size.y, size.z) >
         2.0f * octagonal3(goalPoint.x - at.x, goalPoint.y - at.y, goalPoint.z - at.z);
}

bool TracePathFind::progressCheck(SPRITE *unit) {
  // A turning unit gets lastPoint back from nextPoint, so it receives the goal while it turns.
  lastPoint = goalPoint;
  if (side == SideNone)
    return true;
  const int current = lineSideOf(unit->position);
  // No side is known until the unit has left the start point and stands off the line.
  if (lineSide == 0) {
    if (unit->position != startPoint)
      lineSide = current;
    return false;
  }
  const float dist2 = distance2(goalPoint, unit->position);
  if (current != lineSide) {
    lineSide = current;
    // Crossed the start-goal line nearer to the goal than where the trace began.
    if (dist2 < lineLength2)
      return true;
  }
  if (dist2 < lastDistance2) {
    ++approachCount;
    // Two approaches in a row are needed before the way is probed; a blocked way starts the count
    // again.
    if (approachCount >= 2) {
      if (isWayClear(unit, goalPoint))
        return true;
      approachCount = 0;
    }
  } else {
    approachCount = 0;
  }
  ++stepCount;
  lastDistance2 = dist2;
  if (stepCount < 4)
    return false;
  stepCount = 0;
  // Reached on every fourth counted step: a target that has moved from goalPoint may be in reach
  // directly.
  if (target && target->position != goalPoint && isWayClear(unit, target->position))
    return true;
  if ((unit->paramValue & 1) && unit->HasWeapon()) {
    SPRITE *const found = unit->FindTarget(false);
    if (found && found != target) {
      setTarget(found);
      done = false;
      goalPoint = found->position;
    }
  }
  return false;
}

VECTOR TracePathFind::nextPoint(SPRITE *unit) {
  if (!unit)
    return lastPoint;
  if (progressCheck(unit)) {
    // The position is copied first, since reset clears both target and goalPoint.
    const VECTOR goalNow = target ? target->position : goalPoint;
    reset();
    return goalNow;
  }
  if (turning) {
    if (unit->direction == wanted)
      turning = false;
    return lastPoint;
  }
  const float t = float(MAP::gameClock - MAP::previousGameClock);
  const float speed = unit->GetSpeed();
  // The step is the distance covered in the last clock interval, with the unit's vector speed
  // added per axis.
  float stepX = (speed + unit->vectorSpeed.x) * t;
  float stepY = (speed + unit->vectorSpeed.y) * t;
  const VECTOR origin = unit->position;
  auto probeFrom = [&](const VECTOR &from, ANGLE d, float sx, float sy) {
    // Direction 0 points towards smaller y: its sine is 0 and its cosine 1.
    return VECTOR{from.x + sx * d.sin(), from.y - sy * d.cos(), origin.z};
  };
  auto blocked = [&](const VECTOR &p) { return unit->FindPlacementBlocker(p) != nullptr; };
  // Towards the obstacle, and away from it.
  const ANGLE inward(static_cast<unsigned char>(side == SideDecreasing ? 256 - 16 : 16));
  // In a byte 240 acts as minus 16, so both sides share the same addition.
  const ANGLE outward(static_cast<unsigned char>(side == SideDecreasing ? 16 : 256 - 16));

  const ANGLE own = unit->direction;
  ANGLE d = own;
  ANGLE e(0);
  bool edge = false;
  // Sixteen steps of 16 go once around.
  for (int guard = 0; guard < 16; ++guard) {
    // A blocked direction turns away from the obstacle, a free one turns towards it; the search
    // ends where a free direction has a blocked neighbour on the obstacle side.
    if (blocked(probeFrom(origin, d, stepX, stepY))) {
      d += outward;
    } else {
      e = d + inward;
      if (blocked(probeFrom(origin, e, stepX, stepY))) {
        edge = true;
        break;
      }
      d = e;
    }
    if (d == own)
      break;
  }

  VECTOR point;
  if (edge) {
    failures = 0;
    const VECTOR towards = probeFrom(origin, e, stepX, stepY);
    if (!blocked(towards)) {
      point = towards;
      d = e;
    } else {
      point = probeFrom(origin, d, stepX, stepY);
    }
    // Shorten the step while the obstacle side stays free, so the point hugs the obstacle.
    for (int i = 0; i < 4; ++i) {
      // Four halvings at most, so a step of 8 shrinks to no less than 0.5.
      if (blocked(probeFrom(point, d + inward, stepX, stepY)))
        break;
      stepX *= 0.5f;
      stepY *= 0.5f;
      point = probeFrom(origin, d, stepX, stepY);
    }
  } else {
    // No edge means the directions tried were all blocked or all free. The heading then bends
    // towards the obstacle side, and the eleventh such step in a row gives up the trace.
    ++failures;
    if (failures > MaxFailures) {
      const VECTOR goalNow = target ? target->position : goalPoint;
      reset();
      return goalNow;
    }
    d += inward;
    point = probeFrom(origin, d, stepX, stepY);
  }
  if (target && !done && d != own) {
    // Later calls return early until the unit's direction equals wanted exactly.
    turning = true;
    wanted = d;
  }
  lastPoint = point;
  return point;
}

} // namespace ai
