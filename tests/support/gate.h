// Test helper: a gate tasks block on until the test opens it.
#pragma once

#include <future>

namespace test {

struct Gate {
  std::promise<void> promise;
  std::shared_future<void> future = promise.get_future().share();
  void open() { promise.set_value(); }
  void wait() const { future.wait(); }
};

} // namespace test
