// The registry's deletion of queued sprites.
#include "sprite_collector.h"

#include "sprite.h"

void SPRITE_COLLECTOR::DeleteAll() {
  std::set<SPRITE *> doomed;
  doomed.swap(pendingDeletion);
  for (int i = 0; i < sprites.size(); ++i)
    if (sprites[i])
      doomed.insert(sprites[i]);
  sprites.clear();
  for (SPRITE *sprite : doomed)
    delete sprite;
}

void SPRITE_COLLECTOR::DeletePending() {
  // A destructor may queue further sprites; they wait for the next pass.
  std::set<SPRITE *> doomed;
  doomed.swap(pendingDeletion);
  for (SPRITE *sprite : doomed)
    delete sprite;
}
