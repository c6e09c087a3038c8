// A bound member call without arguments: {member function, object, invoker}, comparable for equality.
#pragma once

#include <cstring>

#include "core/auto_singleton.h"
#include "core/method/bound_call.h"

namespace core {

// Hides the object's class behind one plain function pointer: the constructor selects the
// invoke<T> that knows the class, and operator() passes it the object and the stored bytes.
class method0 : public BoundCall<void (*)(void *, const unsigned char *)> {
public:
  method0() = default;

  template <class T>
  method0(T *object, void (T::*function)()) {
    bind(object, function, &invoke<T>);
  }

  void operator()() const {
    KORVANE_ASSERT(data.objPtr != 0);
    data.invoker(data.objPtr, data.function);
  }

  // Compares the this-adjustment even for a null function, where method1 and method2 ignore it.
  bool operator==(const method0 &other) const { return sameBytes(other); }

private:
  template <class T>
  static void invoke(void *object, const unsigned char *bytes) {
    void (T::*function)();
    std::memcpy(&function, bytes, sizeof(function));
    (static_cast<T *>(object)->*function)();
  }
};

} // namespace core
