// Windows C runtime behaviour: the rand generator and _fsopen's share modes.
#include "winapi/crt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "winapi/path.h"

namespace winapi {
namespace {
// Each thread has its own sequence: srand affects only its caller, and a thread that never calls
// it starts from 1.
thread_local std::uint32_t t_state = 1;

struct OpenMode {
  int flags = 0;
  bool truncate = false;
  bool writes = false;
  const char *stdioMode = nullptr;
};

// Parses a C mode ("r", "wb", "a+t", "w+t" ...); false for anything else.
bool parseMode(const char *mode, OpenMode &out) {
  if (mode == nullptr) {
    return false;
  }
  bool plus = false;
  for (const char *p = mode + 1; *p != 0; ++p) {
    // The plus may stand before or after the b or t, so "r+b" and "rb+" mean the same.
    if (*p == '+') {
      plus = true;
    } else if (*p != 'b' && *p != 't') {
      return false;
    }
  }
  switch (mode[0]) {
  case 'r':
    out.flags = plus ? O_RDWR : O_RDONLY;
    out.writes = plus;
    out.stdioMode = plus ? "r+" : "r";
    return true;
  case 'w':
    // O_TRUNC is left out on purpose: fsopen empties the file itself after it holds the lock.
    out.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
    out.truncate = true;
    out.writes = true;
    out.stdioMode = plus ? "w+" : "w";
    return true;
  case 'a':
    out.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    out.writes = true;
    out.stdioMode = plus ? "a+" : "a";
    return true;
  default: return false;
  }
}

// Maps a share mode to a flock operation, 0 meaning no lock. With SH_DENYWR readers share the
// file, while a writer needs it alone. These locks are advisory and bind only openers that use
// flock as well.
int lockFor(int shareFlag, bool writes) {
  switch (shareFlag) {
  case SH_DENYNO: return 0;
  case SH_DENYWR: return writes ? LOCK_EX : LOCK_SH;
  default: return LOCK_EX;
  }
}
} // namespace

int rand() {
  // Unsigned arithmetic wraps at 32 bits. From state 1 the new state is 2745024, and its upper
  // half gives 41.
  t_state = t_state * 214013u + 2531011u;
  return static_cast<int>((t_state >> 16) & 0x7FFF);
}

void srand(unsigned int seed) { t_state = seed; }

std::FILE *fsopen(const char *name, const char *mode, int shareFlag) {
  OpenMode parsed;
  if (name == nullptr || *name == 0 || !parseMode(mode, parsed)) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string path = hostPath(name);
  // O_CLOEXEC keeps the descriptor, and the lock tied to it, from passing to a program started
  // with exec.
  const int fd = ::open(path.c_str(), parsed.flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  // The error arrives as a value before close runs, since close may change errno.
  auto fail = [fd](int error) -> std::FILE * {
    ::close(fd);
    errno = error;
    return nullptr;
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return fail(errno);
  }
  // Linux lets a directory be opened for reading, so it is refused here.
  if (S_ISDIR(info.st_mode)) {
    return fail(EISDIR);
  }
  if (const int lock = lockFor(shareFlag, parsed.writes); lock != 0) {
    // LOCK_NB makes a conflicting open fail at once instead of waiting for the other holder.
    if (flock(fd, lock | LOCK_NB) != 0) {
      return fail(errno);
    }
  }
  // Runs only with any needed lock held, so an open refused for sharing leaves the contents
  // intact. Devices and pipes are skipped because ftruncate fails on them.
  if (parsed.truncate && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    return fail(errno);
  }
  // On success the stream owns the descriptor, and fclose closes it.
  std::FILE *file = fdopen(fd, parsed.stdioMode);
  if (file == nullptr) {
    return fail(errno);
  }
  return file;
}

} // namespace winapi
