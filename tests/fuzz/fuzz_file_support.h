// Shared by fuzz targets whose readers take a path: the input as a file in memory, named by path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// One memory file per process, rewritten for every input.
inline std::string fileWith(const std::uint8_t *data, std::size_t size) {
  static const int fd = [] {
    const int made = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (made < 0)
      std::abort();
    return made;
  }();
  if (ftruncate(fd, 0) != 0)
    std::abort();
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    if (n <= 0)
      std::abort();
    written += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace fuzz
