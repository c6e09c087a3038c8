// The touch overlays: lazily loaded images of the joysticks and the aim, drawn at their places with their fades.
#include "opengles/touch_overlays.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "graph/render_world.h"
#include "input/touch_joystick.h"
#include "opengles/helpers.h"
#include "opengles/image_utils.h"

// Draws the touch controls from state read through one registered OverlaySource; while none is
// set, nothing is drawn. drawAll is the entry: it draws the visible joysticks, then the aim, then
// may have the source place the pointing sprite. Images are picked by their index in a fixed
// table, and each loads its texture when first needed. Drawing a joystick also advances its fade,
// so the fade's speed follows the number of draws.
float screenScaleFactor();

namespace opengles {
namespace {

OverlaySource *g_source = nullptr;

// The order matters: drawAim uses 0 and 1, and drawJoystick takes a knob at element and its
// background at element + 1, so 2 and 4 must be followed by their backs.
const char *const overlayPaths[TouchOverlays::Count] = {
    "vid/touch_aim.png", "vid/attack_frame.png", "vid/move_joy.png",  "vid/move_back.png",
    "vid/shoot_joy.png", "vid/shoot_back.png",   "vid/shoot_but.png", "vid/hover_cursor.png"};

float scaleFactor() {
  const float factor = screenScaleFactor();
  return factor > 0.0f ? factor : 1.0f;
}

} // namespace

bool OverlayImage::ensureLoaded() {
  if (texture && texture->texture != 0)
    return true;
  if (failed)
    return false;
  texture = loadTextureFromFile(utils::localizedPath(path, true));
  if (!texture || texture->texture == 0) {
    // The loader has said why; asking again every frame would only repeat it.
    texture.reset();
    failed = true;
    return false;
  }
  return true;
}

void OverlayImage::draw(int value, float x, float y, float halfSize) {
  if (!texture || texture->texture == 0 || value <= 0)
    return;
  // The alpha factor is value / 255: 255 draws the image unchanged, a fade towards 0 makes it vanish.
  Gamma diffuse;
  // The channel is given as a difference from 255: 255 stores 0 and 128 stores -127. The cap keeps
  // the difference from turning positive.
  diffuse.setChannel(24, std::min(value, 255) - 255);
  const ColorKey key{diffuse, Gamma{}};
  drawTexturedRect(texture->texture, 1, 1, 0.000001f, 0.000001f,
                   FLOAT_RECT{x - halfSize, y + halfSize, x + halfSize, y - halfSize}, FLOAT_RECT{0, 1, 1, 0}, key,
                   true, false, false);
}

void OverlayImage::release() {
  texture.reset();
  failed = false;
}

TouchOverlays::TouchOverlays() {
  for (int i = 0; i < Count; ++i)
    images[i].path = overlayPaths[i];
}

OverlaySource *TouchOverlays::source() { return g_source; }

void TouchOverlays::setSource(OverlaySource *source) { g_source = source; }

void TouchOverlays::release() {
  for (OverlayImage &image : images)
    image.release();
}

void TouchOverlays::drawAll() {
  OverlaySource *src = g_source;
  if (!src)
    return;
  if (src->touchPlay()) {
    if (input::TouchJoystick *shoot = src->shootJoystick(); shoot && shoot->isVisible())
      drawJoystick(*shoot, shoot->buttonMode ? 6 : 4);
    if (input::TouchJoystick *move = src->moveJoystick(); move && move->isVisible())
      drawJoystick(*move, 2);
  }
  drawAim();
  if (src->inputType() == 2 && src->actionActive(5)) {
    const VECTOR2 point = src->pointingPosition();
    src->placePointingSprite({point.x, point.y + 5.0f, 5.0f});
  }
}

void TouchOverlays::drawJoystick(input::TouchJoystick &j, int element) {
  OverlaySource *src = g_source;
  // This returns before the fade step below, so an idle joystick at alpha 0 stays there even if
  // fadeStep is set.
  if (src && src->hideIdleJoysticks() && !j.holdsPointer() && j.alpha == 0)
    return;
  const float scale = scaleFactor();
  const VECTOR2 c{j.base.x * scale, j.base.y * scale};
  const float radius = j.radius != 0.0f ? j.radius : 1.0f;
  const VECTOR2 d{(j.stick.x - j.base.x) / radius, (j.stick.y - j.base.y) / radius};
  const float ax = std::fabs(d.x), ay = std::fabs(d.y);
  // Approximates the length of d without a square root, capped at 64: d = (0.3, 0.4) gives 64 *
  // (0.3844 + 0.1194), about 32.2, and d = (0.6, 0.8) comes to about 64.5 and is cut to 64.
  const float r = std::min(64.0f, 64.0f * (0.961f * std::max(ax, ay) + 0.398f * std::min(ax, ay)));
  // With this angle, -sin and cos are the x and y of d's direction, so the knob lies r away from
  // the centre towards the stick.
  const float theta = std::atan2(-d.x, d.y);
  const VECTOR2 knob{c.x - std::sin(theta) * r, c.y + std::cos(theta) * r};

  if (j.hideWhenIdle) {
    if (j.fadeStep != 0)
      j.alpha += j.fadeStep;
    // Reaching either end also stops the fade: alpha 250 with a step of 10 becomes 255 and the
    // step 0.
    if (j.alpha > 255) {
      j.alpha = 255;
      j.fadeStep = 0;
    } else if (j.alpha < 0) {
      j.alpha = 0;
      j.fadeStep = 0;
    }
  } else {
    j.alpha = 255;
  }
  const int value = j.alpha;
  if (!j.buttonMode) {
    if (images[element + 1].ensureLoaded())
      images[element + 1].draw(value, c.x, c.y, scale * j.radius);
  }
  if (images[element].ensureLoaded())
    images[element].draw(value, knob.x, knob.y, scale * 0.7f * j.radius);
}

void TouchOverlays::drawAim() {
  OverlaySource *src = g_source;
  GRAPH *graph = GRAPH::current();
  if (!src || !graph || !src->hasMap())
    return;
  const int type = src->inputType();
  if ((type == 0 || type == 4) && !src->actionActive(4))
    return;
  const VECTOR2 aim = src->aimingPosition();
  RenderWorld *world = GRAPH::world();
  const VECTOR2 camera = world ? world->camera() : VECTOR2{};
  const VECTOR2 aimPoint = src->pointToScreen(
      {aim.x / graph->scale.x + camera.x + graph->shift.x, aim.y / graph->scale.y + camera.y + graph->shift.y});
  bool attackFrame;
  VECTOR2 position;
  // In this branch the attack frame is drawn whatever autoAimEnabled() says; that only chooses its
  // place. In the other branch the place is fixed and it chooses the image.
  if (src->aimWhenManual() && type != 0 && type != 4) {
    attackFrame = true;
    position = src->autoAimEnabled() ? aimPoint : src->pointToScreen(src->autoAimTarget());
  } else {
    position = aimPoint;
    attackFrame = src->autoAimEnabled();
  }
  // Tested before touchAimYShift() is added, so the shift does not decide whether the aim is
  // drawn.
  if (position.x < 0.0f || position.x > graph->screenWidth || position.y < 0.0f || position.y > graph->screenHeight)
    return;
  if (!attackFrame) {
    if (images[0].ensureLoaded())
      images[0].draw(255, position.x, position.y + src->touchAimYShift(), src->menuScale() * 64.0f * scaleFactor());
  } else if (images[1].ensureLoaded()) {
    images[1].draw(255, position.x, position.y, 16.0f * scaleFactor());
  }
}

} // namespace opengles
