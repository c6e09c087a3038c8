// Images entered by hand in a map's VID table.
#pragma once

#include <algorithm>

#include "world/map/map.h"

namespace world_test {

// Enters the image under its own number, in place of any image there, and counts it in the table.
template <class V>
V *enterVid(MAP &map, V *image) {
  const int number = image->nVid;
  delete map.vids[number];
  map.vids[number] = image;
  map.vidCount = std::max(map.vidCount, number + 1);
  return image;
}

} // namespace world_test
