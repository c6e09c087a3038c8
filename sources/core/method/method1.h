// A bound member call with one argument: {member function, object, invoker}, comparable for equality.
#pragma once

#include "core/auto_singleton.h"
#include "core/method/bound_call.h"

namespace core {

template <class A>
class method1;

template <class A>
using Method1Invoker = void (*)(const method1<A> &, void *, const A *);

// Calls `void T::f(const A &)` on an object; the caller hands a pointer to the argument.
template <class A>
class method1 : public BoundCall<Method1Invoker<A>> {
public:
  method1() = default;

  template <class T>
  method1(T *object, void (T::*function)(const A &)) {
    this->bind(object, function, &invoke<T>);
  }

  void operator()(const A *argument) const {
    const auto &data = this->data;
    KORVANE_ASSERT(data.objPtr != 0);
    data.invoker(*this, data.objPtr, argument);
  }

  bool operator==(const method1 &other) const { return this->sameCall(other); }
  bool operator!=(const method1 &other) const { return !(*this == other); }

private:
  template <class T>
  static void invoke(const method1 &self, void *object, const A *argument) {
    (static_cast<T *>(object)->*self.template function<void (T::*)(const A &)>())(*argument);
  }
};

template <class T, class A>
method1(T *, void (T::*)(const A &)) -> method1<A>;

} // namespace core
