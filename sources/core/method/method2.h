// A bound member call with two arguments: {member function, object, invoker}, comparable for equality.
#pragma once

#include <cstring>

#include "core/auto_singleton.h"

namespace core {

// Calls `void T::f(const A1 &, const A2 &)` on an object; the caller hands pointers to the arguments.
template <class A1, class A2>
class method2 {
public:
  method2() = default;

  template <class T>
  method2(T *object, void (T::*function)(const A1 &, const A2 &)) {
    static_assert(sizeof(function) <= sizeof(data.function), "member function pointer too large");
    data.objPtr = object;
    std::memcpy(data.function, &function, sizeof(function));
    data.invoker = &invoke<T>;
  }

  void operator()(const A1 *first, const A2 *second) const {
    KORVANE_ASSERT(data.objPtr != 0);
    data.invoker(*this, data.objPtr, first, second);
  }

  // The this-adjustment only counts when there is a function pointer.
  bool operator==(const method2 &other) const {
    if (data.objPtr != other.data.objPtr || data.invoker != other.data.invoker)
      return false;
    if (std::memcmp(data.function, other.data.function, sizeof(void *)) != 0)
      return false;
    static const unsigned char none[sizeof(void *)] = {};
    if (std::memcmp(data.function, none, sizeof(void *)) == 0)
      return true;
    return std::memcmp(data.function + sizeof(void *), other.data.function + sizeof(void *),
                       sizeof(data.function) - sizeof(void *)) == 0;
  }
  bool operator!=(const method2 &other) const { return !(*this == other); }

  void *object() const { return data.objPtr; }

  struct Data {
    void *objPtr = nullptr;
    alignas(void *) unsigned char function[2 * sizeof(void *)] = {};
    void (*invoker)(const method2 &, void *, const A1 *, const A2 *) = nullptr;
  } data;

private:
  template <class T>
  static void invoke(const method2 &self, void *object, const A1 *first, const A2 *second) {
    void (T::*function)(const A1 &, const A2 &);
    std::memcpy(&function, self.data.function, sizeof(function));
    (static_cast<T *>(object)->*function)(*first, *second);
  }
};

template <class T, class A1, class A2>
method2(T *, void (T::*)(const A1 &, const A2 &)) -> method2<A1, A2>;

} // namespace core
