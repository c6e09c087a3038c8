// The path finder every unit owns: traces around an obstacle with short probes of the unit's own shape
// until the unit can head straight for its goal again.
#pragma once

#include <cstdint>

#include "core/angle.h"
#include "core/vector.h"

class SPRITE;

namespace ai {

class BasePathFind {
public:
  BasePathFind() = default;
  BasePathFind(const BasePathFind &) = delete;
  BasePathFind &operator=(const BasePathFind &) = delete;

  // The operations of a tracing rule, in slot order.
  virtual void start(SPRITE *unit) = 0;
  virtual void clearTrace() = 0;
  // The point the unit heads for next.
  virtual VECTOR nextPoint(SPRITE *unit) = 0;
  virtual ANGLE wantedDirection(SPRITE *unit) = 0;
  // The unit must turn in place to the wanted direction before it moves on.
  virtual bool isTurning() = 0;
  virtual ~BasePathFind();

  // Back to idle: the trace cleared, the points and time zero, the target released.
  void reset();
  // Holds one reference of the new target and releases the old one.
  void setTarget(SPRITE *s);
  bool isActive() const { return target != nullptr && !done; }

  SPRITE *target = nullptr;
  VECTOR startPoint;
  VECTOR goalPoint;
  std::uint32_t startTime = 0;
  bool done = true;
};

class TracePathFind : public BasePathFind {
public:
  // Keep the obstacle on the side of decreasing directions (probe at -16) or of increasing ones (+16).
  static constexpr int SideNone = 0;
  static constexpr int SideDecreasing = 1;
  static constexpr int SideIncreasing = 2;
  // Failed steps in a row after which the unit heads for the target whatever lies between.
  static constexpr int MaxFailures = 10;

  TracePathFind() = default;
  ~TracePathFind() override = default;

  void start(SPRITE *unit) override;
  void clearTrace() override;
  VECTOR nextPoint(SPRITE *unit) override;
  ANGLE wantedDirection(SPRITE * /*unit*/) override { return wanted; }
  bool isTurning() override { return turning; }

  // True when the unit may head straight for the goal now.
  bool progressCheck(SPRITE *unit);
  // Nothing that matters lies on the straight line from the unit to the point.
  bool isWayClear(SPRITE *unit, const VECTOR &point);
  // Which side of the start-goal line the point lies on: 1, 2, or 0 on the line.
  int lineSideOf(const VECTOR &point) const;

  std::int32_t side = SideNone;
  std::int32_t lineSide = 0;
  std::int32_t failures = 0;
  ANGLE wanted;
  bool turning = false;
  VECTOR lastPoint;
  float lineLength2 = 0.0f;
  VECTOR lineDelta;
  std::int32_t approachCount = 0;
  float lastDistance2 = 0.0f;
  std::int32_t stepCount = 0;
};

} // namespace ai
