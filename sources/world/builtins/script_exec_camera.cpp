// Built-ins for the camera, screen coordinates, the screen colour offset, screen effects and view scale.
#include <cmath>

#include "core/log.h"
#include "graph/graph.h"
#include "graph/gamma.h"
#include "world/map/map.h"
#include "opengles/gles3_decision.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"

namespace script_exec::camera {
namespace {

// Lets scripts steer the camera, convert between world and view coordinates, and control the
// renderer's colour, effects and scale. Handlers pop their operands, last pushed first, before
// they look for a renderer, so the stack stays balanced when there is none; the queries then push
// a fixed fallback. Fractions travel as whole thousandths, and float results pass through one
// range-checked conversion before they are pushed.
int truncated(float value) {
  // Script values are ints: out-of-range and NaN results give the int minimum, not undefined behaviour.
  if (!(value > -2147483648.0f && value < 2147483648.0f))
    return INT32_MIN;
  return int(value);
}

// The map's renderer takes precedence over the current one. With neither, the error is logged and
// null returned, so callers have to test the result.
GRAPH *renderer() {
  GRAPH *graph = MAP::graph ? MAP::graph : GRAPH::current();
  if (!graph)
    KLOG_ERROR << "Script: no renderer";
  return graph;
}

// A channel byte as the blend reads it: 0..127 as is, 128..255 as c - 254.
int blendChannel(std::uint32_t colour, int shift) {
  // For example 200 reads as -54 and 255 as 1, so readings lie within -126..127.
  const int c = int((colour >> shift) & 0xFFu);
  return c < 128 ? c : c - 254;
}

} // namespace

void setViewCenter(MAP &map, SCRIPT &script) {
  const int y = script.popInt();
  const int x = script.popInt();
  map.setViewCenter(0, float(x), float(y));
}

void startViewRotation(MAP &, SCRIPT &script) {
  const int milliseconds = script.popInt();
  // Only the low byte of the direction reaches the renderer: 256 acts as 0 and -64 as 192.
  const int direction = script.popInt();
  if (GRAPH *graph = renderer())
    graph->startRotation(milliseconds, std::uint8_t(direction));
}

void setViewMode(MAP &map, SCRIPT &script) { map.setMode(std::uint32_t(script.popInt())); }

// The sub-commands of ViewConfig (its first operand).
namespace {
// Scripts pass these numbers as they are, so renumbering one changes what existing scripts do.
enum ViewCommand : int {
  ScrollMode = 1,
  SetViewBounds = 2,
  BoundsLeft = 3,
  BoundsRight = 4,
  BoundsTop = 5,
  BoundsBottom = 6,
  SetFollowFactor = 7,
};
} // namespace

void viewConfig(MAP &map, SCRIPT &script) {
  // All six operands come off whatever the sub-command needs. The script pushes the sub-command,
  // then p5, p4, p3, p2 and an unused value, so p5 is the first argument and the bounds below are
  // passed on in push order.
  script.popInt();
  const int p2 = script.popInt();
  const int p3 = script.popInt();
  const int p4 = script.popInt();
  const int p5 = script.popInt();
  switch (script.popInt()) {
  case ScrollMode: script.pushInt(int(map.GetScrollMode())); break;
  case SetViewBounds: map.setViewBounds(float(p5), float(p4), float(p3), float(p2)); break;
  // viewBounds is laid out as left, right, top, bottom, not as x and y pairs.
  case BoundsLeft: script.pushInt(truncated(map.viewBounds[0])); break;
  case BoundsRight: script.pushInt(truncated(map.viewBounds[1])); break;
  case BoundsTop: script.pushInt(truncated(map.viewBounds[2])); break;
  case BoundsBottom: script.pushInt(truncated(map.viewBounds[3])); break;
  // The script gives thousandths: 250 sets a factor of 0.25.
  case SetFollowFactor: map.followFactor = float(p5) / 1000.0f; break;
  default: break;
  }
}

void getScreenWidth(MAP &, SCRIPT &script) {
  GRAPH *graph = renderer();
  script.pushInt(graph ? truncated(graph->screenWidth) : 0);
}

void getScreenHeight(MAP &, SCRIPT &script) {
  GRAPH *graph = renderer();
  script.pushInt(graph ? truncated(graph->screenHeight) : 0);
}

void toViewX(MAP &map, SCRIPT &script) { script.pushInt(truncated(map.toViewX(float(script.popInt())))); }

void toViewY(MAP &map, SCRIPT &script) {
  const int z = script.popInt();
  const int y = script.popInt();
  // Height lifts a point up the screen: y 300 at z 20 with the camera at 100 gives 180.
  script.pushInt(truncated(float(y) - float(z) - map.cameraY));
}

void startScreenEffect(MAP &, SCRIPT &script) {
  const int duration = script.popInt();
  const int p2 = script.popInt();
  const int p1 = script.popInt();
  const int effect = script.popInt();
  if (GRAPH *graph = renderer())
    graph->StartEffect(std::uint32_t(effect), p1, p2, std::uint32_t(duration));
}

void setDrawFlags(MAP &, SCRIPT &script) {
  const int flags = script.popInt();
  if (GRAPH *graph = renderer())
    graph->SetDrawFlags(flags);
}

void setRendererSetting(MAP &, SCRIPT &script) {
  const int value = script.popInt();
  if (GRAPH *graph = renderer())
    graph->graphicsLevel = value;
  // The result is 0 with or without a renderer, so the script cannot tell from it whether the
  // value was taken.
  script.pushInt(0);
}

void setScreenGamma(MAP &, SCRIPT &script) {
  const int packed = script.popInt();
  if (GRAPH *graph = renderer())
    graph->SetGamma(Gamma(packed));
}

void getScreenGamma(MAP &, SCRIPT &script) {
  GRAPH *graph = renderer();
  script.pushInt(graph ? graph->GetGamma().pack() : 0);
}

void getScreenEffectProgress(MAP &, SCRIPT &script) {
  const int effect = script.popInt();
  GRAPH *graph = renderer();
  // Here -1 stands for a missing renderer, whereas the size and gamma queries push 0.
  script.pushInt(graph ? graph->GetEffectProgress(effect) : -1);
}

void showTouchJoysticks(MAP &, SCRIPT &) {
  if (GRAPH *graph = renderer())
    graph->RequestJoysticksDraw();
}

int blendColor(int first, int second, int t) {
  std::uint32_t result = 0;
  // Shifts 0, 8 and 16 cover the three low bytes; the top byte of both inputs is ignored and stays
  // zero in the result.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = blendChannel(std::uint32_t(first), shift);
    const int b = blendChannel(std::uint32_t(second), shift);
    // |b - a| < 510: with t clamped to the int range the product stays inside 64 bits.
    const std::int64_t value = a + (std::int64_t(b) - a) * t / 255;
    // The mask keeps a negative value's sign bits out of the higher channels: -54 is stored as
    // 202. For a plain case, blending 0 with 64 at t 128 gives 8192 / 255, stored as 32.
    result |= (std::uint32_t(value) & 0xFFu) << shift;
  }
  return int(result);
}

void blendColorBuiltin(MAP &, SCRIPT &script) {
  const int t = script.popInt();
  const int second = script.popInt();
  const int first = script.popInt();
  script.pushInt(blendColor(first, second, t));
}

void scaleConfig(MAP &map, SCRIPT &script) {
  static const NameKey getScale("GetScale"), setScale("SetScale"), toX("ToScreenScaledShiftX"),
      toY("ToScreenScaledShiftY"), fromX("FromScreenScaledShiftX"), fromY("FromScreenScaledShiftY"),
      factor("ScaleFactor");
  // An unused operand lies on top and must come off before the value and the command name can be
  // reached.
  script.popInt();
  const int value = script.popInt();
  // A copy, so the name in the warning below does not depend on a string the script owns.
  const STRING command = script.popString();
  GRAPH *graph = renderer();
  // The case numbers are positions in this list, so a key added anywhere but at the end shifts
  // those after it.
  switch (selectName(command, {&getScale, &setScale, &toX, &toY, &fromX, &fromY, &factor})) {
  case 0: script.pushInt(graph ? truncated(graph->scale.x * 1000.0f) : 1000); break;
  case 1: {
    const float scale = float(value) / 1000.0f;
    if (graph)
      graph->SetScale(VECTOR{scale, scale, scale});
    // The scale is read back from the renderer instead of echoing the operand, so the script sees
    // what is really in force; without a renderer 1000 stands for a scale of 1.
    script.pushInt(graph ? truncated(graph->scale.x * 1000.0f) : 1000);
    break;
  }
  case 2: script.pushInt(truncated(map.toShiftedViewX(float(value)))); break;
  case 3: script.pushInt(truncated(map.toShiftedViewY(float(value)))); break;
  case 4: script.pushInt(truncated(map.fromShiftedViewX(float(value)))); break;
  case 5: script.pushInt(truncated(map.fromShiftedViewY(float(value)))); break;
  case 6: script.pushInt(truncated(::screenScaleFactor() * 1000.0f)); break;
  default: KLOG_WARNING << "Unknown scaleConfig command: " << command; break;
  }
}

} // namespace script_exec::camera
