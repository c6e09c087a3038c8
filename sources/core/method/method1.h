// A bound member call with one argument: {member function, object, invoker}, comparable for equality.
#pragma once

#include <cstring>

#include "core/auto_singleton.h"

namespace core {

// Calls `void T::f(const A &)` on an object; the caller hands a pointer to the argument.
template <class A>
class method1 {
public:
  method1() = default;

  template <class T>
  method1(T *object, void (T::*function)(const A &)) {
    static_assert(sizeof(function) <= sizeof(data.function), "member function pointer too large");
    data.objPtr = object;
    std::memcpy(data.function, &function, sizeof(function));
    data.invoker = &invoke<T>;
  }

  void operator()(const A *argument) const {
    KORVANE_ASSERT(data.objPtr != 0);
    data.invoker(*this, data.objPtr, argument);
  }

  // The this-adjustment only counts when there is a function pointer.
  bool operator==(const method1 &other) const {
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
  bool operator!=(const method1 &other) const { return !(*this == other); }

  void *object() const { return data.objPtr; }

  struct Data {
    void *objPtr = nullptr;
    alignas(void *) unsigned char function[2 * sizeof(void *)] = {};
    void (*invoker)(const method1 &, void *, const A *) = nullptr;
  } data;

private:
  template <class T>
  static void invoke(const method1 &self, void *object, const A *argument) {
    void (T::*function)(const A &);
    std::memcpy(&function, self.data.function, sizeof(function));
    (static_cast<T *>(object)->*function)(*argument);
  }
};

template <class T, class A>
method1(T *, void (T::*)(const A &)) -> method1<A>;

} // namespace core
