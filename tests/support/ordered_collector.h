// A sprite registry that also keeps its sprites in the order they were made (removal walks the list: for
// the small worlds of tests and benchmarks).
#pragma once

#include <algorithm>
#include <vector>

#include "world/map/map.h"
#include "world/sprite/sprite_collector.h"

namespace test_support {

class OrderedCollector : public SPRITE_COLLECTOR {
public:
  using SPRITE_COLLECTOR::SPRITE_COLLECTOR;
  void AddSprite(SPRITE *sprite) override {
    SPRITE_COLLECTOR::AddSprite(sprite);
    order.push_back(sprite);
  }
  void RemoveSprite(SPRITE *sprite) override {
    SPRITE_COLLECTOR::RemoveSprite(sprite);
    std::erase(order, sprite);
  }
  std::vector<SPRITE *> order;

  // The maps made from now on get this registry.
  static void install() {
    MAP::collectorMaker = [](const VECTOR2 &size) -> SPRITE_COLLECTOR * { return new OrderedCollector(size); };
  }
};

} // namespace test_support
