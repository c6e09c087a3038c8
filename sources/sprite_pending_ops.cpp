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

void SPRITE::MoveToPoint(float x, float y, float z) { SetMoveMode(1, new SPRITE(VECTOR{x, y, z}, ANGLE(0), nullptr)); }
void SPRITE::SetAttackTarget(SPRITE *target) { SetMoveMode(3, target); }
void SPRITE::SetMoveGoal(SPRITE *target) { SetMoveMode(1, target); }
void SPRITE::SetMoveModeOwn(int mode, SPRITE *target) { SetMoveMode(mode, target); }
void SPRITE::TurnToDirection(ANGLE dir) { SetMoveMode(7, new SPRITE(position, dir, nullptr)); }
std::uint32_t SPRITE::GetFrameStepTime() { return 0; }
void SPRITE::SetDelayLevel(int /*perMille*/) {}
const WeaponRecord *SPRITE::GetAimWeapon() { return vid ? vid->weapon : nullptr; }
int SPRITE::RandomInt(int n) { return utils::randomInt(n); }
float SPRITE::processRPGDamageParameters(SPRITE * /*attacker*/, float damage) { return damage; }
SPRITE *SPRITE::SpawnAnimationSprites() { return nullptr; }
int SPRITE::GetArmyRelation(int /*otherArmy*/) { return 0; }

int SPRITE::AccessorAction(int cmd, int /*p1*/, int /*p2*/, int /*p3*/) {
  KLOG_ERROR << "Unexpected action: " << cmd << ",  nVid = " << vidNumber();
  return 0;
}
