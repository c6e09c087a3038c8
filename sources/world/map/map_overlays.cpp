// The map as the touch overlays' source: game input, touch joysticks, auto-aim, menu and the pointing sprite.
#include <memory>

#include "world/sprite/auto_aim.h"
#include "input/controls.h"
#include "input/touch_control.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "opengles/touch_overlays.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"

namespace {

// Answers the touch overlays' questions about what to draw, and places the sprite that marks a
// pointed spot. Each call asks the map, its game input, the menu or the auto-aim afresh, so no
// state is kept here and the map must outlive this object. Touch control, menu and auto-aim may be
// missing, and each answer then has a neutral value: null, false, a scale of 1 or an empty vector.
class MapOverlaySource final : public opengles::OverlaySource {
public:
  explicit MapOverlaySource(MAP &map) : map_(map) {}

  bool touchPlay() const override { return input().touchPlay(); }
  input::TouchJoystick *moveJoystick() override {
    input::TouchControl *touch = input().touchControl();
    return touch ? touch->moveJoystick() : nullptr;
  }
  input::TouchJoystick *shootJoystick() override {
    input::TouchControl *touch = input().touchControl();
    return touch ? touch->shootJoystick() : nullptr;
  }
  bool hideIdleJoysticks() const override { return input().hideUnusedJoysticks(); }
  int inputType() const override { return input().inputType(); }
  bool actionActive(int action) const override { return input().getActionStates().isActive(action); }
  // The presence of a menu stands for the presence of a map here.
  bool hasMap() const override { return map_.getMenu() != nullptr; }
  VECTOR2 pointingPosition() const override { return input().pointerWorld(); }
  VECTOR2 aimingPosition() const override { return input().pointerScreen(); }
  float touchAimYShift() const override { return input().getTouchAimYShift(); }
  float menuScale() override {
    MENU *menu = map_.getMenu();
    return menu ? menu->getProportionalScale() : 1.0f;
  }
  bool aimWhenManual() const override {
    const AutoAim *aim = AutoAim::instancePtr();
    return aim && aim->aimWhenManual;
  }
  bool autoAimEnabled() const override {
    const AutoAim *aim = AutoAim::instancePtr();
    return aim && aim->autoAimEnabled;
  }
  // Prefers the sprite the auto-aim has chosen, then its aim point, and gives an empty vector
  // without auto-aim. A target at y 300 and height 40 is reported at y 260.
  VECTOR2 autoAimTarget() const override {
    const AutoAim *aim = AutoAim::instancePtr();
    const SPRITE *target = aim ? aim->result() : nullptr;
    if (!target)
      return aim ? aim->aimPoint() : VECTOR2{};
    // Where the target shows: its height lifts it on the screen.
    return {target->position.x, target->position.y - target->position.z};
  }
  VECTOR2 pointToScreen(const VECTOR2 &point) const override { return map_.pointToScreen(point); }
  void placePointingSprite(const VECTOR &point) override {
    constexpr int pointingVid = 37;
    VID *vid = map_.getVid(pointingVid);
    // Earlier sprites with this image go first, so repeated calls move the mark instead of leaving
    // a trail.
    if (MAP::collector)
      MAP::collector->DeleteAllWithVid(vid);
    map_.CreateSprite(vid, point, ANGLE(0), nullptr, false);
  }

private:
  input::GameInput &input() const { return map_.gameInput(); }

  MAP &map_;
};

} // namespace

// The caller owns the source, which holds the map by reference only.
std::unique_ptr<opengles::OverlaySource> makeMapOverlaySource(MAP &map) {
  return std::make_unique<MapOverlaySource>(map);
}
