// UIPointer: enable and disable, re-skinning, animation, the mouse warp and the pointer's own drawing.
#include "world/menu/ui_pointer.h"

#include "core/log.h"
#include "input/controls.h"
#include "world/map/map.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// Keeps the game's own mouse pointer as a sprite outside the sprite registry, with current_ naming
// the one made last. Position reads and warps go to the mouse control of the map's game input;
// without a map or a control, reads give 0 and warps do nothing. Commands do their pointer work
// first and then go on to SPRITE, where a change of VID hands over the animation it settled on as
// p2.
input::MouseControl *mouseControl() {
  MAP *map = MAP::instancePtr();
  return map ? map->gameInput().mouseControl() : nullptr;
}

} // namespace

UIPointer::UIPointer(VID *image, const VECTOR &point, ANGLE dir, SPRITE *creator) : SPRITE(image, point, dir, creator) {
  // The pointer is no part of the world: the registry the base joined lets it go again.
  if (MAP::collector && vid != defaultVid()) {
    MAP::collector->RemoveSprite(this);
    --noRef;
  }
  current_ = this;
}

UIPointer::~UIPointer() {
  // The map holds one reference of the pointer and of each sprite linked to it.
  int guard = 0;
  // The count of 256 ends the walk even if the links form a ring.
  for (SPRITE *sprite = this; sprite && guard < 256; sprite = sprite->link, ++guard) {
    if (sprite->noRef > 0)
      --sprite->noRef;
    else
      KLOG_ERROR << "UIPointer: Invalid referece count " << sprite->noRef;
  }
  // A newer pointer may already have taken this place, and then it stays current.
  if (current_ == this)
    current_ = nullptr;
}

UIPointer *UIPointer::make(VID *image, const VECTOR &point) {
  return new core::WeakController<UIPointer, SPRITE, VID *, const VECTOR &, ANGLE, SPRITE *>(image, point, ANGLE(),
                                                                                             nullptr);
}

bool UIPointer::enable() {
  if (enabled_)
    return false;
  KLOG_DEBUG << "UIPointer: enable";
  enabled_ = true;
  return true;
}

bool UIPointer::disable() {
  if (!enabled_)
    return false;
  KLOG_DEBUG << "UIPointer: disable";
  enabled_ = false;
  return true;
}

void UIPointer::setAnimation(int number) { ChangeAnimation(number & 255, false, true); }

int UIPointer::getMouseX() {
  input::MouseControl *mouse = mouseControl();
  return mouse ? int(mouse->x) : 0;
}

int UIPointer::getMouseY() {
  input::MouseControl *mouse = mouseControl();
  return mouse ? int(mouse->y) : 0;
}

void UIPointer::Draw() {
  // A disabled pointer still takes commands and keeps its state; only the drawing stops.
  if (enabled_ && vid)
    vid->Draw(this);
}

int UIPointer::Action(int cmd, int p1, int p2, int p3) {
  // Only the low byte picks the case, while the base gets the whole command.
  switch (cmd & 0xFF) {
  case ACT_SET_ANIMATION:
    KLOG_DEBUG << "UIPointer: change animation";
    ChangeAnimation(p1 & 255, false, true);
    break;
  case ACT_CHANGE_VID: p2 = changePointerVid(p1, p2, p3); break;
  case ACT_SET_POSITION:
    if (input::MouseControl *mouse = mouseControl())
      mouse->setPosition(p1, p2);
    break;
  default: break;
  }
  return SPRITE::Action(cmd, p1, p2, p3);
}

int UIPointer::changePointerVid(int p1, int p2, int p3) {
  KLOG_DEBUG << "UIPointer: change vid";
  MAP *map = MAP::instancePtr();
  VID *image = map && p1 >= 0 && p1 < map->vidCount ? map->vids[p1] : nullptr;
  // An index out of range, an empty slot or the VID already in use changes nothing and passes p2
  // on as it came.
  if (!image || image == vid)
    return p2;
  VID *const old = vid;
  // With p3 at -1 the linked sprites are left as they are, both here and at CreateLink below.
  if (p3 != -1 && old) {
    int guard = 0;
    for (VID *l = old->linkVid; l && guard < 64; l = l->linkVid, ++guard)
      DeleteLink(l);
  }
  flags &= ~(1u << 3);
  if (old)
    old->DecreaseArmyCount(army());
  vid = image;
  ++image->armyCount[army()];
  // A negative p2 keeps the present animation. Number and direction are saved now because both are
  // zeroed before being applied again on the new VID.
  const int anim = p2 < 0 ? animation : p2;
  const ANGLE remembered = direction;
  direction = ANGLE(0);
  animation = 0;
  firstFrame = 0;
  frame = 0;
  frameTime = MAP::gameClock;
  lastFrame = image->noCadr - 1;
  if (extData) {
    extData->lifetime = image->param4;
    extData->speed = image->speed;
  } else if (image->stateBit(ImageState::Changing)) {
    GetExtData();
  }
  if (p3 != -1)
    CreateLink();
  ChangeAnimation(anim, false, true);
  SetDirection(remembered, false);
  return anim;
}
