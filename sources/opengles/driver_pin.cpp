// Leak-checked builds keep Mesa's software driver loaded: unloaded at exit, it leaves a false leak report.
#include "opengles/driver_pin.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <initializer_list>
#endif

namespace opengles {

void pinDriverForLeakChecks() {
#if defined(__SANITIZE_ADDRESS__)
  static const bool pinned = [] {
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so",
                             "/usr/lib/dri/swrast_dri.so"})
      if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
        return true;
    return false;
  }();
  (void)pinned;
#endif
}

} // namespace opengles
