// Weak holders: a shared cell that points at an object until the object goes away.
#pragma once

#include <memory>

namespace core {

template <class T>
struct WeakHolder {
  T *pointer = nullptr;
};

// An object that can hand out a weak holder of itself.
template <class T>
class AbstractWeakController {
public:
  virtual ~AbstractWeakController() = default;
  virtual std::shared_ptr<WeakHolder<T>> getWeakHolder() = 0;
};

} // namespace core
