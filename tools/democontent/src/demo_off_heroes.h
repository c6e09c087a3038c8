// The level script's step off the heroes: an enemy a hero is on is set beside it at once.
#pragma once

#include <string>

namespace democontent {

// The script function `off_heroes`: every enemy a hero (of the player army) is on steps off it, to the nearest
// spot round the hero where an enemy may stand. Called by the game that moves the enemies, once a tact, after them.
std::string offHeroesFunction();
// The declarations of the variables it keeps.
std::string offHeroesVariables();

} // namespace democontent
