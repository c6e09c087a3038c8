// Drawing a sprite (with the range fade of a shot), its view and screen positions, its replication registration,
// its role-playing record and the script handles that name it.
#include <memory>

#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "multiplayer/session.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

void SPRITE::Draw() {
  if (!vid)
    return;
  if (!rpgParameters || !rpgParameters->rangeEnabled) {
    vid->Draw(this);
    return;
  }
  // A shot fades out over its range: the top channel of the colour offset moves towards −255.
  const Gamma saved = GetGamma();
  const int c = saved.channel(24);
  Gamma faded = saved;
  faded.setChannel(24, c + int(float(c + 255) * rpgParameters->rangeFactor()));
  // The faded offset stays on the sprite for this one draw. Without the restore, the next draw
  // would start from an already faded value and the fade would build up.
  SetGamma(faded);
  vid->Draw(this);
  SetGamma(saved);
}

float SPRITE::GetSpeed() {
  // A speed in extData overrides the image's. Mirroring flips the sign, so callers can get a
  // negative speed.
  float value = extData ? extData->speed : (vid ? vid->speed : 0.0f);
  if (flags2 & F2_MIRRORED)
    value = -value;
  return value;
}

VECTOR2 SPRITE::GetViewPosition() const {
  const MAP *map = MAP::instancePtr();
  const float cx = map ? map->cameraX : 0.0f;
  const float cy = map ? map->cameraY : 0.0f;
  // Height lifts the sprite on screen: position (300, 200, 40) with the camera at (100, 50) gives
  // (200, 110).
  return {position.x - cx, position.y - position.z - cy};
}

VECTOR2 SPRITE::GetScreenPosition() const {
  const MAP *map = MAP::instancePtr();
  const VECTOR2 point{position.x, position.y - position.z};
  return map ? map->pointToScreen(point) : point;
}

SPRITE::ViewRect SPRITE::GetViewRect() const {
  if (!vid)
    return {};
  const MAP *map = MAP::instancePtr();
  const float cx = map ? map->cameraX : 0.0f;
  const float cy = map ? map->cameraY : 0.0f;
  const VECTOR own = GetScale();
  const float sx = vid->halfSize[0] * vid->scale.x * own.x;
  const float sy = vid->halfSize[1] * vid->scale.y * own.y;
  const float left = position.x - sx;
  const float top = (position.y - position.z) - sy;
  // With halfSize 16, image scale 1 and own scale 2, sx is 32; at x 300 and camera 100 the
  // rectangle runs from 168 to 232.
  return {int(left - cx), int(top - cy), int(left + 2.0f * sx - cx), int(top + 2.0f * sy - cy)};
}

// Returns the matching bits themselves, not just 0 or 1.
std::uint32_t SPRITE::HasLayer(std::uint32_t mask) const { return vid ? std::uint32_t(vid->layerMask) & mask : 0u; }

bool SPRITE::IsOptions2Bit29() const { return vid && (vid->options2 & imageBit(ImageOption2::LiftsAimPoint)) != 0; }

// Only switching on can return something other than 0, namely the result of the registration.
// Asking for the present state does nothing.
int SPRITE::SetNetSynchronized(bool on) {
  const bool synced = (flags & F_NET_SYNC) != 0;
  if (synced == on)
    return 0;
  SPRITE_COLLECTOR *const collector = MAP::collector;
  MAP *const map = MAP::instancePtr();
  if (synced && collector && ((map && map->netSyncActive) || collector->inTactStarted))
    collector->unregisterSprite(this);
  if (!on) {
    flags &= ~F_NET_SYNC;
    return 0;
  }
  // The flag is set even without a collector, in which case no registration takes place.
  flags |= F_NET_SYNC;
  if (!collector)
    return 0;
  const multiplayer::Session *session = multiplayer::Session::instancePtr();
  return int(collector->tryRegisterSprite(this, 0, session ? session->localIndex() : 0));
}

void SPRITE::RegisterNetSprite(int handle, int owner) {
  flags |= F_NET_CREATED;
  PrepareForNet();
  // A sprite that is already synchronized is not registered again, so the given handle and owner
  // are then ignored.
  if (flags & F_NET_SYNC)
    return;
  flags |= F_NET_SYNC;
  if (MAP::collector)
    MAP::collector->tryRegisterSprite(this, std::uint32_t(handle), std::uint8_t(owner));
}

void SPRITE::getRPGParameters() {
  if (!rpgParameters)
    rpgParameters = std::make_shared<UnitRPGParameters>();
}

// Takes the image's own record, not a copy, so a change made through it reaches whoever else holds
// it. A record already present is kept, so whichever of this and getRPGParameters runs first
// decides.
void SPRITE::inheritRPGParameters() {
  if (!rpgParameters && vid)
    rpgParameters = vid->rpgParameters;
}

SpriteHandle::SpriteHandle(SPRITE *s) : sprite(s) {
  if (core::PointerStorage *storage = core::PointerStorage::instancePtr(); storage && s)
    handle = storage->acquire<SPRITE>(s);
}

// Gives back what the constructor acquired; -1 means nothing was. The storage is looked up again
// because it may be gone by now.
SpriteHandle::~SpriteHandle() {
  if (handle == -1)
    return;
  if (core::PointerStorage *storage = core::PointerStorage::instancePtr())
    storage->release(handle);
}
