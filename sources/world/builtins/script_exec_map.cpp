// Built-ins of the map's state: clocks, size and heights, pause, map and chunk loading, fixed-point arithmetic.
#include <cmath>
#include <limits>

#include "world/map/constant.h"
#include "core/angle.h"
#include "core/log.h"
#include "core/time_service/time_service.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"
#include "world/menu/ui_pointer.h"

namespace script_exec::map_state {
namespace {

// The single-precision value of pi the angle conversion divides by.
constexpr double floatPi = double(3.14159265358979323846f);

// A double that is no number or lies outside the int range gives INT_MIN, on purpose.
int truncated(double value) {
  constexpr double low = double(std::numeric_limits<int>::min());
  constexpr double high = double(std::numeric_limits<int>::max());
  // Every int is exact as a double, so the open window one unit wider on each side admits just the
  // values that truncate into range: 2147483647.9 passes and 2147483648.0 does not. The negated
  // test also catches NaN, for which both comparisons are false.
  if (!(value > low - 1.0 && value < high + 1.0))
    return std::numeric_limits<int>::min();
  return int(value);
}

// Without a constants table each field reads as 0, so the queries built on it still push a number.
float constantField(int index) { return MAP::constants ? MAP::constants->floatField(index) : 0.0f; }

// These keys are built once at start-up. Their order here means nothing; the lists handed to
// selectName() set the case numbers.
const NameKey setTimeCoeffKey("SetTimeCoeff");
const NameKey getTimeCoeffKey("GetTimeCoeff");
const NameKey setModeKey("SetMode");
const NameKey setSizeKey("SetSize");
const NameKey setChunkRectKey("SetChunkRect");
const NameKey setChunkShiftKey("SetChunkShift");
const NameKey getLastChunkGammaKey("GetLastChunkGamma");
const NameKey isMapLoadedKey("IsMapLoaded");

// Names from scripts open only map files inside the data folder.
bool acceptedMapName(const STRING &name, const char *command) {
  if (MAP::isValidMapName(name))
    return true;
  KLOG_ERROR << command << ": Invalid map file: " << name;
  return false;
}

} // namespace

void setDamagePercent(MAP &map, SCRIPT &script) {
  const int percent = script.popInt();
  const int number = script.popInt();
  // The percentage is popped first because it was pushed last, and the pair is stored with the
  // number in front.
  map.emplaceIntPair(number, percent);
}

void getSystemTime(MAP &, SCRIPT &script) { script.pushInt(int(utils::ticks())); }

void getServerTime(MAP &, SCRIPT &script) {
  core::TimeService *service = core::TimeService::instancePtr();
  script.pushInt(service ? service->getTime() : 0);
}

void timeConfiguration(MAP &map, SCRIPT &script) {
  const int argument = script.popInt();
  const STRING &command = script.popString();
  switch (selectName(command, {&setTimeCoeffKey, &getTimeCoeffKey})) {
  // The coefficient travels in thousandths: 1500 sets 1.5, and GetTimeCoeff then pushes 1500
  // again.
  case 0: map.setTimeCoeff(float(argument) / 1000.0f); break;
  case 1: script.pushInt(truncated(double(map.getTimeCoeff() * 1000.0f))); break;
  default: KLOG_WARNING << "timeConfiguration(string command, int arg) - Unknown command: " << command; break;
  }
}

void loadMap(MAP &map, SCRIPT &script) {
  const STRING &name = script.popString();
  // A refused name is logged and the request dropped; nothing is pushed, so the script is not
  // told.
  if (acceptedMapName(name, "LoadMap"))
    map.requestLoad(name);
}

void pauseGame(MAP &map, SCRIPT &script) {
  // Zero resumes and any other value pauses. The pointer's animation is reset only when pausing;
  // resuming leaves it alone.
  if (script.popInt() == 0) {
    map.resume();
    return;
  }
  map.pause();
  if (UIPointer *pointer = UIPointer::current())
    pointer->setAnimation(0);
}

void getPreviousMapName(MAP &map, SCRIPT &script) { script.pushString(map.previousMapName); }

void getMapName(MAP &map, SCRIPT &script) { script.pushString(map.getMapName()); }

// The sub-commands of MathFunction (its first operand).
namespace {
// Scripts pass these numbers directly, so each value has to keep its meaning even if the names
// change.
enum MathCommand : int {
  GroundHeight = 1,
  SquareRoot = 2,
  ArcTangentMilliDegrees = 3,
  GameConstant6 = 4,
  GameConstant2 = 5,
  GameConstant3 = 6,
  IsPaused = 7,
  TactCount = 8,
  Power = 9,
  TextHash = 10,
  RoundThousandths = 11,
  TactGameTime = 12,
  TimeFromStartup = 13,
  CeilThousandths = 14,
  AlwaysZero = 15,
  AlwaysZeroToo = 16,
};
} // namespace

void mathFunction(MAP &map, SCRIPT &script) {
  const STRING &text = script.popString();
  // The hash is taken before the other pops because text is only a reference, whose string may not
  // outlast further use of the stack.
  const std::uint32_t textHash = text.hash();
  // Two unused operands lie between the text and b. All six come off for every sub-command, so
  // scripts push the full set even for a query without arguments.
  script.popInt();
  script.popInt();
  const int b = script.popInt();
  const int a = script.popInt();
  const int sub = script.popInt();
  switch (sub) {
  case GroundHeight: script.pushInt(truncated(map.getGridZ(VECTOR{float(a), float(b), 0.0f}))); break;
  // The root is cut, not rounded: 10 gives 3. A negative operand gives NaN, which truncated()
  // turns into INT_MIN.
  case SquareRoot: script.pushInt(truncated(std::sqrt(double(a)))); break;
  case ArcTangentMilliDegrees:
    // The division is done in doubles, so b = 0 gives a quarter turn when a is not zero, while 0 /
    // 0 ends as INT_MIN. Single-precision pi is slightly too large and the result is cut: a = b =
    // 1 gives 44999, and a more exact pi would change such results.
    script.pushInt(truncated(std::atan(double(a) / double(b)) * 180.0 * 1000.0 / floatPi));
    break;
  case GameConstant6: script.pushInt(truncated(double(constantField(6)) * 1000.0)); break;
  // This constant and the next are scaled to millionths, not thousandths, so a value from about
  // 2147.5 up no longer fits an int and gives INT_MIN.
  case GameConstant2: script.pushInt(truncated(double(constantField(2)) * 1000000.0)); break;
  case GameConstant3: script.pushInt(truncated(double(constantField(3)) * 1000000.0)); break;
  case IsPaused: script.pushInt(map.paused ? 1 : 0); break;
  case TactCount: script.pushInt(map.GetTactCount()); break;
  // The base is in thousandths but the exponent is a whole number: 1500 and 2 give 1.5 squared,
  // pushed as 2250.
  case Power: script.pushInt(truncated(std::pow(double(float(a) / 1000.0f), double(b)) * 1000.0)); break;
  case TextHash: script.pushInt(int(textHash)); break;
  // Thousandths go in and a whole number comes out, with halves rounded away from zero: 2500 gives
  // 3 and -2500 gives -3.
  case RoundThousandths: script.pushInt(truncated(std::round(double(float(a) / 1000.0f)))); break;
  case TactGameTime: script.pushInt(int(MAP::gameClock - MAP::previousGameClock)); break;
  case TimeFromStartup: script.pushInt(int(utils::timeFromStartup())); break;
  // Rounds towards positive infinity: 2001 gives 3 and -2500 gives -2.
  case CeilThousandths: script.pushInt(truncated(std::ceil(double(float(a) / 1000.0f)))); break;
  case AlwaysZero:
  // Both numbers still push a value, so a script that reads the result finds one on the stack.
  case AlwaysZeroToo: script.pushInt(0); break;
  default: break;
  }
}

void random(MAP &map, SCRIPT &script) {
  const int n = script.popInt();
  // Zero or a negative limit gives 0 without calling the map's generator, which therefore only
  // sees positive limits.
  script.pushInt(n > 0 ? map.random(n) : 0);
}

void getGameTime(MAP &, SCRIPT &script) { script.pushInt(int(MAP::gameClock)); }

void getMaxGridZ(MAP &map, SCRIPT &script) {
  const int y = script.popInt();
  const int x = script.popInt();
  script.pushInt(truncated(map.getMaxGridZ(VECTOR{float(x), float(y), 0.0f})));
}

void sin1024(MAP &, SCRIPT &script) {
  // The direction is cut to a byte, so a full turn is 256 steps: 256 equals 0 and -64 equals 192.
  // A sine lies within -1..1, so the scaled result stays within -1024..1024 and the plain cast
  // needs no range check.
  const ANGLE direction(std::uint8_t(script.popInt()));
  script.pushInt(int(direction.sin() * 1024.0f));
}

void cos1024(MAP &, SCRIPT &script) {
  const ANGLE direction(std::uint8_t(script.popInt()));
  script.pushInt(int(direction.cos() * 1024.0f));
}

void getMapWidth(MAP &map, SCRIPT &script) { script.pushInt(truncated(map.getWidth())); }

void getMapHeight(MAP &map, SCRIPT &script) { script.pushInt(truncated(map.getHeight())); }

void reloadVids(MAP &map, SCRIPT &) { map.ReloadVid(); }

void mapChunk(MAP &map, SCRIPT &script) {
  const int d = script.popInt();
  const int c = script.popInt();
  const int b = script.popInt();
  const int a = script.popInt();
  const STRING &text = script.popString();
  // Text that matches none of the keys is taken as the name of a chunk file, so a misspelt command
  // ends up in the default branch. The four numbers have been popped by then, whether the command
  // uses them or not.
  switch (selectName(
      text, {&setModeKey, &setSizeKey, &setChunkRectKey, &setChunkShiftKey, &getLastChunkGammaKey, &isMapLoadedKey})) {
  case 0: map.chunkMode = a != 0; break;
  case 1:
    map.chunkSize[0] = float(a);
    map.chunkSize[1] = float(b);
    break;
  case 2:
    // Kept as x, y, width, height: the chunk reader adds them up.
    map.chunkRect[0] = a;
    map.chunkRect[1] = b;
    map.chunkRect[2] = c;
    map.chunkRect[3] = d;
    break;
  case 3:
    map.chunkShift[0] = float(a);
    map.chunkShift[1] = float(b);
    break;
  // Only the map's own renderer is asked here; without it the script gets 0.
  case 4: script.pushInt(MAP::graph ? MAP::graph->GetCurrentGamma().pack() : 0); break;
  case 5: script.pushInt(map.isMapLoaded() ? 1 : 0); break;
  default: {
    // The name may be the script's scratch text: the load keeps its own copy.
    const STRING name(text);
    if (acceptedMapName(name, "MapChunk"))
      map.loadChunk(name);
    break;
  }
  }
}

void finishResourcesLoad(MAP &map, SCRIPT &script) { script.pushBool(map.finishResourcesLoad()); }

} // namespace script_exec::map_state
