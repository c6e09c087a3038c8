// What the bound member calls share: the stored {member function, object, invoker} and its comparison.
#pragma once

#include <cstring>

namespace core {

// `Invoker` calls the stored member function on the object; each arity has its own.
template <class Invoker>
class BoundCall {
public:
  void *object() const { return data.objPtr; }

  struct Data {
    void *objPtr = nullptr;
    alignas(void *) unsigned char function[2 * sizeof(void *)] = {};
    Invoker invoker = nullptr;
  } data;

protected:
  BoundCall() = default;

  template <class T, class F>
  void bind(T *object, F function, Invoker invoker) {
    static_assert(sizeof(function) <= sizeof(data.function), "member function pointer too large");
    data.objPtr = object;
    std::memcpy(data.function, &function, sizeof(function));
    data.invoker = invoker;
  }

  // The member function pointer as it was stored.
  template <class F>
  F function() const {
    F function;
    std::memcpy(&function, data.function, sizeof(function));
    return function;
  }

  // The same object, invoker and function; the this-adjustment only counts when there is a function pointer.
  bool sameCall(const BoundCall &other) const {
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

  // The same object, invoker and every stored byte of the function.
  bool sameBytes(const BoundCall &other) const {
    return data.objPtr == other.data.objPtr && data.invoker == other.data.invoker &&
           std::memcmp(data.function, other.data.function, sizeof(data.function)) == 0;
  }
};

} // namespace core
