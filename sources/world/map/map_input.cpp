// The map's answers to the game input: gameplay, hero, view, pointer sprite, menu and aiming modes.
#include <memory>

#include "world/sprite/auto_aim.h"
#include "graph/graph.h"
#include "input/game_world.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "world/menu/ui_pointer.h"

namespace {

// Gives the game input one interface to the map, the graphics, the menu and the auto-aim. Nothing
// is cached but a reference to the map, which must outlive this object. The graph, hero, pointer
// and auto-aim may be absent: queries then give false or an empty vector, and changes do nothing.
// Both pointer calls go through MAP::livePointer, defined below the class.
class MapInputWorld final : public input::GameWorld {
public:
  explicit MapInputWorld(MAP &map) : map_(map) {}

  bool isGameplayActive() const override { return map_.isGameplayActive(); }

  // Without a hero the caller's structure stays untouched, so it may be read only after true.
  bool localHero(Hero &out) const override {
    const SPRITE *hero = map_.localHero();
    if (!hero)
      return false;
    out.position = hero->position;
    out.direction = hero->direction.value;
    out.flags = hero->flags;
    return true;
  }

  bool view(View &out) const override {
    // Cleared first, so that without a graph the caller gets false, the camera position and
    // defaults for the rest.
    out = View();
    out.camera = {map_.cameraX, map_.cameraY};
    const GRAPH *graph = MAP::graph;
    if (!graph)
      return false;
    for (int i = 0; i < 4; ++i)
      out.viewport[i] = graph->viewport[i];
    out.zoom = {graph->scale.x, graph->scale.y};
    out.offset = graph->shift;
    return true;
  }

  VECTOR2 windowSize() const override {
    const GRAPH *graph = MAP::graph;
    return graph ? VECTOR2{graph->screenWidth, graph->screenHeight} : VECTOR2{};
  }

  std::uint32_t tactMilliseconds() const override { return MAP::gameClock - MAP::previousGameClock; }

  bool isPointerEnabled() const override {
    const UIPointer *pointer = pointerSprite();
    return pointer && pointer->isEnabled();
  }

  void movePointer(float worldX, float worldY) override {
    UIPointer *pointer = pointerSprite();
    if (!pointer)
      return;
    // The pointer and its links move by the same offset; none of them is in the map's registry.
    const VECTOR to{worldX, worldY + pointer->position.z, pointer->position.z};
    // With the pointer at y 3240 and z 3000, worldY 300 gives a target y of 3300 and so a shift of
    // 60; heights stay as they are.
    const VECTOR d{to.x - pointer->position.x, to.y - pointer->position.y, 0.0f};
    int guard = 0;
    // The guard stops after 256 sprites, so a chain of links that closes on itself can't hang the
    // game.
    for (SPRITE *s = pointer; s && guard < 256; s = s->link, ++guard)
      s->position = VECTOR{s->position.x + d.x, s->position.y + d.y, s->position.z};
  }

  bool isPointOverMenu(float worldX, float worldY) override {
    MENU *menu = map_.getMenu();
    return menu && menu->isPointOverMenu(worldX, worldY);
  }

  bool postTask(std::shared_ptr<script::ScriptRunner> task) override {
    map_.postTask(std::move(task));
    return true;
  }

  void setAimModes(const input::AimModes &modes) override {
    AutoAim *aim = AutoAim::instancePtr();
    if (!aim)
      return;
    aim->autoAimEnabled = modes.enabled;
    aim->aimWhenManual = modes.whenManual;
    aim->smartAim = modes.smart;
    aim->hybridInput = modes.hybrid;
  }

private:
  UIPointer *pointerSprite() const { return map_.livePointer(); }

  MAP &map_;
};

} // namespace

// The weak holder knows only a SPRITE; its match with UIPointer::current() proves the type without
// a cast and rejects a pointer that is no longer the current one.
UIPointer *MAP::livePointer() const {
  SPRITE *sprite = pointerHolder ? pointerHolder->sprite : nullptr;
  return sprite && sprite == UIPointer::current() ? UIPointer::current() : nullptr;
}

std::unique_ptr<input::GameWorld> makeMapInputWorld(MAP &map) { return std::make_unique<MapInputWorld>(map); }
