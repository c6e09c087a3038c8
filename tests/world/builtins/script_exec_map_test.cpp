// Map-state built-ins: time coefficient, fixed-point arithmetic, angles, damage table, map and chunk loading.
#include <climits>
#include <ctime>
#include <variant>

#include "world/map/constant.h"
#include "world/map/map_loader.h"
#include "script/builtin_names.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

namespace builtin = script::builtin;
using Arg = std::variant<int, const char *>;

// Checks the built-ins that read or change the map's state, and the arithmetic ones. An argument
// list in a test stands in the order in which the built-in pops it; run reverses it for pushing,
// executes the id, then copies and clears whatever is on the stack. runInt adds the demand for
// exactly one result, and math lays out the six operands of MathFunction. Sub-commands that need
// nothing but operands are tested as a table of parameters, while those that read map fields or
// static clocks and constants set these up first. The time coefficient and several sub-commands
// carry fractions in thousandths, so 1500 means 1.5.
class MapBuiltins : public BuiltinTest {
protected:
  // Pushes the arguments last-popped first, runs the built-in and gives what it pushed.
  std::vector<script::StackObject> run(int id, std::initializer_list<Arg> popOrder) {
    std::vector<Arg> args(popOrder);
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      if (const int *number = std::get_if<int>(&*it))
        script().pushInt(*number);
      else
        script().pushString(std::get<const char *>(*it));
    }
    map.ExecFunc(id);
    std::vector<script::StackObject> pushed;
    for (int i = 0; i < stackSize(); ++i)
      pushed.push_back(script().operandStack()[i]);
    // The results are copied out first. Setting the count to 0 then keeps a surplus result from
    // becoming an operand of the next call.
    script().operandStack().setCount(0);
    return pushed;
  }
  int runInt(int id, std::initializer_list<Arg> popOrder) {
    const auto pushed = run(id, popOrder);
    EXPECT_EQ(pushed.size(), 1u);
    // A failed EXPECT does not end the function, so the empty case needs its own way out before
    // pushed[0] is read.
    return pushed.empty() ? -1 : pushed[0].value;
  }
  // MathFunction: text, two ignored ints, b, a, sub-command.
  int math(int sub, int a, int b, const char *text = "") {
    return runInt(builtin::MathFunction, {text, 0, 0, b, a, sub});
  }
};

TEST_F(MapBuiltins, TimeCoefficientIsSetAndReadInThousandths) {
  // The value 500 becomes 0.5, which a float holds exactly, so comparing with == is sound below.
  // The lower-case command shows that case does not matter.
  EXPECT_TRUE(run(builtin::timeConfiguration, {500, "settimecoeff"}).empty());
  EXPECT_EQ(map.getTimeCoeff(), 0.5f);
  EXPECT_EQ(runInt(builtin::timeConfiguration, {0, "GetTimeCoeff"}), 500);
  EXPECT_TRUE(run(builtin::timeConfiguration, {1, "Speed"}).empty());
  EXPECT_TRUE(log.has("timeConfiguration(string command, int arg) - Unknown command: Speed", core::LOG_WARNING));
}

// The scale of a and b depends on sub: 2 takes 17 as a plain whole number and gives 4, while 9
// takes 1500 as 1.5 with a plain exponent and gives 2250 for 2.25. The name becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct MathCase {
  const char *name;
  int sub, a, b;
  int expected;
};

class MathFunction : public MapBuiltins, public ::testing::WithParamInterface<MathCase> {};

TEST_P(MathFunction, PushesItsResult) {
  const MathCase &c = GetParam();
  EXPECT_EQ(math(c.sub, c.a, c.b), c.expected);
}

// Angles are in thousandths of a degree and cut toward zero: 45 degrees arrives as 44999, -45 as
// -44999 and 90 as 89999. INT_MIN marks a result that does not exist or does not fit: the root of
// -4, the angle of 0 and 0, or 1000 to the ninth power. 11 rounds, so 1500 gives 2 and 1499 gives
// 1; 14 goes up for any rest, so 1001 gives 2 but 1000 stays 1.
INSTANTIATE_TEST_SUITE_P(
    Subcommands, MathFunction,
    ::testing::Values(MathCase{"SquareRoot", 2, 17, 0, 4}, MathCase{"RootOfNegative", 2, -4, 0, INT_MIN},
                      MathCase{"AngleOfEqualSides", 3, 1, 1, 44999}, MathCase{"AngleOverZero", 3, 1, 0, 89999},
                      MathCase{"AngleOfNothing", 3, 0, 0, INT_MIN}, MathCase{"NegativeAngle", 3, -1, 1, -44999},
                      MathCase{"Power", 9, 1500, 2, 2250}, MathCase{"PowerOutOfRange", 9, 1000000, 9, INT_MIN},
                      MathCase{"RoundHalfUp", 11, 1500, 0, 2}, MathCase{"RoundDown", 11, 1499, 0, 1},
                      MathCase{"Ceiling", 14, 1001, 0, 2}, MathCase{"CeilingOfWhole", 14, 1000, 0, 1},
                      MathCase{"Unused15", 15, 1, 1, 0}, MathCase{"Unused16", 16, 1, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapBuiltins, MathFunctionReadsTheWorld) {
  MAP::constants = new CONSTANT();
  // The words hold raw 32-bit patterns. A plain assignment would convert 0.25 to the integer 0, so
  // the float's bits are copied instead.
  MAP::constants->words[6] = std::bit_cast<std::uint32_t>(0.25f);
  MAP::constants->words[2] = std::bit_cast<std::uint32_t>(0.002f);
  MAP::constants->words[3] = std::bit_cast<std::uint32_t>(0.5f);
  EXPECT_EQ(math(4, 0, 0), 250);
  // Sub-commands 5 and 6 scale by a million where 4 scales by a thousand: 0.002 gives 2000 and 0.5
  // gives 500000.
  EXPECT_EQ(math(5, 0, 0), 2000);
  EXPECT_EQ(math(6, 0, 0), 500000);
  delete MAP::constants;
  // The pointer is static and outlasts this test, so it may not keep the deleted address. Null is
  // also the state that the next check needs.
  MAP::constants = nullptr;
  EXPECT_EQ(math(4, 0, 0), 0) << "no constants";

  map.width = 64.0f;
  map.height = 64.0f;
  map.createHeightGrids();
  // The two grids get different heights in the same cell, so the result tells which grid was read:
  // 33 from sub-command 1, 40 from GetMaxGridZ.
  map.heightGrid[std::size_t(map.gridCellOf(20.0f, 12.0f))] = 33;
  map.maxHeightGrid[std::size_t(map.gridCellOf(20.0f, 12.0f))] = 40;
  EXPECT_EQ(math(1, 20, 12), 33);
  EXPECT_EQ(runInt(builtin::GetMaxGridZ, {12, 20}), 40) << "y is popped first";

  EXPECT_EQ(math(7, 0, 0), 0);
  map.paused = true;
  EXPECT_EQ(math(7, 0, 0), 1);
  map.tactCount = 12;
  EXPECT_EQ(math(8, 0, 0), 12);
  MAP::gameClock = 1040;
  MAP::previousGameClock = 1000;
  // The difference of the two clocks, 1040 - 1000, while GetGameTime gives the current clock
  // itself.
  EXPECT_EQ(math(12, 0, 0), 40);
  EXPECT_EQ(runInt(builtin::GetGameTime, {}), 1040);
  EXPECT_EQ(math(10, 0, 0, ""), 0);
  // The hash multiplies the running value by 0x1003F and adds the next character: 'a' is 97 and
  // 'b' is 98, so "ab" gives 97 * 65599 + 98 = 6363201. An empty text stays at 0.
  EXPECT_EQ(math(10, 0, 0, "ab"), int(97u * 0x1003Fu + 98u));
  EXPECT_TRUE(run(builtin::MathFunction, {"", 0, 0, 0, 0, 17}).empty()) << "unknown sub-commands push nothing";
}

TEST_F(MapBuiltins, AnglesSizesRandomAndClocks) {
  // A full turn has 256 steps and 1024 stands for 1. Step 64 is a quarter turn, where the sine is
  // 1, and 128 is half a turn, where the cosine is -1.
  EXPECT_EQ(runInt(builtin::Sin1024, {64}), 1024);
  EXPECT_EQ(runInt(builtin::Cos1024, {0}), 1024);
  EXPECT_EQ(runInt(builtin::Sin1024, {64 + 256}), 1024) << "taken as a byte";
  EXPECT_EQ(runInt(builtin::Cos1024, {128}), -1024);
  map.width = 640.75f;
  map.height = 480.5f;
  // The fraction is cut off, not rounded: 640.75 gives 640.
  EXPECT_EQ(runInt(builtin::GetMapWidth, {}), 640);
  EXPECT_EQ(runInt(builtin::GetMapHeight, {}), 480);
  EXPECT_EQ(runInt(builtin::Random, {0}), 0);
  EXPECT_EQ(runInt(builtin::Random, {-5}), 0);
  // The bound itself may be drawn, so 3 allows 0 to 3. One draw would say little about the range,
  // hence the repeats.
  for (int i = 0; i < 50; ++i) {
    const int drawn = runInt(builtin::Random, {3});
    EXPECT_GE(drawn, 0);
    EXPECT_LE(drawn, 3);
  }
  // The clock is read before and after the call, so a second that passes in between does not fail
  // the test.
  const std::time_t before = std::time(nullptr);
  const int seconds = runInt(builtin::GetSystemTime, {});
  EXPECT_GE(seconds, int(before));
  EXPECT_LE(seconds, int(std::time(nullptr)));
  EXPECT_EQ(runInt(builtin::GetServerTime, {}), 0) << "unknown without a time service";
}

TEST_F(MapBuiltins, DamagePercentKeepsTheFirstValue) {
  EXPECT_TRUE(run(builtin::SetDamagePercent, {40, 7}).empty());
  run(builtin::SetDamagePercent, {90, 7});
  // Checked first, because operator[] below would insert a 0 for a missing key. The value is
  // popped before the key: 40 is stored under 7, and the later 90 is dropped.
  ASSERT_EQ(map.intPairs.count(7), 1u);
  EXPECT_EQ(map.intPairs[7], 40);
}

TEST_F(MapBuiltins, MapNamesAndLoadRequests) {
  map.mapName = "maps\\b.map";
  map.previousMapName = "maps\\a.map";
  EXPECT_EQ(run(builtin::GetMapName, {})[0].string, "maps\\b.map");
  EXPECT_EQ(run(builtin::GetPreviousMapName, {})[0].string, "maps\\a.map");

  EXPECT_EQ(runInt(builtin::MapChunk, {0, 0, 0, 0, "IsMapLoaded"}), 1);
  EXPECT_TRUE(run(builtin::LoadMap, {"maps\\c.map"}).empty());
  EXPECT_EQ(map.pendingMapName, "maps\\c.map");
  EXPECT_EQ(runInt(builtin::MapChunk, {0, 0, 0, 0, "ismaploaded"}), 0) << "a load is pending";
  // Clears the pending mark while pendingMapName still holds c.map, so the 0 that follows comes
  // from the loader's own flag.
  map.stateFlags = 0;
  map.mapLoader->loaded = false;
  EXPECT_EQ(runInt(builtin::MapChunk, {0, 0, 0, 0, "IsMapLoaded"}), 0) << "a load is in progress";
  map.mapLoader->loaded = true;

  // Emptied so that the check after the loop can show that no refused name was stored.
  map.pendingMapName = "";
  // A parent folder at the start, a drive letter, a path from the root, and a parent folder
  // further inside: both kinds of slash are covered.
  for (const char *name : {"../x", "C:\\maps\\x.map", "/etc/x.map", "maps\\..\\..\\x.map"}) {
    run(builtin::LoadMap, {name});
    EXPECT_TRUE(log.has(std::string("LoadMap: Invalid map file: ") + name, core::LOG_ERROR)) << name;
    // A MapChunk text that is none of its commands is taken as the name of a map file, and goes
    // through the same check as in LoadMap.
    run(builtin::MapChunk, {0, 0, 0, 0, name});
    EXPECT_TRUE(log.has(std::string("MapChunk: Invalid map file: ") + name, core::LOG_ERROR)) << name;
  }
  EXPECT_EQ(map.pendingMapName, "");
  EXPECT_EQ(map.stateFlags & MAP::LoadPending, 0u);
  EXPECT_FALSE(map.loading) << "nothing was started";
}

TEST_F(MapBuiltins, ChunkSettingsTakeTheirArguments) {
  run(builtin::MapChunk, {0, 0, 0, 1, "SetMode"});
  EXPECT_TRUE(map.chunkMode);
  // The number popped last before the command name is x, so the list reads backwards: 300 is the x
  // size and 200 the y size.
  run(builtin::MapChunk, {0, 0, 200, 300, "SetSize"});
  EXPECT_EQ(map.chunkSize[0], 300.0f);
  EXPECT_EQ(map.chunkSize[1], 200.0f);
  // Popped as height 40, width 30, top 20, left 10, and stored as left, top, width, height. The
  // right edge is thus 10 + 30 and the bottom edge 20 + 40.
  run(builtin::MapChunk, {40, 30, 20, 10, "SetChunkRect"});
  EXPECT_EQ(map.chunkRect[0], 10);
  EXPECT_EQ(map.chunkRect[1], 20);
  EXPECT_EQ(map.chunkRect[0] + map.chunkRect[2], 40) << "right is left plus width";
  EXPECT_EQ(map.chunkRect[1] + map.chunkRect[3], 60) << "bottom is top plus height";
  run(builtin::MapChunk, {0, 0, -8, 16, "SetChunkShift"});
  EXPECT_EQ(map.chunkShift[0], 16.0f);
  EXPECT_EQ(map.chunkShift[1], -8.0f);
  EXPECT_EQ(runInt(builtin::MapChunk, {0, 0, 0, 0, "GetLastChunkGamma"}), 0) << "no renderer";
  run(builtin::MapChunk, {0, 0, 0, 0, "SETMODE"});
  EXPECT_FALSE(map.chunkMode);
}

TEST_F(MapBuiltins, PauseAndResume) {
  run(builtin::PauseGame, {1});
  EXPECT_TRUE(map.paused);
  run(builtin::PauseGame, {0});
  EXPECT_FALSE(map.paused);
}

TEST_F(MapBuiltins, FinishResourcesLoadReportsCompletion) {
  EXPECT_EQ(runInt(builtin::FinishResourcesLoad, {}), 1) << "nothing deferred";
  EXPECT_TRUE(run(builtin::ReloadVids, {}).empty());
}

} // namespace
} // namespace world_test
