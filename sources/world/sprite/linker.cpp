// LINKER: joining the master's link chain at creation, and leaving it (with its linked part's death) at destruction.
#include "world/sprite/linker.h"

#include "vid/vid.h"

LINKER::LINKER(VID *image, const VECTOR &point, ANGLE dir, SPRITE *masterSprite)
    : SPRITE(image, point, dir, masterSprite) {
  baseDirection = dir.value;
  master = masterSprite;
  if (!master)
    return;
  if (!uplink || uplink == master) {
    // The chain is walked from the master; the linker joins at its end.
    SPRITE *last = master;
    while (last->link && last->link != this)
      last = last->link;
    if (last != this) {
      last->link = this;
      uplink = last;
    }
  }
  offsetX = position.x - master->position.x;
  offsetY = position.y - master->position.y;
}

LINKER::~LINKER() {
  if (vid && vid->linkVid) {
    for (SPRITE *part = link; part; part = part->link) {
      if (!part->IsDying() && part->vid == vid->linkVid) {
        part->ChangeAnimation(15, false, true);
        break;
      }
    }
  }
  Unlink();
}
