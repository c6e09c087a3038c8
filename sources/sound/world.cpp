// The world the sound core asks for the engine version and the game clock.
#include "sound/world.h"

#include <atomic>

namespace sound {

namespace {
std::atomic<SoundWorld *> g_world{nullptr};
} // namespace

SoundWorld::~SoundWorld() {
  SoundWorld *self = this;
  g_world.compare_exchange_strong(self, nullptr);
}

SoundWorld *SoundWorld::current() { return g_world.load(); }

void SoundWorld::setCurrent(SoundWorld *world) { g_world.store(world); }

int SoundWorld::currentEngineVersion() {
  const SoundWorld *world = current();
  return world ? world->engineVersion() : 10;
}

std::uint32_t SoundWorld::currentGameTime() {
  const SoundWorld *world = current();
  return world ? world->gameTime() : 0;
}

} // namespace sound
