// What records and game items ask of the world, which sits above this unit; the map fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/weak_holder.h"

class SCRIPT;
class SPRITE;

namespace equipment {

// A sprite image as a record keeps it: the number the map's table holds it under (-1 for the map's
// default image) and the number of directions its frames are drawn for.
struct ImageFacts {
  int number = -1;
  int directions = 1;
};

struct WorldHooks {
  // The map's level script; null when there is none.
  SCRIPT *(*levelScript)() = nullptr;
  // The image the map gives for a number: the default image for a negative or past-the-end number
  // or an empty entry. Records keep the number only, so a map change leaves nothing dangling.
  ImageFacts (*image)(int number) = nullptr;
  // The map's game clock in milliseconds; 0 while no map is there.
  std::uint32_t (*gameTime)() = nullptr;
  // The weak holder of the local player's hero; empty while the map has no player 0 or no hero.
  std::shared_ptr<core::WeakHolder<SPRITE>> (*localHero)() = nullptr;
  // The number of the sprite's image; none when the sprite has no image.
  std::optional<int> (*spriteImage)(const SPRITE *sprite) = nullptr;
};
inline WorldHooks worldHooks;

// The image of that number by the map's rule; the default image while no map is there.
inline ImageFacts imageFacts(int number) { return worldHooks.image ? worldHooks.image(number) : ImageFacts{}; }
inline std::uint32_t gameTime() { return worldHooks.gameTime ? worldHooks.gameTime() : 0; }

} // namespace equipment
