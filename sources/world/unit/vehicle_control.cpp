// The car model of a driving man: car type, steering by keys, stick and goals, physics sub-steps and the wheel step.
#include "world/unit/vehicle_control.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/angle.h"
#include "core/kv_store.h"
#include "core/log.h"
#include "equipment/storage.h"
#include "input/action_states.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float degrees = pi / 180.0f;
// Route flags are the sprites of one image; the search word that names it.
constexpr std::uint32_t routeFlagFilter = 0x556;
// Frames are cut into steps of this many seconds. A 16 ms frame gives 22 full steps and a
// remainder of 0.00038 s, which becomes one more, shorter step.
constexpr float subStep = 0.00071f;
// A remainder below this is stretched to it, so the model may run ahead of the frame by less than
// this amount.
constexpr float lastSubStepMin = 0.000142f;

// Intermediate results this small count as 0, so that a resting car settles exactly.
float tiny(float v) { return std::fabs(v) < 5e-07f ? 0.0f : v; }

float frameSeconds() { return float(MAP::gameClock - MAP::previousGameClock) / 1000.0f; }

PLAYER *localPlayer() {
  MAP *const map = MAP::instancePtr();
  return map ? map->players[0] : nullptr;
}

bool anyMoveKey(const input::ActionStates &a) {
  using T = input::ActionStates;
  return a.isActive(T::MoveUp) || a.isActive(T::MoveDown) || a.isActive(T::MoveLeft) || a.isActive(T::MoveRight);
}

// The shorter way round between two direction bytes.
int directionDifference(std::uint8_t a, std::uint8_t b) {
  // The cast wraps the difference into 0..255. For 10 and 250, -240 becomes 16, and the smaller of
  // 16 and 240 is 16.
  const int d = std::uint8_t(a - b);
  return std::min(d, 256 - d);
}

// The blocker at the point, with the point's height set to the ground there.
SPRITE *testMove(SPRITE *sprite, VECTOR &point) {
  MAP *const map = MAP::instancePtr();
  point.z = map ? map->getGridZ(point) : 0.0f;
  return sprite->CollideAt(point);
}

} // namespace

std::uint8_t VehicleControl::angleToDirection(float angle) {
  // A full turn is 256 units, and adding 0.5 before the floor rounds to the nearest one. An angle
  // of pi / 2 gives 64; -pi / 2 gives -64, which wraps to 192 below.
  const double d = std::floor(double(angle) / std::numbers::pi * 128.0 + 0.5);
  // Converting NaN or infinity to an integer is undefined, so such an angle becomes direction 0.
  if (!std::isfinite(d))
    return 0;
  const double wrapped = std::fmod(d, 256.0);
  return std::uint8_t(static_cast<int>(wrapped < 0.0 ? wrapped + 256.0 : wrapped));
}

// initCartype() also succeeds when the vehicle index or record is missing. The man then drives
// with the car type already held, and if none was ever read, stepPhysics() keeps the car still
// because its mass is 0.
bool VehicleControl::enterVehicle(SPRITE *man) {
  if (!man || !initCartype(man))
    return false;
  enterTime_ = MAP::gameClock;
  // Movement keys still held from walking must not steer the car at once. steerByInput() ends this
  // hold.
  inputHold_ = true;
  driving_ = true;
  carFlag_ = true;
  if (PLAYER *player = localPlayer()) {
    // exitVehicle() puts this value back, so it must be read before setControlEnabled() is called.
    savedControlValue_ = player->controlEnabled;
    player->setControlEnabled(4);
  }
  // World units become metres, and y changes sign because it grows down the map in the world but
  // up in the car model. A man at (1500, 800) starts at (15, -8).
  state_.position = VECTOR2{man->position.x / 100.0f, -man->position.y / 100.0f};
  state_.height = man->position.z;
  state_.angle = float(man->direction.value) * pi / 128.0f;
  return true;
}

void VehicleControl::exitVehicle(SPRITE * /*man*/) {
  enterTime_ = 0;
  driving_ = false;
  // With enterTime_ and driving_ cleared, this flag alone keeps controlWheels() running. The car
  // left behind coasts on its kept velocity until stepPhysics() finds it at rest and clears the
  // flag.
  state_.rolling = state_.velocity.x != 0.0f || state_.velocity.y != 0.0f;
  state_.brake = 0;
  state_.throttle = 0;
  state_.angularVelocity = 0.0f;
  state_.steeringAngle = 0.0f;
  if (PLAYER *player = localPlayer())
    player->setControlEnabled(savedControlValue_);
}

bool VehicleControl::initCartype(SPRITE *sprite) {
  MAP *const map = MAP::instancePtr();
  if (!sprite || !sprite->vid) {
    KLOG_ERROR << "Vehicle without VID: the man stays on foot";
    return false;
  }
  const int nVid = sprite->vid->nVid;
  SCRIPT *const script = map ? map->script.get() : nullptr;
  // A found index is kept for later calls. A failed lookup leaves -1, so the next call looks
  // again.
  if (script && m_iGetVehicleIndexFunc == -1)
    m_iGetVehicleIndexFunc = script->getFunctionIndex(STRING("get_vehicle_index_cpp"), true);
  if (!script || m_iGetVehicleIndexFunc == -1) {
    KLOG_ERROR << "Missing get_vehicle_index_cpp, nvid: " << nVid << ": the man stays on foot";
    return false;
  }
  const int index = script->callFunction(m_iGetVehicleIndexFunc, script::StackObject(nVid),
                                         script::StackObject::empty(), script::StackObject::empty());
  if (index == -1) {
    KLOG_ERROR << "Missing Vehicle Index for nvid: " << nVid;
    return true;
  }
  equipment::Storage *const store = equipment::Storage::instancePtr();
  const equipment::Storage::Record record = store ? store->getItem(65, index) : nullptr;
  if (!record) {
    KLOG_ERROR << "Missing Vehicle Ptr for Index: " << index << ", for nvid: " << nVid;
    return true;
  }
  // The record holds integers, so each value is scaled here: 1200 in field 396 gives a length of
  // 1.2, and the steering fields go from degrees to radians.
  auto field = [&](int key) { return float(record->getField(key, 0)); };
  car_.b = field(396) / 1000.0f;
  car_.c = field(397) / 1000.0f;
  car_.wheelbase = car_.b + car_.c;
  car_.mass = field(393);
  car_.inertia = field(394);
  car_.maxSpeed = field(395) / 100.0f;
  car_.rearStiffness = field(389) / 1000.0f;
  car_.frontStiffness = field(390) / 1000.0f;
  car_.maxGrip = field(391) / 1000.0f;
  car_.drag = field(387) / 1000.0f;
  car_.rollingResistance = field(388) / 1000.0f;
  car_.traction = field(392);
  car_.steerangleMax = field(398) * degrees;
  car_.steerLimitOverride = -1.0f;
  car_.steerangleSpeed = field(399) * degrees;
  KLOG_INFO << "initCartype nvid: " << nVid << ",  m_car.cartype.steerangleMax: " << field(398)
            << ",  m_car.cartype.steerangleSpeed: " << field(399);
  return true;
}

SPRITE *VehicleControl::findRouteFlag(SPRITE *car, SPRITE *from, int &difference, float radius) {
  difference = 0;
  SPRITE_COLLECTOR *const collector = MAP::collector;
  if (!collector || !car || !from)
    return nullptr;
  const VECTOR origin = from->position;
  float best = 999999.0f;
  SPRITE *found = nullptr;
  // Passing the last sprite found back to FindNearest() continues the search. The loop itself
  // picks the nearest candidate, as it also filters by angle.
  for (SPRITE *c = collector->FindNearest(routeFlagFilter, &origin, nullptr, radius); c;
       c = collector->FindNearest(routeFlagFilter, &origin, c, radius)) {
    if (c == from)
      continue;
    const float dx = c->position.x - origin.x;
    const float dy = c->position.y - origin.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // A flag closer than 260 units to the car is passed over, so the goal moves on to a further
    // one before the car reaches it. The search from a flag has no such minimum.
    if (from == car && d < 260.0f)
      continue;
    const std::uint8_t a = ANGLE::fromDelta(int(std::lround(dx)), int(std::lround(dy)));
    // The bearing starts at `from`, but is always compared with the car's heading, even when
    // `from` is a flag. The limits are in 256ths of a turn: below 40 is under about 56 degrees,
    // and 74 is about 104 degrees.
    const int delta = directionDifference(car->direction.value, a);
    if ((delta < 40 || (from != car && delta <= 74)) && d < best) {
      best = d;
      found = c;
      difference = delta;
    }
  }
  return found;
}

void VehicleControl::driveTact(const Controls &controls, SPRITE *flagman) {
  if (!flagman)
    return;
  // A right-click goal outranks the route: while it stands, no flags are searched and goal_ is
  // left alone.
  if (!rightClickGoal_) {
    m_bMoveToGoalFlag = false;
    int difference = 0;
    firstRouteFlag_ = findRouteFlag(flagman, flagman, difference, 1200.0f);
    if (firstRouteFlag_) {
      secondRouteFlag_ = findRouteFlag(flagman, firstRouteFlag_, difference, 1200.0f);
      m_bMoveToGoalFlag = true;
      goal_ = VECTOR2{firstRouteFlag_->position.x / 100.0f, -firstRouteFlag_->position.y / 100.0f};
    }
  }
  if (controls.actions && anyMoveKey(*controls.actions) && flagman->moveMode() == 1)
    flagman->SetMoveModeOwn(0, nullptr);
  steerByInput(controls, frameSeconds());
}

void VehicleControl::steerToGoal(int &keys) {
  const float dx = goal_.x - state_.position.x;
  const float dy = goal_.y - state_.position.y;
  // The car's angle runs clockwise from up, atan2 counterclockwise from the right, hence pi / 2
  // minus the angle. A positive result means the goal is to the right: for a car facing up and a
  // goal straight to the right, rel is pi / 2.
  float rel = (pi / 2.0f - state_.angle) - std::atan2(dy, dx);
  float c = std::cos(rel);
  const float cmin = std::cos(0.122173f);
  const float dist2 = dx * dx + dy * dy;
  // The car backs up only for a goal more than 2 radians (about 115 degrees) off its nose and
  // nearer than 20 metres, and not while Forward is already set. The angle is then measured from
  // its tail.
  const bool back = c <= std::cos(2.0f) && dist2 < 400.0f && !(keys & Forward);
  if (back) {
    keys |= Back;
    rel += pi;
    c = std::cos(rel);
  } else {
    keys |= Forward;
  }
  bool steer = false;
  // Comparing cosines makes the side and full turns irrelevant. Within 2 degrees the wheels are
  // left alone, between 2 and 7 they may turn by 0.15 degrees at most, and beyond that up to the
  // full limit.
  if (c > std::cos(0.0349066f)) {
    steer = false;
  } else if (c > cmin) {
    car_.steerLimitOverride = 0.002617994f;
    steer = true;
  } else {
    steer = true;
    const float w = state_.angularVelocity;
    if (w != 0.0f && c > std::cos(0.191986f) && std::cos(rel - 0.35f * w) < cmin)
      steer = false;
    // Above 2 m/s and within 50 world units of a route goal the steering is let go, because the
    // bearing swings quickly so close to the goal.
    if (m_bMoveToGoalFlag && state_.forwardOut > 200.0f && dist2 * 10000.0f < 2500.0f)
      steer = false;
  }
  if (!steer)
    return;
  // Backing swaps the side because rel was turned by half a circle. A goal behind and slightly
  // right at 174 degrees becomes 354, whose sine is negative, and still gives Right.
  const bool positive = std::sin(rel) >= 0.0f;
  keys |= (back ? !positive : positive) ? Right : Left;
}

void VehicleControl::steerByInput(const Controls &controls, float dt) {
  using T = input::ActionStates;
  static const input::ActionStates noActions;
  const input::ActionStates &actions = controls.actions ? *controls.actions : noActions;
  if (inputHold_) {
    // During the hold the pedals and the steering stay as they were. It ends once no movement key
    // is down or 500 ms have passed since entry.
    if (anyMoveKey(actions) && MAP::gameClock - enterTime_ < 500)
      return;
    inputHold_ = false;
  }
  if (actions.isActive(T::AltFire)) {
    core::IKVStore *const settings = core::settingsStore();
    // Moving by right-click is on unless the setting says 0, and also when there is no settings
    // store.
    if (!settings || settings->getInt(STRING("move.by.rclick.enabled"), 1) != 0) {
      rightClickGoal_ = true;
      m_bMoveToGoalFlag = false;
      goal_ = VECTOR2{controls.pointer.x / 100.0f, -controls.pointer.y / 100.0f};
    }
  }
  int keys = (actions.isActive(T::MoveUp) ? Forward : 0) | (actions.isActive(T::MoveDown) ? Back : 0) |
             (actions.isActive(T::MoveLeft) ? Left : 0) | (actions.isActive(T::MoveRight) ? Right : 0);
  float scale = 1.0f;
  const float sx = controls.stick.x, sy = controls.stick.y;
  // The stick counts only while no movement key is pressed and it is pushed out by more than 0.1.
  if (keys == 0 && sx * sx + sy * sy > 0.01f) {
    // The stick becomes a direction byte like the car's: pushed up it gives 256, which wraps to 0.
    // Subtracting the car's own direction leaves r, where the stick points as seen from the car.
    const std::uint8_t t = std::uint8_t(int((270.0f - std::atan2(sy, -sx) * 57.32484f) * 0.7111111f));
    const std::uint8_t r = std::uint8_t(t - angleToDirection(state_.angle));
    // The byte wrap turns each range into one comparison: r from 12 to 115 is Right, and 140 to
    // 243 is Left.
    if (std::uint8_t(r - 12) <= 103)
      keys |= Right;
    else if (std::uint8_t(r + 116) <= 103)
      keys |= Left;
    // Forward covers r from 204 through 0 to 51, Back covers 76 to 179. In the gaps at the sides
    // neither pedal is set and only the steering works.
    if (std::uint8_t(r - 52) > 151)
      keys |= Forward;
    else if (std::uint8_t(r - 76) <= 103)
      keys |= Back;
    // The closer the stick is to straight ahead or straight back, the smaller the steering limit.
    // With r at 16 ahead and to the right, f is 0.25 and the limit is halved.
    float f = 1.0f;
    if ((keys & Forward) && (keys & Right))
      f = float(r) / 64.0f;
    else if ((keys & Forward) && (keys & Left))
      f = float(256 - r) / 64.0f;
    else if ((keys & Back) && (keys & Right))
      f = float(128 - r) / 64.0f;
    else if ((keys & Back) && (keys & Left))
      f = float(r - 128) / 64.0f;
    scale = std::sqrt(std::max(f, 0.0f));
  }
  if (rightClickGoal_ && keys != 0) {
    rightClickGoal_ = false;
  } else if (rightClickGoal_) {
    car_.steerLimitOverride = -1.0f;
    steerToGoal(keys);
  } else {
    car_.steerLimitOverride = -1.0f;
    // On a route the goal only helps a driver who holds nothing but Forward. As that bit is
    // already set, steerToGoal() cannot choose to back up and adds at most a side.
    if (m_bMoveToGoalFlag && keys == Forward)
      steerToGoal(keys);
  }
  state_.throttle = (keys & Forward) ? 100 : 0;
  // Back wins when both pedal bits are set.
  if (keys & Back) {
    state_.throttle = 0;
    state_.brake = 100;
  } else {
    state_.brake = 0;
  }
  const float rate = car_.steerangleSpeed * dt;
  float &steer = state_.steeringAngle;
  if (keys & Left)
    steer -= rate;
  if (keys & Right)
    steer += rate;
  // Without a side key the wheels return to straight, five times faster above 2 m/s. The max and
  // min with 0 stop them from swinging past the middle.
  if (!(keys & (Left | Right))) {
    const float back = state_.forwardOut > 200.0f ? rate * 5.0f : rate;
    steer = steer > 0.0f ? std::max(0.0f, steer - back) : std::min(0.0f, steer + back);
  }
  const float limit = car_.steerangleMax * scale;
  steer = std::clamp(steer, -limit, limit);
  if (car_.steerLimitOverride >= 0.0f) {
    const float over = car_.steerLimitOverride * scale;
    steer = std::clamp(steer, -over, over);
  }
}

void VehicleControl::stepPhysics(float dt) {
  CarState &s = state_;
  s.forwardOut = 0.0f;
  s.lateralOut = 0.0f;
  // A car at rest with no pedal pressed needs no integration. Clearing rolling here is what ends
  // the coasting of a car that was left.
  if (s.velocity.x == 0.0f && s.velocity.y == 0.0f && s.throttle == 0 && s.brake == 0) {
    s.angularVelocity = 0.0f;
    s.rolling = false;
    s.reversing = false;
    return;
  }
  // A car type that was never read (or is broken) cannot be integrated without dividing by zero.
  if (!(car_.mass > 0.0f) || !(car_.inertia > 0.0f) || !(car_.maxSpeed > 0.0f) || !std::isfinite(dt)) {
    s.velocity = VECTOR2{};
    s.angularVelocity = 0.0f;
    return;
  }
  const float sn = std::sin(s.angle), cs = std::cos(s.angle);
  // The velocity is turned into the car's frame: v is the speed ahead and u the speed to the
  // right. At angle 0 they are simply velocity.y and velocity.x.
  float v = tiny(s.velocity.y * cs + s.velocity.x * sn);
  float u = tiny(s.velocity.x * cs - s.velocity.y * sn);
  const float w = tiny(car_.wheelbase * 0.5f * s.angularVelocity);
  // At zero forward speed atan2 would give a slip of a quarter turn for the slightest sideways
  // motion, so both angles are set to 0.
  const float rot = v == 0.0f ? 0.0f : tiny(std::atan2(w, std::fabs(v)));
  const float sideslip = v == 0.0f ? 0.0f : tiny(std::atan2(u, std::fabs(v)));

  // The brake doubles as reverse: once the car moves backwards, holding it counts as driving in
  // reverse.
  s.reversing = v < 0.0f && s.brake != 0;
  const bool pedal = s.reversing || s.brake != 0 || s.throttle != 0;
  s.rolling = (v > 0.0f && s.brake != 0) || !pedal;
  if (v > 0.0f)
    s.reverseGear = false;
  if (s.reversing)
    s.reverseGear = true;

  const float frontSlip =
      tiny((s.reverseGear || s.reversing) ? sideslip + rot + s.steeringAngle : sideslip + rot - s.steeringAngle);
  const float rearSlip = tiny(sideslip - rot);
  const float weight = car_.mass * 9.8f * 0.5f;
  const float grip = car_.maxGrip;
  // Each axle carries half the weight. Its side force grows with the slip angle up to maxGrip and
  // then stays level, so the car slides when turned too hard.
  const float front = tiny(std::clamp(frontSlip * car_.frontStiffness, -grip, grip) * weight);
  const float rear = tiny(std::clamp(rearSlip * car_.rearStiffness, -grip, grip) * weight);

  const float k = s.reversing ? car_.rollingResistance * 5.0f : car_.rollingResistance;
  const float rx = tiny(-(std::fabs(v) * v * car_.drag + v * k));
  const float ry = tiny(-(std::fabs(u) * u * car_.drag + u * k));
  float fx = rx;
  // Braking takes 10 m/s² from a car going forward. At zero or negative speed the 5 m/s² still
  // points backwards, which is what starts the reverse. Without pedals a moving car loses 5 m/s²
  // in either direction.
  if (s.brake != 0)
    fx = v > 0.0f ? rx - 10.0f * car_.mass : rx - 5.0f * car_.mass;
  else if (!pedal)
    fx = v > 0.0f ? rx - 5.0f * car_.mass : v < 0.0f ? rx + 5.0f * car_.mass : rx;
  fx = tiny(fx + float(s.throttle) * car_.traction);
  const float fy = tiny(std::cos(s.steeringAngle) * front + rear + ry);
  const float torque = tiny(car_.b * front - car_.c * rear);

  v = tiny(v + dt * fx / car_.mass);
  s.angularVelocity = tiny(s.angularVelocity + dt * torque / car_.inertia);
  u = tiny(u + dt * fy / car_.mass);

  // Reverse is limited to a third of the top speed. Sideways speed and turning shrink by the same
  // factor, so the path keeps its shape: with a limit of 30 and v at 33, all three are divided by
  // 1.1.
  const float limit = v > car_.maxSpeed ? car_.maxSpeed : v < -car_.maxSpeed / 3.0f ? -car_.maxSpeed / 3.0f : 0.0f;
  if (limit != 0.0f) {
    const float factor = v / limit;
    v /= factor;
    u /= factor;
    s.angularVelocity /= factor;
    v = limit;
  }

  // The signs must be taken before the velocity is overwritten, as a change of sign is the hint
  // that a coasting car has passed through zero.
  const bool xBefore = s.velocity.x >= 0.0f, yBefore = s.velocity.y >= 0.0f;
  auto settle = [](float x) { return std::fabs(x) < 1e-06f ? 0.0f : x; };
  s.velocity.x = settle(u * cs + v * sn);
  s.velocity.y = settle(v * cs - u * sn);
  s.angularVelocity = settle(s.angularVelocity);
  s.angle += dt * s.angularVelocity;

  bool stopped = false;
  if (!pedal) {
    const bool flipped = xBefore != (s.velocity.x >= 0.0f) || yBefore != (s.velocity.y >= 0.0f);
    if (flipped && std::fabs(s.velocity.x) < 0.0007f && std::fabs(s.velocity.y) < 0.0007f &&
        std::fabs(s.angularVelocity) < 0.0015f)
      stopped = true;
  }
  s.position.x += dt * (u * cs + v * sn);
  s.position.y += dt * (v * cs - u * sn);
  if (!pedal) {
    // Coasting friction has a fixed size and would rock a nearly still car back and forth, so a
    // step under 1e-05 m also counts as a stop. A lastPosition of (0, 0) means no earlier coasting
    // step to compare with.
    if ((s.lastPosition.x != 0.0f || s.lastPosition.y != 0.0f) && std::fabs(s.position.x - s.lastPosition.x) < 1e-05f &&
        std::fabs(s.position.y - s.lastPosition.y) < 1e-05f && std::fabs(s.angularVelocity) < 0.0015f)
      stopped = true;
    s.lastPosition = s.position;
  } else {
    s.lastPosition = VECTOR2{};
  }
  if (stopped)
    s.velocity = VECTOR2{};
  if (s.velocity.x != 0.0f || s.velocity.y != 0.0f) {
    s.forwardOut = v * 100.0f;
    s.lateralOut = u * 100.0f;
  }
}

void VehicleControl::controlWheels(SPRITE *flagman) {
  if (!flagman)
    return;
  if (enterTime_ == 0 && !driving_ && !state_.rolling)
    return;
  MAP *const map = MAP::instancePtr();
  // The position is read from the sprite every frame, so a move made elsewhere is taken over.
  // Angle and velocity live only in state_.
  state_.position = VECTOR2{flagman->position.x / 100.0f, -flagman->position.y / 100.0f};
  const VECTOR2 oldPosition = state_.position;
  const float oldHeight = state_.height;
  const float oldAngle = state_.angle;

  for (float t = frameSeconds(); t > 0.0f;) {
    if (t >= subStep) {
      stepPhysics(subStep);
      t -= subStep;
    } else {
      stepPhysics(std::max(lastSubStepMin, t));
      t = 0.0f;
    }
  }

  VECTOR point{state_.position.x * 100.0f, -state_.position.y * 100.0f, 0.0f};
  // The finite check comes before the comparisons because every comparison with NaN is false and
  // would let the point through.
  const bool offMap = !map || !std::isfinite(point.x) || !std::isfinite(point.y) || point.x < 0.0f || point.y < 0.0f ||
                      point.x >= map->getWidth() || point.y >= map->getHeight();
  flagman->SetDirection(ANGLE(angleToDirection(state_.angle)), true);
  const float speed = std::hypot(state_.forwardOut, state_.lateralOut) * 2.0f / 1000.0f;
  flagman->speed = state_.reversing ? -speed : speed;

  // The order matters: a point off the map is never tested for collision, and testMove() must run
  // before the height check because it fills in point.z.
  if (offMap || testMove(flagman, point) || point.z >= 20.0f) {
    // A blocked frame is undone as a whole, back to the position and angle before its sub-steps.
    // Dropping the right-click goal keeps the car from driving at the obstacle again.
    state_.position = oldPosition;
    state_.height = oldHeight;
    state_.angle = oldAngle;
    state_.velocity = VECTOR2{};
    state_.angularVelocity = 0.0f;
    rightClickGoal_ = false;
  } else {
    flagman->SetCoor(point, false);
    flagman->SetDirection(ANGLE(angleToDirection(state_.angle)), true);
    state_.position = VECTOR2{flagman->position.x / 100.0f, -flagman->position.y / 100.0f};
    state_.height = flagman->position.z;
    if (rightClickGoal_) {
      const float dx = goal_.x - state_.position.x, dy = goal_.y - state_.position.y;
      // The right-click goal counts as reached within 170 world units, the square root of 28900.
      if ((dx * dx + dy * dy) * 10000.0f < 28900.0f)
        rightClickGoal_ = false;
    }
  }

  // A steering angle of 45 degrees is 100 percent: 0.2 radians give 25, and larger angles stay at
  // 100.
  const int percent = std::clamp(int(state_.steeringAngle * 100.0f / 0.7853982f), -100, 100);
  SCRIPT *const script = map ? map->script.get() : nullptr;
  if (!script)
    return;
  // The lookup is made once, and a missing function is remembered too, so a level without it isn't
  // searched every frame.
  if (!wheelScriptLooked_) {
    wheelScriptIndex_ = script->getFunctionIndex(STRING("control_wheels_cpp"), true);
    wheelScriptLooked_ = true;
  }
  if (wheelScriptIndex_ < 0)
    return;
  const bool moving = state_.velocity.x != 0.0f || state_.velocity.y != 0.0f;
  // Bit 1 means the car moves and bit 2 that it rolls, so 3 is a car still moving while coasting
  // or braking.
  const int state = (moving ? 1 : 0) + (state_.rolling ? 2 : 0);
  script->callFunction(wheelScriptIndex_, script::StackObject(percent), script::StackObject(state),
                       script::StackObject(flagman));
}
