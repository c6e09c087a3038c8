// A watch on one integer setting that calls back when the value changes from `from` to `to`.
#pragma once

#include "core/bytestring.h"
#include "core/method/method0.h"
#include "core/method/method2.h"
#include "settings/registry.h"

namespace core {

class TransitionTrigger {
public:
  TransitionTrigger() = default;
  explicit TransitionTrigger(const method0 &call) : callback(call) {}
  ~TransitionTrigger() { setKey(STRING()); }
  TransitionTrigger(const TransitionTrigger &) = delete;
  TransitionTrigger &operator=(const TransitionTrigger &) = delete;

  // Moves the watch to the key (none for an empty key); watches for a change from 0 to 1.
  void setKey(const STRING &newKey) {
    Registry *store = Registry::instancePtr();
    if (watching && store)
      store->removeTrigger(key, method2<int, int>(this, &TransitionTrigger::onChanged));
    watching = false;
    key = newKey;
    if (store && !key.isEmpty()) {
      from = 0;
      to = 1;
      store->addTrigger(key, method2<int, int>(this, &TransitionTrigger::onChanged));
      watching = true;
    }
  }

  STRING key;
  int from = 0;
  int to = 1;
  method0 callback;

private:
  void onChanged(const int &oldValue, const int &newValue) {
    if (oldValue == from && newValue == to && callback.object())
      callback();
  }

  bool watching = false;
};

} // namespace core
