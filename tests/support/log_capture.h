// Test helper: a log sink that keeps every record it is given while it exists.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

namespace test {

class LogCapture : public core::ILogger {
public:
  explicit LogCapture(std::uint8_t sinkLevel = core::LOG_NONE) {
    level = sinkLevel;
    core::LogDispatcher::addLogger(this);
  }
  ~LogCapture() override { core::LogDispatcher::removeLogger(this); }

  void log(std::uint8_t lvl, const char *text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.emplace_back(lvl, text);
  }

  std::vector<std::pair<int, std::string>> records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (auto &r : records())
      out.push_back(r.second);
    return out;
  }
  // Records containing `text` (at `lvl`, when given).
  int count(const std::string &text, int lvl = -1) const {
    int n = 0;
    for (auto &[l, t] : records())
      n += (lvl < 0 || l == lvl) && t.find(text) != std::string::npos;
    return n;
  }
  bool has(const std::string &text, int lvl = -1) const { return count(text, lvl) > 0; }
  // Records starting with `prefix` (at `lvl`, when given).
  int countPrefix(const std::string &prefix, int lvl = -1) const {
    int n = 0;
    for (auto &[l, t] : records())
      n += (lvl < 0 || l == lvl) && t.rfind(prefix, 0) == 0;
    return n;
  }
  bool hasPrefix(const std::string &prefix, int lvl = -1) const { return countPrefix(prefix, lvl) > 0; }
  // The first record containing `text`, or empty.
  std::string find(const std::string &text) const {
    for (auto &[l, t] : records())
      if (t.find(text) != std::string::npos)
        return t;
    return {};
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> records_;
};

} // namespace test
