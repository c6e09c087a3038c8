// A fake image table in the map's place: images 0 to 2 with 1, 2 and 8 directions, an empty entry 3,
// and the default image (-1, one direction) for every other number.
#pragma once

#include "equipment/world_hooks.h"

namespace equipment_test {

class FakeImages {
public:
  FakeImages() {
    equipment::worldHooks.image = [](int number) {
      constexpr int directions[] = {1, 2, 8};
      if (number >= 0 && number < 3)
        return equipment::ImageFacts{number, directions[number]};
      return equipment::ImageFacts{};
    };
  }
  ~FakeImages() { equipment::worldHooks.image = nullptr; }
  FakeImages(const FakeImages &) = delete;
  FakeImages &operator=(const FakeImages &) = delete;
};

} // namespace equipment_test
