// What the map-loading benchmarks share: a working folder of generated files, and a load through the staged
// loader timed tact by tact.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "world/map/map.h"
#include "world/map/map_loader.h"

namespace bench {

// A folder of its own under the temporary folder, filled once, and the working folder while the figures
// run; removed at the end.
class WorkingFolder {
public:
  WorkingFolder(const std::string &name, const std::function<void(const std::filesystem::path &)> &fill)
      : folder(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    fill(folder);
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  const std::filesystem::path folder;
};

using Clock = std::chrono::steady_clock;

// Loads the map through MAP::load and the loader's tacts until it is in; onTact gets the start and end of
// each tact, MAP::load's own first. Returns the loader's tacts.
inline int loadInTacts(MAP &map, const char *name,
                       const std::function<void(Clock::time_point, Clock::time_point)> &onTact) {
  Clock::time_point last = Clock::now();
  map.load(name);
  Clock::time_point now = Clock::now();
  onTact(last, now);
  int tacts = 0;
  while (!map.mapLoader->loaded) {
    last = now;
    map.mapLoader->tick();
    now = Clock::now();
    onTact(last, now);
    ++tacts;
  }
  return tacts;
}

} // namespace bench
