// Camera: clamping to the view bounds, carried screen-fixed sprites, edge and key scrolling, hero following,
// conversions.
#include <vector>

#include "world/map/constant.h"
#include "graph/graph.h"
#include "world/menu/menu.h"
#include "world/player/player.h"
#include "world/map/map_fixture.h"

namespace world_test {
namespace {

// A screen-fixed sprite that records the offsets it is given. Its ShiftBy does not touch the
// position, so a changed position comes from the camera code itself.
class MarkedSprite : public SPRITE {
public:
  explicit MarkedSprite(const VECTOR &at) : SPRITE(nullptr, at, ANGLE(), nullptr) {}
  bool IsMarked() override { return true; }
  void ShiftBy(const VECTOR2 &offset, float) override { shifts.push_back(offset); }
  std::vector<VECTOR2> shifts;
};

// Shared start for the camera tests: a 640 by 480 view at the origin of a 2000 by 1500 map, edge
// scrolling on (mode 1), and 10 ms between the two game clocks. Velocities are in units per
// millisecond, so the clock difference decides how far one step moves.
class CameraTest : public MapFixture {
protected:
  CameraTest() {
    map.setMode(1);
    map.setViewBounds(0.0f, 0.0f, 2000.0f, 1500.0f);
    map.cameraX = 0.0f;
    map.cameraY = 0.0f;
    MAP::constants = new CONSTANT();
    MAP::constants->maxScrollX = 0.1f;
    MAP::constants->maxScrollY = 0.1f;
    MAP::gameClock = 110;
    MAP::previousGameClock = 100;
  }
  // One camera step with the virtual mouse at the point.
  void step(float mouseX, float mouseY = 240.0f) {
    map.gameInput().virtualMouse = {mouseX, mouseY};
    map.cameraStep();
  }
};

// A requested view centre and the camera expected from it. The camera is the view's upper left
// corner, half a view (320, 240) from the centre.
struct ClampCase {
  const char *name;
  float x, y;
  int mode;
  float cameraX, cameraY;
};

class CameraClamp : public CameraTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(CameraClamp, KeepsTheViewInsideTheBoundsUnlessAskedNot) {
  const ClampCase &c = GetParam();
  map.setViewCenter(c.mode, c.x, c.y);
  EXPECT_EQ(map.cameraX, c.cameraX);
  EXPECT_EQ(map.cameraY, c.cameraY);
}

// Inside: 1000 - 320 = 680 and 700 - 240 = 460. Below the bounds, 1490 - 240 = 1250 is cut to 1500
// - 480 = 1020. Bit 28 of the mode turns the clamping off, so 100 - 320 stays at -220. The right
// edge case lands on 2000 - 640 = 1360, the last camera position allowed.
INSTANTIATE_TEST_SUITE_P(Centres, CameraClamp,
                         ::testing::Values(ClampCase{"Inside", 1000, 700, 0, 680, 460},
                                           ClampCase{"LeftOfBounds", 100, 700, 0, 0, 460},
                                           ClampCase{"LeftUnclamped", 100, 700, 1 << 28, -220, 460},
                                           ClampCase{"BelowBounds", 1000, 1490, 0, 680, 1020},
                                           ClampCase{"RightEdgeExactly", 1680, 700, 0, 1360, 460}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CameraTest, MovesCarryMarkedMenuSpritesThePointerAndTheMouse) {
  MarkedSprite marked(VECTOR{50.0f, 60.0f, 10.0f});
  SPRITE plain(nullptr, VECTOR{50.0f, 60.0f, 0.0f}, ANGLE(), nullptr);
  CommandSprite pointer;
  pointer.position = {300.0f, 200.0f, 0.0f};
  // Listed without references: the test owns both sprites.
  map.menu->append(&marked);
  map.menu->append(&plain);
  map.pointerHolder = pointer.holder;
  map.gameInput().virtualMouse = {300.0f, 200.0f};

  map.setViewCenter(0, 320.0f, 240.0f);
  EXPECT_TRUE(marked.shifts.empty()) << "an unchanged view moves nothing";

  // The centre moves by (100, 50) from (320, 240), and the marked sprite, the pointer and the
  // virtual mouse must all move by the same offset to keep their places on the screen.
  map.setViewCenter(0, 420.0f, 290.0f);
  EXPECT_EQ(map.cameraX, 100.0f);
  EXPECT_EQ(map.cameraY, 50.0f);
  EXPECT_EQ(marked.position.x, 150.0f);
  EXPECT_EQ(marked.position.y, 110.0f);
  ASSERT_EQ(marked.shifts.size(), 1u);
  EXPECT_EQ(marked.shifts[0].x, 100.0f);
  EXPECT_EQ(plain.position.x, 50.0f) << "only screen-fixed sprites move";
  EXPECT_EQ(pointer.position.x, 400.0f);
  EXPECT_EQ(pointer.position.y, 250.0f);
  EXPECT_EQ(map.gameInput().virtualMouse.x, 400.0f);
  // Both sprites end with this function while the map lives on in the fixture, so the list must
  // drop its pointers first. The call names the base list's clear, bypassing any version the
  // menu's own list type may have.
  map.menu->core::List<SPRITE *>::clear();
}

TEST_F(CameraTest, TimedMoveStartsAtTheViewCentreAndLeavesTheCameraForNow) {
  map.setViewCenter(2, 900.7f, 600.0f);
  EXPECT_EQ(map.cameraX, 0.0f);
  EXPECT_NE(renderer.effectStart[2], 0u);
  // The target is kept as a whole number: 900.7 becomes 900.
  EXPECT_EQ(renderer.effectParam1[2], 900);
  EXPECT_EQ(renderer.effectDuration[2], 512u);
  EXPECT_EQ(renderer.glideOrigin.x, 320.0f);
  EXPECT_EQ(renderer.glideOrigin.y, 240.0f);
}

TEST_F(CameraTest, EdgeScrollAcceleratesToTheMaximumAndStopsOffTheEdge) {
  // Each step adds 0.04 while the speed is below the maximum of 0.1. The limit ends the growth but
  // does not cut the value: 0.08 is still below it, so one more step gives 0.12, which then stays.
  const float expected[] = {-0.04f, -0.08f, -0.12f, -0.12f};
  for (float velocity : expected) {
    step(5.0f);
    EXPECT_FLOAT_EQ(map.scrollVelocity[0], velocity);
  }
  EXPECT_EQ(map.scrollVelocity[1], 0.0f);
  // 5 units from the border still counts as the edge and 6 does not. Off the edge the speed drops
  // to 0 in one step.
  step(6.0f);
  EXPECT_EQ(map.scrollVelocity[0], 0.0f);
  step(640.0f - 5.0f, 475.0f);
  EXPECT_FLOAT_EQ(map.scrollVelocity[0], 0.04f);
  EXPECT_FLOAT_EQ(map.scrollVelocity[1], 0.03f);
}

TEST_F(CameraTest, EdgeScrollOverridesKeys) {
  // Adds key scrolling (32) to edge scrolling (1), so that both sources ask for opposite
  // directions at once.
  map.setMode(1 | 32);
  map.gameInput().actionStates().setState(input::ActionStates::MoveRight, true);
  step(5.0f);
  EXPECT_FLOAT_EQ(map.scrollVelocity[0], -0.04f);
  // The key accelerates from the speed the edge left behind: -0.04 + 0.04 = 0, and only the next
  // step reaches 0.04.
  step(300.0f);
  EXPECT_NEAR(map.scrollVelocity[0], 0.0f, 1e-6f) << "keys when the mouse is off the edge";
  step(300.0f);
  EXPECT_NEAR(map.scrollVelocity[0], 0.04f, 1e-6f);
}

TEST_F(CameraTest, StepsBelowOneUnitDoNotMove) {
  // Far enough from the left bound that clamping cannot hide a movement.
  map.cameraX = 500.0f;
  step(5.0f);
  EXPECT_EQ(map.cameraX, 500.0f) << "10 ms x 0.04 truncates to 0";
  // The step now spans 110 - 10 = 100 ms, and the second step's speed is 0.08, which gives 8 whole
  // units.
  MAP::previousGameClock = 10;
  step(5.0f);
  EXPECT_EQ(map.cameraX, 500.0f - 8.0f) << "100 ms x 0.08";
}

TEST_F(CameraTest, PlainFollowHeadsForTheHero) {
  PLAYER player;
  SPRITE hero(nullptr, VECTOR{520.0f, 440.0f, 0.0f}, ANGLE(), nullptr);
  player.hero = &hero;
  map.players[0] = &player;
  map.setMode(4);
  MAP::previousGameClock = 10;
  step(300.0f);
  // The hero is 200 units from the view centre on both axes, which gives 0.2, and 100 ms of it
  // moves the camera by 20. The scroll maximum of 0.1 does not limit following.
  EXPECT_FLOAT_EQ(map.scrollVelocity[0], 0.2f);
  EXPECT_FLOAT_EQ(map.scrollVelocity[1], 0.2f);
  EXPECT_EQ(map.cameraX, 20.0f);
  // The player is a local that ends before the map does, so the map must not keep its pointer.
  map.players[0] = nullptr;
  // Set by hand without the player's reference, so the player does not give one back.
  player.hero = nullptr;
}

TEST_F(CameraTest, ConversionsAndHeight) {
  map.cameraX = 100.0f;
  map.cameraY = 50.0f;
  renderer.shift = {8.0f, 4.0f};
  EXPECT_EQ(map.toViewX(150.0f), 50.0f);
  // The shift is taken off after the camera: 150 - 100 - 8 = 42, and for y 150 - 50 - 4 = 96.
  EXPECT_EQ(map.toShiftedViewX(150.0f), 42.0f);
  EXPECT_EQ(map.toShiftedViewY(150.0f), 96.0f);
  EXPECT_EQ(map.fromShiftedViewX(map.toShiftedViewX(150.0f)), 150.0f);
  EXPECT_EQ(map.fromShiftedViewY(map.toShiftedViewY(77.0f)), 77.0f);
  const VECTOR2 ground = map.worldToScreen(VECTOR{200.0f, 300.0f, 0.0f});
  const VECTOR2 raised = map.worldToScreen(VECTOR{200.0f, 300.0f, 30.0f});
  EXPECT_EQ(ground.x, 100.0f);
  EXPECT_EQ(ground.y - raised.y, 30.0f);
  renderer.frameFlags |= GRAPH::ViewScaled;
  renderer.scale = {2.0f, 2.0f, 1.0f};
  const VECTOR2 scaled = map.pointToScreen(VECTOR2{200.0f, 300.0f});
  // The camera is scaled as well: 100 * 2 = 200 is subtracted, so the result is 2 * (200 - 8 -
  // 100) = 184.
  EXPECT_EQ(scaled.x, (200.0f - 8.0f) * 2.0f - 200.0f);
  EXPECT_EQ(scaled.y, (300.0f - 4.0f) * 2.0f - 100.0f);
}

} // namespace
} // namespace world_test
