// The on-screen controls of touch play: joysticks, the aiming image or attack frame, and the pointing sprite.
#pragma once

#include <memory>

#include "core/bytestring.h"
#include "core/vector.h"

namespace input {
class TouchJoystick;
}

namespace opengles {

struct texture_info;

// What the overlays read of the input, the menu, auto-aim and the map; the world supplies it.
class OverlaySource {
public:
  virtual ~OverlaySource() = default;
  // The touch control is active and no joystick control is.
  virtual bool touchPlay() const = 0;
  virtual input::TouchJoystick *moveJoystick() = 0;
  virtual input::TouchJoystick *shootJoystick() = 0;
  virtual bool hideIdleJoysticks() const = 0;
  // The "TypeInput" setting of the game input.
  virtual int inputType() const = 0;
  virtual bool actionActive(int action) const = 0;
  // False without a map (and its menu).
  virtual bool hasMap() const = 0;
  virtual VECTOR2 pointingPosition() const = 0;
  virtual VECTOR2 aimingPosition() const = 0;
  virtual float touchAimYShift() const = 0;
  // The menu's horizontal interface scale (computed on first use).
  virtual float menuScale() = 0;
  virtual bool aimWhenManual() const = 0;
  virtual bool autoAimEnabled() const = 0;
  virtual VECTOR2 autoAimTarget() const = 0;
  virtual VECTOR2 pointToScreen(const VECTOR2 &point) const = 0;
  // Deletes the sprites of the pointing image (image 37, or the default image) and creates one at the point.
  virtual void placePointingSprite(const VECTOR &point) = 0;
};

class OverlayImage {
public:
  OverlayImage() = default;
  explicit OverlayImage(const char *path) : path(path) {}

  // True when a texture with a non-zero name is held; a missing image is reported once, not every frame.
  bool ensureLoaded();
  // Draws the texture centred at (x, y); value 255 draws it unchanged, lower values fade it out.
  void draw(int value, float x, float y, float halfSize);
  // Drops the loaded texture (and the memory of a failed load).
  void release();

  STRING path;
  std::shared_ptr<texture_info> texture;
  bool failed = false;
};

class TouchOverlays {
public:
  static constexpr int Count = 8;
  TouchOverlays();

  void drawAll();
  void drawAim();
  void drawJoystick(input::TouchJoystick &joystick, int element);
  void release();

  OverlayImage images[Count];

  // The source of the overlays' state, or null (then nothing is drawn).
  static OverlaySource *source();
  static void setSource(OverlaySource *source);
};

} // namespace opengles
