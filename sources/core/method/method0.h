// A bound member call without arguments: {member function, object, invoker}, comparable for equality.
#pragma once

#include <cstring>
#include <type_traits>

#include "core/auto_singleton.h"

namespace core {

class method0 {
public:
  method0() = default;

  template <class T>
  method0(T *object, void (T::*function)()) {
    static_assert(sizeof(function) <= sizeof(data.function), "member function pointer too large");
    data.objPtr = object;
    std::memcpy(data.function, &function, sizeof(function));
    data.invoker = &invoke<T>;
  }

  void operator()() const {
    KORVANE_ASSERT(data.objPtr != 0);
    data.invoker(data.objPtr, data.function);
  }

  bool operator==(const method0 &other) const {
    return data.objPtr == other.data.objPtr && data.invoker == other.data.invoker &&
           std::memcmp(data.function, other.data.function, sizeof(data.function)) == 0;
  }

  void *object() const { return data.objPtr; }

  struct Data {
    void *objPtr = nullptr;
    alignas(void *) unsigned char function[2 * sizeof(void *)] = {};
    void (*invoker)(void *, const unsigned char *) = nullptr;
  } data;

private:
  template <class T>
  static void invoke(void *object, const unsigned char *bytes) {
    void (T::*function)();
    std::memcpy(&function, bytes, sizeof(function));
    (static_cast<T *>(object)->*function)();
  }
};

} // namespace core
