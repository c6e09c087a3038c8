// Runs a Node.js script from tests/node as a child process for the duration of a test.
#include "node_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include "korvane_build_paths.h"

// Spawns node with pipes on its standard input and output, then reads the output until the first
// line gives the port. start() stores the pid and the parent's pipe ends in members before it
// waits, so a script that never reports a port is still ended and reaped by the destructor. A
// second start() would overwrite those members, so an object takes one call.
extern char **environ;

namespace testing_ws {

bool NodeProcess::start(const std::string &script, const std::vector<std::string> &args) {
  const std::string folder = std::string(KORVANE_SOURCE_DIR) + "/tests/node";
  if (!std::filesystem::exists(folder + "/node_modules")) {
    error_ = folder + "/node_modules is missing: run scripts/install-deps --tests";
    return false;
  }
  int in[2], out[2];
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps just descriptors 0 and
  // 1 of these pipes. If it also inherited in[1], closing stdinFd_ would not end its input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv{"node", folder + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> raw;
  for (auto &a : argv)
    raw.push_back(a.data());
  raw.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "node", &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With out[1] still open here, a script that dies early would give no end of file, and the loop
  // below would run to its deadline.
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1]; // the script ends when this closes
  stdoutFd_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot run node: install Node.js (scripts/install-deps)";
    return false;
  }
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos) {
    // Recomputed on each pass, so a line that arrives in pieces shares one 10 second limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{stdoutFd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
      break;
    char chunk[256];
    ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
    if (n <= 0)
      break;
    line.append(chunk, static_cast<size_t>(n));
  }
  if (line.rfind("PORT ", 0) != 0) {
    error_ = "the node script did not report its port; it printed '" + line + "'";
    return false;
  }
  port_ = std::stoi(line.substr(5));
  return true;
}

NodeProcess::~NodeProcess() {
  if (stdinFd_ >= 0)
    close(stdinFd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (stdoutFd_ >= 0)
    close(stdoutFd_);
}

} // namespace testing_ws
