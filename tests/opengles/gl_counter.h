// Records the GL calls the engine makes, by interposing the GL entry points in the test program.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct GlCall {
  std::string name;
  std::vector<long long> args;
};

// Records from construction to destruction (one recorder at a time).
class GlCallLog {
public:
  GlCallLog();
  ~GlCallLog();
  GlCallLog(const GlCallLog &) = delete;
  GlCallLog &operator=(const GlCallLog &) = delete;

  const std::vector<GlCall> &calls() const;
  int count(const std::string &name) const;
  // The recorded calls of one function, in order.
  std::vector<GlCall> of(const std::string &name) const;
  int total() const { return int(calls().size()); }
  void reset();
};

} // namespace test_support
