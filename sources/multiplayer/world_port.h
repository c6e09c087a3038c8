// What the session needs of the world (the map fills it while it exists): posting script calls to
// the game-loop thread and the game clock. A lower unit owns it, so the session never includes the map.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class SPRITE;

namespace script {
class ScriptRunner;
}

namespace multiplayer {

// The map's clocks, in milliseconds.
struct GameClock {
  std::uint32_t gameTime = 0;
  std::uint32_t previousGameTime = 0;
  std::uint32_t tick = 0;
  std::uint32_t previousTick = 0;
  std::uint32_t pauseTime = 0;
};

class WorldPort {
public:
  virtual ~WorldPort() = default;
  // Queues the runner for the start of the next tact; any thread.
  virtual void postTask(std::shared_ptr<script::ScriptRunner> task) = 0;
  // The game time of the latest tact; any thread.
  virtual std::uint32_t sharedGameTime() const = 0;
  // Game-loop thread only.
  virtual GameClock clocks() const = 0;
  virtual void setClocks(const GameClock &clock) = 0;
  // The sprite of the participant at that position of the map's list; null when there is none.
  virtual SPRITE *participantSprite(std::int32_t /*position*/) { return nullptr; }
  // Whether hits between units pass through the level script's damage correction.
  virtual void setNetDamageCorrection(bool /*enabled*/) {}
};

namespace detail {
std::mutex &worldPortMutex();
WorldPort *&worldPortSlot();
} // namespace detail

// The world sets its port when it is made and clears it (null) before it goes, so nothing reaches a
// world being destroyed.
inline void setWorldPort(WorldPort *port) {
  std::lock_guard lock(detail::worldPortMutex());
  detail::worldPortSlot() = port;
}

// Calls use(port) while the world cannot go away; false (and no call) without a world. The call
// must not set the port.
template <class Use>
bool withWorld(Use &&use) {
  std::lock_guard lock(detail::worldPortMutex());
  WorldPort *port = detail::worldPortSlot();
  if (!port)
    return false;
  use(*port);
  return true;
}

} // namespace multiplayer
