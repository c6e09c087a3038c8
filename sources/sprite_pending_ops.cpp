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
void SPRITE::TurnTowards(std::uint32_t & /*rest*/, ANGLE target, std::uint32_t /*time*/) {
  SetDirection(target, false);
}
void SPRITE::UpdateMoveAnimation() {}
void SPRITE::SetCoor(const VECTOR &point, int /*mode*/) { position = point; }
void SPRITE::SetHealth(float value) { health = value; }
int SPRITE::Damage(float damage, int, int, bool, bool, std::int16_t) {
  health -= damage;
  return 0;
}
void SPRITE::DeleteLink(VID * /*image*/) {}
bool SPRITE::HasOwnLink() const { return link && vid && link->vid == vid->linkVid; }
void SPRITE::Unlink() {}
void SPRITE::MarkClickable() {
  for (SPRITE *s = this; s; s = s->link)
    s->flags &= ~F_NOT_CLICKABLE;
}
void SPRITE::SetArmy(int army) { flags = (flags & ~F_ARMY) | (std::uint32_t(army) & F_ARMY); }
void SPRITE::SetScale(const VECTOR &scale) { GetExtData()->scale = scale; }
void SPRITE::SetGamma(const Gamma &gamma) { GetExtData()->gamma = gamma; }
SPRITE *SPRITE::FindObstacleOnLine(const VECTOR & /*point*/, bool /*precise*/) { return nullptr; }
SPRITE *SPRITE::SpawnAnimationSprites() { return nullptr; }
const WeaponRecord *SPRITE::GetAimWeapon() { return vid ? vid->weapon : nullptr; }
