// The registry's deletion of queued sprites.
#include "sprite_collector.h"

#include "sprite.h"

void SPRITE_COLLECTOR::DeletePending() {
  // A destructor may queue further sprites; they wait for the next pass.
  std::set<SPRITE *> doomed;
  doomed.swap(pendingDeletion);
  deletionPass = true;
  for (SPRITE *sprite : doomed)
    delete sprite;
  deletionPass = false;
}
