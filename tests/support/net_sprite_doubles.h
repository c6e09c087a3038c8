// Sprites the replication sees only by address, and a sprite port that reads and moves them: the
// doubles of the replication's tests, fuzz target and benchmarks.
#pragma once

#include <cstdint>

#include "multiplayer/net_sprite_collector.h"

namespace test {

struct NetSpriteDouble {
  multiplayer::NetSpriteState state;
  multiplayer::NetImageInfo image{true, 0, 0, false};
  std::uint32_t flags = 0;
};

// Sprite: a type with `state`, `image` and `flags`; an image is a Sprite too (its `image` counts).
template <class Sprite>
class NetSpriteDoublePort : public multiplayer::NetSpritePort {
public:
  bool multiplayerActive() override { return active; }
  std::uint32_t tickCounter() override { return tick; }
  multiplayer::NetSpriteState spriteState(SPRITE *s) override { return of(s).state; }
  multiplayer::NetImageInfo spriteImage(SPRITE *s) override { return of(s).image; }
  multiplayer::NetImageInfo imageInfo(VID *image) override { return reinterpret_cast<Sprite *>(image)->image; }
  std::uint32_t spriteFlags(SPRITE *s) override { return of(s).flags; }
  void setSpriteFlags(SPRITE *s, std::uint32_t flags) override { of(s).flags = flags; }
  // As the world's: switching off unregisters, switching on registers under a new local handle.
  std::uint32_t setNetSynchronized(SPRITE *s, bool on) override {
    if (bool(of(s).flags & multiplayer::NetSynchronizedBit) == on)
      return 0;
    if (!on) {
      collector->unregisterSprite(s);
      of(s).flags &= ~multiplayer::NetSynchronizedBit;
      return 0;
    }
    of(s).flags |= multiplayer::NetSynchronizedBit;
    return collector->tryRegisterSprite(s, 0, localIndex);
  }
  void registerNetSprite(SPRITE *s, std::uint32_t handle, std::uint8_t owner) override {
    of(s).flags |= multiplayer::NetCreatedBit;
    if (of(s).flags & multiplayer::NetSynchronizedBit)
      return;
    of(s).flags |= multiplayer::NetSynchronizedBit;
    collector->tryRegisterSprite(s, handle, owner);
  }
  void setPosition(SPRITE *s, const VECTOR &at) override {
    of(s).state.x = at.x;
    of(s).state.y = at.y;
    of(s).state.z = at.z;
  }
  void setSpeeds(SPRITE *s, float speed, float zspeed) override {
    of(s).state.speed = speed;
    of(s).state.zspeed = zspeed;
  }
  void setDirection(SPRITE *s, std::uint8_t direction) override { of(s).state.direction = direction; }
  void setImpulse(SPRITE *s, const VECTOR &impulse) override {
    of(s).state.impulseX = impulse.x;
    of(s).state.impulseY = impulse.y;
    of(s).state.impulseZ = impulse.z;
  }
  void setHealth(SPRITE *s, float health) override { of(s).state.health = health; }
  void changeAnimation(SPRITE *s, int animation) override { of(s).state.animation = animation; }

  static Sprite &of(SPRITE *s) { return *reinterpret_cast<Sprite *>(s); }
  static SPRITE *sprite(Sprite &s) { return reinterpret_cast<SPRITE *>(&s); }
  static VID *image(Sprite &s) { return reinterpret_cast<VID *>(&s); }

  multiplayer::NetSpriteCollector *collector = nullptr;
  bool active = true;
  std::uint32_t tick = 5000;
  std::uint8_t localIndex = 2;
};

} // namespace test
