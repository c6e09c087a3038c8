// The C runtime's random generator as Windows has it (RAND_MAX 32767).
#pragma once

namespace winapi {
constexpr int WIN_RAND_MAX = 32767;
int rand();
void srand(unsigned int seed);
} // namespace winapi
