// Test helpers for the settings store: fixed key material, a log collector, the game-thread role.
#pragma once

#include <string>

#include "core/log.h"
#include "support/log_capture.h"

namespace test_support {

// The key material every settings test runs under, so that no test touches the user's folder.
const char *testKeyMaterialText();
// Configures it before the crypt engine is first used (later calls change nothing).
void useTestKeyMaterial();

// Collects log records, debug lines included, while it lives.
class LogCollector : public test::LogCapture {
public:
  LogCollector() : LogCapture(core::LOG_DEBUG) {}
  bool contains(const std::string &part) const { return has(part); }
};

// Makes the calling thread the game-loop thread while it lives.
class GameThreadScope {
public:
  GameThreadScope();
  ~GameThreadScope();
};

} // namespace test_support
