// SDL's X11 windows load Mesa; its driver reports a false leak at exit unless it stays loaded.
#include <dlfcn.h>

#include <initializer_list>

namespace {

const bool g_pinned = [] {
  for (const char *path :
       {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
    if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
      return true;
  return false;
}();

} // namespace
