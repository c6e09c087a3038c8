// Test helper: a log sink that keeps every record it is given while it exists.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"

namespace test {

// The dispatcher holds a sink of its own, complete before it is registered: other threads may log
// while a class derived from this one is still being constructed.
class LogCapture {
public:
  explicit LogCapture(std::uint8_t sinkLevel = core::LOG_NONE) : sink_(*this) {
    sink_.level = sinkLevel;
    core::LogDispatcher::addLogger(&sink_);
  }
  virtual ~LogCapture() { core::LogDispatcher::removeLogger(&sink_); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // Stops and starts taking records (while detached, records go past it).
  void detach() { core::LogDispatcher::removeLogger(&sink_); }
  void attach() { core::LogDispatcher::addLogger(&sink_); }

  void log(std::uint8_t lvl, const char *text) {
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
  // The first record containing `text`, waiting up to `limit` for it; empty when none came.
  std::string waitFor(const std::string &text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::string found = find(text);
      if (!found.empty() || std::chrono::steady_clock::now() >= end)
        return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Every record, one a line: for failure messages.
  std::string text() const {
    std::string all;
    for (auto &r : records())
      all += r.second + "\n";
    return all;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

private:
  class Sink final : public core::ILogger {
  public:
    explicit Sink(LogCapture &owner) : owner_(owner) {}
    void log(std::uint8_t lvl, const char *text) override { owner_.log(lvl, text); }

  private:
    LogCapture &owner_;
  };

  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> records_;
  Sink sink_;
};

} // namespace test
