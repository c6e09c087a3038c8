// COM initialisation, counted per thread as Windows pairs it.
#include "winapi/objbase.h"

#include <SDL.h>

namespace {
thread_local int comCount = 0;
}

HRESULT CoInitialize(LPVOID) { return comCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitializeEx(LPVOID reserved, DWORD) { return CoInitialize(reserved); }

void CoUninitialize() {
  // The thread's last COM use ends: SDL's per-thread records (its error text) go with it, as SDL
  // does not free them for threads it did not start.
  if (comCount > 0 && --comCount == 0)
    SDL_TLSCleanup();
}

// Whether the calling thread has COM initialised (CoCreateInstance needs it).
bool comInitialized() { return comCount > 0; }
