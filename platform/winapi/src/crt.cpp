// Windows' rand: state = state * 214013 + 2531011, result bits 16..30; one state per thread.
#include "winapi/crt.h"

#include <cstdint>

namespace winapi {
namespace {
thread_local std::uint32_t t_state = 1;
}

int rand() {
  t_state = t_state * 214013u + 2531011u;
  return static_cast<int>((t_state >> 16) & 0x7FFF);
}

void srand(unsigned int seed) { t_state = seed; }
} // namespace winapi
