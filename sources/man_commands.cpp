// MAN: the man's numbered commands and the questions of its parts.
#include "man.h"

int MAN::Action(int cmd, int p1, int p2, int p3) { return UNIT::Action(cmd, p1, p2, p3); }
int MAN::PartAction(SPRITE *, int, int, int, int) { return 0; }
std::shared_ptr<UnitRPGParameters> MAN::getRpgParameters(int set) {
  if (set == 0) {
    getRPGParameters();
    return rpgParameters;
  }
  if (set == 1) {
    if (!secondRpgParameters)
      secondRpgParameters = std::make_shared<UnitRPGParameters>();
    return secondRpgParameters;
  }
  return {};
}
