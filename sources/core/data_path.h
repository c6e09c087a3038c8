// Which file names from game data the world may open: relative names inside the data folder only.
#pragma once

#include "core/bytestring.h"

// False for an absolute name, a drive letter or a ".." component (with '\' read as '/').
bool isSafeDataPath(const STRING &path);
