// Base of the engine's singletons: the instance registers itself and never is created on demand.
#pragma once

#include <cassert>
#include <cstdlib>

#include "core/log.h"

namespace core {

template <class T>
class AutoSingleton {
public:
  static T &instance() {
    T *ptr = instancePtr();
    if (!ptr) {
      KLOG_ERROR << "NULL pointer";
      // Read again: the instance may have registered itself meanwhile.
      ptr = instancePtr();
      if (!ptr)
        fatal("*ptr");
    }
    return *ptr;
  }
  static T *instancePtr() { return static_cast<T *>(pointer()); }

protected:
  // The base is kept, not T: T is not yet constructed here (nor any more in the destructor),
  // so a downcast would be undefined.
  AutoSingleton() { pointer() = this; }
  virtual ~AutoSingleton() {
    if (pointer() == this)
      pointer() = nullptr;
  }

private:
  static AutoSingleton *&pointer() {
    static AutoSingleton *ptr = nullptr;
    return ptr;
  }
  [[noreturn]] static void fatal(const char *what);
};

// A broken invariant: logged as fatal, then the process aborts.
[[noreturn]] void fatalAssertion(const char *expression, const char *signature, const char *path, int line);

template <class T>
void AutoSingleton<T>::fatal(const char *what) {
  fatalAssertion(what, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

} // namespace core

#define KORVANE_ASSERT(expr) ((expr) ? (void)0 : ::core::fatalAssertion(#expr, __PRETTY_FUNCTION__, __FILE__, __LINE__))
