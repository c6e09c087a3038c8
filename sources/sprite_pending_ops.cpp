// Least bodies of the movement, damage, direction, health, goal and attack operations the sprite commands call, and of
// the map services they use; each is replaced where its own behaviour is built.
#include <cmath>

#include "core/log.h"
#include "core/utils.h"
#include "map.h"
#include "player.h"
#include "sprite.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

void SPRITE::SetAttackTarget(SPRITE *target) { SetMoveMode(3, target); }
void SPRITE::TurnToDirection(ANGLE dir) { SetMoveMode(7, new SPRITE(position, dir, nullptr)); }
const WeaponRecord *SPRITE::GetAimWeapon() { return vid ? vid->weapon : nullptr; }
float SPRITE::processRPGDamageParameters(SPRITE * /*attacker*/, float damage) { return damage; }
SPRITE *SPRITE::SpawnAnimationSprites() { return nullptr; }

