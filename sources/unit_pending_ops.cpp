// Least bodies of the unit's commands, damage and ability operations; each is replaced where its own
// behaviour is built.
#include "unit.h"

int UNIT::Action(int cmd, int p1, int p2, int p3) { return TERRAIN::Action(cmd, p1, p2, p3); }

int UNIT::Damage(float damage, int attacker, int armorDamage, bool hitReaction, bool force, std::int16_t origin) {
  lastDamageKind = origin;
  return TERRAIN::Damage(damage, attacker, armorDamage, hitReaction, force, origin);
}

void UNIT::initAbility() {}

void UNIT::abilityTact() {}

void UNIT::abilityOwnerGone() {}

bool UNIT::abilityActive() const { return false; }

bool UNIT::abilityRecordValue(int /*key*/, int & /*value*/) const { return false; }
