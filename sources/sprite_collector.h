// SPRITE_COLLECTOR: the world's sprite registry, as far as the engine core and the world tact ask it.
#pragma once

#include <set>

#include "core/angle.h"
#include "core/list.h"
#include "core/vector.h"
#include "multiplayer/net_sprite_collector.h"

class SPRITE;
class VID;

class SPRITE_COLLECTOR : public multiplayer::NetSpriteCollector {
public:
  ~SPRITE_COLLECTOR() override = default;
  // The first sprite that keeps a sprite of this image from standing at the point; null when free.
  virtual SPRITE *IsPlaceFree(VID *image, const VECTOR &point, ANGLE direction) = 0;

  // Backward walk over the sprite array: the last sprite (index = count − 1, past empty entries).
  SPRITE *GetLastSprite(int &index) {
    index = sprites.size();
    return GetPrevSprite(index);
  }
  // The sprite before index, past empty entries; null below 0 or when index is not below the count.
  SPRITE *GetPrevSprite(int &index) {
    if (index > sprites.size())
      return nullptr;
    for (--index; index >= 0; --index) {
      if (index >= sprites.size())
        return nullptr;
      if (SPRITE *sprite = sprites[index])
        return sprite;
    }
    return nullptr;
  }

  // Queues a sprite for deletion after the sprite pass; queued twice, deleted once.
  virtual void DeleteSprite(SPRITE *sprite) { pendingDeletion.insert(sprite); }
  // Takes the queued sprites out of the registry's lists.
  virtual void RemovePending() {}
  // Deletes the queued sprites.
  virtual void DeletePending();
  // Deletes every sprite of the registry and of the queue, each once.
  virtual void DeleteAll();

  // Every registered sprite; empty entries are skipped by the walks.
  core::List<SPRITE *> sprites;
  std::set<SPRITE *> pendingDeletion;
};
