// Multimedia timer resolution (the steady clock needs none on Linux).
#pragma once

#include "winapi/windef.h"

using MMRESULT = unsigned int;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

MMRESULT timeBeginPeriod(unsigned int period);
MMRESULT timeEndPeriod(unsigned int period);
