// The whole-number conversion of values that outside data can set (file coordinates, sizes, scales).
#pragma once

#include <limits>

namespace core {

// Truncated toward zero and held at the ends of the int range; NaN gives 0. A plain int() of a value
// outside the range is undefined, and a map or image file may hold any float.
constexpr int saturatedInt(double value) {
  constexpr double high = double(std::numeric_limits<int>::max());
  constexpr double low = double(std::numeric_limits<int>::min());
  if (value != value)
    return 0;
  if (value >= high)
    return std::numeric_limits<int>::max();
  if (value <= low)
    return std::numeric_limits<int>::min();
  return int(value);
}

} // namespace core
