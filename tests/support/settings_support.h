// Test helpers for the settings store: fixed key material, a log collector, the game-thread role.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace test_support {

// The key material every settings test runs under, so that no test touches the user's folder.
const char *testKeyMaterialText();
// Configures it before the crypt engine is first used (later calls change nothing).
void useTestKeyMaterial();

// Collects log records while it lives.
class LogCollector : public core::ILogger {
public:
  LogCollector();
  ~LogCollector() override;
  void log(std::uint8_t level, const char *text) override;
  std::vector<std::string> lines() const;
  bool contains(const std::string &part) const;

private:
  mutable std::mutex mutex;
  std::vector<std::string> collected;
};

// Makes the calling thread the game-loop thread while it lives.
class GameThreadScope {
public:
  GameThreadScope();
  ~GameThreadScope();
};

} // namespace test_support
