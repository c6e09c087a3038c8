// Weak holders: a shared cell that points at an object until the object goes away, and the controller that keeps it.
#pragma once

#include <memory>

namespace core {

template <class T>
struct WeakHolder {
  T *sprite = nullptr;
};

// An object that can hand out a weak holder of itself.
template <class T>
class AbstractWeakController {
public:
  virtual ~AbstractWeakController() = default;
  virtual std::shared_ptr<WeakHolder<T>> getWeakHolder() = 0;
};

// Class X as the factory makes it: one holder of the object, made on first request and cleared
// as soon as the object's destruction begins.
template <class X, class Base, class... Args>
class WeakController final : public X {
public:
  explicit WeakController(Args... args) : X(args...) {}
  ~WeakController() override {
    if (holder) {
      (*holder)->sprite = nullptr;
      delete holder;
      holder = nullptr;
    }
  }
  WeakController(const WeakController &) = delete;
  WeakController &operator=(const WeakController &) = delete;

  std::shared_ptr<WeakHolder<Base>> getWeakHolder() override {
    if (!holder)
      holder = new std::shared_ptr<WeakHolder<Base>>(std::make_shared<WeakHolder<Base>>(WeakHolder<Base>{this}));
    return *holder;
  }
  bool hasHolder() const { return holder != nullptr; }

private:
  std::shared_ptr<WeakHolder<Base>> *holder = nullptr;
};

} // namespace core
