// A bound member call with two arguments: {member function, object, invoker}, comparable for equality.
#pragma once

#include "core/auto_singleton.h"
#include "core/method/bound_call.h"

namespace core {

template <class A1, class A2>
class method2;

template <class A1, class A2>
using Method2Invoker = void (*)(const method2<A1, A2> &, void *, const A1 *, const A2 *);

// Calls `void T::f(const A1 &, const A2 &)` on an object; the caller hands pointers to the arguments.
template <class A1, class A2>
class method2 : public BoundCall<Method2Invoker<A1, A2>> {
public:
  method2() = default;

  template <class T>
  method2(T *object, void (T::*function)(const A1 &, const A2 &)) {
    this->bind(object, function, &invoke<T>);
  }

  void operator()(const A1 *first, const A2 *second) const {
    const auto &data = this->data;
    KORVANE_ASSERT(data.objPtr != 0);
    data.invoker(*this, data.objPtr, first, second);
  }

  bool operator==(const method2 &other) const { return this->sameCall(other); }
  bool operator!=(const method2 &other) const { return !(*this == other); }

private:
  template <class T>
  static void invoke(const method2 &self, void *object, const A1 *first, const A2 *second) {
    (static_cast<T *>(object)->*self.template function<void (T::*)(const A1 &, const A2 &)>())(*first, *second);
  }
};

template <class T, class A1, class A2>
method2(T *, void (T::*)(const A1 &, const A2 &)) -> method2<A1, A2>;

} // namespace core
