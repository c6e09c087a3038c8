// Timer resolution requests: accepted and checked, nothing to change on Linux.
#include "winapi/timeapi.h"

MMRESULT timeBeginPeriod(unsigned int period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT timeEndPeriod(unsigned int period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
