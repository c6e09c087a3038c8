// Test helper: the parent half of a crash test, killing a child writer once it has acknowledged enough writes.
#pragma once

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test {

// Reads the indexes the child acknowledges on `readFd` until there are `count`, kills the child,
// reads what was still under way, reaps it and closes `readFd`. `last` is the last index acknowledged.
// Call it under ASSERT_NO_FATAL_FAILURE.
inline void killAfterAcknowledged(pid_t child, int readFd, int count, unsigned &last) {
  int acknowledged = 0;
  unsigned index = 0;
  while (acknowledged < count && read(readFd, &index, sizeof index) == sizeof index) {
    last = index;
    ++acknowledged;
  }
  ASSERT_EQ(kill(child, SIGKILL), 0);
  // Writes that returned before the kill may still be reported on the pipe.
  while (read(readFd, &index, sizeof index) == sizeof index)
    last = index;
  close(readFd);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself, status " << status;
  ASSERT_EQ(acknowledged, count);
}

} // namespace test
