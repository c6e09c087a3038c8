// Makes the driver's shader compiler fail on demand, by interposing glShaderSource in the test program.
#pragma once

namespace graph_test {

// While one lives, every shader source handed to the driver is replaced by text that does not compile.
class BrokenShaders {
public:
  BrokenShaders();
  ~BrokenShaders();
  BrokenShaders(const BrokenShaders &) = delete;
  BrokenShaders &operator=(const BrokenShaders &) = delete;
};

} // namespace graph_test
