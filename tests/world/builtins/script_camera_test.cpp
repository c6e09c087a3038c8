// Built-ins for the camera, screen coordinates, colour blending and the view scale.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/enum_string.h"
#include "opengles/opengles.h"
#include "script/builtin_names.h"
#include "world/builtins/script_exec.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

namespace id = script::builtin;
using Arg = std::variant<int, const char *>;

// Runs the built-ins through the script's operand stack: run() pushes the arguments and executes,
// results() takes back what was pushed. The renderer is a plain object with a set screen size and
// no window, so the tests read and write its fields directly.
class CameraBuiltins : public BuiltinTest {
protected:
  void SetUp() override {
    graph.screenWidth = 800.0f;
    graph.screenHeight = 600.0f;
    MAP::graph = &graph;
  }
  // The pointer is static, and the renderer is destroyed before the map in the base class, so it
  // must be cleared while both still exist.
  void TearDown() override { MAP::graph = nullptr; }
  // Pushes the arguments bottom first (the last one is popped first) and runs the built-in.
  void run(int builtin, std::vector<Arg> arguments = {}) {
    for (const Arg &a : arguments) {
      if (std::holds_alternative<int>(a))
        script().pushInt(std::get<int>(a));
      else
        script().pushString(std::get<const char *>(a));
    }
    map.ExecFunc(builtin);
  }
  // Empties the stack and returns the values in the order they were pushed. The last one pushed is
  // popped first, so the list is filled from the back.
  std::vector<int> results() {
    std::vector<int> out(static_cast<std::size_t>(stackSize()));
    for (std::size_t i = out.size(); i-- > 0;)
      out[i] = script().popInt();
    return out;
  }

  OpenGLES graph;
};

TEST_F(CameraBuiltins, ViewBoundsComeBackLeftRightTopBottom) {
  // Sub-command, then p5 p4 p3 p2 (left, top, right, bottom) and an ignored value.
  run(id::ViewConfig, {2, 10, 20, 300, 400, 0});
  EXPECT_EQ(stackSize(), 0);
  // The bounds were set as left 10, top 20, right 300, bottom 400, but sub-commands 3 to 6 read
  // left, right, top, bottom.
  for (int sub = 3; sub <= 6; ++sub)
    run(id::ViewConfig, {sub, 0, 0, 0, 0, 0});
  EXPECT_EQ(results(), (std::vector<int>{10, 300, 20, 400}));
  // The factor is passed in thousandths, so 2500 becomes 2.5.
  run(id::ViewConfig, {7, 2500, 0, 0, 0, 0});
  EXPECT_FLOAT_EQ(map.followFactor, 2.5f);
  map.scrollMode = 33;
  run(id::ViewConfig, {1, 0, 0, 0, 0, 0});
  run(id::ViewConfig, {99, 0, 0, 0, 0, 0});
  EXPECT_EQ(results(), (std::vector<int>{33})) << "unknown sub-commands push nothing";
}

TEST_F(CameraBuiltins, ScreenCoordinates) {
  map.cameraX = 100.0f;
  map.cameraY = 50.0f;
  run(id::ToViewX, {130});
  run(id::ToViewY, {80, 0});
  run(id::ToViewY, {80, 20});
  run(id::GetScreenWidth);
  run(id::GetScreenHeight);
  // Traced: 130 - 100 = 30 for x, 80 - 50 - 0 = 30 for y, and 80 - 50 - 20 = 10 with a height of
  // 20.
  EXPECT_EQ(results(), (std::vector<int>{30, 30, 10, 800, 600})) << "a lifted point is z pixels higher";
}

// Pins down exact results that a plain unsigned mix would miss: at t = 255 the channels of
// 0x80C0FE come back as 0x82C200, while those below 0x80 arrive unchanged. In the last case green
// goes from 0 to 100, and 100 * 128 / 255 = 50.2 is cut to 50, or 0x32.
TEST(BlendColor, ChannelsReadSignedAndTruncateTowardZero) {
  struct Case {
    const char *name;
    int first;
    int second;
    // Weight of the second colour, from 0 for the first colour to 255 for the second.
    int t;
    int blended;
  } cases[] = {
      {"StartGivesTheFirstColour", 0x102030, 0x7F7F7F, 0, 0x102030},
      {"EndKeepsLowChannels", 0, 0x01407F, 255, 0x01407F},
      {"EndShiftsHighChannelsByTwo", 0, 0x80C0FE, 255, 0x82C200},
      {"MidwayToMinusTwoGivesAllOnes", 0, 252, 128, 255},
      {"TopByteIsDropped", int(0xFF000000u | 0x10), 0x10, 0, 0x10},
      {"Halfway", 0x000000, 0x006400, 128, 0x003200},
  };
  for (const Case &c : cases)
    EXPECT_EQ(script_exec::camera::blendColor(c.first, c.second, c.t), c.blended) << c.name;
}

TEST_F(CameraBuiltins, BlendColorPopsTThenTheColours) {
  // At t = 0 the first colour must come back, so swapped colours would show up as 0.
  run(id::BlendColor, {0x102030, 0, 0});
  run(id::BlendColor, {0, 252, 128});
  EXPECT_EQ(results(), (std::vector<int>{0x102030, 255}));
}

TEST_F(CameraBuiltins, ViewRotationKeepsDirectionAndSeconds) {
  run(id::StartViewRotation, {192, 1500});
  EXPECT_EQ(graph.rotationTarget, 192);
  // The duration is given in milliseconds: 1500 becomes 1.5 seconds.
  EXPECT_FLOAT_EQ(graph.rotationSeconds, 1.5f);
  EXPECT_EQ(stackSize(), 0);
}

TEST_F(CameraBuiltins, ScaleConfigByName) {
  run(id::scaleConfig, {"ScaleFactor", 0, 0});
  EXPECT_EQ(results(), (std::vector<int>{1000})) << "before the renderer computes its factor";
  // The scale is in thousandths, goes to all three axes and is pushed back as the result.
  run(id::scaleConfig, {"SetScale", 2000, 0});
  EXPECT_EQ(results(), (std::vector<int>{2000}));
  EXPECT_FLOAT_EQ(graph.scale.x, 2.0f);
  EXPECT_FLOAT_EQ(graph.scale.y, 2.0f);
  EXPECT_FLOAT_EQ(graph.scale.z, 2.0f);
  run(id::scaleConfig, {"getscale", 0, 0});
  EXPECT_EQ(results(), (std::vector<int>{2000})) << "names ignore letter case";
  run(id::scaleConfig, {"NoSuchCommand", 5, 0});
  EXPECT_EQ(stackSize(), 0);
  EXPECT_TRUE(log.has("Unknown scaleConfig command: NoSuchCommand", core::LOG_WARNING));
}

TEST_F(CameraBuiltins, ScaleConfigComparesTheTextNotOnlyTheHash) {
  // Guards the premise: if the hash function changed and these names no longer collided, the check
  // below would prove nothing.
  ASSERT_EQ(upal::nameHash("abzmevra"), upal::nameHash("getscale"));
  run(id::scaleConfig, {"abzmevra", 0, 0});
  EXPECT_EQ(stackSize(), 0) << "a name sharing the hash selects nothing";
  EXPECT_TRUE(log.has("Unknown scaleConfig command: abzmevra", core::LOG_WARNING));
}

TEST_F(CameraBuiltins, RendererSettingsAndScreenColour) {
  run(id::SetRendererSetting, {3});
  EXPECT_EQ(results(), (std::vector<int>{0}));
  EXPECT_EQ(graph.graphicsLevel, 3);
  const Gamma offset(-20, 10, 40);
  run(id::SetScreenGamma, {offset.pack()});
  run(id::GetScreenGamma);
  // Compared with the renderer's own gamma and not with the offset passed in, so the test doesn't
  // depend on how the offset is applied.
  EXPECT_EQ(results(), (std::vector<int>{graph.GetGamma().pack()}));
  run(id::ShowTouchJoysticks);
  EXPECT_EQ(graph.joystickDrawState, 2);
}

} // namespace
} // namespace world_test
