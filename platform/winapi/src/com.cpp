// COM initialisation, counted per thread as Windows pairs it.
#include "winapi/objbase.h"

namespace {
thread_local int comCount = 0;
}

HRESULT CoInitialize(LPVOID) { return comCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitializeEx(LPVOID reserved, DWORD) { return CoInitialize(reserved); }

void CoUninitialize() {
  if (comCount > 0)
    --comCount;
}
