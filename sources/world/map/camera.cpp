// The camera: view centre and bounds, scrolling and hero following, world-to-screen conversions.
#include <algorithm>
#include <cmath>

#include "world/map/constant.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

constexpr int noClampBit = 1 << 28;
constexpr float edgeZone = 5.0f;

// Screen-fixed sprites are placed directly; they are not in the world's grid.
void placeAt(SPRITE *sprite, const VECTOR &point) { sprite->position = point; }

// Without a renderer the shift counts as zero, so the conversions below need no null check of
// their own.
VECTOR2 shiftOf(const GRAPH *graph) { return graph ? graph->shift : VECTOR2{}; }

} // namespace

VECTOR2 MAP::camera() const { return {cameraX, cameraY}; }

// Passing the current shift and scale makes the zoom factor 1, so screen-fixed sprites only move
// by the camera's own displacement.
void MAP::setViewCenter(int mode, float x, float y) {
  setViewCenter(VECTOR2{x, y}, mode, shiftOf(graph), graph ? graph->scale.x : 1.0f);
}

// `point` is the world position wanted at mid-screen. `margins` and `scale` are taken as the shift
// and scale the screen-fixed sprites were laid out with, and the renderer's own values as the new
// ones.
void MAP::setViewCenter(const VECTOR2 &point, int mode, const VECTOR2 &margins, float scale) {
  const float screenWidth = graph ? graph->screenWidth : 0.0f;
  const float screenHeight = graph ? graph->screenHeight : 0.0f;
  const VECTOR2 shift = shiftOf(graph);
  float ox = point.x - screenWidth / 2.0f;
  float oy = point.y - screenHeight / 2.0f;
  // With no shift, bounds 0 to 2000 and a view 800 wide, `ox` stays within 0 to 1200. The right
  // and bottom limits come last, so they win when the bounds are smaller than the view.
  if ((mode & noClampBit) == 0) {
    ox = std::max(ox, viewBounds[0] - viewRect[0] - shift.x);
    oy = std::max(oy, viewBounds[2] - viewRect[1] - shift.y);
    ox = std::min(ox, viewBounds[1] - viewRect[2] + shift.x);
    oy = std::min(oy, viewBounds[3] - viewRect[3] + shift.y);
  }
  const float viewScale = graph ? graph->scale.x : 1.0f;
  // A change of scale alone must go on, because the sprites below still need rescaling.
  if (ox == cameraX && oy == cameraY && scale == viewScale)
    return;

  // A timed move leaves the camera and the sprites where they are. The effect gets the requested
  // point, not the clamped one.
  if ((mode & ~noClampBit) == 2) {
    if (graph) {
      graph->StartEffect(2, int(point.x), int(point.y), 512);
      // The timed move starts where the view is centred now.
      graph->glideOrigin = {cameraX + screenWidth / 2.0f, cameraY + screenHeight / 2.0f};
    }
    return;
  }

  const float zoom = viewScale != 0.0f ? scale / viewScale : 1.0f;
  // Keeps each carried sprite at its place in the view: with zoom 1 and no shift, a camera going
  // from 100 to 130 gives dx 30, and a sprite at 150 moves to 180, still 50 from the left edge.
  const float dx = ox + shift.x - (cameraX + margins.x) * zoom;
  const float dy = oy + shift.y - (cameraY + margins.y) * zoom;
  cameraX = ox;
  cameraY = oy;

  // Only the on-screen height y - z is zoomed, then z is added back unscaled. With y 110, z 10,
  // zoom 2 and dy 0, the new y is 210, drawn at 200.
  auto carry = [&](SPRITE *sprite) {
    const VECTOR &p = sprite->position;
    placeAt(sprite, VECTOR{zoom * p.x + dx, (p.y - p.z) * zoom + p.z + dy, p.z});
  };
  if (menu) {
    for (int i = 0; i < menu->size(); ++i) {
      SPRITE *sprite = (*menu)[i];
      if (!sprite || !sprite->IsMarked())
        continue;
      carry(sprite);
      sprite->ShiftBy(VECTOR2{dx, dy}, zoom);
      if (sprite->goal)
        carry(sprite->goal);
    }
  }
  // The pointer and the virtual mouse take the same unzoomed shift, which keeps them together.
  if (pointerHolder && pointerHolder->sprite) {
    SPRITE *pointer = pointerHolder->sprite;
    placeAt(pointer, VECTOR{pointer->position.x + dx, pointer->position.y + dy, pointer->position.z});
  }
  gameInput_.virtualMouse.x += dx;
  gameInput_.virtualMouse.y += dy;
}

// Stored as left, right, top, bottom, unlike `viewRect`, which is left, top, right, bottom. The
// clamp in setViewCenter relies on this order.
void MAP::setViewBounds(float left, float top, float right, float bottom) {
  viewBounds[0] = left;
  viewBounds[1] = right;
  viewBounds[2] = top;
  viewBounds[3] = bottom;
}

// The view rectangle is worked out from the shift and screen size at this call; later changes to
// them do not reach it by themselves.
void MAP::setMode(std::uint32_t mode) {
  scrollMode = mode;
  const VECTOR2 shift = shiftOf(graph);
  viewRect[0] = shift.x;
  viewRect[1] = shift.y;
  viewRect[2] = (graph ? graph->screenWidth : 0.0f) - shift.x;
  viewRect[3] = (graph ? graph->screenHeight : 0.0f) - shift.y;
}

float MAP::toShiftedViewX(float x) const { return x - cameraX - shiftOf(graph).x; }
float MAP::toShiftedViewY(float y) const { return y - cameraY - shiftOf(graph).y; }
float MAP::fromShiftedViewX(float x) const { return x + cameraX + shiftOf(graph).x; }
float MAP::fromShiftedViewY(float y) const { return y + cameraY + shiftOf(graph).y; }

VECTOR2 MAP::pointToScreen(const VECTOR2 &p) const {
  const bool scaled = graph && (graph->frameFlags & GRAPH::ViewScaled) != 0;
  const std::uint8_t rotation = graph ? graph->viewRotation : 0;
  // Past this return `graph` cannot be null, since both conditions need a renderer to fail.
  if (!scaled && rotation == 0)
    return {p.x - cameraX, p.y - cameraY};
  const VECTOR2 shift = shiftOf(graph);
  const float a = (p.x - shift.x) * graph->scale.x - graph->scale.x * cameraX;
  const float b = (p.y - shift.y) * graph->scale.y - graph->scale.y * cameraY;
  if (rotation == 0)
    return {a, b};
  // Rotation turns about the viewport's centre, after scaling.
  const VECTOR2 c{(graph->viewport[0] + graph->viewport[2]) / 2.0f, (graph->viewport[1] + graph->viewport[3]) / 2.0f};
  const ANGLE r(rotation);
  // The foreshortening of the scaled tables.
  constexpr float k = 4096.0f / 5793.0f;
  return {(a - c.x) * r.cos() - (b - c.y) * r.sin() + c.x, k * ((b - c.y) * r.cos() + (a - c.x) * r.sin()) + c.y};
}

VECTOR2 MAP::worldToScreen(const VECTOR &point) const { return pointToScreen({point.x, point.y - point.z}); }

// Player scrolling is settled first; the hero is followed only if that leaves both velocities at
// zero. A followed velocity is cleared and worked out anew on the next step.
void MAP::cameraStep() {
  if (!graph)
    return;
  const float screenWidth = graph->screenWidth;
  const float screenHeight = graph->screenHeight;
  const bool edge = (scrollMode & 1) != 0;
  const bool keys = (scrollMode & 32) != 0;
  if (edge || keys) {
    const float maxX = constants ? constants->maxScrollX : 0.0f;
    const float maxY = constants ? constants->maxScrollY : 0.0f;
    const input::ActionStates &actions = gameInput_.actionStates();
    // The limit is tested before the step, so speed can pass it slightly: with maximum 0.1 and
    // step 0.04 it reaches 0.12. The edge goes before the keys, and without input the axis stops
    // at once.
    auto axis = [&](float &velocity, float mouse, float extent, int lower, int upper, float maximum, float step) {
      auto decrease = [&] {
        if (velocity > -maximum)
          velocity -= step;
      };
      auto increase = [&] {
        if (velocity < maximum)
          velocity += step;
      };
      if (edge && mouse <= edgeZone)
        decrease();
      else if (edge && mouse >= extent - edgeZone)
        increase();
      else if (keys && actions.isActive(lower))
        decrease();
      else if (keys && actions.isActive(upper))
        increase();
      else
        velocity = 0.0f;
    };
    axis(scrollVelocity[0], gameInput_.virtualMouse.x, screenWidth, input::ActionStates::MoveLeft,
         input::ActionStates::MoveRight, maxX, 0.04f);
    axis(scrollVelocity[1], gameInput_.virtualMouse.y, screenHeight, input::ActionStates::MoveUp,
         input::ActionStates::MoveDown, maxY, 0.03f);
  } else {
    scrollVelocity[0] = scrollVelocity[1] = 0.0f;
  }

  SPRITE *hero = localHero();
  if (hero && scrollVelocity[0] == 0.0f && scrollVelocity[1] == 0.0f) {
    const VECTOR &p = hero->position;
    const VECTOR2 viewPoint{p.x - cameraX, p.y - p.z - cameraY};
    // Speed grows with the distance from mid-screen: 200 units off at factor 1 gives 0.2 per
    // millisecond. If several follow bits are set, 4 wins over 8, and 8 over 16.
    if (scrollMode & 4) {
      scrollVelocity[0] = (viewPoint.x - screenWidth / 2.0f) * 0.001f * followFactor;
      scrollVelocity[1] = (viewPoint.y - screenHeight / 2.0f) * 0.001f * followFactor;
    } else if (scrollMode & 8) {
      // Dividing by the scale keeps the distance constant on screen: 300 becomes 150 world units
      // at scale 2.
      const float lookAhead = graph->scale.x != 0.0f ? lookAheadDistance / graph->scale.x : lookAheadDistance;
      const ANGLE d = hero->GetDirection() - ANGLE(64);
      const VECTOR2 ahead{d.cos() * lookAhead + p.x - cameraX, d.sin() * lookAhead + p.y - cameraY};
      VECTOR2 motion{};
      if (hero->vid && hero->vid->spriteClass == image_class::Man) {
        const ANGLE direction = hero->direction;
        motion = {hero->speed * direction.sin() * 1000.0f, -direction.cos() * hero->speed * 1000.0f};
      }
      const VECTOR2 screen = worldToScreen(p);
      // Aims halfway between the hero and the point ahead, so both stay in view.
      const VECTOR2 target{(screen.x + ahead.x) / 2.0f, (screen.y + ahead.y) / 2.0f};
      const VECTOR2 centre{(viewRect[0] + viewRect[2]) / 2.0f, (viewRect[1] + viewRect[3]) / 2.0f};
      // A faster hero is followed more tightly: a speed of 0.3 per millisecond gives 300 / 30 =
      // 10. Heroes of other image classes have zero motion here and get the minimum, 5.
      const float k = std::clamp(std::hypot(motion.x, motion.y) / 30.0f, 5.0f, 20.0f);
      scrollVelocity[0] = (target.x - centre.x) * k * followFactor * 0.001f;
      scrollVelocity[1] = (target.y - centre.y) * k * followFactor * 0.001f;
    } else if (scrollMode & 16) {
      scrollVelocity[0] = (viewPoint.x - screenWidth / 2.0f) * 4.0f * followFactor * 0.001f;
      scrollVelocity[1] = (viewPoint.y - screenHeight / 2.0f) * 4.0f * followFactor * 0.001f;
    }
  }

  const float dt = float(gameClock - previousGameClock);
  // Only whole units are moved and the fraction is not carried over: 0.08 over 20 ms is 1.6 and
  // moves 1, while 0.04 moves nothing.
  const float stepX = std::trunc(dt * scrollVelocity[0]);
  const float stepY = std::trunc(dt * scrollVelocity[1]);
  // Called even for a zero step, so the camera is still clamped to the current bounds.
  setViewCenter(0, screenWidth / 2.0f + cameraX + stepX, screenHeight / 2.0f + cameraY + stepY);
}
