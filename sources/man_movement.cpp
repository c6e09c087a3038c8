// MAN: the movement step, the legs and upper body, and the attachments that follow the man.
#include "man.h"

void MAN::Move() { UNIT::Move(); }
void MAN::moveFollowingTarget() {}
bool MAN::arriveAtGoal(float) { return false; }
bool MAN::coupleLegsAndBody(std::uint32_t) { return false; }
void MAN::updateAttachments() {}
void MAN::placeAttachments() {}
void MAN::turnAttachments() {}
void MAN::refreshWeaponDirection() {}
