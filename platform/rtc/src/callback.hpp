// A user callback slot: replacing it waits for a call of the old one on another thread.
#pragma once

#include <functional>
#include <mutex>

namespace rtc::impl {

template <typename... Args>
class Callback {
public:
  void set(std::function<void(Args...)> fn) {
    std::lock_guard lock(mMutex);
    mFn = std::move(fn);
  }
  void reset() { set(nullptr); }
  explicit operator bool() const {
    std::lock_guard lock(mMutex);
    return bool(mFn);
  }
  // Returns false when no callback was set.
  template <typename... A>
  bool call(A &&...args) const {
    std::lock_guard lock(mMutex);
    if (!mFn)
      return false;
    // A copy keeps the function alive should the callback replace itself.
    auto fn = mFn;
    fn(std::forward<A>(args)...);
    return true;
  }

private:
  mutable std::recursive_mutex mMutex;
  std::function<void(Args...)> mFn;
};

} // namespace rtc::impl
