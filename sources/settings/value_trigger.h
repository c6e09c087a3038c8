// Value watchers: per-key listeners told of a settings value's (old, new) once per frame.
#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "core/bytestring.h"
#include "core/method/method2.h"

namespace core {

namespace detail {

class AbstractValueTrigger {
public:
  virtual void fire() = 0;
  virtual ~AbstractValueTrigger() = default;
};

} // namespace detail

// The watcher of one key. Changes may be noted on any thread; `fire` runs on the game-loop thread.
template <class T>
class ValueTrigger : public detail::AbstractValueTrigger {
public:
  using Listener = method2<T, T>;

  struct ValueHolder {
    T oldValue;
    T newValue;
  };

  // Appends the listener unless an equal one is there.
  void addListener(const Listener &listener) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Listener &l : listeners)
      if (l == listener)
        return;
    listeners.push_back(listener);
  }

  // Removes the first equal listener.
  void removeListener(const Listener &listener) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = listeners.begin(); it != listeners.end(); ++it)
      if (*it == listener) {
        listeners.erase(it);
        return;
      }
  }

  bool hasListeners() const {
    std::lock_guard<std::mutex> lock(mutex);
    return !listeners.empty();
  }

  // Records a due change, replacing an earlier one of the same frame; false without listeners.
  bool change(const T &oldValue, const T &newValue) {
    std::lock_guard<std::mutex> lock(mutex);
    if (listeners.empty())
      return false;
    holder.reset(new ValueHolder{oldValue, newValue});
    return true;
  }

  // Hands the due change, if any, to the listeners. Listeners run without the trigger's lock,
  // so they may write watched keys and add or remove listeners.
  void fire() override {
    std::shared_ptr<ValueHolder> due;
    std::list<Listener> calls;
    {
      std::lock_guard<std::mutex> lock(mutex);
      due = std::move(holder);
      holder.reset();
      if (due)
        calls = listeners;
    }
    if (!due)
      return;
    for (const Listener &listener : calls)
      listener(&due->oldValue, &due->newValue);
  }

private:
  mutable std::mutex mutex;
  std::shared_ptr<ValueHolder> holder;
  std::list<Listener> listeners;
};

} // namespace core
