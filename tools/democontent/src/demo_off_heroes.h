// The level script's step off the heroes: an enemy a hero is on is set beside it at once.
#pragma once

#include <string>

namespace democontent {

// The script function `enemy_room`: roomFree when no living enemy but roomSelf stands where a walker at (roomX,
// roomY) would overlap it. Defined before the functions that call it.
std::string enemyRoomFunction();
// The script function `off_heroes`: every enemy a hero (of the player army) is on steps off it, to the nearest
// spot round the hero where an enemy may stand. Called by the game that moves the enemies, once a tact, after them.
// It calls `enemy_room`.
std::string offHeroesFunction();
// The declarations of the variables those two keep.
std::string offHeroesVariables();

} // namespace democontent
