// The parts of the Windows C runtime whose behaviour the engine depends on.
#pragma once

#include <cstdio>

namespace winapi {

// rand/srand with the Windows generator (RAND_MAX 32767); one state per thread.
constexpr int WIN_RAND_MAX = 32767;
int rand();
void srand(unsigned int seed);

// Share flags of _fsopen.
constexpr int SH_DENYRW = 0x10;
constexpr int SH_DENYWR = 0x20;
constexpr int SH_DENYRD = 0x30;
constexpr int SH_DENYNO = 0x40;

// _fsopen: opens a Windows-style name (mapped through hostPath) in a C mode ('t' is ignored).
// Sharing is kept with advisory locks among the openers that ask for it: under SH_DENYWR many
// readers or one writer; SH_DENYRW and SH_DENYRD take the file alone; SH_DENYNO takes no lock.
// A writing open truncates only once its lock is held. Folders do not open. Null on failure
// (errno set; EWOULDBLOCK when another opener's share mode refuses this one).
std::FILE *fsopen(const char *name, const char *mode, int shareFlag);

} // namespace winapi
