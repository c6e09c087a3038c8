// The process's command line as main stored it.
#include "winapi/commandline.h"

#include <mutex>

namespace winapi {
namespace {

// A function-local static is built on first use, so static initialisers elsewhere can call in too.
std::mutex &argumentsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string> &arguments() {
  static std::vector<std::string> list;
  return list;
}

} // namespace

void setCommandLine(int argc, const char *const *argv) {
  std::vector<std::string> list;
  for (int i = 0; argv && i < argc; ++i) {
    if (argv[i])
      list.emplace_back(argv[i]);
  }
  // Taken only once the new list is complete, so readers see the old list or the new one.
  std::lock_guard<std::mutex> lock(argumentsMutex());
  arguments() = std::move(list);
}

std::vector<std::string> commandLineArguments() {
  std::lock_guard<std::mutex> lock(argumentsMutex());
  // The copy is made before the lock is released.
  return arguments();
}

} // namespace winapi
