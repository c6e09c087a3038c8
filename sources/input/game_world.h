// input::GameWorld: what the game input asks of the map, the renderer and the aiming; the map fills it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vector.h"

namespace script {
class ScriptRunner;
}

namespace input {

// The aiming modes the game input decides and the auto-aim follows.
struct AimModes {
  bool enabled = false;
  bool whenManual = false;
  bool smart = false;
  bool hybrid = false;
};

class GameWorld {
public:
  // The renderer's view: viewport x1, y1, x2, y2 in render units, zoom, camera and view offset.
  struct View {
    float viewport[4] = {};
    VECTOR2 zoom{1.0f, 1.0f};
    VECTOR2 camera;
    VECTOR2 offset;
  };
  struct Hero {
    VECTOR position;
    std::uint8_t direction = 0;
    std::uint32_t flags = 0;
  };

  virtual ~GameWorld() = default;
  // Gameplay runs (a game map is loaded, not paused, no confirmation shown).
  virtual bool isGameplayActive() const = 0;
  // The local player's hero; false when there is none.
  virtual bool localHero(Hero &out) const = 0;
  // False while there is no renderer: then the view is the neutral one.
  virtual bool view(View &out) const = 0;
  // Client size of the application window in pixels.
  virtual VECTOR2 windowSize() const = 0;
  // Render units per window pixel.
  virtual float displayScale() const { return 1.0f; }
  // Game milliseconds between the previous tact and this one.
  virtual std::uint32_t tactMilliseconds() const = 0;
  // The mouse-pointer sprite exists and is enabled.
  virtual bool isPointerEnabled() const = 0;
  // Moves the pointer sprite so that its screen point is the world point; nothing without one.
  virtual void movePointer(float worldX, float worldY) = 0;
  // The point lies on a hoverable menu sprite.
  virtual bool isPointOverMenu(float worldX, float worldY) = 0;
  // The auto-aim takes the modes.
  virtual void setAimModes(const AimModes &modes) = 0;
  // Queues the runner for the start of the next tact; any thread. False when nothing will run it.
  virtual bool postTask(std::shared_ptr<script::ScriptRunner>) { return false; }
};

} // namespace input
