// Least bodies of the movement, damage, direction, health, goal and attack operations the sprite commands call, and of
// the map services they use; each is replaced where its own behaviour is built.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/utils.h"
#include "map.h"
#include "player.h"
#include "sprite.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

// Reduces movement commands to SetMoveMode, wrapping a bare point or direction in a new SPRITE
// that serves as the target. Plain setters write straight into the sprite or its extension block.
// The queries on range, army relation and frame time combine the sprite with its image, weapon and
// link.
void SPRITE::MoveToPoint(float x, float y, float z) { SetMoveMode(1, new SPRITE(VECTOR{x, y, z}, ANGLE(0), nullptr)); }
void SPRITE::SetMoveGoal(SPRITE *target) { SetMoveMode(1, target); }
void SPRITE::SetMoveModeOwn(int mode, SPRITE *target) { SetMoveMode(mode, target); }
void SPRITE::TurnToDirection(ANGLE dir) { SetMoveMode(7, new SPRITE(position, dir, nullptr)); }
void SPRITE::TurnTowards(std::uint32_t & /*rest*/, ANGLE target, std::uint32_t /*time*/) {
  SetDirection(target, false);
}
std::uint32_t SPRITE::GetFrameStepTime() { return 0; }
void SPRITE::UpdateMoveAnimation() {}
void SPRITE::SetCoor(const VECTOR &point, int /*mode*/) { position = point; }
void SPRITE::SetHealth(float value) { health = value; }
int SPRITE::Damage(float damage, int, int, bool, bool, std::int16_t) {
  health -= damage;
  return 0;
}
void SPRITE::DeleteLink(VID * /*image*/) {}
// A link counts as the sprite's own only when its image is the one that this sprite's image names
// in linkVid.
bool SPRITE::HasOwnLink() const { return link && vid && link->vid == vid->linkVid; }
void SPRITE::Unlink() {}
// Clears the flag along the whole chain of links, so the chain must end in null.
void SPRITE::MarkClickable() {
  for (SPRITE *s = this; s; s = s->link)
    s->flags &= ~F_NOT_CLICKABLE;
}
// The mask keeps an oversized army number from spilling into other flags.
void SPRITE::SetArmy(int army) { flags = (flags & ~F_ARMY) | (std::uint32_t(army) & F_ARMY); }
void SPRITE::SetDelayLevel(int /*perMille*/) {}
void SPRITE::SetScale(const VECTOR &scale) { GetExtData()->scale = scale; }
void SPRITE::SetGamma(const Gamma &gamma) { GetExtData()->gamma = gamma; }
SPRITE *SPRITE::FindObstacleOnLine(const VECTOR & /*point*/, bool /*precise*/) { return nullptr; }
int SPRITE::RandomInt(int n) { return utils::randomInt(n); }

int SPRITE::AccessorAction(int cmd, int /*p1*/, int /*p2*/, int /*p3*/) {
  KLOG_ERROR << "Unexpected action: " << cmd << ",  nVid = " << vidNumber();
  return 0;
}

bool SPRITE::HasArmedLink() const { return HasOwnArmedLink(); }
float SPRITE::GetFiringRange() const {
  const float own = vid && vid->weapon ? vid->weapon->firingRange : 0.0f;
  // The link's weapon decides only when the own range is exactly 0; a nonzero own range wins even
  // if it is shorter.
  if (own == 0.0f && HasOwnArmedLink() && link->vid->weapon)
    return link->vid->weapon->firingRange;
  return own;
}
std::uint8_t SPRITE::GetArmyRelation(std::uint8_t other) const {
  // Rows are the own army, columns the other. Armies 0, 1 and 3 give 2 for themselves; 1 gives 1
  // for 0 and 3, while 0 and 3 give 0 for each other. The empty rows give 0 even for the same
  // army.
  static constexpr std::uint8_t relation[8][8] = {{2, 1, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 1, 0, 0, 0, 0}, {},
                                                  {0, 1, 0, 2, 0, 0, 0, 0}, {}, {}, {}, {}};
  return other < 8 ? relation[army()][other] : 0;
}
float SPRITE::RandomFloat(float x) {
  if (vid && vid->stateBit(14))
    return utils::randomFloat(x);
  // Scales by 2^31 - 1, in double to keep precision: a draw of 1073741823 with x = 10 gives about
  // 5.
  return float(double(utils::random()) * double(x) / 2147483647.0);
}
bool SPRITE::UsesFireRateRule() {
  MAP *const map = MAP::instancePtr();
  // Engine versions below 20 never use the rule, whatever the animation or image option says.
  return (GetAnimation() == 8 || (vid->options2 & (1u << 14))) && map && map->getEngineVersion() >= 20;
}
std::uint32_t SPRITE::GetAnimationFrameTime() {
  if (animation < 0 || animation >= VID::AnimCount)
    return 0;
  std::uint32_t t = std::uint32_t(vid->animTime[animation]);
  if (extData && vid->weapon) {
    // Levels outside the table are clamped to its ends, whereas PRIMITIVE::Tact ignores them.
    const int level = std::clamp(int(extData->delayLevel), 0, WeaponRecord::KeyCount - 1);
    t += std::uint32_t(vid->weapon->frameTimeKeys[level]);
  }
  return t;
}
float SPRITE::GetAdvancedAim(float /*value*/) { return 0.0f; }
void SPRITE::ApplyShootRecoil() {}
void SPRITE::inheritRPGParameters() {
  // Parameters the sprite already has are kept; the image's merely fill the gap.
  if (!rpgParameters && vid)
    rpgParameters = vid->rpgParameters;
}
ANGLE SPRITE::GetDirectionTo(const SPRITE *other) const {
  // Points from this sprite to the other and leaves height out.
  return ANGLE(other->position.x - position.x, other->position.y - position.y);
}
