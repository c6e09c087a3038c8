// Least bodies of the movement, damage, direction, health, goal and attack operations the sprite commands call, and of
// the map services they use; each is replaced where its own behaviour is built.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

void SPRITE::TurnToDirection(ANGLE dir) { SetMoveMode(7, new SPRITE(position, dir, nullptr)); }
