// The read of a float field as the scripts get it: truncated toward zero into an integer.
#pragma once

#include <limits>

namespace equipment {

// Values come from integers, so only the rounding of the largest ones can leave the range.
inline int truncatedField(float value) {
  if (value >= 2147483647.0f)
    return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f)
    return std::numeric_limits<int>::min();
  return int(value);
}

} // namespace equipment
