// Script doubles answer a function by its place in their list of names.
#pragma once

#include <string>
#include <vector>

#include "core/bytestring.h"

namespace test {

// The index of the name in the list, -1 when it is not there.
inline int functionIndex(const std::vector<std::string> &functions, const STRING &name) {
  for (std::size_t i = 0; i < functions.size(); ++i)
    if (functions[i] == name.c_str())
      return int(i);
  return -1;
}

} // namespace test
