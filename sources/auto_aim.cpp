// AutoAim: the aim point ahead of the local hero's gun.
#include "auto_aim.h"

#include "map.h"
#include "sprite.h"

void AutoAim::setAimPoint(ANGLE direction) {
  MAP *map = MAP::instancePtr();
  SPRITE *hero = map ? map->localHero() : nullptr;
  SPRITE *gun = hero ? hero->link : nullptr;
  if (!gun)
    return;
  const ANGLE turned = direction - ANGLE(64);
  aimPoint = VECTOR2{gun->position.x + 200.0f * turned.cos(), gun->position.y + 200.0f * turned.sin()};
}
