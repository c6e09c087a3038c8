// UNIT's per-frame tact with the escort step, and the guard in front of the attack step.
#include "world/unit/unit.h"

#include "world/map/map.h"
#include "world/map/path_finder.h"
#include "vid/vid.h"

void UNIT::Tact() {
  initAbility();
  TERRAIN::Tact();
  if (keptTarget && !goal && moveMode() == 0 && link && link->moveMode() == 0 && turret()) {
    if (vid->stateBit(ImageState::ArrivalRadius) && GetDistanceToSprite(keptTarget) < vid->escortStopDistance)
      SetTarget(nullptr);
    else
      SetMoveGoal(keptTarget);
  }
  if (ability && !(flags & F_NET_CREATED))
    abilityTact();
}

int UNIT::AttackTact() {
  if (isPassiveReplica())
    return 0;
  int allowed = 0;
  // An ability may hold the unit back from attacking while it makes it invulnerable.
  if (IsInvulnerable() && abilityRecordValue(530, allowed) && allowed != 1)
    return 0;
  if (pathFinderTurning())
    return 0;
  return TERRAIN::AttackTact();
}
