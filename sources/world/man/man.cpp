// MAN: construction and destruction, and the virtual operations the man answers from its own data.
#include "world/man/man.h"

#include <cmath>
#include <cstdlib>

#include "core/utils.h"
#include "world/map/map.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// The image numbers that make a whole man untargetable while any sprite of its chain shows them.
constexpr int UntargetableVidA = 203;
constexpr int UntargetableVidB = 181;
// Owning legacy weapon n is the value 260 + n in the int list; a new man owns weapon 1.
constexpr int LegacyWeaponOwned = 261;

} // namespace

MAN::MAN(VID *image, const VECTOR &point, ANGLE dir, SPRITE *uplink) : UNIT(image, point, dir, uplink) {
  AddIntListItemUnique(LegacyWeaponOwned);
}

MAN::~MAN() {
  animation = 15;
  armorSlot = -1;
  // Each item raises its own leave events as it goes.
  items.clear();
  bootsSlot = helmetSlot = headSlot = torsoSlot = superWeaponSlot = secondHandSlot = -1;
  SPRITE_COLLECTOR *collector = MAP::collector;
  if (collector && !collector->IsDeletingAll()) {
    for (AttachedSprite &a : attachments) {
      SPRITE *s = a.sprite();
      // Worn pieces carry flag bit 12 (no tact of their own); a sprite already going has left its holder.
      if (s) {
        // Deleted here, so a queued deletion must not run a second time.
        collector->ForgetQueued(s);
        delete s;
      }
      if (a.holder)
        a.holder->sprite = nullptr;
    }
  }
  for (AttachedSprite &a : attachments)
    a.holder.reset();
  secondRpgParameters.reset();
  speedModifiers.clear();
}

void MAN::RemoveReference(SPRITE *gone) { UNIT::RemoveReference(gone); }

ANGLE MAN::GetDirection() {
  if (!isDriving() && link)
    return link->direction;
  return direction;
}

void MAN::Convert(SPRITE *victim, SPRITE *killer) {
  if (!victim)
    return;
  const int number = killer && killer == link ? bodyConversionVid : otherConversionVid;
  victim->Action(ACT_CHANGE_VID, number, -1, 0);
}

bool MAN::CanConvert(SPRITE *killer) {
  const bool body = killer && killer == link;
  const int number = body ? bodyConversionVid : otherConversionVid;
  const int chance = body ? bodyConversionChance : otherConversionChance;
  if (number == 0)
    return false;
  return utils::randomInt(999) <= chance;
}

bool MAN::IsTargetable() {
  for (SPRITE *s = this; s; s = s->link) {
    const int number = s->vidNumber();
    if (number == UntargetableVidA || number == UntargetableVidB)
      return false;
  }
  return (flags & F_TARGETABLE) != 0;
}

float MAN::GetSpeed() {
  float base = extData ? extData->speed : (vid ? vid->speed : 0.0f);
  if (flags2 & F2_MIRRORED)
    base = -base;
  const float result = speedModifiers.apply(base);
  // Modifiers may slow a man down to a stand, never turn him round.
  if ((base > 0.0f && result < 0.0f) || (base < 0.0f && result > 0.0f))
    return 0.0f;
  return result;
}

float MAN::distanceTo(const VECTOR &point) const {
  const float a = std::fabs(point.x - position.x);
  const float b = std::fabs(point.y - position.y);
  const float c = std::fabs(point.z - position.z);
  const float h = a > b ? 0.961f * a + 0.56294f * b : 0.398f * a + 1.35926f * b;
  return h > c ? 0.961f * h + 0.398f * c : 0.398f * h + 0.961f * c;
}

void MAN::setGammaAll(const Gamma &gamma) {
  for (SPRITE *s = this; s; s = s->link)
    s->SetGamma(gamma);
  for (const AttachedSprite &a : attachments)
    if (SPRITE *s = a.sprite())
      s->SetGamma(gamma);
}
