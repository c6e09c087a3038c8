// Test helpers for the settings store.
#include "support/settings_support.h"

#include "core/crypto/key_material.h"
#include "core/game_thread.h"

namespace test_support {

const char *testKeyMaterialText() {
  return "4B4F5256:5A:"
         "00112233445566778899AABBCCDDEEFF:"
         "0F1E2D3C4B5A69788796A5B4C3D2E1F0:"
         "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF:"
         "13579BDF02468ACE13579BDF02468ACE";
}

void useTestKeyMaterial() {
  static const bool configured = core::crypto::configureKeyMaterial(STRING(testKeyMaterialText()));
  (void)configured;
}

LogCollector::LogCollector() {
  level = core::LOG_DEBUG;
  core::LogDispatcher::addLogger(this);
}

LogCollector::~LogCollector() { core::LogDispatcher::removeLogger(this); }

void LogCollector::log(std::uint8_t, const char *text) {
  std::lock_guard<std::mutex> guard(mutex);
  collected.emplace_back(text);
}

std::vector<std::string> LogCollector::lines() const {
  std::lock_guard<std::mutex> guard(mutex);
  return collected;
}

bool LogCollector::contains(const std::string &part) const {
  for (const std::string &line : lines())
    if (line.find(part) != std::string::npos)
      return true;
  return false;
}

GameThreadScope::GameThreadScope() { core::setGameThread(); }

GameThreadScope::~GameThreadScope() { core::clearGameThread(); }

} // namespace test_support
