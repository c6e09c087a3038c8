// Leak-checked builds keep Mesa's software driver loaded: unloaded at exit, it leaves a false leak report.
#include "opengles/driver_pin.h"

// GCC tells an AddressSanitizer build by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_LEAK_CHECKED 1
#endif
#endif

#if defined(KORVANE_LEAK_CHECKED)
#include <dlfcn.h>

#include <initializer_list>
#endif

namespace opengles {

void pinDriverForLeakChecks() {
#if defined(KORVANE_LEAK_CHECKED)
  static const bool pinned = [] {
    for (const char *path :
         {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
      if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
        return true;
    return false;
  }();
  (void)pinned;
#endif
}

} // namespace opengles
