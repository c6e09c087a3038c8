// Runs a Node.js script from tests/node as a child process for the duration of a test.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_ws {

class NodeProcess {
public:
  NodeProcess() = default;
  ~NodeProcess();
  NodeProcess(const NodeProcess &) = delete;
  NodeProcess &operator=(const NodeProcess &) = delete;

  // Starts `node tests/node/<script> args...` and waits (a few seconds at most) for its first
  // output line "PORT <n>". False with a reason in error() otherwise.
  bool start(const std::string &script, const std::vector<std::string> &args);
  int port() const { return port_; }
  const std::string &error() const { return error_; }

private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int port_ = 0;
  std::string error_;
};

} // namespace testing_ws
