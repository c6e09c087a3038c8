// VehicleControl: the car a man becomes: its type from a vehicle record, steering input, the car model and the wheel
// step.
#pragma once

#include <cstdint>

#include "core/vector.h"

class SPRITE;
namespace input {
class ActionStates;
}

class VehicleControl {
public:
  // The physical constants of a car, read from its vehicle record.
  struct CarType {
    float wheelbase = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float mass = 0.0f;
    float inertia = 0.0f;
    float maxSpeed = 0.0f;
    float rearStiffness = 0.0f;
    float frontStiffness = 0.0f;
    float maxGrip = 0.0f;
    float drag = 0.0f;
    float rollingResistance = 0.0f;
    float traction = 0.0f;
    float steerangleMax = 0.0f;
    // A smaller steering limit set by the goal steering; -1 = none.
    float steerLimitOverride = -1.0f;
    float steerangleSpeed = 0.0f;
  };

  // The car's state in metres (x right, y up the map), radians and metres per second.
  struct CarState {
    VECTOR2 position;
    float height = 0.0f;
    float angle = 0.0f;
    VECTOR2 velocity;
    float angularVelocity = 0.0f;
    // Car-frame speeds × 100 of the last step while moving.
    float forwardOut = 0.0f;
    float lateralOut = 0.0f;
    // Positive to the right.
    float steeringAngle = 0.0f;
    int throttle = 0;
    int brake = 0;
    bool rolling = false;
    bool reversing = false;
    VECTOR2 lastPosition;
    // Latched when reversing starts, cleared when the car goes forward again; inverts the steering.
    bool reverseGear = false;
  };

  // What the player's controls give the steering: the pointer in world units, the action states and the
  // movement stick (screen axes, y down).
  struct Controls {
    const input::ActionStates *actions = nullptr;
    VECTOR2 pointer;
    VECTOR2 stick;
  };

  // Key bits of the steering.
  static constexpr int Forward = 1;
  static constexpr int Back = 2;
  static constexpr int Left = 4;
  static constexpr int Right = 8;

  // The direction byte of a car angle (radians, 0 up the map, clockwise).
  static std::uint8_t angleToDirection(float angle);

  // Makes the man drive: false (nothing changed) when the car type cannot be asked for.
  bool enterVehicle(SPRITE *man);
  // The man is not needed: the car keeps its own state.
  void exitVehicle(SPRITE *man = nullptr);
  // Reads the car type of the sprite's VID through the level script's "get_vehicle_index_cpp"; false when
  // the function or the VID is missing. A missing index or record keeps the car type.
  bool initCartype(SPRITE *sprite);
  // The nearest route flag ahead of the car around `from` (null when none); difference gets its angle off
  // the car's heading.
  SPRITE *findRouteFlag(SPRITE *car, SPRITE *from, int &difference, float radius);
  // The player control step's part while the man drives.
  void driveTact(const Controls &controls, SPRITE *flagman);
  // Keys, stick, right-click and route goals into pedals and steering for a frame of dt seconds.
  void steerByInput(const Controls &controls, float dt);
  // One step of the car model.
  void stepPhysics(float dt);
  // The man's movement once it has become a car: the model over the frame, written back to the sprite.
  void controlWheels(SPRITE *flagman);

  bool isDriving() const { return driving_; }
  // Set by the first entry and never cleared.
  bool isCar() const { return carFlag_; }
  CarType &carType() { return car_; }
  CarState &carState() { return state_; }
  bool hasRightClickGoal() const { return rightClickGoal_; }
  bool hasRouteGoal() const { return m_bMoveToGoalFlag; }
  VECTOR2 carGoal() const { return goal_; }
  std::uint32_t enterTime() const { return enterTime_; }
  bool inputHold() const { return inputHold_; }

private:
  // Turns the goal into key bits and a steering limit.
  void steerToGoal(int &keys);

  int wheelScriptIndex_ = -1;
  bool wheelScriptLooked_ = false;
  int m_iGetVehicleIndexFunc = -1;
  CarType car_;
  CarState state_;
  bool carFlag_ = false;
  std::uint32_t enterTime_ = 0;
  bool inputHold_ = false;
  VECTOR2 goal_;
  SPRITE *firstRouteFlag_ = nullptr;
  SPRITE *secondRouteFlag_ = nullptr;
  int savedControlValue_ = 0;
  bool rightClickGoal_ = false;
  bool m_bMoveToGoalFlag = false;
  bool driving_ = false;
};
