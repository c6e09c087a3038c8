// An X display for windowed tests: the one in $DISPLAY, or a private Xvfb started on first use.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace test_support {

// An Xvfb of 1920 × 1080 × 24 (with a white root when asked): its display name and process, or an
// empty name when none started.
struct XvfbServer {
  std::string display;
  pid_t pid = -1;
};

inline XvfbServer spawnXvfb(bool whiteRoot) {
  int fds[2];
  if (pipe(fds) != 0)
    return {};
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::string fd = std::to_string(fds[1]);
  char xvfb[] = "Xvfb", displayfd[] = "-displayfd", screen[] = "-screen", zero[] = "0", size[] = "1920x1080x24",
       nolisten[] = "-nolisten", tcp[] = "tcp";
  // Without -noreset the server resets when its last client leaves and refuses connections meanwhile.
  char noreset[] = "-noreset";
  char white[] = "-wr";
  char *argv[] = {xvfb,   displayfd, fd.data(), screen, zero, size, nolisten, tcp, noreset, whiteRoot ? white : nullptr,
                  nullptr};
  pid_t pid = 0;
  // The server must not hold the test's output open after the test ends.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {};
  }
  return {":" + number, pid};
}

// Starts an Xvfb (see spawnXvfb), stopped at exit; returns its display name, or an empty text.
inline std::string startXvfb(bool whiteRoot) {
  const XvfbServer server = spawnXvfb(whiteRoot);
  if (server.display.empty())
    return {};
  static std::vector<pid_t> servers;
  if (servers.empty())
    std::atexit([] {
      for (pid_t started : servers) {
        kill(started, SIGTERM);
        waitpid(started, nullptr, 0);
      }
    });
  servers.push_back(server.pid);
  return server.display;
}

// An Xvfb of one test's own, which the test may end under a running program; ended with the object.
class PrivateXvfb {
public:
  PrivateXvfb() : server_(spawnXvfb(true)) {}
  ~PrivateXvfb() { stop(SIGKILL); }
  PrivateXvfb(const PrivateXvfb &) = delete;
  PrivateXvfb &operator=(const PrivateXvfb &) = delete;
  const std::string &display() const { return server_.display; }
  // Ends this server (only this one) with `signal` and waits for it.
  void stop(int signal) {
    if (server_.pid <= 0)
      return;
    kill(server_.pid, signal);
    waitpid(server_.pid, nullptr, 0);
    server_.pid = -1;
  }

private:
  XvfbServer server_;
};

// True when a display is there to use; starts Xvfb when none is set.
inline bool ensureDisplay() {
  static const bool available = [] {
    const char *display = std::getenv("DISPLAY");
    if (display && *display)
      return true;
    const std::string started = startXvfb(false);
    if (started.empty())
      return false;
    setenv("DISPLAY", started.c_str(), 1);
    return true;
  }();
  return available;
}

} // namespace test_support

namespace test_support {
// Started before any other static object, so that the server outlives every X connection at exit.
inline const bool displayAtStart = ensureDisplay();
} // namespace test_support
