// The car model of a driving man: angles, stick input, speed caps, braking and reversing, car type, and the wheel step.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "input/action_states.h"
#include "world/sprite/sprite_attack_fixture.h"
#include "world/unit/vehicle_control.h"
#include "support/function_index.h"

namespace {

// Tests the car model in three stages: angles and input on a bare VehicleControl, the physics step
// on a simple car type, then whole drives in a world with a recording script and a vehicle record.
// steerByInput turns keys or stick into throttle, brake and steering angle; stepPhysics turns
// those into speed and position; controlWheels moves the sprite and reports to the script. World
// tests call enterVehicle first, because it reads the car type and places the car where the man
// stands.
constexpr float pi = std::numbers::pi_v<float>;

using VC = VehicleControl;

// A stick vector (screen axes, y down) pointing a little past the direction byte d.
VECTOR2 stickFor(int d) {
  // The extra 0.4 of a step gives d back whether the conversion rounds or truncates. Direction 0
  // gives about (0.01, -1), which is up on the screen, and 64 gives about (1, 0.01), which is
  // right.
  const float a = (float(d) + 0.4f) * 2.0f * pi / 256.0f;
  return VECTOR2{std::sin(a), -std::cos(a)};
}

// A full turn is 256 steps, rounded to the nearest and wrapped. 3.13 gives about 127.5 and becomes
// 128, minus a quarter turn gives -64 and wraps to 192, and a full turn gives 256 and wraps to 0.
// NaN has no direction and yields 0.
TEST(VehicleAngles, AngleToDirection) {
  struct Row {
    const char *name;
    float angle;
    int direction;
  } rows[] = {{"zero", 0.0f, 0},
              {"half turn", pi, 128},
              {"minus quarter", -pi / 2.0f, 192},
              {"full turn", 2.0f * pi, 0},
              {"quarter", pi / 2.0f, 64},
              {"two turns back", -4.0f * pi, 0},
              {"nan", NAN, 0},
              {"just below half", 3.13f, 128}};
  for (const Row &r : rows)
    EXPECT_EQ(VC::angleToDirection(r.angle), r.direction) << r.name;
}

// A car standing at angle 0 with a steering rate that reaches any limit in one frame.
VC steeringCar() {
  VC car;
  car.carType().steerangleMax = 0.5f;
  car.carType().steerangleSpeed = 100.0f;
  return car;
}

// The front half of the circle gives throttle and the back half brake, while steering is the limit
// times the sine of the direction. Direction 32 is 45 degrees: 0.5 * 0.707 is about 0.354.
// Direction 96 has the same sine, so only the pedal changes.
TEST(VehicleInput, StickGivesPedalsAndScaledSteering) {
  struct Row {
    const char *name;
    int relative;
    int throttle;
    int brake;
    float steering;
  } rows[] = {
      {"straight on", 0, 100, 0, 0.0f},
      {"ahead and right", 32, 100, 0, 0.5f * std::sqrt(0.5f)},
      {"back and right", 96, 0, 100, 0.5f * std::sqrt(0.5f)},
      {"straight back", 128, 0, 100, 0.0f},
      {"ahead and left", 224, 100, 0, -0.5f * std::sqrt(0.5f)},
  };
  for (const Row &r : rows) {
    VC car = steeringCar();
    input::ActionStates none;
    for (int frame = 0; frame < 3; ++frame)
      car.steerByInput(VC::Controls{&none, {}, stickFor(r.relative)}, 0.1f);
    EXPECT_EQ(car.carState().throttle, r.throttle) << r.name;
    EXPECT_EQ(car.carState().brake, r.brake) << r.name;
    // The tolerance is tight enough to show that the stick is first reduced to a whole direction:
    // the 0.4 step in stickFor would otherwise shift these angles by 0.003 or more.
    EXPECT_NEAR(car.carState().steeringAngle, r.steering, 1e-5f) << r.name;
  }
}

TEST(VehicleInput, KeysWinOverTheStickAndSteeringReturnsToCentre) {
  VC car = steeringCar();
  // At 1 radian a second the steps can be followed: 0.1 s of the left key gives -0.1, 0.05 s
  // without input brings it back to -0.05, and the last 0.5 s could move it by 0.5 but must stop
  // at 0 instead of swinging to the right.
  car.carType().steerangleSpeed = 1.0f;
  input::ActionStates keys;
  keys.setState(input::ActionStates::MoveUp, true);
  keys.setState(input::ActionStates::MoveLeft, true);
  // The stick points straight back and would brake on its own, so full throttle shows that the
  // keys decide.
  car.steerByInput(VC::Controls{&keys, {}, stickFor(128)}, 0.1f);
  EXPECT_EQ(car.carState().throttle, 100);
  EXPECT_EQ(car.carState().brake, 0);
  EXPECT_NEAR(car.carState().steeringAngle, -0.1f, 1e-6f);
  input::ActionStates none;
  car.steerByInput(VC::Controls{&none, {}, {}}, 0.05f);
  EXPECT_NEAR(car.carState().steeringAngle, -0.05f, 1e-6f);
  car.steerByInput(VC::Controls{&none, {}, {}}, 0.5f);
  EXPECT_EQ(car.carState().steeringAngle, 0.0f) << "stops at the centre";
  EXPECT_EQ(car.carState().throttle, 0);
}

// A car type without tyre, drag or resistance forces unless a test adds them.
VC physicsCar() {
  VC car;
  VC::CarType &t = car.carType();
  t.mass = 1000.0f;
  t.inertia = 1000.0f;
  t.maxSpeed = 20.0f;
  t.b = 1.0f;
  t.c = 1.0f;
  t.wheelbase = 2.0f;
  return car;
}

TEST(VehicleModel, StandingCarWithoutPedalsDoesNothing) {
  VC car = physicsCar();
  VC::CarState &s = car.carState();
  // Leftovers of an earlier drive are set here so that the step has something to clear.
  s.rolling = true;
  s.reversing = true;
  s.angularVelocity = 0.4f;
  s.position = VECTOR2{3.0f, 4.0f};
  car.stepPhysics(0.01f);
  EXPECT_FALSE(s.rolling);
  EXPECT_FALSE(s.reversing);
  EXPECT_EQ(s.angularVelocity, 0.0f);
  EXPECT_EQ(s.position.x, 3.0f);
  EXPECT_EQ(s.position.y, 4.0f);
  EXPECT_EQ(s.forwardOut, 0.0f);
}

// Going over the limit divides all three speeds by the same factor, which keeps the shape of the
// movement. Forward, 30 against 20 gives 1.5, so the lateral 3 becomes 2. Backwards the limit is a
// third of 20, about 6.67, and 10 against it gives 1.5 again.
TEST(VehicleModel, SpeedIsCappedWithLateralSpeedAndTurnRateAlike) {
  struct Row {
    const char *name;
    float v, u, w;
    float capped;
    float factor;
  } rows[] = {
      {"forward above the maximum", 30.0f, 3.0f, 1.0f, 20.0f, 1.5f},
      {"backwards above a third", -10.0f, 3.0f, 0.9f, -20.0f / 3.0f, 1.5f},
  };
  for (const Row &r : rows) {
    VC car = physicsCar();
    VC::CarState &s = car.carState();
    s.velocity = VECTOR2{r.u, r.v};
    s.angularVelocity = r.w;
    s.throttle = 100;
    car.stepPhysics(0.001f);
    EXPECT_EQ(s.velocity.y, r.capped) << r.name;
    EXPECT_FLOAT_EQ(s.velocity.x, r.u / r.factor) << r.name;
    EXPECT_FLOAT_EQ(s.angularVelocity, r.w / r.factor) << r.name;
    EXPECT_FLOAT_EQ(s.forwardOut, r.capped * 100.0f) << r.name;
  }
}

// The brake takes 10 a second off forward speed and a car without pedals loses 5, so 0.01 s turns
// 2 into 1.9 or 1.95. Without pedals the slowing works towards zero from both sides, while the
// brake on a standing car pushes it backwards. Throttle adds 100 * 3 / 1000 = 0.3 a second, giving
// 2.003.
TEST(VehicleModel, BrakingAndRollingForces) {
  struct Row {
    const char *name;
    int brake;
    int throttle;
    float v;
    float after;
    bool rolling;
  } rows[] = {
      {"brake going forward", 100, 0, 2.0f, 2.0f - 0.01f * 10.0f, true},
      {"brake standing", 100, 0, 0.0f, -0.01f * 5.0f, false},
      {"no pedal going forward", 0, 0, 2.0f, 2.0f - 0.01f * 5.0f, true},
      {"no pedal going back", 0, 0, -2.0f, -2.0f + 0.01f * 5.0f, true},
      {"throttle", 0, 100, 2.0f, 2.0f + 0.01f * 100.0f * 3.0f / 1000.0f, false},
  };
  for (const Row &r : rows) {
    VC car = physicsCar();
    car.carType().traction = 3.0f;
    VC::CarState &s = car.carState();
    s.velocity = VECTOR2{0.0f, r.v};
    s.brake = r.brake;
    s.throttle = r.throttle;
    car.stepPhysics(0.01f);
    EXPECT_FLOAT_EQ(s.velocity.y, r.after) << r.name;
    // Rolling means slowing down without drive: it is false both under throttle and when the brake
    // pedal starts the car backwards.
    EXPECT_EQ(s.rolling, r.rolling) << r.name;
  }
}

TEST(VehicleModel, ReversingLatchesTheGearAndInvertsSteering) {
  auto turnRate = [](int brake, bool latched) {
    VC car = physicsCar();
    VC::CarType &t = car.carType();
    // physicsCar has no tyre forces, so without these values the steering angle could not turn the
    // car.
    t.frontStiffness = 5.0f;
    t.rearStiffness = 5.0f;
    t.maxGrip = 2.0f;
    VC::CarState &s = car.carState();
    // Both runs start with the same backward speed and steering; only the brake differs, so the
    // opposite signs below come from reversing.
    s.velocity = VECTOR2{0.0f, -1.0f};
    s.steeringAngle = 0.2f;
    s.brake = brake;
    car.stepPhysics(0.01f);
    EXPECT_EQ(s.reverseGear, latched);
    return s.angularVelocity;
  };
  const float rolling = turnRate(0, false);
  const float reversing = turnRate(100, true);
  EXPECT_LT(rolling, 0.0f);
  EXPECT_GT(reversing, 0.0f) << "the same steering turns the other way in reverse";

  VC car = physicsCar();
  VC::CarState &s = car.carState();
  s.velocity = VECTOR2{0.0f, -1.0f};
  s.brake = 100;
  car.stepPhysics(0.01f);
  ASSERT_TRUE(s.reverseGear);
  s.brake = 0;
  car.stepPhysics(0.01f);
  EXPECT_TRUE(s.reverseGear) << "rolling back keeps the gear";
  // The speed is set by hand because the car is still going backwards here; the gear clears once
  // it goes forward under throttle.
  s.velocity = VECTOR2{0.0f, 1.0f};
  s.throttle = 100;
  car.stepPhysics(0.01f);
  EXPECT_FALSE(s.reverseGear) << "going forward clears it";
}

// A car type with unusable values must leave the car in place and drop its speed, even with full
// throttle and a starting velocity. NaN needs its own care, since a check such as mass <= 0 is
// false for it.
TEST(VehicleModel, BrokenCarTypeNeverMoves) {
  struct Row {
    const char *name;
    float mass, inertia, maxSpeed;
  } rows[] = {{"no mass", 0.0f, 1000.0f, 20.0f},
              {"negative inertia", 1000.0f, -1.0f, 20.0f},
              {"never read", 0.0f, 0.0f, 0.0f},
              {"nan mass", NAN, 1000.0f, 20.0f}};
  for (const Row &r : rows) {
    VC car = physicsCar();
    car.carType().mass = r.mass;
    car.carType().inertia = r.inertia;
    car.carType().maxSpeed = r.maxSpeed;
    VC::CarState &s = car.carState();
    s.position = VECTOR2{1.0f, 2.0f};
    s.velocity = VECTOR2{0.5f, 3.0f};
    s.throttle = 100;
    // Several steps give a bad value time to spread from the speed into the position or angle.
    for (int i = 0; i < 10; ++i)
      car.stepPhysics(0.01f);
    EXPECT_EQ(s.position.x, 1.0f) << r.name;
    EXPECT_EQ(s.position.y, 2.0f) << r.name;
    EXPECT_TRUE(std::isfinite(s.angle)) << r.name;
    EXPECT_EQ(s.velocity.y, 0.0f) << r.name;
  }
}

TEST(VehicleModel, CarWithoutPedalsRollsOutAndStops) {
  VC car = physicsCar();
  car.carType().rollingResistance = 0.5f;
  car.carType().drag = 0.4f;
  VC::CarState &s = car.carState();
  s.velocity = VECTOR2{0.0f, 1.0f};
  int steps = 0;
  // The slowing of 5 a second takes 0.00355 off in each step, which does not divide 1 evenly, so
  // the model must set the speed to exactly zero instead of passing it back and forth. The step
  // limit turns an endless swing into a failure.
  while ((s.velocity.x != 0.0f || s.velocity.y != 0.0f) && steps < 100000) {
    car.stepPhysics(0.00071f);
    ++steps;
  }
  EXPECT_LT(steps, 100000);
  EXPECT_GT(s.position.y, 0.0f);
  EXPECT_TRUE(s.rolling);
  car.stepPhysics(0.00071f);
  EXPECT_FALSE(s.rolling) << "a stopped car stops rolling in the next step";
}

// One call of a level-script function with its three arguments.
struct ScriptCall {
  std::string name;
  int first = 0;
  int second = 0;
  SPRITE *third = nullptr;
};

// Takes the level script's place: it finds functions by their position in `functions`, records
// each call with its arguments, and runs no code. Tests change `vehicleIndex` to choose the answer
// to the vehicle question, and rename an entry to make a function missing.
class VehicleScript : public SCRIPT {
public:
  bool hasCode() const override { return true; }
  int getFunctionIndex(const STRING &name, bool) const override {
    ++lookups;
    return test::functionIndex(functions, name);
  }
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *) override {
    const std::string name = functions[std::size_t(index)];
    calls.push_back(ScriptCall{name, a.value, b.value, c.toSprite()});
    return name == "get_vehicle_index_cpp" ? vehicleIndex : 0;
  }
  void Tact() override {}

  std::vector<std::string> functions{"get_vehicle_index_cpp", "control_wheels_cpp"};
  std::vector<ScriptCall> calls;
  mutable int lookups = 0;
  int vehicleIndex = 0;
};

class VehicleWorld : public attack_test::AttackWorld {
protected:
  VehicleWorld() {
    auto s = std::make_unique<VehicleScript>();
    // The plain pointer is taken before the map becomes the owner, so tests can still read the
    // recorded calls.
    script = s.get();
    map->script = std::move(s);
    map->players[0] = &player;
    player.controlEnabled = 2;
    carImage = image(40, 7);
    // The record must be inserted before the loop below, which writes its fields to the current
    // item.
    equipment::insertEquipment(136, 65, STRING("jeep"));
    struct {
      int key, value;
    } fields[] = {{396, 1200}, {397, 1300}, {393, 1500},  {394, 2000}, {395, 2000}, {389, 5000}, {390, 5200},
                  {391, 2000}, {387, 430},  {388, 12800}, {392, 60},   {398, 30},   {399, 90}};
    for (auto f : fields)
      store.setCurrentItemField(f.key, f.value, 0, STRING());
  }
  // The player is a member of this class and is destroyed before the base fixture, so the map must
  // not keep its address.
  ~VehicleWorld() override { map->players[0] = nullptr; }

  input::ActionStates none;
  equipment::Storage store;
  PLAYER player;
  VehicleScript *script = nullptr;
  VID *carImage = nullptr;
};

TEST_F(VehicleWorld, EnteringReadsTheCarTypeAndTakesThePlayersControl) {
  SPRITE *man = make(carImage, 500.0f, 700.0f, 0.0f, 0, ANGLE(64));
  VC car;
  ASSERT_TRUE(car.enterVehicle(man));
  EXPECT_TRUE(car.isDriving());
  EXPECT_TRUE(car.isCar());
  EXPECT_EQ(player.controlEnabled, 4);
  ASSERT_EQ(script->calls.size(), 1u);
  EXPECT_EQ(script->calls[0].first, 40) << "asked with the VID number";
  EXPECT_FLOAT_EQ(car.carType().wheelbase, 2.5f);
  EXPECT_FLOAT_EQ(car.carType().maxSpeed, 20.0f);
  EXPECT_FLOAT_EQ(car.carType().steerangleMax, 30.0f * pi / 180.0f);
  EXPECT_FLOAT_EQ(car.carType().steerangleSpeed, 90.0f * pi / 180.0f);
  // The car counts in hundredths of the sprite's position with y pointing up: (500, 700) becomes
  // (5, -7). Direction 64 becomes a quarter turn.
  EXPECT_FLOAT_EQ(car.carState().position.x, 5.0f);
  EXPECT_FLOAT_EQ(car.carState().position.y, -7.0f);
  EXPECT_FLOAT_EQ(car.carState().angle, pi / 2.0f);
  EXPECT_TRUE(log.has("initCartype nvid: 40,  m_car.cartype.steerangleMax: 30,  m_car.cartype.steerangleSpeed: 90",
                      core::LOG_INFO));

  // Leaving a moving car lets it roll on: the pedals are released, but `rolling` is set so that
  // the wheel step keeps working without a driver.
  car.carState().velocity = VECTOR2{1.0f, 0.0f};
  car.carState().throttle = 100;
  car.exitVehicle();
  EXPECT_FALSE(car.isDriving());
  EXPECT_TRUE(car.isCar()) << "a man that once drove stays a car";
  EXPECT_TRUE(car.carState().rolling);
  EXPECT_EQ(car.carState().throttle, 0);
  EXPECT_EQ(car.enterTime(), 0u);
  EXPECT_EQ(player.controlEnabled, 2);
}

// A missing index or record is logged but still lets the man drive with the car type he had. A
// missing script function or image refuses the entry and leaves the player's control at 2.
TEST_F(VehicleWorld, CarTypeFailures) {
  SPRITE *man = make(carImage, 500.0f, 700.0f);
  struct Row {
    const char *name;
    int index;
    bool missingFunction;
    bool withoutVid;
    bool enters;
    const char *line;
  } rows[] = {
      {"no index", -1, false, false, true, "Missing Vehicle Index for nvid: 40"},
      {"no record", 3, false, false, true, "Missing Vehicle Ptr for Index: 3, for nvid: 40"},
      {"no function", 0, true, false, false, "Missing get_vehicle_index_cpp, nvid: 40"},
      {"no image", 0, false, true, false, "Vehicle without VID"},
  };
  for (const Row &r : rows) {
    VC car;
    // A mass that the record would not give, so any overwriting of the car type shows.
    car.carType().mass = 77.0f;
    script->vehicleIndex = r.index;
    script->functions[0] = r.missingFunction ? "other" : "get_vehicle_index_cpp";
    VID *const kept = man->vid;
    if (r.withoutVid)
      man->vid = nullptr;
    const bool entered = car.enterVehicle(man);
    // The image is put back at once because the next rows use the same man.
    man->vid = kept;
    EXPECT_EQ(entered, r.enters) << r.name;
    EXPECT_EQ(car.isDriving(), r.enters) << r.name;
    EXPECT_EQ(player.controlEnabled, r.enters ? 4 : 2) << r.name;
    EXPECT_EQ(car.carType().mass, 77.0f) << r.name << ": the car type stays";
    EXPECT_TRUE(log.has(r.line, core::LOG_ERROR)) << r.name;
    if (r.enters)
      car.exitVehicle();
  }
}

TEST_F(VehicleWorld, MoveKeysHeldOnEnteringAreIgnoredForHalfASecond) {
  SPRITE *man = make(carImage, 500.0f, 700.0f);
  VC car;
  ASSERT_TRUE(car.enterVehicle(man));
  input::ActionStates up;
  up.setState(input::ActionStates::MoveUp, true);
  // The two clock values stand on either side of the limit: at 10499 the held key is still
  // ignored, and at 10500 it already drives.
  MAP::gameClock = 10499;
  car.steerByInput(VC::Controls{&up, {}, {}}, 0.01f);
  EXPECT_EQ(car.carState().throttle, 0);
  EXPECT_TRUE(car.inputHold());
  MAP::gameClock = 10500;
  car.steerByInput(VC::Controls{&up, {}, {}}, 0.01f);
  EXPECT_EQ(car.carState().throttle, 100);
  EXPECT_FALSE(car.inputHold());
}

TEST_F(VehicleWorld, RightClickGoalNearbyIsReachedAtOnce) {
  SPRITE *man = make(carImage, 500.0f, 700.0f);
  VC car;
  ASSERT_TRUE(car.enterVehicle(man));
  car.steerByInput(VC::Controls{&none, {}, {}}, 0.01f);
  input::ActionStates click;
  click.setState(input::ActionStates::AltFire, true);
  // The clicked point becomes (5, -6) in car units, one unit straight ahead of the car at (5, -7).
  // That is close enough for the first wheel step to drop the goal.
  car.driveTact(VC::Controls{&click, VECTOR2{500.0f, 600.0f}, {}}, man);
  ASSERT_TRUE(car.hasRightClickGoal());
  EXPECT_FLOAT_EQ(car.carGoal().y, -6.0f);
  EXPECT_EQ(car.carState().throttle, 100) << "heads for the goal";
  car.controlWheels(man);
  EXPECT_FALSE(car.hasRightClickGoal());
}

TEST_F(VehicleWorld, CarPushedOffTheLeftEdgeKeepsItsPlaceAndStops) {
  SPRITE *man = make(carImage, 2.0f, 700.0f, 0.0f, 0, ANGLE(192));
  VC car;
  ASSERT_TRUE(car.enterVehicle(man));
  // 8 units a second is 800 on the map, so the 2 left to the edge are used up in 2.5 ms. The
  // refused move must also put the car's own position back to 0.02, or car and sprite would drift
  // apart.
  car.carState().velocity = VECTOR2{-8.0f, 0.0f};
  car.controlWheels(man);
  EXPECT_EQ(man->position.x, 2.0f);
  EXPECT_EQ(man->position.y, 700.0f);
  EXPECT_EQ(car.carState().velocity.x, 0.0f);
  EXPECT_EQ(car.carState().angularVelocity, 0.0f);
  EXPECT_FLOAT_EQ(car.carState().position.x, 0.02f);
}

TEST_F(VehicleWorld, WheelStepMovesTheSpriteAndTellsTheScript) {
  SPRITE *man = make(carImage, 500.0f, 700.0f);
  VC car;
  ASSERT_TRUE(car.enterVehicle(man));
  // Drops the vehicle index call made on entering, so that call 0 is the wheel step's.
  script->calls.clear();
  car.carState().velocity = VECTOR2{0.0f, 5.0f};
  car.carState().steeringAngle = 0.4f;
  car.controlWheels(man);
  EXPECT_LT(man->position.y, 700.0f) << "forward is up the map";
  ASSERT_EQ(script->calls.size(), 1u);
  EXPECT_EQ(script->calls[0].name, "control_wheels_cpp");
  EXPECT_EQ(script->calls[0].first, 50);
  // The second argument adds flags: 1 for moving and 2 for rolling. Throttle removes the 2, which
  // leaves 1 in the next call.
  EXPECT_EQ(script->calls[0].second, 1 + 2) << "moving and rolling";
  EXPECT_EQ(script->calls[0].third, man);
  EXPECT_GT(man->speed, 0.0f);

  car.carState().throttle = 100;
  // Far beyond the 30 degree limit of about 0.52 radians; the script is told -100.
  car.carState().steeringAngle = -3.0f;
  const int lookups = script->lookups;
  car.controlWheels(man);
  ASSERT_EQ(script->calls.size(), 2u);
  EXPECT_EQ(script->calls[1].first, -100);
  EXPECT_EQ(script->calls[1].second, 1) << "moving on throttle";
  EXPECT_EQ(script->lookups, lookups) << "looked up once";

  car.exitVehicle();
  // Leaving a moving car sets it rolling, so speed and flag are both cleared here to make it truly
  // parked.
  car.carState().velocity = VECTOR2{};
  car.carState().rolling = false;
  car.controlWheels(man);
  EXPECT_EQ(script->calls.size(), 2u) << "parked: nothing runs";
}

} // namespace
