// Test helper: a fresh config folder as XDG_CONFIG_HOME while it exists, so the settings database is the test's own.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace test {

class ConfigHome {
public:
  ConfigHome() {
    if (const char *previous = std::getenv("XDG_CONFIG_HOME"))
      previous_ = previous;
    ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
  }
  ~ConfigHome() {
    if (previous_)
      ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  ConfigHome(const ConfigHome &) = delete;
  ConfigHome &operator=(const ConfigHome &) = delete;

  const std::string &path() const { return path_; }

private:
  TempDir folder_;
  std::string path_ = folder_.path().string();
  std::optional<std::string> previous_;
};

} // namespace test
