// The level script's way finding for the enemies: the shortest way to a goal round the houses, the trees, the
// places beside the hero and any other hero.
#pragma once

#include <string>

namespace democontent {

// The script function `way_plan`: from the enemy at (ex, ey) to its goal (gx, gy), the goal becomes the first
// point of the shortest way there (the goal itself when the straight way is clear, or when there is no way).
// It reads the hero at (heroX, heroY); the places beside the hero, with their enemies,
// reach this far from it on each axis.
// `way_other_hero` looks where another player's hero (not `hero`) stands, for the plans after it; it goes through
// the player army's sprites, so it is called before the enemies are gone through, not among them.
// `way_blocker`, called before `way_plan` for the enemy s, finds the enemy it walks into among the living enemies
// (the script array `enemies`, `count` of them), for that plan to go round.
std::string wayPlanFunctions(int placesHalfX, int placesHalfY, const std::string &enemies, const std::string &count);
// The declarations of the variables those functions keep.
std::string wayPlanVariables(int placesHalfX, int placesHalfY, const std::string &enemies, const std::string &count);

} // namespace democontent
