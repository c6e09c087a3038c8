// core::Guarded: an object with a shared liveness token that holders watch to see it expire.
#pragma once

#include <memory>

namespace core {

class Guarded {
public:
  Guarded() : token_(std::make_shared<bool>(true)) {}
  virtual ~Guarded() = default;
  Guarded(const Guarded &) = delete;
  Guarded &operator=(const Guarded &) = delete;

  // A watcher's view of the token: expired once the object is being destroyed.
  std::weak_ptr<bool> token() const { return token_; }

protected:
  void releaseToken() { token_.reset(); }

private:
  std::shared_ptr<bool> token_;
};

// The final form of a guarded class: the token expires before anything of T is torn down.
template <class T>
class GuardedWrapper final : public T {
public:
  using T::T;
  ~GuardedWrapper() override { this->releaseToken(); }
};

} // namespace core
