// Test helper: runs this test program once more as a child that runs only the tests `filter` names,
// disabled ones included.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace test {

// Returns what posix_spawn returns; `child` is the new process on success. `actions` may set up the
// child's descriptors.
inline int spawnSelf(pid_t &child, const std::string &filter, const posix_spawn_file_actions_t *actions = nullptr) {
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter};
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child runs its one test whatever shard this program runs as.
  std::vector<std::string> variables;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "GTEST_", 6) != 0)
      variables.emplace_back(*e);
  std::vector<char *> envp;
  for (auto &v : variables)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  return posix_spawn(&child, "/proc/self/exe", actions, nullptr, argv.data(), envp.data());
}

} // namespace test
