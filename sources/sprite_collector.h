// SPRITE_COLLECTOR: the world's sprite registry, as far as the engine core and the world tact ask it.
#pragma once

#include <functional>
#include <set>
#include <vector>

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

  // Registers a new sprite in the lists and cells that fit it.
  virtual void AddToGrid(SPRITE *sprite) { sprites.append(sprite); }
  // Takes a sprite out of the cells and lists again.
  virtual void RemoveFromGrid(SPRITE *sprite) {
    for (int i = 0; i < sprites.size(); ++i)
      if (sprites[i] == sprite)
        sprites[i] = nullptr;
  }
  // Visits every sprite of the eight kind lists.
  virtual void ForEachInKindLists(const std::function<void(SPRITE *)> & /*visit*/) {}
  // Takes a sprite out of every table by force, releasing the references those tables held.
  virtual void RemoveEverywhere(SPRITE * /*sprite*/) {}

  // Queues a sprite for deletion after the sprite pass; queued twice, deleted once.
  virtual void DeleteSprite(SPRITE *sprite) { pendingDeletion.insert(sprite); }
  // Takes the queued sprites out of the registry's lists.
  virtual void RemovePending() {}
  // Deletes the queued sprites.
  virtual void DeletePending();

  // The list of tagged sprites: joined when a sprite's tag stops being empty, left when it empties again.
  void AddTagged(SPRITE *sprite) { taggedSprites.push_back(sprite); }
  void RemoveTagged(SPRITE *sprite) { std::erase(taggedSprites, sprite); }

  // Searches by filter word (low 12 bits image number); the registry's own work fills them.
  virtual void FindAll(int /*filter*/, std::vector<SPRITE *> & /*found*/) {}
  virtual SPRITE *FindInRadius(int /*filter*/, const VECTOR & /*point*/, float /*radius*/) { return nullptr; }
  virtual SPRITE *FindNearest(int /*filter*/, const VECTOR & /*point*/, float /*radius*/) { return nullptr; }
  // Whether the registry keeps its cell grid, and a sprite's entry in the cell list of its position.
  virtual bool HasCellGrid() const { return false; }
  virtual bool RemoveFromCell(SPRITE * /*sprite*/) { return false; }
  virtual void AddToCell(SPRITE * /*sprite*/) {}

  // Every registered sprite; empty entries are skipped by the walks.
  core::List<SPRITE *> sprites;
  std::set<SPRITE *> pendingDeletion;
  std::vector<SPRITE *> taggedSprites;
  // Set while the queued sprites are being deleted.
  bool deletionPass = false;
  // Set while every sprite of the map is being deleted.
  bool clearingMap = false;
};
